#include "run/error.h"

#include "desktop/plaintextguard.h"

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
    messageBox.setText(text);
    if (!reason.isEmpty())
        messageBox.setInformativeText(reason);
    // Host names and the library's texts must show as written, never as
    // markup: the reason can hold the words of the peer (the description of
    // an SSH disconnect, sent before the host key is checked).
    PlainTextGuard::apply(messageBox);
    messageBox.setIcon(QMessageBox::Critical);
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
