#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "connection.h"

#include <QMessageBox>
#include <QShortcut>
#include <QStandardItemModel>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    tableModel = new QStandardItemModel(this);
    ui->tableView->setModel(tableModel);

    // Ctrl+Q quits from anywhere in the window although the menu entry shows
    // no shortcut of its own.
    auto *quitShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    quitShortcut->setContext(Qt::WindowShortcut);
    connect(quitShortcut, &QShortcut::activated, ui->actionQuit, &QAction::trigger);

    connection = new Connection(this);
}

MainWindow::~MainWindow()
{
    // The connection's child process is also a Qt child of this window, so the
    // connection goes before QObject's own clean-up of the children.
    delete connection;
    delete ui;
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}

void MainWindow::on_realtimeCheckBox_stateChanged(int state)
{
    if (state == Qt::Checked)
        ui->reverseCheckBox->setChecked(false);
}

void MainWindow::on_reverseCheckBox_stateChanged(int state)
{
    if (state == Qt::Checked)
        ui->realtimeCheckBox->setChecked(false);
}

void MainWindow::on_actionSizeOfTheJournalOnTheDisk_triggered()
{
    const QString usage = connection->runAndWait(QStringLiteral("journalctl --disk-usage"));
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(QLatin1Char('\n') + usage);
    box.exec();
}

void MainWindow::on_actionAbout_triggered()
{
    auto *about = new AboutDialog(this);
    about->show();
}
