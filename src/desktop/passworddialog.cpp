/*
 * Asks for a secret under a prompt and hands it out as a C string that the dialog owns. Accept,
 * Cancel and Return all end in close(), which QDialog treats as a rejection, so the result of
 * exec() does not tell them apart; wasCancelled() does, from the two flags set here.
 */
#include "desktop/passworddialog.h"
#include "ui_passworddialog.h"

#include "desktop/secrettext.h"

#include <cstdlib>

PasswordDialog::PasswordDialog(QWidget *parent, QString prompt)
    : QDialog(parent)
    , ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    ui->textLabel->setText(prompt);
    // A long key path may not fit the label.
    ui->textLabel->setToolTip(prompt);
}

PasswordDialog::~PasswordDialog()
{
    if (password) {
        SecretText::wipe(password);
        free(password);
    }
    delete ui;
}

char *PasswordDialog::getPassword()
{
    // A second call must not leave the first copy behind unwiped.
    if (password) {
        SecretText::wipe(password);
        free(password);
    }
    password = SecretText::copy(ui->passwordEdit->text());
    return password;
}

void PasswordDialog::offerCancel()
{
    cancelOffered = true;
    ui->cancelButton->show();
    QRect field = ui->passwordEdit->geometry();
    // Moves only the right edge: with Cancel starting at x = 200, the field ends at 190.
    field.setRight(ui->cancelButton->geometry().left() - 10);
    ui->passwordEdit->setGeometry(field);
}

void PasswordDialog::on_acceptButton_clicked()
{
    confirmed = true;
    close();
}

void PasswordDialog::on_cancelButton_clicked()
{
    confirmed = false;
    close();
}

void PasswordDialog::on_passwordEdit_returnPressed()
{
    on_acceptButton_clicked();
}
