#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/aboutdialog.h"
#include "app/commandline.h"
#include "connections/connectiondialog.h"
#include "connections/connectionmanager.h"
#include "connections/savedconnectionchooser.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/exceptions.h"
#include "desktop/plaintextguard.h"
#include "desktop/rememberedstate.h"
#include "desktop/screenfit.h"
#include "desktop/shortname.h"
#include "journal/bootcounts.h"
#include "journal/bootlistparser.h"
#include "journal/bootmachines.h"
#include "journal/journalquery.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "run/pendingwait.h"
#include "viewer/showbootlog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

QStandardItemModel *bootModel = nullptr;

namespace {
const QString geometryKey = QStringLiteral("MainWindow/geometry");
const QString reverseKey = QStringLiteral("MainWindow/reverse");
const QString followKey = QStringLiteral("MainWindow/follow");
const QString lastHostKey = QStringLiteral("MainWindow/lastHost");

// Between the window's own title and the host and journal it reads.
const QString sourceSeparator = QStringLiteral(" \u2014 ");

// The boots whose machine is asked for, newest first; each costs one short
// journalctl run beside everything else.
constexpr int machineLookupLimit = 100;

// The weekday of a boot row, in the user's language as the rest of the
// window is: journalctl writes English names whatever the locale. Taken
// from the row's date, so a name journalctl might write otherwise is no
// matter; a row without an ISO date keeps journalctl's word.
QString dayText(const QStringList &fields)
{
    const QDate date = QDate::fromString(fields.value(3), Qt::ISODate);
    if (!date.isValid())
        return fields.value(2);
    return QLocale().dayName(date.dayOfWeek(), QLocale::ShortFormat);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    ScreenFit::keepOnScreen(this);

    tableModel = new QStandardItemModel(this);
    ui->tableView->setModel(tableModel);

    // Ctrl+Q quits from anywhere in the window although the menu entry shows
    // no shortcut of its own.
    auto *quitShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    quitShortcut->setContext(Qt::WindowShortcut);
    connect(quitShortcut, &QShortcut::activated, ui->actionQuit, &QAction::trigger);
    // Quitting is the one thing the window still does while a wait runs:
    // it cancels the wait (closeEvent).
    PendingWait::letThrough(quitShortcut);
    // Return on a boot row opens it, as the button does.
    for (const int key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto *openShortcut = new QShortcut(QKeySequence(key), ui->tableView);
        openShortcut->setContext(Qt::WidgetShortcut);
        connect(openShortcut, &QShortcut::activated, this,
                &MainWindow::on_showBootLogButton_clicked);
    }

    connectAgainAction = new QAction(tr("Connect again"), this);
    connectAgainAction->setObjectName(QStringLiteral("actionConnect_again"));
    connectAgainAction->setEnabled(false);
    ui->menuRemote->insertAction(ui->actionEdit_saved_connections, connectAgainAction);
    connect(connectAgainAction, &QAction::triggered, this, &MainWindow::connectAgain);

    // Lists the boots again whenever asked, also once they are listed: the
    // journal of a running system grows.
    auto *refreshBoots = new QAction(tr("List the boots a&gain"), this);
    refreshBoots->setObjectName(QStringLiteral("actionRefreshBoots"));
    refreshBoots->setShortcut(QKeySequence(Qt::Key_F5));
    refreshBoots->setShortcutContext(Qt::WindowShortcut);
    const QList<QAction *> journalActions = ui->menuJournalctl->actions();
    const int loadAt = int(journalActions.indexOf(ui->actionLoadBoots));
    ui->menuJournalctl->insertAction(journalActions.value(loadAt + 1), refreshBoots);
    connect(refreshBoots, &QAction::triggered, this, &MainWindow::on_listBootsButton_clicked);

    serializer = new SSHConnectionSerializer();
    refreshSavedConnectionsMenu();
    QStringList problems { serializer->loadProblem(), RememberedState::loadProblem() };
    problems.removeAll(QString());
    if (!problems.isEmpty()) {
        // Told once the window is there to be seen, in one box.
        const QString problem = problems.join(QStringLiteral("\n\n"));
        QTimer::singleShot(0, this, [problem] { Exceptions::warning(problem); });
    }

    connection = nullptr;
    installConnection(new Connection(this));
    currentSettings = nullptr;

    RememberedState::restoreGeometry(this, geometryKey);
    RememberedState::keep(ui->reverseCheckBox, reverseKey);
    // Only the user's own click says whether the current boot is to be
    // followed; the box also changes when a row is clicked.
    connect(ui->realtimeCheckBox, &QCheckBox::clicked, this,
            [](bool checked) { RememberedState::setValue(followKey, checked); });
    offerLastHost();
}

MainWindow::~MainWindow()
{
    RememberedState::saveGeometry(this, geometryKey);
    // No event loop turns after the main window's end to write it later.
    RememberedState::save();
    // The store first: it writes the saved connections if they changed.
    delete serializer;
    // The connection's child process is also a Qt child of this window, so the
    // connection goes before QObject's own clean-up of the children.
    delete connection;
    qDeleteAll(savedConnectionActions);
    delete ui;
}

void MainWindow::on_actionQuit_triggered()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A wait or a viewer runs in a nested event loop under this call; the
    // program can end only once they have returned. The cancelled waits
    // return at once and their handlers quietly; closed viewers stop their
    // commands as they go. With no window left the application then quits.
    PendingWait::cancelAll();
    for (const QPointer<ShowBootLog> &viewer : qAsConst(openViewers)) {
        if (viewer)
            viewer->close();
    }
    QMainWindow::closeEvent(event);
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
    const QPointer<Connection> used(connection);
    const QString usage = connection->runAndWait(
        connection->journalSource().command(QStringLiteral("--disk-usage")),
        tr("Reading the disk usage…"));
    const bool replaced = used != connection || !used;
    const CommandStatus status = replaced ? CommandStatus() : connection->lastStatus();
    if (status.state() == CommandStatus::State::Cancelled)
        return;
    noteStatus(status);
    QMessageBox box;
    if (replaced) {
        box.setIcon(QMessageBox::Warning);
        box.setText(QLatin1Char('\n')
                    + tr("The disk usage was not read: the connection was replaced meanwhile."));
    } else if (usage.isEmpty() && !status.notice().isEmpty()) {
        box.setIcon(QMessageBox::Warning);
        box.setText(QLatin1Char('\n') + status.notice());
    } else if (!connection->journalSource().isSystem() && !status.errorOutput().isEmpty()) {
        // A folder without journal files, or with a damaged one, still gets
        // a size; what journalctl said about the files belongs beside it.
        box.setIcon(QMessageBox::Warning);
        box.setText(QLatin1Char('\n') + usage + QLatin1Char('\n') + status.notice());
    } else {
        box.setIcon(QMessageBox::Information);
        box.setText(QLatin1Char('\n') + usage);
    }
    // The text comes from a command, maybe from another host: never markup.
    PlainTextGuard::apply(box);
    box.exec();
}

