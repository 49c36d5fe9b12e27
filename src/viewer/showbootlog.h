#pragma once

#include "text/storesearch.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <functional>

class CommandStatus;
class Connection;
class EntryDetailsDialog;
class JournalSource;
class MachineFilter;
class QMenu;
class QCompleter;
class QRegExp;
class SideCommand;
class QStringListModel;
class QTimer;
namespace Ui {
class ShowBootLog;
}

// The journal viewer: shows the output of one journalctl query at a time,
// rebuilds and restarts the query whenever a filter changes, and finds and
// exports what it shows.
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

    // The command line that updateBootLog runs for the current state.
    QString commandLine() const;

    // The command that lists the units this viewer's journal knows, for
    // the completion of the unit box.
    QString unitListCommand() const;

    // What journalctl's -g gets for the message filter `pattern`: the
    // pattern itself, or, with `hideMatching`, a pattern that matches
    // exactly the messages `pattern` does not match. Either way journalctl
    // matches, with its own rules on case.
    static QString messageFilterPattern(const QString &pattern, bool hideMatching);

    // Encloses `argument` in double quotes so that QProcess::splitCommand
    // gives it back as exactly one argument, whatever it holds.
    static QString quoteArgument(const QString &argument);
    // Handles Return and Escape while the list of `completer` is open:
    // Escape closes only the list, Return hands the chosen entry to `accept`.
    // True when the key was taken.
    static bool completionKey(QCompleter *completer, const QKeyEvent *key,
                              const std::function<void(const QString &)> &accept);
    // The blank-separated words of `text`.
    static QStringList splitIdentifiers(const QString &text);
    // The syslog identifier of one line of journalctl's short output: the
    // field after the time stamp and the host name, without its "[pid]".
    // Empty for lines that hold none: continuation lines of multi-line
    // messages, journalctl's own "-- ... --" remarks, anything else.
    static QString identifierOfLine(QStringView line);

    // Lines longer than this make the view break lines anywhere: finding a
    // word boundary in text without any costs the toolkit time that grows
    // with the square of the line's length.
    static constexpr int longLineLength = 10000;

    // A find runs on other threads; its result shows once it is done.
    bool isSearching() const;

    // Opens a details dialog for the entry that line `line` of the view
    // belongs to and looks the entry up beside the query; none for a line
    // of journalctl's own between entries ("-- Boot … --").
    EntryDetailsDialog *showEntryDetails(qint64 line);

    // The most a lookup for entry details may take, and the most output
    // each of its commands may give.
    static constexpr int detailsLimitMs = 20000;

    // The line attribute that marks a line journalctl coloured, above the
    // style of its message (SgrDecoder's seven bits). Marked lines have no
    // format of their own; their spans are drawn.
    static constexpr quint8 colouredLine = 0x80;

