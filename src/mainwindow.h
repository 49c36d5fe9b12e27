#pragma once

#include <QMainWindow>
#include <QString>

class Connection;
class QStandardItemModel;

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

private:
    QString selectedBootText() const;
    void showViewer(bool completeJournal, bool realtime, bool reverse, const QString &bootNumber);

    Ui::MainWindow *ui; // owned
    QStandardItemModel *tableModel; // Qt child of the window
    QString selectedBootNumber;
    Connection *connection; // owned, not a Qt child: deleted explicitly
};
