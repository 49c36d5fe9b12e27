/*
 * Shows warnings in modal boxes that hold up the caller until closed; only a click on Yes counts
 * as acceptance.
 */
#include "exceptions.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>

void Exceptions::warning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text);
    box.exec();
}

bool Exceptions::userAcceptsWarning(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text);
    QPushButton *yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == yes;
}