signals:
    // A query starts with `command`: at construction and on every filter
    // change, also one that leaves the command line as it was.
    void queryStarted(const QString &command);
    // A find has shown its result, or was stopped.
    void searchFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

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

    // Writes the view's text from `from` to `to`, as `chunks` hold it.
    void exportText(const QString &caption, const LineStore::ChunkList &chunks,
                    LineStore::Position from, LineStore::Position to, bool wholeView);
    void acceptWords(const QString &text);
    void acceptChosenIdentifier(const QString &text);
    void acceptUnitWords(const QString &text);
    void acceptChosenUnit(const QString &text);
    void acceptMessageFilter();
    void fetchUnits();
    void unitsArrived();
    void showNotice();
    // Collects the identifiers of `piece`; returns the length of its
    // longest line.
    int scanPiece(const QString &piece);
    void addSeenIdentifiers(const QStringList &identifiers);
    void counterChanged();
    void showCounter();
    void showHeader();
    bool followsJournal() const;
    // The view's font: the system's fixed font or the dialog's own.
    void applyViewFont();
    // How the view draws the colour styles, for the palette it has now.
    void applyColourFormats();
    // Puts the piece's text into the view, styled when the query runs with
    // colours; returns the text as it now stands in the view.
    QString appendPiece(const QString &piece);
    void addDetailsAction(QMenu *menu, qint64 line);
    // Whether line `line` of the view may belong to an entry: it is in the
    // view and not one of journalctl's own lines between entries.
    bool mayHaveDetails(qint64 line) const;
    // The first line of the entry that line `line` belongs to: the nearest
    // line at or above it that is not a continuation line.
    qint64 entryFirstLine(qint64 line) const;
    void startSearch(const StoreSearch::Query &query);
    void searchDone(const StoreSearch::Result &result);
    void stopSearch();
    JournalSource journalSource() const;

    Ui::ShowBootLog *ui; // owned
    Connection *connection; // borrowed from the main window, which owns it
    QString bootNumber;
    bool sinceEnabled = false;
    bool untilEnabled = false;
    bool completeJournal = false;
    bool realtime = false;
    bool reverse = false;
    int priority = 3;
    // Bytes of output received for the current query, in UTF-8 and with the
    // line feed that the runner takes off the end of every piece.
    qint64 receivedLength = 0;
    QString identifierArguments;
    QSet<QString> seenIdentifiers;
    QSet<QString> acceptedIdentifiers;
    // In the order accepted, each once.
    QStringList acceptedUnits;
    // The accepted message filter; empty for none.
    QString messagePattern;
    bool hideMatching = false;

    // Pieces received for the current query, and whether the only one so far
    // is journalctl's marker for an empty result.
    qint64 receivedPieces = 0;
    bool onlyNoEntriesMarker = false;
    // One completer for the whole life of the viewer; new identifiers are
    // added to its model as they show up.
    QStringListModel *identifierModel; // Qt child of the dialog
    QCompleter *identifierCompleter; // Qt child of the dialog
    // The units of the journal, asked for once per viewer beside the query.
    QStringListModel *unitModel; // Qt child of the dialog
    QCompleter *unitCompleter; // Qt child of the dialog
    SideCommand *unitList = nullptr; // Qt child of the dialog while it runs
    bool unitsKnown = false;
    MachineFilter *machineFilter; // Qt child of the dialog

    // The notice tells what the running query's status says, and why the
    // unit list is missing, if it is.
    QString queryNotice;
    bool queryFailed = false;
    QString unitListNotice;

    // The counter label is rich text whose every change lays the dialog out
    // again: it shows new figures at most every counterIntervalMs.
    static constexpr int counterIntervalMs = 100;
    QTimer *counterTimer; // Qt child of the dialog
    QElapsedTimer sinceCounterShown;
    bool counterStale = false;

    StoreSearch *search; // Qt child of the dialog
    // A find that takes longer than searchProgressDelayMs shows how far it
    // got, and that Escape stops it.
    static constexpr int searchProgressDelayMs = 500;
    // The bound of an export; a slow disk may take minutes for gigabytes.
    static constexpr int exportLimitMs = 30 * 60 * 1000;
    QTimer *searchProgressTimer; // Qt child of the dialog

    // Whether the query that runs was started with journalctl's colours.
    bool queryColoured = false;
    // Details dialogs still looking up their entry in the view's text;
    // children of the dialog, deleted when closed.
    QList<QPointer<EntryDetailsDialog>> detailsDialogs;

    // What the header says about following, after the last status.
    enum class Following { Yes, Paused, Lost, Ended };
    Following following = Following::Yes;
};

// Writes the NUL-terminated `data` to `fileName`, replacing the file as a
// whole only once everything has reached the disk; a full disk or a size
// limit leaves the old file as it was. In a folder the user may not write,
// a file the user may write is overwritten in place instead. An empty
// `fileName` writes nothing and counts as success. On failure returns false
// and, when `errorString` is given, says why.
bool writeToExportFile(const QString &fileName, const char *data, QString *errorString = nullptr);
