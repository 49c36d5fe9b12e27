#pragma once

#include <QDialog>

class SSHConnectionSerializer;
class SSHConnectionSettings;
namespace Ui {
class ConnectionDialog;
}

// Lets the user type or correct one SSH connection, validates it and builds a
// new record from it, which is handed back through the caller's result slot,
// added to the store, or put in place of a saved entry, depending on the mode
// and the button. A saved entry is written to the store's file at once; a
// name that is saved already is replaced only when the user agrees. The
// dialog always ends by closing itself, so the result of exec() carries
// nothing: callers look at their result slot or the store.
class ConnectionDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty form. With `saveOnly` (and no result slot) it only saves a new
    // entry; otherwise it hands the record back through `resultSlot`.
    ConnectionDialog(QWidget *parent, SSHConnectionSettings **resultSlot,
                     SSHConnectionSerializer *serializer, bool saveOnly);
    // The form filled from the record `*resultSlot` points to, so that a
    // failed connection can be corrected and tried again.
    ConnectionDialog(SSHConnectionSettings **resultSlot, SSHConnectionSerializer *serializer);
    // Edits the store's entry at `index` in place.
    ConnectionDialog(SSHConnectionSerializer *serializer, int index);
    ~ConnectionDialog() override;

    void prepareUIFromExistingSSHSettings(SSHConnectionSettings *settings);
    // A new record from the fields, or null after showing why they were
    // rejected. Changes neither the fields, the store nor the result slot.
    SSHConnectionSettings *generateConnectionSettingsFromData();

private slots:
    void on_openButton_clicked();
    void on_saveOpenButton_clicked();
    void on_hostnameLineEdit_returnPressed();
    void on_usernameLineEdit_returnPressed();
    void on_authKeyfileRadio_toggled(bool checked);
    void on_cancelButton_clicked();

private:
    void showSavingOnly();
    // Offers the aliases of the user's SSH configuration and shows what
    // the typed host resolves to there.
    void offerConfiguration();
    void showResolvedHost();

    Ui::ConnectionDialog *ui; // owned
    // The caller's record pointer; null in the two saving-only modes, where
    // no caller waits for a record.
    SSHConnectionSettings **resultSlot;
    bool saveOnly;
    bool editingSaved = false;
    int editIndex = -1;
    SSHConnectionSerializer *serializer; // owned by the main window
};
