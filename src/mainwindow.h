#pragma once

#include <QMainWindow>
#include <QString>

class Connection;
class QStandardItemModel;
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
    void on_actionAbout_triggered();
    void on_actionQuit_triggered();
    void on_actionSizeOfTheJournalOnTheDisk_triggered();
    void on_realtimeCheckBox_stateChanged(int state);
    void on_reverseCheckBox_stateChanged(int state);

private:
    Ui::MainWindow *ui; // owned
    QStandardItemModel *tableModel; // Qt child of the window
    QString selectedBootNumber;
    Connection *connection; // owned, not a Qt child: deleted explicitly
};