void MainWindow::on_actionAbout_triggered()
{
    // One About window: asked for again, it comes to the front.
    if (!aboutDialog)
        aboutDialog = new AboutDialog(this);
    aboutDialog->show();
    aboutDialog->raise();
    aboutDialog->activateWindow();
}

void MainWindow::on_listBootsButton_clicked()
{
    const QString label = connection->isRemote()
        ? tr("Listing the boots of %1…").arg(connection->hostName())
        : tr("Listing the boots…");
    const QPointer<Connection> used(connection);
    const JournalSource source = connection->journalSource();
    // A folder or file that holds no journal is told only without -q; the
    // heading line that then comes first has no boot's shape and is dropped.
    const QString command = source.command(source.isSystem() ? QStringLiteral("-q --list-boots")
                                                             : QStringLiteral("--list-boots"));
    const QString output = connection->runAndWait(command, label);
    // Something the turning event loop did may have put another connection
    // in place; what the old one did is not the new one's status.
    const bool replaced = used != connection || !used;
    const CommandStatus status = replaced ? CommandStatus() : connection->lastStatus();
    if (status.state() == CommandStatus::State::Cancelled)
        return;
    noteStatus(status);
    if (replaced || output.isEmpty()) {
        const QString text = replaced
            ? tr("The boots were not listed: the connection was replaced while they were being "
                 "listed.")
            : noBootsText(status);
        QMessageBox box(QMessageBox::Critical, tr("Error"), text, QMessageBox::Ok);
        PlainTextGuard::apply(box);
        box.exec();
        return;
    }

    const QVector<QStringList> rows = BootListParser::rows(output);
    QString note;
    const bool machines = !source.isSystem() && severalMachines(rows, &note);
    if (used != connection || !used)
        return;
    // The machine comes right after the boot's first time, the last time
    // and the counts after it.
    lastEntryColumn = BootListParser::columnCount + (machines ? 1 : 0);
    const int columns = lastEntryColumn + 3;
    auto *model = new QStandardItemModel(rows.size(), columns, this);
    // The global must not outlive the window that owns the model.
    connect(model, &QObject::destroyed, [model] {
        if (bootModel == model)
            bootModel = nullptr;
    });
    QStringList headers = { tr("Boot No."), tr("Boot ID"), tr("Day"), tr("Date"), tr("Time") };
    if (machines)
        headers << tr("Machine");
    headers << tr("Last entry") << tr("Errors") << tr("Warnings");
    for (int column = 0; column < headers.size(); ++column)
        model->setHorizontalHeaderItem(column, new QStandardItem(headers.at(column)));

    const QVector<QString> lastEntries = BootListParser::lastEntries(output);
    for (int row = 0; row < rows.size(); ++row) {
        const QStringList &fields = rows.at(row);
        for (int column = 0; column < fields.size(); ++column)
            model->setItem(row, column,
                           new QStandardItem(column == 2 ? dayText(fields) : fields.at(column)));
        if (!fields.isEmpty())
            model->setItem(row, lastEntryColumn, new QStandardItem(lastEntries.value(row)));
    }

    QStandardItemModel *previous = bootModel;
    bootModel = model;
    ui->tableView->verticalHeader()->hide();
    showInTable(bootModel);
    ui->tableView->resizeColumnsToContents();
    if (previous && previous != tableModel)
        delete previous;
    auto *counts = new BootCounts(connection, source, model, lastEntryColumn + 1, rows.size());
    connect(counts, &BootCounts::done, this, [this] { ui->tableView->resizeColumnsToContents(); });
    if (machines) {
        auto *lookup = new BootMachines(connection, source, model, BootListParser::columnCount,
                                        std::min(int(rows.size()), machineLookupLimit));
        connect(lookup, &BootMachines::done, this,
                [this] { ui->tableView->resizeColumnsToContents(); });
    }

    ui->listBootsButton->setEnabled(false);
    ui->actionLoadBoots->setEnabled(false);
    ui->showBootLogButton->setEnabled(true);
    ui->reverseCheckBox->setEnabled(true);
    dropBootNote();
    if (!note.isEmpty())
        statusBar()->showMessage(note);
    bootNote = note;
}

