#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QElapsedTimer;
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
    static Action leaveOpen(); // nothing: the test only wants to see the window
    // A file dialog accepted with `path` as its file (any other window is
    // closed).
    static Action chooseFile(const QString &path);
    // The Cancel button of a progress box (any other window is closed);
    // `pressed`, if given, is started at the press.
    static Action cancelProgress(QElapsedTimer *pressed = nullptr);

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

// What a modal window looked like when it was answered.
struct SeenModal
{
    QString className;
    QString text; // a message box's text, a progress box's label
    QString informativeText;
};

// Answers the modal windows that open one after another, each with the
// next action, and records what each showed:
//
//     ModalSequence boxes({ ModalAnswer::leaveOpen(), ModalAnswer::accept() });
//     window.someSlotThatWaitsAndThenReports();
//     QCOMPARE(boxes.count(), 2);
//     QCOMPARE(boxes.at(0).className, QStringLiteral("QProgressDialog"));
class ModalSequence
{
public:
    explicit ModalSequence(std::vector<ModalAnswer::Action> actions);
    ~ModalSequence();

    ModalSequence(const ModalSequence &) = delete;
    ModalSequence &operator=(const ModalSequence &) = delete;

    const std::vector<SeenModal> &seen() const { return windows; }
    int count() const { return int(windows.size()); }
    // An empty record past the last window seen.
    SeenModal at(int i) const;

private:
    void armNext();

    std::vector<ModalAnswer::Action> actions;
    size_t next = 0;
    std::vector<std::unique_ptr<ModalAnswer>> answers;
    std::vector<SeenModal> windows;
};
