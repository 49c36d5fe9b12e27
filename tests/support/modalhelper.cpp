#include "modalhelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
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
    remainingMs -= timer.interval();
    if (remainingMs < 0) {
        timer.stop();
        qWarning("ModalAnswer: no modal window appeared in time");
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || modal == previous)
        return;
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
