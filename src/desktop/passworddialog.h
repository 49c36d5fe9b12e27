#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class PasswordDialog;
}

// Asks for a password or a key's pass phrase under the caller's prompt.
// Every way of closing it ends the question; there is no cancel, and an
// empty or wrong entry shows up later as a failed authentication.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordDialog(QWidget *parent, QString prompt);
    ~PasswordDialog() override;

    // The entered text as NUL-terminated UTF-8. The dialog keeps the buffer
    // and wipes it when it is destroyed, so the pointer is valid until then.
    char *getPassword();

private slots:
    void on_acceptButton_clicked();
    void on_passwordEdit_returnPressed();

private:
    Ui::PasswordDialog *ui; // owned
    char *password = nullptr; // owned, malloc'd; wiped before it is freed
};
