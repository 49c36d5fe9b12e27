#pragma once

#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class AboutDialog;
class CommandLine;
class CommandStatus;
class Connection;
class JournalSource;
class QAction;
class QPushButton;
class QCloseEvent;
class ShowBootLog;
class QStandardItemModel;
class SSHConnectionSerializer;
class SSHConnectionSettings;

// The item model of the boot table, made by each successful listing; null
// until the first one. Its Qt parent is the main window.
extern QStandardItemModel *bootModel;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Does what the command line asks at start: connects to the saved
    // connection it names, then opens the viewer it names. No viewer opens
    // when the connection fails or is cancelled.
    void startWith(const CommandLine &commandLine);

protected:
    // Closing the main window ends the program, also with viewers open or a
    // wait running: they are closed and cancelled first.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_showBootLogButton_clicked();
    void on_listBootsButton_clicked();
    void on_actionAbout_triggered();
    void on_actionLoadBoots_triggered();
    void on_actionQuit_triggered();
    void on_tableView_doubleClicked();
    void on_actionShowCompleteJournal_triggered();
    void on_actionSizeOfTheJournalOnTheDisk_triggered();
    void on_tableView_clicked();
    void on_showCurrentBootLogButton_clicked();
    void on_actionShowCurrentBootLog_triggered();
    void on_realtimeCheckBox_stateChanged(int state);
    void on_reverseCheckBox_stateChanged(int state);
    void on_actionOpen_a_new_SSH_connection_triggered();
    void on_actionDisconnect_from_current_host_triggered();
    void on_actionEdit_saved_connections_triggered();
    void connectToSavedConnection(int id);
    void chooseSavedConnection();
    // To the host that was lost in this run, or to the one offered at start.
    void connectAgain();
    void on_actionOpenJournalFolder_triggered();
    void on_actionOpenJournalFiles_triggered();
    void on_actionUseSystemJournal_triggered();

private:
    // Connects to the host of currentSettings, asking again while the user
    // wants to retry; true when a remote connection is in place. Throws a
    // silent Error when there are no settings to connect to.
    bool setupRemoteConnection();
    void refreshSavedConnectionsMenu();
    // The saved connections the Remote menu lists; "More…" offers all.
    static constexpr int savedConnectionsInMenu = 20;
    // Offers in the status bar to connect again to the saved connection
    // that was in use when the program last ended.
    void offerLastHost();
    void dropReconnectOffer();
    void rememberHost();
    void showInTable(QStandardItemModel *model);
    QString selectedBootText() const;
    // A `priority` of -1 leaves the viewer's own; the boot's entry times,
    // where known, are where the viewer's bounds start.
    void showViewer(bool completeJournal, bool realtime, bool reverse, const QString &bootNumber,
                    int priority = -1, const QDateTime &firstEntry = QDateTime(),
                    const QDateTime &lastEntry = QDateTime());
    // The first and last entry times of the selected boot's row; invalid
    // where the row has none.
    void selectedBootTimes(QDateTime *firstEntry, QDateTime *lastEntry) const;
    // Makes `source` the journal of the current connection; the boots
    // listed so far belong to the journal before.
    void useJournalSource(const JournalSource &source);
    // Names the host and journal in use in the window's title and label.
    void showSource();
    // A new empty boot table, with the listing enabled again and nothing
    // to open.
    void forgetBoots();
    void dropBootNote();
    // Whether the journal holds several machines, whose boots `rows` lists;
    // `note` then tells of boots the list left out.
    bool severalMachines(const QVector<QStringList> &rows, QString *note);

    // Makes `replacement` the current connection and deletes the one it
    // replaces; the window hears of the new one's losses.
    void installConnection(Connection *replacement);
    void noteStatus(const CommandStatus &status);
    // Says that the connection to the remote host is gone and offers to
    // connect again.
    void showConnectionLost(const CommandStatus &status);
    void clearConnectionLost();
    // The text of a listing that found nothing, with the reason.
    QString noBootsText(const CommandStatus &status) const;

    Ui::MainWindow *ui; // owned
    QStandardItemModel *tableModel; // Qt child of the window
    QString selectedBootNumber;
    // The column of the listed boots' last entry times.
    int lastEntryColumn = 0;
    Connection *connection; // owned, not a Qt child: deleted explicitly
    // The host of the current or last tried remote connection. Records live
    // until the program ends, so the pointer never dangles; not owned.
    SSHConnectionSettings *currentSettings;
    SSHConnectionSerializer *serializer; // owned
    // The saved-connection entries of the Remote menu, in menu order; owned
    // through this list (the actions have no Qt parent).
    QList<QAction *> savedConnectionActions;
    // What the status bar says about the listed boots; empty for nothing.
    QString bootNote;
    QPushButton *reconnectButton = nullptr; // Qt child of the status bar
    // The saved connection that button and Connect again offer at start.
    QString offeredHost;
    QAction *connectAgainAction; // Qt child of the window
    // The settings of the current remote connection, for Connect again once
    // it is lost; a record of the store or of a connection dialog, not owned.
    SSHConnectionSettings *connectedSettings = nullptr;
    AboutDialog *aboutDialog = nullptr; // Qt child of the window, made when first asked for
    // The viewers open now; each is owned by the handler that runs it.
    QList<QPointer<ShowBootLog>> openViewers;
};