void MainWindow::dropBootNote()
{
    // Other messages in the status bar are not the boot list's to take away.
    if (!bootNote.isEmpty() && statusBar()->currentMessage() == bootNote)
        statusBar()->clearMessage();
    bootNote.clear();
}

QString MainWindow::noBootsText(const CommandStatus &status) const
{
    // A host that is gone or does not answer is not an empty journal.
    if (status.state() == CommandStatus::State::ConnectionLost)
        return status.notice()
            + tr("\nDisconnect from it in the Remote menu, or connect to it again.");
    if (status.linkDown() || status.state() == CommandStatus::State::TimedOut)
        return status.notice();
    // journalctl lists nothing and says nothing for a journal without
    // entries (an empty journal folder).
    const QString reason = status.notice().isEmpty()
        ? tr("journalctl ended without error and listed no boot: the journal holds no entries.")
        : status.notice();
    return tr("No boots have been found :\n") + reason;
}

void MainWindow::on_actionLoadBoots_triggered()
{
    on_listBootsButton_clicked();
}

bool MainWindow::severalMachines(const QVector<QStringList> &rows, QString *note)
{
    // The boot numbers of a journal of several machines count across all of
    // them, so the table says whose each boot is; a journal of one machine
    // needs no such column.
    const QPointer<Connection> used(connection);
    const auto replaced = [&] { return used != connection || !used; };
    const QString label = tr("Reading the machines of the journal…");
    const JournalSource source = connection->journalSource();
    const QString hosts = connection->runAndWait(JournalQuery(source).machineListCommand(), label);
    if (replaced() || BootMachines::names(hosts).size() < 2)
        return false;

    // journalctl walks the boots of all machines as one sequence in time
    // and leaves out a boot that lies within another machine's: the window
    // says how many it did not list.
    const int listed = int(std::count_if(rows.begin(), rows.end(),
                                         [](const QStringList &row) { return !row.isEmpty(); }));
    const QString boots = connection->runAndWait(JournalQuery(source).bootIdListCommand(), label);
    if (replaced())
        return false;
    const int held = BootMachines::names(boots).size();
    if (held > listed)
        *note = tr("journalctl lists %1 of the %2 boots of this journal's machines: it leaves "
                   "out boots that overlap in time with another machine's.")
                    .arg(listed)
                    .arg(held);
    return true;
}

