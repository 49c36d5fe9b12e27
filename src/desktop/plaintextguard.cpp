/*
 * Turns off markup and external links on a label, and applies the same to the labels inside
 * message boxes and progress dialogs.
 */
#include "desktop/plaintextguard.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>

void PlainTextGuard::apply(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

void PlainTextGuard::apply(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    // findChildren() searches the whole tree below the box, so nested labels are found too.
    const QList<QLabel *> labels = box.findChildren<QLabel *>();
    for (QLabel *label : labels)
        apply(label);
}

void PlainTextGuard::apply(QProgressDialog *dialog)
{
    // The dialog's label is its only child label.
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    for (QLabel *label : labels)
        apply(label);
}
