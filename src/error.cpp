#include "error.h"

#include <QPushButton>

Error::Error()
    : silent(true)
    , retryAllowed(false)
{ }

Error::Error(const QString &text, bool retryAllowed)
    : silent(false)
    , retryAllowed(retryAllowed)
{
    messageBox.setText(text);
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