QString MainWindow::selectedBootText() const
{
    const QItemSelectionModel *selection = ui->tableView->selectionModel();
    if (!bootModel || ui->tableView->model() != bootModel || !selection
        || !selection->hasSelection())
        return QString();
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return QString();
    const QStandardItem *item = bootModel->item(rows.first().row(), 0);
    return item ? item->text() : QString();
}

void MainWindow::selectedBootTimes(QDateTime *firstEntry, QDateTime *lastEntry) const
{
    const QItemSelectionModel *selection = ui->tableView->selectionModel();
    if (!bootModel || ui->tableView->model() != bootModel || !selection
        || selection->selectedRows().isEmpty())
        return;
    const int row = selection->selectedRows().first().row();
    const auto text = [row](int column) {
        const QStandardItem *item = bootModel->item(row, column);
        return item ? item->text() : QString();
    };
    // journalctl writes the times in the host's zone, which its --since
    // and --until read them in again: they go as they are written.
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    *firstEntry = QDateTime::fromString(text(3) + QLatin1Char(' ') + text(4), format);
    *lastEntry = QDateTime::fromString(text(lastEntryColumn), format);
}

void MainWindow::on_tableView_clicked()
{
    const QString boot = selectedBootText();
    if (boot.isEmpty() || boot == selectedBootNumber)
        return;
    selectedBootNumber = boot;
    // Only the current boot can be followed as it grows, and it is unless
    // the user chose otherwise.
    if (boot == QLatin1String("0")) {
        const bool follow = RememberedState::flag(followKey, true);
        ui->realtimeCheckBox->setEnabled(true);
        ui->realtimeCheckBox->setChecked(follow);
        if (follow)
            ui->reverseCheckBox->setChecked(false);
    } else {
        ui->realtimeCheckBox->setEnabled(false);
        ui->realtimeCheckBox->setChecked(false);
    }
}

void MainWindow::showViewer(bool completeJournal, bool realtime, bool reverse,
                            const QString &bootNumber, int priority, const QDateTime &firstEntry,
                            const QDateTime &lastEntry)
{
    ShowBootLog viewer(nullptr, completeJournal, realtime, reverse, bootNumber, connection);
    if (priority >= 0)
        viewer.setPriority(priority);
    viewer.setBootTimes(firstEntry, lastEntry);
    openViewers.append(&viewer);
    viewer.exec();
    openViewers.removeAll(&viewer);
    openViewers.removeAll(nullptr);
}

