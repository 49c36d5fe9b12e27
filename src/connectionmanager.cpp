/*
 * Lists the saved connections and lets the user add, edit or remove them. The serializer holds the
 * records, while the model is a copy of their names that is rebuilt after each dialog or removal.
 * A selected row is used directly as the store's index, so both must keep the same order.
 */
#include "connectionmanager.h"
#include "ui_connectionmanager.h"

#include "connectiondialog.h"
#include "screenfit.h"
#include "sshconnectionserializer.h"
#include "sshconnectionsettings.h"

#include <QItemSelectionModel>
#include <QStandardItem>
#include <QStandardItemModel>

ConnectionManager::ConnectionManager(QWidget *parent, SSHConnectionSerializer *serializer)
    : QDialog(parent)
    , ui(new Ui::ConnectionManager)
    , model(new QStandardItemModel(0, 1))
    , serializer(serializer)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    ui->listView->setModel(model);
    refreshSavedConnections();
}

ConnectionManager::~ConnectionManager()
{
    // A view does not take ownership of its model, and this one has no parent.
    delete model;
    delete ui;
}

void ConnectionManager::refreshSavedConnections()
{
    model->removeRows(0, model->rowCount());
    // Row r stands for the store's position r.
    for (SSHConnectionSettings *settings : *serializer->getConnectionsVector()) {
        auto *item = new QStandardItem(QString::fromUtf8(settings->getName()));
        item->setEditable(false);
        model->appendRow(item);
    }
    ui->listView->clearSelection();
    ui->listView->viewport()->update();
}

void ConnectionManager::on_newConnectionButton_clicked()
{
    ConnectionDialog dialog(nullptr, nullptr, serializer, true);
    dialog.exec();
    refreshSavedConnections();
}

void ConnectionManager::on_editConnectionButton_clicked()
{
    const QModelIndexList selected = ui->listView->selectionModel()->selectedIndexes();
    if (selected.size() != 1)
        return;
    ConnectionDialog dialog(serializer, selected.first().row());
    dialog.exec();
    // Saving under a name that another entry has can remove that entry too, so one row's text is
    // not enough to update.
    refreshSavedConnections();
}

void ConnectionManager::on_removeConnectionButton_clicked()
{
    const QModelIndexList selected = ui->listView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    serializer->remove(selected.first().row());
    // Written at once, like every change made in the connection dialog.
    serializer->saveChanges();
    // Later entries move up: with row 1 of three removed, the old row 2 is now position 1.
    refreshSavedConnections();
}

void ConnectionManager::on_listView_doubleClicked()
{
    on_editConnectionButton_clicked();
}

void ConnectionManager::on_closeButton_clicked()
{
    close();
}
