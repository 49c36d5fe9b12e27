/*
 * Decides whether a journal query can be split into one journalctl per boot, and builds those
 * commands. maySlice() judges the query alone; the constructor repeats that test and then checks
 * what the journal told about its files and boots. The checks stop at the first that fails, which
 * leaves its reason in why and the plan uncut. readBoots() fills bootList, which allBootsListed()
 * and the loop over the slices read, so it has to run before them.
 */
#include "journal/sliceplan.h"

#include "journal/journalquery.h"
#include "run/bootlines.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Exactly 32 lower-case hex digits: an ID with dashes is refused, and so is the empty string that
// a missing JSON field yields.
bool isBootId(const QString &text)
{
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    return id.match(text).hasMatch();
}

} // namespace

// The first condition that applies gives the reason. `why` may be null; otherwise it is
// overwritten on success too, with an empty string.
bool SlicePlan::maySlice(const JournalQuery &query, QString *why)
{
    QString reason;
    if (!query.isCompleteJournal())
        reason = QStringLiteral("one boot");
    else if (query.follows())
        reason = QStringLiteral("a follow");
    else if (query.since().isValid() || query.until().isValid())
        reason = QStringLiteral("time bounds: journalctl seeks and stops on realtime stamps");
    else if (!query.messagePattern().isEmpty())
        reason = QStringLiteral("a message filter: journalctl marks a new boot at its first "
                                "entry whether or not the message matches, which no slice "
                                "can tell of its boot");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

// readBoots() parses the complete output as one JSON document, so a remark beside the array would
// get the plan refused; -q keeps journalctl from adding its own.
QString SlicePlan::bootListCommand(const JournalQuery &query)
{
    return query.source().command(QStringLiteral("-q --list-boots -o json"));
}

QString SlicePlan::headerCommand(const JournalQuery &query)
{
    return query.headerCommand();
}

QString SlicePlan::bootIdsCommand(const JournalQuery &query)
{
    return query.bootIdListCommand();
}

// The full command is both the whole and the sole entry of commands, without seams, so the run can
// begin before a single boot is known.
OrderedRuns::Commands SlicePlan::head(const JournalQuery &query)
{
    OrderedRuns::Commands head;
    head.whole = query.command();
    head.commands << head.whole;
    head.emptyOutput = emptyOutput();
    head.head = true;
    return head;
}

SlicePlan::SlicePlan(const JournalQuery &query, const QString &bootListOutput,
                     const QString &header, const QString &bootIds, int parallel,
                     qint64 minimumEntries)
{
    // Set before the checks, so that a refused plan still carries the whole command.
    planned.whole = query.command();
    planned.emptyOutput = emptyOutput();
    planned.parallel = 1;
    if (!maySlice(query, &why))
        return;
    if (parallel < 2) {
        why = QStringLiteral("no second journalctl may run");
        return;
    }
    if (!largeEnough(header, minimumEntries) || !readBoots(bootListOutput)
        || !oneSequenceSource(header) || !allBootsListed(bootIds))
        return;

    // readBoots() lets only an oldest-first list through. A reversed query prints the newest boot
    // first, so a copy is turned round: A, B, C becomes C, B, A.
    QVector<Boot> order = bootList;
    if (query.isReversed())
        std::reverse(order.begin(), order.end());
    for (const Boot &boot : qAsConst(order)) {
        // A slice is the same query narrowed to one boot. commands, seams and boots grow together,
        // so an index means the same boot in all three.
        JournalQuery slice = query;
        slice.setCompleteJournal(false);
        slice.setFollow(false);
        slice.setBoot(boot.id);
        planned.commands << slice.command();
        planned.seams << bootMarker(boot.id, query.isColoured());
        planned.boots << boot.id.toLatin1();
    }
    // Never more at once than there are boots: with 7 allowed and 3 boots it is 3.
    planned.parallel = qMin(parallel, int(order.size()));
    sliced = true;
}

// One odd entry refuses the whole list instead of being skipped, since a skipped boot would get no
// slice and its entries would be lacking.
bool SlicePlan::readBoots(const QString &output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        why = QStringLiteral("the boot list is no JSON array: ") + error.errorString();
        return false;
    }
    const QJsonArray array = document.array();
    QSet<QString> seen;
    for (const QJsonValue &value : array) {
        // A value that is no object gives an empty one here, whose empty ID fails the check below.
        const QJsonObject object = value.toObject();
        Boot boot;
        boot.id = object.value(QLatin1String("boot_id")).toString();
        const QJsonValue first = object.value(QLatin1String("first_entry"));
        const QJsonValue last = object.value(QLatin1String("last_entry"));
        if (!isBootId(boot.id) || !first.isDouble() || !last.isDouble()) {
            why = QStringLiteral("a boot of the list without ID or times");
            return false;
        }
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, about 9,000
        // trillion; present-day microsecond stamps are below 2,000 trillion.
        boot.firstUsec = qint64(first.toDouble());
        boot.lastUsec = qint64(last.toDouble());
        if (seen.contains(boot.id)) {
            why = QStringLiteral("boot %1 comes twice in the boot list").arg(boot.id);
            return false;
        }
        seen.insert(boot.id);
        // Harmless within one source, but a sign of a clock that went back,
        // and cheap to stay clear of.
        if (boot.lastUsec < boot.firstUsec) {
            why = QStringLiteral("boot %1 ends before it begins: its clock went back").arg(boot.id);
            return false;
        }
        // Comparing neighbours is enough: as no boot ends before it begins, the whole list is then
        // ascending and free of overlaps. Touching counts as overlap: after a boot from 100 to
        // 200, one that begins at 200 is refused, one at 201 passes.
        if (!bootList.isEmpty() && bootList.last().lastUsec >= boot.firstUsec) {
            why = QStringLiteral("boot %1 begins before boot %2 ends")
                      .arg(boot.id, bootList.last().id);
            bootList << boot;
            return false;
        }
        bootList << boot;
    }
    if (bootList.size() < 2) {
        why = QStringLiteral("fewer than two boots");
        return false;
    }
    return true;
}

