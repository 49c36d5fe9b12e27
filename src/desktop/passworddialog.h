#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class PasswordDialog;
}

// Asks for a password or a key's pass phrase under the caller's prompt.
// Every way of closing it ends the question, and an empty or wrong entry
// shows up later as a failed authentication. With offerCancel() it also has
// a Cancel button, and then every way of closing it but Connect and Return
// (Cancel, Escape, the window's close button) counts as cancelled.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordDialog(QWidget *parent, QString prompt);
    ~PasswordDialog() override;

    // The entered text as NUL-terminated UTF-8. The dialog keeps the buffer
    // and wipes it when it is destroyed, so the pointer is valid until then.
    char *getPassword();

    // Shows the Cancel button; call before exec().
    void offerCancel();
    // Whether the dialog offered Cancel and was left without Connect.
    bool wasCancelled() const { return cancelOffered && !confirmed; }

private slots:
    void on_acceptButton_clicked();
    void on_passwordEdit_returnPressed();
    void on_cancelButton_clicked();

private:
    Ui::PasswordDialog *ui; // owned
    char *password = nullptr; // owned, malloc'd; wiped before it is freed
    bool cancelOffered = false;
    bool confirmed = false;
};
