#include "desktop/exceptions.h"

#include "desktop/plaintextguard.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

namespace {

// The texts carry file names, reasons from the system and host names, none
// of which may be taken for markup.
void showPlain(QMessageBox &box)
{
    PlainTextGuard::apply(box);
    box.exec();
}

} // namespace

void Exceptions::warning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text);
    showPlain(box);
}

bool Exceptions::userAcceptsWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text);
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    // Only an explicit Yes agrees: Enter and Escape both refuse.
    QPushButton *no = box.addButton(QMessageBox::No);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    showPlain(box);
    return box.clickedButton() == yes;
}
