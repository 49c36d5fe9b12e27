#pragma once

#include "journal/journalquery.h"
#include "run/commandstatus.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

#include <functional>

// Finds the journal entry behind one line of journalctl's short output, as
// the viewer shows it, and fetches all its fields.
//
// The short output has no cursor, no year and no time zone, and its month
// is a word of the host's locale. So the locator asks the host beside the
// streamed query: the month names of its locale (`locale abmon`, the names
// strftime's %b writes), the time range its journal files cover
// (`journalctl --header`), which leaves the years the line may lie in, the
// offsets from UTC of its time zone around the clicked time in each such
// year (`date +%z`), which leave the seconds in UTC the line may stand for:
// two on the night the clocks go back, when one hour is shown twice. For
// each such second it fetches every entry that the viewer's own query lets
// through, its time bounds included (`-o json`, bounded in UTC). Of those,
// the entries with the line's host, identifier, process number and message
// are the look-alikes; the clicked entry is the one that many look-alikes
// come after as the view has entries of the same time stamp and text above
// it.
class EntryLocator : public QObject
{
    Q_OBJECT

public:
    // Runs a short command beside the streamed one and calls `done` on the
    // GUI thread with its output, whether that was cut at the runner's
    // output limit, and how it ended.
    using Done
        = std::function<void(const QString &output, bool truncated, const CommandStatus &status)>;
    using Runner = std::function<void(const QString &command, const Done &done)>;
    // The text of line `index` of the view.
    using LineSource = std::function<QString(int index)>;

    // What one entry's lines in the view say about it.
    struct Target
    {
        bool valid = false;
        QString timeText; // "May 01 10:00:09", as shown
        QString monthWord;
        int day = 0;
        QTime time;
        QString host;
        QString identifier;
        QString pid;
        QStringList message; // its lines, continuation lines without their indentation
        int firstLine = -1; // the entry's first line in the view
        // Entries right above it in the view with the same second and text.
        int earlierLookAlikes = 0;
    };

    explicit EntryLocator(const Runner &runner, QObject *parent = nullptr);
    ~EntryLocator() override;

    // The entry that line `line` of a view of `lineCount` lines belongs to:
    // a continuation line of a multi-line message belongs to the entry line
    // above it. Invalid for journalctl's own "-- … --" lines and for text
    // that is no entry.
    static Target targetAt(const LineSource &lines, int lineCount, int line);

    // Looks `target` up among the entries of the viewer's `query`.
    // Ends with found() or failed(), once; a new lookup replaces one that
    // has not ended. `lines` must give the view's lines above the target
    // until the lookup ends or is cancelled.
    void locate(const Target &target, const JournalQuery &query, const LineSource &lines);
    // Forgets the lookup under way: nothing of it is reported.
    void cancel();

    // The entries anywhere above `target` in the view with its time stamp
    // and text: the same second of other years shows the same.
    static int lookAlikesAbove(const LineSource &lines, const Target &target);

    // The month number (1-12) of `word` among `monthNames`, 0 if none.
    static int monthOf(const QString &word, const QStringList &monthNames);
    // The years a date of `month` and `day` may lie in, in the host's time,
    // for journal files that cover the realtime range `headerOutput` gives.
    // Time stamps no journal can have are left out.
    static QVector<int> candidateYears(const QString &headerOutput, int month, int day);
    // The same for files whose entries lie from `earliestUsec` to
    // `latestUsec` (realtime, microseconds since the epoch).
    static QVector<int> candidateYears(qint64 earliestUsec, qint64 latestUsec, int month, int day);
    // The realtime range that the files of `headerOutput` cover; false when
    // it tells none.
    static bool realtimeRange(const QString &headerOutput, qint64 *earliestUsec,
                              qint64 *latestUsec);

    // One second the clicked line may stand for.
    struct Second
    {
        int year = 0;
        // Seconds since the epoch; without it, the wall-clock second as
        // journalctl reads it in the host's time zone, where the host could
        // not tell that zone's offsets.
        qint64 utc = 0;
        bool inUtc = false;
    };
    // The command line that tells the host's offset from UTC at `utc`
    // (seconds since the epoch), and that offset in seconds read from its
    // `output`; false for an answer that is no offset any zone has.
    static QString offsetQuery(qint64 utc);
    static bool readOffset(const QString &output, int *seconds);
    // The wall-clock second of `target` in `year`, `month`, as if in UTC.
    static qint64 wallClockSecond(const Target &target, int year, int month);
    // The command line that fetches the entries of `second` that `query`
    // shows; empty when the query's time bounds leave nothing of it.
    static QString secondQuery(const Target &target, const Second &second, int month,
                               const JournalQuery &query);
    // Of the JSON lines `entries` (in time order), those that `target`'s
    // line shows.
    static QVector<QJsonObject> lookAlikes(const Target &target, const QStringList &entries);

    // The most output one of the lookup's commands may give: the entries of
    // one second, of several years, can be many.
    static constexpr int outputLimit = 16 * 1024 * 1024;

signals:
    void found(const QJsonObject &entry);
    void failed(const QString &reason);

private:
    void askHost();
    void hostAnswered();
    // Asks the host its offset from UTC at each of `instants` and hands
    // them to `answered` in that order, 0 and false for one not told.
    using OffsetsAnswered = std::function<void(QVector<int> offsets, QVector<bool> told)>;
    void askOffsets(const QVector<qint64> &instants, const OffsetsAnswered &answered);
    void offsetsAround(const QVector<int> &years, const QVector<int> &offsets,
                       const QVector<bool> &told);
    void askSeconds(const QVector<Second> &seconds);
    void secondsAnswered();
    // The look-alikes of each second asked, in the order asked.
    void lookAlikesRead(const QVector<QVector<QJsonObject>> &ofSeconds);
    void finish(const QJsonObject &entry, const QString &reason);
    // Runs `command` for the current lookup; `handle` runs only if the
    // lookup is still the current one and the locator still lives.
    void run(const QString &command, const Done &handle);

    Runner runner;
    LineSource lines;
    Target target;
    JournalQuery query;
    quint64 lookup = 0;
    bool active = false;
    int pending = 0;
    QString monthAnswer;
    QString headerAnswer;
    CommandStatus headerStatus;
    int month = 0;
    QVector<int> offsetAnswers;
    QVector<bool> offsetsTold;
    QVector<QString> secondAnswers;
};