void MainWindow::startWith(const CommandLine &commandLine)
{
    if (commandLine.connects()) {
        dropReconnectOffer();
        const int index = serializer->indexOf(commandLine.connectionName());
        if (index < 0)
            return;
        currentSettings = serializer->get(index);
        bool connected = false;
        try {
            connected = setupRemoteConnection();
        } catch (Error *error) {
            delete error;
        }
        if (!connected)
            return;
    }
    switch (commandLine.view()) {
    case CommandLine::View::None:
        break;
    case CommandLine::View::Boot:
        showViewer(false, false, false, commandLine.bootNumber(), commandLine.priority());
        break;
    case CommandLine::View::CurrentBoot:
        // Unfollowed, the current boot is boot 0; followed, it is what
        // "Show the current boot log" opens.
        if (commandLine.follow())
            showViewer(false, true, false, QString(), commandLine.priority());
        else
            showViewer(false, false, false, QStringLiteral("0"), commandLine.priority());
        break;
    case CommandLine::View::CompleteJournal:
        showViewer(true, true, false, QString(), commandLine.priority());
        break;
    }
}

void MainWindow::on_showBootLogButton_clicked()
{
    const QString boot = selectedBootText();
    if (boot.isEmpty())
        return;
    QDateTime firstEntry;
    QDateTime lastEntry;
    selectedBootTimes(&firstEntry, &lastEntry);
    showViewer(false, ui->realtimeCheckBox->isChecked(), ui->reverseCheckBox->isChecked(), boot, -1,
               firstEntry, lastEntry);
}

void MainWindow::on_tableView_doubleClicked()
{
    on_showBootLogButton_clicked();
}

void MainWindow::on_showCurrentBootLogButton_clicked()
{
    showViewer(false, true, false, QString());
}

void MainWindow::on_actionShowCurrentBootLog_triggered()
{
    on_showCurrentBootLogButton_clicked();
}

void MainWindow::on_actionShowCompleteJournal_triggered()
{
    showViewer(true, true, false, QString());
}

bool MainWindow::setupRemoteConnection()
{
    // Nothing was chosen. The label keeps naming the host still in use.
    if (!currentSettings)
        throw new Error();

    for (;;) {
        try {
            auto *remote = new Connection(this, currentSettings);
            remote->setJournalSource(JournalSource::folder(currentSettings->journalFolder()));
            installConnection(remote);
            break;
        } catch (Error *error) {
            // Cancel in a wait of the set-up ends the attempt as the Cancel
            // of the connection dialog does: the connection in use stays.
            if (error->wasCancelled()) {
                delete error;
                throw new Error();
            }
            error->showErrorBox();
            const bool retry = error->userWantsRetry();
            delete error;
            if (!retry)
                return false;
        }
    }

    rememberHost();
    connectedSettings = currentSettings;
    clearConnectionLost();
    showSource();
    ui->actionDisconnect_from_current_host->setEnabled(true);
    // The boots listed so far belong to the previous host.
    forgetBoots();
    return true;
}

void MainWindow::forgetBoots()
{
    ui->listBootsButton->setEnabled(true);
    ui->actionLoadBoots->setEnabled(true);
    // No boot is left to open or follow until the next listing.
    ui->showBootLogButton->setEnabled(false);
    ui->realtimeCheckBox->setEnabled(false);
    ui->realtimeCheckBox->setChecked(false);
    selectedBootNumber.clear();
    QStandardItemModel *previous = tableModel;
    tableModel = new QStandardItemModel(this);
    showInTable(tableModel);
    delete previous;
    dropBootNote();
    // Machines and counts of boots no longer shown are not asked for any
    // more.
    if (bootModel) {
        qDeleteAll(bootModel->findChildren<BootMachines *>(QString(), Qt::FindDirectChildrenOnly));
        qDeleteAll(bootModel->findChildren<BootCounts *>(QString(), Qt::FindDirectChildrenOnly));
    }
}

void MainWindow::showSource()
{
    const JournalSource source = connection->journalSource();
    const QString name = connection->sourceName();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Tavrin")
                                  : QStringLiteral("Tavrin") + sourceSeparator + name);
    QString label = connection->isRemote() ? QStringLiteral("Tavrin @ ") + connection->hostName()
                                           : QStringLiteral("Tavrin");
    if (!source.isSystem())
        label += sourceSeparator + source.displayName(QString());
    ui->label->setText(label);
    ui->actionUseSystemJournal->setEnabled(!source.isSystem());
}

