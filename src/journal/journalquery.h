#pragma once

#include "run/journalsource.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What a viewer has chosen to read: the journal, the boot, the priority,
// the time bounds, the identifiers, units and machines, the message filter,
// the order, following and colours. A plain value; every journalctl command
// line that reads through these choices is made here: the viewer's streamed
// query, the lists of units and machines its boxes complete from, and what
// the lookup of an entry's details asks. Each value reaches journalctl as
// one argument, as QProcess::splitCommand splits the line, locally and on a
// host.
class JournalQuery
{
public:
    // The complete system journal, priority 3.
    JournalQuery() = default;
    explicit JournalQuery(const JournalSource &source);

    JournalSource source() const { return journalSource; }
    void setSource(const JournalSource &source) { journalSource = source; }

    // The complete journal has no boot and is never followed.
    bool isCompleteJournal() const { return completeJournal; }
    void setCompleteJournal(bool complete) { completeJournal = complete; }
    // What goes after -b: a boot number or ID, or empty for the current boot.
    QString boot() const { return bootText; }
    void setBoot(const QString &boot) { bootText = boot; }

    // journalctl's -p: that priority (0 to 7) and every more urgent one.
    int priority() const { return highestPriority; }
    void setPriority(int priority) { highestPriority = priority; }

    // How much of a bound counts. The date edits' bounds count to the
    // minute: journalctl gets them with the seconds 00. A boot's first or
    // last entry time counts to the second, an until through the end of
    // it, so that the boot's last entry is in.
    enum class Precision { Minute, Second };
    // Invalid for no bound; in this machine's local time.
    QDateTime since() const { return sinceTime; }
    void setSince(const QDateTime &since, Precision precision = Precision::Minute);
    QDateTime until() const { return untilTime; }
    void setUntil(const QDateTime &until, Precision precision = Precision::Minute);
    // The bounds as journalctl reads them, "2024-05-01 10:15:00" or
    // "2024-05-01 10:15:42.999999" in ASCII digits; empty for no bound and
    // while a recent time is chosen.
    QString sinceText() const;
    QString untilText() const;

    // Time counted back from now by journalctl itself, instead of since()
    // and until(); None leaves those.
    enum class Recent { None, Last15Minutes, LastHour, Last24Hours, Today };
    Recent recent() const { return recentTime; }
    void setRecent(Recent recent) { recentTime = recent; }
    // What journalctl's --since gets for `recent`: "-15min", "-1h", "-24h",
    // "today"; empty for None.
    static QString recentSince(Recent recent);

    // Each becomes a match of its own, in this order.
    QStringList identifiers() const { return identifierList; }
    void setIdentifiers(const QStringList &identifiers) { identifierList = identifiers; }
    QStringList units() const { return unitList; }
    void setUnits(const QStringList &units) { unitList = units; }
    // Host names, each the match _HOSTNAME=NAME.
    QStringList machines() const { return machineList; }
    void setMachines(const QStringList &machines) { machineList = machines; }

    // journalctl's PCRE2 pattern on the message; empty for none. With
    // `hideMatching` the query shows the messages it does not match.
    QString messagePattern() const { return pattern; }
    bool hidesMatching() const { return hideMatching; }
    void setMessageFilter(const QString &pattern, bool hideMatching);

    // Newest entries first.
    bool isReversed() const { return reversed; }
    void setReversed(bool reverse) { reversed = reverse; }
    // Whether the query follows the journal as it grows: asked for, and
    // not the complete journal.
    bool follows() const { return follow && !completeJournal; }
    void setFollow(bool follows) { follow = follows; }
    // journalctl's own colours in the output.
    bool isColoured() const { return coloured; }
    void setColoured(bool colours) { coloured = colours; }

    // The viewer's streamed query.
    QString command() const;
    // The assignments the streamed query runs with: journalctl colours only
    // when told to (its output is no terminal), and without hyperlinks,
    // which cost it a quarter more time on a large journal and give short
    // output nothing.
    QStringList environment() const;

    // The units of the query's boot, one a line (a journalctl that lists a
    // field's values from the whole journal whatever -b says, as systemd
    // 252 does, still gives a list that serves).
    QString unitListCommand() const;
    // The host names that the journal holds, one a line.
    QString machineListCommand() const;
    // The IDs of all the boots that the journal holds, one a line.
    QString bootIdListCommand() const;
    // The host name of the last entry of the boot `boot()` names.
    QString machineOfBootCommand() const;
    // The priority (0 to 4) of each entry at warning or worse of the boot
    // `boot()` names, one a line, whatever the query's own priority.
    QString problemPrioritiesCommand() const;

    // The head and tail times of the journal files the query reads.
    QString headerCommand() const;
    // The entries from `since` to `until` (both included, in the forms
    // journalctl's --since and --until take) that the query lets through,
    // as JSON, oldest first whatever the query's order and following.
    QString entriesCommand(const QString &since, const QString &until) const;

    // What journalctl's -g gets for the message filter `pattern`: the
    // pattern itself, or, with `hideMatching`, a pattern that matches
    // exactly the messages `pattern` does not match. Either way journalctl
    // matches, with its own rules on case.
    static QString messageFilterPattern(const QString &pattern, bool hideMatching);

private:
    // The options that narrow the entries, -p to the matches, as separate
    // arguments; without the bounds and the order.
    QStringList filterArguments() const;
    // The identifier, unit, message and machine matches: an option and its
    // value, or a value alone (FIELD=VALUE).
    QVector<QPair<QString, QString>> matches() const;
    // The matches as the streamed query gives them, a blank before each.
    QString matchArguments() const;

    JournalSource journalSource;
    bool completeJournal = true;
    QString bootText;
    int highestPriority = 3;
    QDateTime sinceTime;
    QDateTime untilTime;
    Precision sincePrecision = Precision::Minute;
    Precision untilPrecision = Precision::Minute;
    Recent recentTime = Recent::None;
    QStringList identifierList;
    QStringList unitList;
    QStringList machineList;
    QString pattern;
    bool hideMatching = false;
    bool reversed = false;
    bool follow = false;
    bool coloured = false;
};
