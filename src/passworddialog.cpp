/*
 * Asks for a secret and hands it out as one heap copy that the dialog owns, zeroing that copy
 * before each free.
 */
#include "passworddialog.h"
#include "ui_passworddialog.h"

#include "sshconnectionsettings.h"

#include <cstdlib>

PasswordDialog::PasswordDialog(QWidget *parent, QString prompt)
    : QDialog(parent)
    , ui(new Ui::PasswordDialog)
{
    ui->setupUi(this);
    ui->textLabel->setText(prompt);
}

PasswordDialog::~PasswordDialog()
{
    if (password) {
        wipe(password);
        free(password);
    }
    delete ui;
}

// Each call frees the earlier copy, so a pointer from a previous call dangles even when the text
// is unchanged.
char *PasswordDialog::getPassword()
{
    // A second call must not leave the first copy behind unwiped.
    if (password) {
        wipe(password);
        free(password);
    }
    password = SSHConnectionSettings::qstringToChar(ui->passwordEdit->text());
    return password;
}

void PasswordDialog::wipe(char *text)
{
    // The loop reads the first byte at once, so `text` must not be null; both callers test for
    // that.
    volatile char *byte = text;
    while (*byte)
        *byte++ = 0;
}

void PasswordDialog::on_acceptButton_clicked()
{
    // close() ends the dialog as rejected, so the result code can't tell a confirmed entry from
    // Escape.
    close();
}

void PasswordDialog::on_passwordEdit_returnPressed()
{
    on_acceptButton_clicked();
}
