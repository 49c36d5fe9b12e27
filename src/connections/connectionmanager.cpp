#include "connections/connectionmanager.h"
#include "ui_connectionmanager.h"

#include "connections/connectiondialog.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/exceptions.h"
#include "desktop/screenfit.h"
#include "desktop/shortname.h"

#include <QItemSelectionModel>
#include <QStringListModel>

ConnectionManager::ConnectionManager(QWidget *parent, SSHConnectionSerializer *serializer)
    : QDialog(parent)
    , ui(new Ui::ConnectionManager)
    , model(new QStringListModel)
    , serializer(serializer)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);
    ui->listView->setModel(model);
    // Every row is one line of text: the view need not measure each one.
    ui->listView->setUniformItemSizes(true);
    refreshSavedConnections();
}

ConnectionManager::~ConnectionManager()
{
    delete model;
    delete ui;
}

void ConnectionManager::refreshSavedConnections()
{
    // Row r stands for the store's position r. One reset for the whole
    // list, however long it is.
    QStringList names;
    names.reserve(serializer->getConnectionsVector()->size());
    for (SSHConnectionSettings *settings : *serializer->getConnectionsVector())
        names << ShortName::fromUtf8(settings->getName());
    model->setStringList(names);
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
    refreshSavedConnections();
}

void ConnectionManager::on_removeConnectionButton_clicked()
{
    const QModelIndexList selected = ui->listView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    // Nothing brings a removed entry back: the file is written at once.
    if (!Exceptions::userAcceptsWarning(
            tr("Remove the saved connection \"%1\"?")
                .arg(QString::fromUtf8(serializer->get(row)->getName()))))
        return;
    serializer->remove(row);
    // Written at once, like every change made in the connection dialog.
    serializer->saveChanges();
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