// Sequence numbers can only be compared between entries that share a sequence number ID, so all
// files must name the same one.
bool SlicePlan::oneSequenceSource(const QString &header)
{
    static const QRegularExpression source(QStringLiteral("^Sequential number ID: ([0-9a-f]{32})$"),
                                           QRegularExpression::MultilineOption);
    static const QRegularExpression file(QStringLiteral("^File path: "),
                                         QRegularExpression::MultilineOption);
    QSet<QString> sources;
    QRegularExpressionMatchIterator it = source.globalMatch(header);
    int found = 0;
    while (it.hasNext()) {
        sources.insert(it.next().captured(1));
        ++found;
    }
    int files = 0;
    QRegularExpressionMatchIterator fileIt = file.globalMatch(header);
    while (fileIt.hasNext()) {
        fileIt.next();
        ++files;
    }
    // Counts ID lines against files, because the set alone would hide a file without one: three
    // files with two equal IDs give one source, but 2 is not 3. An empty header is refused here
    // too.
    if (files == 0 || found != files) {
        why = QStringLiteral("the file headers do not tell every file's source");
        return false;
    }
    if (sources.size() != 1) {
        why = QStringLiteral("the files come from %1 sequence-number sources").arg(sources.size());
        return false;
    }
    return true;
}

// Adds up the entries of all files: with a minimum of 1000, files of 600 and 400 pass, as the
// total may equal the minimum. A header without such lines counts as 0.
bool SlicePlan::largeEnough(const QString &header, qint64 minimumEntries)
{
    static const QRegularExpression entries(QStringLiteral("^Entry objects: (\\d+)$"),
                                            QRegularExpression::MultilineOption);
    qint64 total = 0;
    QRegularExpressionMatchIterator it = entries.globalMatch(header);
    while (it.hasNext())
        total += it.next().captured(1).toLongLong();
    if (total < minimumEntries) {
        why = QStringLiteral("%1 entries, fewer than %2").arg(total).arg(minimumEntries);
        return false;
    }
    return true;
}

// The sets must match in both directions: a boot absent from the list would get no slice. Repeated
// IDs and blanks around them make no difference.
bool SlicePlan::allBootsListed(const QString &bootIds)
{
    QSet<QString> present;
    const QStringList lines = bootIds.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        present.insert(line.trimmed());
    QSet<QString> listed;
    for (const Boot &boot : qAsConst(bootList))
        listed.insert(boot.id);
    if (present != listed) {
        why = QStringLiteral("the journal holds %1 boots, the boot list shows %2")
                  .arg(present.size())
                  .arg(listed.size());
        return false;
    }
    return true;
}

// Serves as the seam before a boot's output, so its colouring has to follow the query's own.
QByteArray SlicePlan::bootMarker(const QString &bootId, bool coloured)
{
    return BootLines::line(bootId.toLatin1(), coloured);
}

QByteArray SlicePlan::emptyOutput()
{
    return QByteArrayLiteral("-- No entries --\n");
}

// Leaves one thread free: 8 threads give 7. With one or two threads the result is 1, and the
// constructor then refuses to cut.
int SlicePlan::localParallel()
{
    return qMax(1, QThread::idealThreadCount() - 1);
}
