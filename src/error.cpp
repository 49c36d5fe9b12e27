/*
 * Holds an error as a prepared message box, or as a silent one that shows nothing. showErrorBox()
 * blocks until the box is closed and then sets wantsRetry from the button clicked.
 */
#include "error.h"

#include <QPushButton>

Error::Error()
    : silent(true)
    , retryAllowed(false)
{ }

Error::Error(Kind)
    : silent(true)
    , retryAllowed(false)
    , cancelled(true)
{ }

Error::Error(const QString &text, bool retryAllowed, const QString &reason)
    : silent(false)
    , retryAllowed(retryAllowed)
{
    // Host names and the library's texts must show as written, never as
    // markup.
    messageBox.setTextFormat(Qt::PlainText);
    messageBox.setText(text);
    if (!reason.isEmpty())
        messageBox.setInformativeText(reason);
    messageBox.setIcon(QMessageBox::Critical);
    // With no button added, QMessageBox supplies an OK button of its own.
    if (retryAllowed) {
        retryButton = messageBox.addButton(QMessageBox::Yes);
        messageBox.addButton(QMessageBox::No);
    }
}

Error::~Error() = default;

void Error::showErrorBox()
{
    if (silent)
        return;
    messageBox.exec();
    wantsRetry = retryAllowed && retryButton && messageBox.clickedButton() == retryButton;
}
