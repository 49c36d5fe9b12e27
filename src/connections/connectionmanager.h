#pragma once

#include <QDialog>

class QStringListModel;
class SSHConnectionSerializer;
namespace Ui {
class ConnectionManager;
}

// Lists the saved SSH connections by name, in store order, and lets the user
// create, edit and remove them. Every change goes to the store and its file
// at once; the list is rebuilt from the store after each one.
class ConnectionManager : public QDialog
{
    Q_OBJECT

public:
    ConnectionManager(QWidget *parent, SSHConnectionSerializer *serializer);
    ~ConnectionManager() override;

    // Rebuilds the rows from the store; afterwards no row is selected.
    void refreshSavedConnections();

private slots:
    void on_newConnectionButton_clicked();
    void on_editConnectionButton_clicked();
    void on_removeConnectionButton_clicked();
    void on_listView_doubleClicked();
    void on_closeButton_clicked();

private:
    Ui::ConnectionManager *ui; // owned
    QStringListModel *model; // owned, no Qt parent
    SSHConnectionSerializer *serializer; // owned by the main window
};