void MainWindow::useJournalSource(const JournalSource &source)
{
    connection->setJournalSource(source);
    showSource();
    forgetBoots();
}

void MainWindow::on_actionOpenJournalFolder_triggered()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Open a journal folder"));
    if (folder.isEmpty())
        return;
    // The folder is one of this machine's.
    if (connection->isRemote())
        on_actionDisconnect_from_current_host_triggered();
    useJournalSource(JournalSource::folder(folder));
}

void MainWindow::on_actionOpenJournalFiles_triggered()
{
    const QStringList files
        = QFileDialog::getOpenFileNames(this, tr("Open journal files"), QString(),
                                        tr("Journal files (*.journal *.journal~);;All files (*)"));
    if (files.isEmpty())
        return;
    if (connection->isRemote())
        on_actionDisconnect_from_current_host_triggered();
    useJournalSource(JournalSource::files(files));
}

void MainWindow::on_actionUseSystemJournal_triggered()
{
    useJournalSource(JournalSource());
}

void MainWindow::showInTable(QStandardItemModel *model)
{
    // The view does not delete the selection model of the model it drops.
    QItemSelectionModel *previousSelection = ui->tableView->selectionModel();
    ui->tableView->setModel(model);
    delete previousSelection;
    ui->tableView->viewport()->update();
}

void MainWindow::refreshSavedConnectionsMenu()
{
    for (QAction *action : qAsConst(savedConnectionActions)) {
        ui->menuRemote->removeAction(action);
        delete action;
    }
    savedConnectionActions.clear();

    // The menu lists the first connections only, each name shortened, so
    // that neither many connections nor long names cost the window time at
    // every rebuild; the others are a choice away.
    const QVector<SSHConnectionSettings *> &saved = *serializer->getConnectionsVector();
    const int listed = qMin(int(saved.size()), savedConnectionsInMenu);
    for (int i = 0; i < listed; ++i) {
        auto *action = new QAction(ShortName::forMenu(saved.at(i)->getName()));
        savedConnectionActions.append(action);
        ui->menuRemote->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { connectToSavedConnection(i); });
    }
    if (saved.size() > listed) {
        auto *more = new QAction(tr("More…"));
        more->setObjectName(QStringLiteral("moreSavedConnections"));
        savedConnectionActions.append(more);
        ui->menuRemote->addAction(more);
        connect(more, &QAction::triggered, this, &MainWindow::chooseSavedConnection);
    }
}

void MainWindow::chooseSavedConnection()
{
    SavedConnectionChooser chooser(this, serializer);
    if (chooser.exec() != QDialog::Accepted || chooser.chosenIndex() < 0)
        return;
    connectToSavedConnection(chooser.chosenIndex());
}

void MainWindow::rememberHost()
{
    dropReconnectOffer();
    // Only a saved connection has a name to offer again; its details stay
    // in the saved-connections file alone.
    if (connection->isRemote() && currentSettings
        && serializer->getConnectionsVector()->contains(currentSettings))
        RememberedState::setValue(lastHostKey, QString::fromUtf8(currentSettings->getName()));
    else
        RememberedState::remove(lastHostKey);
}

void MainWindow::offerLastHost()
{
    const QString name = RememberedState::value(lastHostKey).toString();
    if (name.isEmpty())
        return;
    if (serializer->indexOf(name) < 0) {
        RememberedState::remove(lastHostKey);
        return;
    }
    // An ampersand in a button's text marks a shortcut key instead.
    const QString shown = ShortName::forMenu(name.toUtf8().constData());
    reconnectButton = new QPushButton(tr("Connect to %1 again").arg(shown), ui->statusBar);
    reconnectButton->setObjectName(QStringLiteral("reconnectButton"));
    reconnectButton->setToolTip(
        tr("Tavrin was connected to this saved connection when it was last closed."));
    ui->statusBar->addWidget(reconnectButton);
    offeredHost = name;
    // The menu's Connect again does what the button offers.
    connectAgainAction->setEnabled(true);
    connect(reconnectButton, &QPushButton::clicked, this, &MainWindow::connectAgain);
}

