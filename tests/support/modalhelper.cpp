/*
 * Answers modal windows from a timer, since the test code that opens one is stuck in the window's
 * own event loop until it closes. A ModalAnswer must exist before that code runs; it polls for a
 * new modal window, notes its class, title and text, and runs its action once. The static methods
 * build such actions, and ModalSequence chains several answers for windows that follow or open one
 * another.
 */
#include "modalhelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

ModalAnswer::ModalAnswer(Action action, int timeoutMs)
    : action(std::move(action))
    , previous(QApplication::activeModalWidget())
    , remainingMs(timeoutMs)
{
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, &ModalAnswer::poll);
    timer.start();
}

ModalAnswer::~ModalAnswer() = default;

void ModalAnswer::poll()
{
    // The timeout counts ticks, not clock time: 25 ms leaves 15, 5 and then -5, so the third tick
    // gives up. Ticks held back by a busy event loop extend the wait.
    remainingMs -= timer.interval();
    if (remainingMs < 0) {
        timer.stop();
        qWarning("ModalAnswer: no modal window appeared in time");
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    // A window already modal at construction is not the awaited one.
    if (!modal || modal == previous)
        return;
    // Stopped before acting, because an action may run an event loop of its own in which another
    // tick would answer again. The details are read first as well, since the action may close the
    // window.
    timer.stop();
    firedOnce = true;
    seenClass = QString::fromLatin1(modal->metaObject()->className());
    seenTitle = modal->windowTitle();
    if (auto *box = qobject_cast<QMessageBox *>(modal))
        seenText = box->text();
    action(modal);
}

ModalAnswer::Action ModalAnswer::accept()
{
    return [](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *b = box->defaultButton()) {
                b->click();
                return;
            }
            if (!box->buttons().isEmpty()) {
                box->buttons().first()->click();
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->accept();
        else
            w->close();
    };
}

ModalAnswer::Action ModalAnswer::reject()
{
    return [](QWidget *w) {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    };
}

ModalAnswer::Action ModalAnswer::close()
{
    return [](QWidget *w) { w->close(); };
}

ModalAnswer::Action ModalAnswer::pressEscape()
{
    return [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); };
}

// A missing button, or a window that is no message box, is closed so that the test does not hang.
ModalAnswer::Action ModalAnswer::clickButton(int standardButton)
{
    return [standardButton](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        if (QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton)))
            b->click();
        else
            box->close();
    };
}

ModalAnswer::Action ModalAnswer::leaveOpen()
{
    return [](QWidget *) {};
}

ModalAnswer::Action ModalAnswer::chooseFile(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        // The name field then gets the full path directly, so the choice does not depend on what
        // selectFile() made of it.
        dialog->selectFile(path);
        if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameEdit->setText(path);
        // Called by name because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

ModalAnswer::Action ModalAnswer::cancelProgress(QElapsedTimer *pressed)
{
    return [pressed](QWidget *w) {
        auto *progress = qobject_cast<QProgressDialog *>(w);
        QPushButton *button = progress ? progress->findChild<QPushButton *>() : nullptr;
        if (!button) {
            w->close();
            return;
        }
        // Started right before the click, so the time covers the whole handling of the
        // cancellation.
        if (pressed)
            pressed->start();
        button->click();
    };
}

ModalSequence::ModalSequence(std::vector<ModalAnswer::Action> actions)
    : actions(std::move(actions))
{
    armNext();
}

ModalSequence::~ModalSequence() = default;

SeenModal ModalSequence::at(int i) const
{
    // An index without a window gives an empty SeenModal, so a test can compare without checking
    // count() first.
    return i >= 0 && i < count() ? windows.at(size_t(i)) : SeenModal();
}

void ModalSequence::armNext()
{
    if (next >= actions.size())
        return;
    const ModalAnswer::Action action = actions.at(next++);
    // Finished answers stay in the list, because this runs from inside the previous answer's
    // action, and destroying that answer would destroy the code being run. The pointers keep each
    // answer in place while the list grows.
    answers.push_back(std::make_unique<ModalAnswer>(
        [this, action](QWidget *w) {
            SeenModal seen { QString::fromLatin1(w->metaObject()->className()), {}, {} };
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                seen.text = box->text();
                seen.informativeText = box->informativeText();
            } else if (auto *progress = qobject_cast<QProgressDialog *>(w)) {
                seen.text = progress->labelText();
            }
            windows.push_back(seen);
            // The next answer takes the present window as its `previous` and so waits for a
            // different one.
            armNext(); // before acting: the action may open the next window
            action(w);
        },
        60000));
}
