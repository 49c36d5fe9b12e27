#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QMessageBox;

// Answers the next modal window that opens, from the event loop, so a test
// can call code that runs exec() without blocking on it:
//
//     ModalAnswer answer([](QWidget *w) { ... close or click ... });
//     window.someSlotThatShowsABox();
//     QVERIFY(answer.fired());
//
// The action runs once, on the first active modal widget that was not
// already active when the helper was made. Destroying the helper stops it.
class ModalAnswer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(QWidget *)>;

    explicit ModalAnswer(Action action, int timeoutMs = 20000);
    ~ModalAnswer() override;

    bool fired() const { return firedOnce; }
    // Text, window title and class of the widget that was answered.
    QString text() const { return seenText; }
    QString title() const { return seenTitle; }
    QString className() const { return seenClass; }

    // Common actions.
    static Action accept(); // QDialog::accept / default button
    static Action reject(); // QDialog::reject (like Escape)
    static Action close(); // the window's close button
    static Action pressEscape(); // a real Escape key press
    static Action clickButton(int standardButton); // a QMessageBox standard button

private:
    void poll();

    Action action;
    QTimer timer;
    QPointer<QWidget> previous;
    bool firedOnce = false;
    int remainingMs;
    QString seenText;
    QString seenTitle;
    QString seenClass;
};