void MainWindow::dropReconnectOffer()
{
    if (!reconnectButton)
        return;
    ui->statusBar->removeWidget(reconnectButton);
    reconnectButton->deleteLater();
    reconnectButton = nullptr;
    offeredHost.clear();
    // The offer is made only while nothing was connected in this run, so
    // there is no lost connection for the action to stand for.
    connectAgainAction->setEnabled(false);
}

void MainWindow::connectToSavedConnection(int id)
{
    currentSettings = serializer->get(id);
    try {
        setupRemoteConnection();
    } catch (Error *error) {
        delete error;
    }
}

void MainWindow::on_actionOpen_a_new_SSH_connection_triggered()
{
    // Closing a dialog of this flow without a choice (Escape, the window's
    // close button) leaves its result slot alone. Emptied beforehand, the
    // slot then ends the attempt exactly as Cancel does, instead of
    // connecting to whatever settings were tried before.
    currentSettings = nullptr;
    ConnectionDialog dialog(this, &currentSettings, serializer, false);
    dialog.exec();
    // A connection saved in the dialog moved every entry one place down.
    refreshSavedConnectionsMenu();

    try {
        while (!setupRemoteConnection()) {
            ConnectionDialog retry(&currentSettings, serializer);
            currentSettings = nullptr;
            retry.exec();
            refreshSavedConnectionsMenu();
        }
    } catch (Error *error) {
        // The user cancelled; the connection in use stays.
        delete error;
    }
}

void MainWindow::on_actionDisconnect_from_current_host_triggered()
{
    installConnection(new Connection(this));
    connectedSettings = nullptr;
    clearConnectionLost();

    rememberHost();
    ui->actionDisconnect_from_current_host->setEnabled(false);
    showSource();
    if (bootModel)
        bootModel->clear();
    forgetBoots();
}

void MainWindow::on_actionEdit_saved_connections_triggered()
{
    ConnectionManager manager(nullptr, serializer);
    manager.exec();
    refreshSavedConnectionsMenu();
}

void MainWindow::installConnection(Connection *replacement)
{
    delete connection;
    connection = replacement;
    // A loss is told as the status of whatever query is current, also when
    // none runs: the main window hears it as the viewers do.
    connect(connection, &Connection::connectionStatusAvailable, this, &MainWindow::noteStatus);
}

void MainWindow::noteStatus(const CommandStatus &status)
{
    // Only a session that has ended is lost; a failed channel is not.
    if (status.state() == CommandStatus::State::ConnectionLost && connection->isRemote()
        && !connection->isConnected() && !connectAgainAction->isEnabled())
        showConnectionLost(status);
}

void MainWindow::showConnectionLost(const CommandStatus &status)
{
    const QString hostName = connection->hostName();
    ui->label->setText(QStringLiteral("Tavrin @ ") + hostName + tr(" (connection lost)"));
    statusBar()->showMessage(
        status.notice() + QLatin1Char(' ')
        + tr("Connect again or disconnect from %1 in the Remote menu.").arg(hostName));
    connectAgainAction->setEnabled(true);
    // Nothing can be followed on a host that is gone.
    ui->realtimeCheckBox->setChecked(false);
    ui->realtimeCheckBox->setEnabled(false);
}

void MainWindow::clearConnectionLost()
{
    statusBar()->clearMessage();
    connectAgainAction->setEnabled(false);
}

void MainWindow::connectAgain()
{
    if (reconnectButton) {
        const QString name = offeredHost;
        dropReconnectOffer();
        const int index = serializer->indexOf(name);
        if (index >= 0)
            connectToSavedConnection(index);
        return;
    }
    if (!connectedSettings)
        return;
    // The same settings through the whole set-up, its questions included.
    currentSettings = connectedSettings;
    try {
        setupRemoteConnection();
    } catch (Error *error) {
        delete error;
    }
}
