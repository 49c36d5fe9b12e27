#pragma once

#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextDocument>

class CommandStatus;
class Connection;
class DetailsLauncher;
class EntryDetailsDialog;
class FilterRow;
class FindBar;
class FollowPause;
class JournalQuery;
class JournalSource;
class LineIngestion;
class LineMenu;
class MachineFilter;
class ProblemSeek;
class ViewAppearance;
class QMenu;
class QRegExp;
class SideCommand;
class SlicedQuery;
class TimeChoice;
class TimelinePanel;
class UnitList;
class QTimer;
namespace Ui {
class ShowBootLog;
}

// The journal viewer: shows the output of one journalctl query at a time,
// rebuilds and restarts the query whenever a filter changes, and finds and
// exports what it shows. It wires the parts that do these jobs: the filter
// rows, the line ingestion, the find bar and the export.
class ShowBootLog : public QDialog
{
    Q_OBJECT

public:
    // A viewer with no connection; it must never be asked to query.
    explicit ShowBootLog(QWidget *parent);
    // `bootNumber` goes after journalctl's -b; `connection` is borrowed.
    ShowBootLog(QWidget *parent, bool completeJournal, bool realtime, bool reverse,
                const QString &bootNumber, Connection *connection);
    ~ShowBootLog() override;

    // Empties the view and starts the query of the current filter state,
    // stopping the running one. Without `keepIdentifiers` the accepted and the
    // collected identifiers are forgotten as well.
    void updateBootLog(bool keepIdentifiers);
    // Accepts every word of the identifier box as a filter and restarts.
    void acceptIdentifier();
    // Accepts every word of the unit box as a unit filter and restarts.
    void acceptUnits();
    void execute_find(const QRegExp &expression, QTextDocument::FindFlags flags);
    void execute_find(const QString &text, QTextDocument::FindFlags flags);

    // Moves the priority slider to `priority` (0 to 7), which restarts the
    // query when the priority changes. Unlike a move of the slider it is
    // not remembered for the next viewer.
    void setPriority(int priority);

    // The first and last entry times of the viewer's boot, in the host's
    // time as the boot list gives them: --since and --until start there,
    // to the second, until the user moves their dates.
    void setBootTimes(const QDateTime &firstEntry, const QDateTime &lastEntry);

    // What the filters choose now: the query updateBootLog runs.
    JournalQuery query() const;
    // The command line that updateBootLog runs for the current state.
    QString commandLine() const;

    // The command that lists the units this viewer's journal knows, for
    // the completion of the unit box.
    QString unitListCommand() const;

    // A find runs on other threads; its result shows once it is done.
    bool isSearching() const;

    // Opens a details dialog for the entry that line `line` of the view
    // belongs to and looks the entry up beside the query; none for a line
    // of journalctl's own between entries ("-- Boot … --").
    EntryDetailsDialog *showEntryDetails(qint64 line);

signals:
    // A query starts with `command`: at construction and on every filter
    // change, also one that leaves the command line as it was.
    void queryStarted(const QString &command);
    // A find has shown its result, or was stopped.
    void searchFinished();

private slots:
    void on_closeButton_clicked();
    void on_sinceCheckBox_clicked();
    void on_untilCheckBox_clicked();
    void on_sinceDateTimeEdit_dateTimeChanged();
    void on_untilDateTimeEdit_dateTimeChanged();
    void on_horizontalSlider_sliderMoved(int position);
    void appendToBootLog(const QString &readString);
    void on_filterButton_clicked();
    void on_exportButton_clicked();
    void on_findLineEdit_returnPressed();
    void on_identifiersLineEdit_returnPressed();
    void on_clearButton_clicked();
    void on_plainTextEdit_selectionChanged();
    void on_exportSelectionButton_clicked();
    void on_horizontalSlider_valueChanged(int value);
    void on_colorsCheckBox_clicked();
    void on_fixedFontCheckBox_clicked();
    void on_unitsLineEdit_returnPressed();
    void on_unitFilterButton_clicked();
    void on_unitClearButton_clicked();
    void on_messageLineEdit_returnPressed();
    void on_hideMatchingCheckBox_clicked();
    void showStatus(const CommandStatus &reported);

private:
    // Called by the window's Ctrl+F and Escape shortcuts. Not slots, so
    // that the connection by name does not look for widgets of these names.
    void on_find_keyshortcut_triggered();
    void on_escape_keyshortcut_triggered();

    void acceptMessageFilter();
    void showNotice();
    void showFilterNotice(const QString &notice);
    void counterChanged();
    void showCounter();
    void showHeader();
    bool followsJournal() const;
    void addDetailsAction(QMenu *menu, qint64 line);
    JournalSource journalSource() const;
    // The choice of journalctl's recent times; index 0 leaves the bounds.
    void chooseTime(bool bounds);

    Ui::ShowBootLog *ui; // owned
    Connection *connection; // borrowed from the main window, which owns it
    QString bootNumber;
    bool sinceEnabled = false;
    bool untilEnabled = false;
    TimelinePanel *timelinePanel; // Qt child of the dialog
    TimeChoice *timeChoice; // Qt child of the dialog
    FollowPause *pause; // Qt child of the dialog
    ProblemSeek *problems; // Qt child of the dialog
    LineMenu *lineMenu; // Qt child of the dialog
    bool completeJournal = false;
    bool realtime = false;
    bool reverse = false;
    int priority = 3;
    // Bytes of output received for the current query, in UTF-8 and with the
    // line feed that the runner takes off the end of every piece.
    qint64 receivedLength = 0;
    // The identifiers and units of the query that runs, as the filter rows
    // had them when it started.
    QStringList acceptedIdentifiers;
    QStringList acceptedUnits;
    // The accepted message filter; empty for none.
    QString messagePattern;
    bool hideMatching = false;

    // Pieces received for the current query, and whether the only one so far
    // is journalctl's marker for an empty result.
    qint64 receivedPieces = 0;
    bool onlyNoEntriesMarker = false;
    // The identifier row offers the identifiers seen in the output, the
    // unit row the units of the journal, asked for once per viewer beside
    // the query.
    FilterRow *identifierRow; // Qt child of the dialog
    FilterRow *unitRow; // Qt child of the dialog
    LineIngestion *ingestion; // Qt child of the dialog
    SlicedQuery *slicedQuery = nullptr; // Qt child of the dialog, with a connection
    FindBar *findBar; // Qt child of the dialog
    UnitList *unitList; // Qt child of the dialog
    MachineFilter *machineFilter; // Qt child of the dialog
    ViewAppearance *appearance; // Qt child of the dialog

    // The notice tells what the running query's status says, and why the
    // unit list is missing, if it is.
    QString queryNotice;
    // What the filter box last taken from said of its text (FilterText).
    QString filterNotice;
    bool queryFailed = false;

    // The counter label is rich text whose every change lays the dialog out
    // again: it shows new figures at most every counterIntervalMs.
    static constexpr int counterIntervalMs = 100;
    QTimer *counterTimer; // Qt child of the dialog
    QElapsedTimer sinceCounterShown;
    bool counterStale = false;

    // Details dialogs still looking up their entry in the view's text;
    // children of the dialog, deleted when closed.
    DetailsLauncher *details; // Qt child of the dialog

    // What the header says about following, after the last status.
    enum class Following { Yes, Paused, Lost, Ended };
    Following following = Following::Yes;
};
