/*
 * Checks that EntryLocator leads from a line of journalctl's short output back to the journal
 * entry behind it. A generated journal holds entries that look alike as text but differ in a TAG
 * field, which that output does not show. The lookup tests run the query's command for the lines,
 * pick one by its text and occurrence, let the locator run its own commands through a process
 * runner, and compare the TAG of the answer. Other tests call the locator's static steps directly.
 * The tests share the fixture and the process environment, through which PATH, TZ and the locale
 * reach the commands.
 */
#include "journal/entrylocator.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "run/commandstatus.h"
#include "run/journalsource.h"
#include "shellscript.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <memory>

// QFETCH and the data tables keep values in QVariant, which can hold a JournalQuery only once it
// is declared as a metatype.
Q_DECLARE_METATYPE(JournalQuery)

namespace {

// Microseconds since the epoch of a UTC time. QDateTime resolves only milliseconds, so the
// microseconds are added after the multiplication: usecAt(2024, 1, 1, 0, 0, 0, 5) is 1704067200000
// * 1000 + 5.
qint64 usecAt(int year, int month, int day, int hour, int minute, int second, int micro = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
               .toMSecsSinceEpoch()
        * 1000
        + micro;
}

// Builds an entry whose TAG field is its identity in the tests. Tags have to be unique within the
// journal, because look-alike entries share everything else that the short output prints.
JournalEntry make(int boot, qint64 usec, const QString &identifier, qint64 pid,
                  const QByteArray &message, const QByteArray &tag)
{
    JournalEntry e;
    e.bootId = JournalFixture::bootId(boot);
    e.realtimeUsec = usec;
    e.identifier = identifier;
    e.pid = pid;
    e.message = message;
    e.fields << qMakePair(QByteArray("TAG"), tag);
    return e;
}

// Runs each command as a child of this machine, as the viewer's side
// commands run them, and answers on the event loop.
EntryLocator::Runner processRunner(QObject *owner)
{
    // The processes become children of the owner and are destroyed with it. The runner may be kept
    // longer than the owner; the QPointer is then null, and a process is created without a parent
    // instead of with a dangling one.
    QPointer<QObject> guard(owner);
    return [guard](const QString &command, const EntryLocator::Done &done) {
        // No shell is involved: the command is split by Qt's quoting rules alone, so characters
        // such as $ or ` in an argument reach the program unchanged. The command must not be
        // empty, since takeFirst needs an element.
        QStringList arguments = QProcess::splitCommand(command);
        const QString program = arguments.takeFirst();
        auto *process = new QProcess(guard.data());
        QObject::connect(
            process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
            [process, program, done](int code) {
                CommandStatus status(CommandStatus::State::Finished, program);
                status.setExitCode(code);
                status.setErrorOutput(QString::fromUtf8(process->readAllStandardError()).trimmed());
                done(QString::fromUtf8(process->readAllStandardOutput()), false, status);
                // Deleted later because this runs inside the process's own finished signal, where
                // deleting it at once would destroy the object that is still emitting.
                process->deleteLater();
            });
        process->start(program, arguments);
    };
}

// The `occurrence`-th line of `lines` that reads `text`; a continuation
// line also by its text without its indentation. -1 if there is none.
int lineIndex(const QStringList &lines, const QString &text, int occurrence)
{
    // The counter rises only for matching lines, because && evaluates seen++ only after the text
    // matched. With occurrence 2 the first two matches compare 0 and 1, and the index of the third
    // is returned.
    for (int i = 0, seen = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if ((line == text || (line.startsWith(QLatin1Char(' ')) && line.trimmed() == text))
            && seen++ == occurrence)
            return i;
    }
    return -1;
}

// The complete journal at every priority, as the lookups' views show it.
JournalQuery allPriorities(const JournalSource &source = JournalSource())
{
    // A query made without this asks for priority 3, as the expected commands of secondQuery show.
    // 7 is the lowest syslog priority, debug, so nothing is filtered out.
    JournalQuery query(source);
    query.setPriority(7);
    return query;
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// What a locator answers for line `index` of the view `lines` of `query`:
// the entry, or nothing and why; `answers` counts them, which must be one.
QJsonObject lookUp(const QStringList &lines, int index, const JournalQuery &query, QString *failure,
                   int *answers)
{
    // Declared before the locator and so destroyed after it: processes the locator started still
    // have their parent while it goes away.
    QObject owner;
    EntryLocator locator(processRunner(&owner));
    QSignalSpy found(&locator, &EntryLocator::found);
    QSignalSpy failed(&locator, &EntryLocator::failed);
    // Holds a reference to the lines, which is enough because the locator does not outlive this
    // function and the caller keeps the lines until it returns.
    const EntryLocator::LineSource source = [&lines](int i) { return lines.at(i); };
    locator.locate(EntryLocator::targetAt(source, int(lines.size()), index), query, source);
    // The wait runs the event loop, which the runner needs to deliver a finished process. If
    // neither signal comes within 20 seconds, the answers stay at the caller's value, 0 in these
    // tests.
    if (!QTest::qWaitFor([&] { return found.size() + failed.size() > 0; }, 20000)) {
        *failure = QStringLiteral("no answer");
        return {};
    }
    // A second answer would come right after the first.
    QTest::qWait(50);
    *answers = int(found.size() + failed.size());
    // A failure is reported before any entry, and its text must not be empty, since callers take
    // an empty text as success. If both signals came, the count of 2 would still show it.
    if (!failed.isEmpty()) {
        *failure = failed.first().at(0).toString();
        return {};
    }
    return found.first().at(0).toJsonObject();
}

} // namespace

// The entry behind a clicked line of short output, looked up in the real
// journalctl's JSON output of a generated journal.
class TestEntryLocator : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so they can
    // count on a filled journal and a journalctl on the PATH.
    void initTestCase();
    void locate_data();
    void locate();
    void notAnEntry_data();
    void notAnEntry();
    void secondQuery_data();
    void secondQuery();
    void candidateYears();
    void hostileHeader_data();
    void hostileHeader();
    void hostileHeaderFromTheHost();
    void readOffset_data();
    void readOffset();
    void clocksChange_data();
    void clocksChange();
    void monthNamesOfTheLocale_data();
    void monthNamesOfTheLocale();
    void locateInJournalFolder();

private:
    // The lines a viewer shows for `query`: its output so far, for a
    // followed one.
    QStringList view(const JournalQuery &query) const;

    // Shared by the whole class. The entries are written once in initTestCase, and no test adds to
    // them, so the occurrences in the tables hold whatever tests run before.
    JournalFixture fixture;
};

void TestEntryLocator::initTestCase()
{
    // QSignalSpy keeps the arguments of signals as QVariants and needs their types registered for
    // that.
    qRegisterMetaType<CommandStatus>();
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    const QString app = QStringLiteral("app");
    // The entries are given in time order. Those at 100 to 400 microseconds after 10:00:00 share
    // one printed second; three of them print the same line, while the one at 300 differs in
    // identifier and process number. So "third" is the fourth entry of its second but the third
    // look-alike, and a locator that counted all entries of the second would miss it. New entries
    // with a text already used here shift the occurrences that the data tables expect.
    QVERIFY2(
        fixture.append({
            make(1, usecAt(2023, 5, 1, 10, 0, 0, 500), app, 42, "same text", "a year before"),
            // The clocks went back in Berlin at 03:00 CEST: 02:30 twice, with
            // another entry between, and in the next year right after another.
            make(1, usecAt(2023, 10, 29, 0, 30, 0), app, 42, "tock", "tock CEST"),
            make(1, usecAt(2023, 10, 29, 1, 0, 0), app, 42, "between", "between"),
            make(1, usecAt(2023, 10, 29, 1, 30, 0), app, 42, "tock", "tock CET"),
            make(1, usecAt(2023, 12, 31, 23, 59, 59, 999999), app, 42, "turn", "old year"),
            make(2, usecAt(2024, 1, 1, 0, 0, 0), app, 42, "turn", "new year"),
            // The clocks went forward at 02:00 CET: 02:30 UTC lies an hour
            // after 01:30 UTC, both shown after the gap.
            make(2, usecAt(2024, 3, 31, 0, 30, 0), app, 42, "tack", "tack before the gap"),
            make(2, usecAt(2024, 3, 31, 1, 30, 0), app, 42, "tack", "tack after the gap"),
            make(2, usecAt(2024, 3, 31, 2, 30, 0), app, 42, "tack", "tack an hour later"),
            make(2, usecAt(2024, 5, 1, 10, 0, 0, 100), app, 42, "same text", "first"),
            make(2, usecAt(2024, 5, 1, 10, 0, 0, 200), app, 42, "same text", "second"),
            make(2, usecAt(2024, 5, 1, 10, 0, 0, 300), QStringLiteral("other"), 43, "same text",
                 "other identifier"),
            make(2, usecAt(2024, 5, 1, 10, 0, 0, 400), app, 42, "same text", "third"),
            make(2, usecAt(2024, 5, 1, 10, 0, 1), app, 42, "multi\nline\nmessage", "multi-line"),
            make(2, usecAt(2024, 5, 1, 10, 0, 2), QStringLiteral("kernel"), 0, "usb: device",
                 "kernel"),
            // A time bound of whole minutes may cut a second.
            make(2, usecAt(2024, 5, 2, 10, 0, 0), app, 42, "on a bound", "on the bound"),
            make(2, usecAt(2024, 5, 2, 10, 0, 0, 500000), app, 42, "on a bound", "after the bound"),
            make(2, usecAt(2024, 10, 27, 0, 30, 0), app, 42, "tick", "tick CEST"),
            make(2, usecAt(2024, 10, 27, 1, 30, 0), app, 42, "tick", "tick CET"),
        }),
        qPrintable(fixture.errorString()));
    fixture.installOnPath();
}

QStringList TestEntryLocator::view(const JournalQuery &query) const
{
    JournalQuery shown = query;
    // A following journalctl would not end by itself and the wait below would time out. Only the
    // copy is changed, so the caller's query still follows when it is handed to the locator.
    shown.setFollow(false);
    QProcess process;
    QStringList arguments = QProcess::splitCommand(shown.command());
    process.start(arguments.takeFirst(), arguments);
    // With no lines, the search for the clicked line gives -1, and the caller fails there.
    if (!process.waitForFinished(30000))
        return {};
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Takes off the line feed that ends the output, which would otherwise give an extra empty line
    // at the end and make the view one line longer than what is shown.
    output.chop(1);
    return output.split(QLatin1Char('\n'));
}

void TestEntryLocator::locate_data()
{
    QTest::addColumn<JournalQuery>("query");
    QTest::addColumn<QString>("line"); // the text of the clicked line
    QTest::addColumn<int>("occurrence"); // which of the lines with that text
    QTest::addColumn<QString>("tag");
    QTest::addColumn<qint64>("usec");

    // Short output prints no year, so this text fits four entries: one of 2023 and three of 2024.
    // Only the position among the lines can tell them apart.
    const QString same = QStringLiteral("May 01 10:00:00 testhost app[42]: same text");
    for (const bool reversed : { false, true }) {
        JournalQuery query = allPriorities();
        query.setReversed(reversed);
        // In a view of newest first, the lines with one text come the other
        // way round.
        auto nth
            = [reversed](int index, int count) { return reversed ? count - 1 - index : index; };
        const char *order = reversed ? "newest first" : "oldest first";
        // Among four look-alikes, nth(0, 4) is 0 with the oldest first and 4 - 1 - 0 = 3 with the
        // newest first, so each row names the same entry in both orders.
        QTest::addRow("%s: same text a year before", order)
            << query << same << nth(0, 4) << "a year before" << usecAt(2023, 5, 1, 10, 0, 0, 500);
        QTest::addRow("%s: first look-alike of a second", order)
            << query << same << nth(1, 4) << "first" << usecAt(2024, 5, 1, 10, 0, 0, 100);
        QTest::addRow("%s: second look-alike", order)
            << query << same << nth(2, 4) << "second" << usecAt(2024, 5, 1, 10, 0, 0, 200);
        QTest::addRow("%s: third look-alike, another entry between", order)
            << query << same << nth(3, 4) << "third" << usecAt(2024, 5, 1, 10, 0, 0, 400);
        QTest::addRow("%s: the other identifier between", order)
            << query << QStringLiteral("May 01 10:00:00 testhost other[43]: same text") << 0
            << "other identifier" << usecAt(2024, 5, 1, 10, 0, 0, 300);
        // 999999 microseconds into the second is the last moment it can have. The entry gets lost
        // if the end of the looked-up second is set too early, or rounded into the next year.
        QTest::addRow("%s: last second of a year", order)
            << query << QStringLiteral("Dec 31 23:59:59 testhost app[42]: turn") << 0 << "old year"
            << usecAt(2023, 12, 31, 23, 59, 59, 999999);
        QTest::addRow("%s: first second of a year", order)
            << query << QStringLiteral("Jan 01 00:00:00 testhost app[42]: turn") << 0 << "new year"
            << usecAt(2024, 1, 1, 0, 0, 0);
        QTest::addRow("%s: first line of a multi-line message", order)
            << query << QStringLiteral("May 01 10:00:01 testhost app[42]: multi") << 0
            << "multi-line" << usecAt(2024, 5, 1, 10, 0, 1);
        // The text is given without the indentation the view puts before it, which lineIndex
        // allows for. The locator has to go up from here to the line with the time stamp, past
        // "line" when "message" is clicked.
        QTest::addRow("%s: continuation line", order)
            << query << QStringLiteral("line") << 0 << "multi-line" << usecAt(2024, 5, 1, 10, 0, 1);
        QTest::addRow("%s: last continuation line", order)
            << query << QStringLiteral("message") << 0 << "multi-line"
            << usecAt(2024, 5, 1, 10, 0, 1);
        QTest::addRow("%s: no process number", order)
            << query << QStringLiteral("May 01 10:00:02 testhost kernel: usb: device") << 0
            << "kernel" << usecAt(2024, 5, 1, 10, 0, 2);
    }
    // The viewer's filters narrow the second's entries as they narrow the view.
    JournalQuery identifier = allPriorities();
    identifier.setIdentifiers({ QStringLiteral("app") });
    // The filter removes the entry of "other" but no look-alike, so "third" keeps the occurrence 3
    // it has without a filter.
    QTest::newRow("identifier filter")
        << identifier << same << 3 << "third" << usecAt(2024, 5, 1, 10, 0, 0, 400);
    JournalQuery followed = allPriorities();
    // Limits the query to the current boot, which is the later one, boot 2. The look-alike of 2023
    // belongs to boot 1 and drops out, so "third" moves from occurrence 3 to 2.
    followed.setCompleteJournal(false);
    followed.setFollow(true);
    QTest::newRow("followed current boot")
        << followed << same << 2 << "third" << usecAt(2024, 5, 1, 10, 0, 0, 400);

    // So do its time bounds: a look-alike beyond them is not in the view,
    // and must not be counted, whichever end of the view it would be at.
    for (const bool reversed : { false, true }) {
        const char *order = reversed ? "newest first" : "oldest first";
        JournalQuery until = allPriorities();
        until.setReversed(reversed);
        // Leaves only the look-alike of 2023, which is then the sole one in either order. Newest
        // first, a locator that ignored the bound would take the last one of 2024 instead.
        until.setUntil(utc(2024, 1, 1, 0, 0));
        QTest::addRow("%s, until: a later year's look-alike beyond it", order)
            << until << same << 0 << "a year before" << usecAt(2023, 5, 1, 10, 0, 0, 500);
        JournalQuery since = allPriorities();
        since.setReversed(reversed);
        since.setSince(utc(2024, 1, 1, 0, 0));
        // The bound leaves the three look-alikes of 2024. Their oldest is at 0 with the oldest
        // first and at 2 with the newest first.
        QTest::addRow("%s, since: an earlier year's look-alike before it", order)
            << since << same << (reversed ? 2 : 0) << "first" << usecAt(2024, 5, 1, 10, 0, 0, 100);
        JournalQuery withinSecond = allPriorities();
        withinSecond.setReversed(reversed);
        // The bound is 10:00:00 exactly and includes that moment, so the entry at .000000 is in
        // the view and the one at .500000 is not. If the whole second were looked up, newest
        // first, the hidden entry would be counted as the first.
        withinSecond.setUntil(utc(2024, 5, 2, 10, 0));
        QTest::addRow("%s, until cuts the second: a look-alike later in it", order)
            << withinSecond << QStringLiteral("May 02 10:00:00 testhost app[42]: on a bound") << 0
            << "on the bound" << usecAt(2024, 5, 2, 10, 0, 0);
    }
}

void TestEntryLocator::locate()
{
    QFETCH(JournalQuery, query);
    QFETCH(QString, line);
    QFETCH(int, occurrence);
    QFETCH(QString, tag);
    QFETCH(qint64, usec);

    const QStringList lines = view(query);
    const int index = lineIndex(lines, line, occurrence);
    // The message holds the whole view, so a missing line shows at once whether the text differs
    // or the command gave nothing.
    QVERIFY2(index >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
    // Checked apart from the lookup so that a line that is not recognised fails here and not with
    // the locator's message.
    QVERIFY(
        EntryLocator::targetAt([&lines](int i) { return lines.at(i); }, int(lines.size()), index)
            .valid);

    QString failure;
    int answers = 0;
    const QJsonObject entry = lookUp(lines, index, query, &failure, &answers);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(answers, 1);
    QCOMPARE(entry.value(QStringLiteral("TAG")).toString(), tag);
    QCOMPARE(entry.value(QStringLiteral("__REALTIME_TIMESTAMP")).toString(), QString::number(usec));
}

void TestEntryLocator::locateInJournalFolder()
{
    // Journalctl itself reads no journal but the one the query names.
    fixture.installPlainOnPath();
    // A folder source adds -D with the folder to the commands. Both the view and the locator's own
    // commands must carry it, since journalctl is now the plain one.
    const JournalQuery query = allPriorities(JournalSource::folder(fixture.journalDirectory()));
    const QStringList lines = view(query);
    const QString line = QStringLiteral("Jan 01 00:00:00 testhost app[42]: turn");
    // An exact search is enough here: this line is in the journal once and is no continuation
    // line.
    const int index = int(lines.indexOf(line));
    QVERIFY2(index >= 0, qPrintable(lines.join(QLatin1Char('\n'))));

    QObject owner;
    EntryLocator locator(processRunner(&owner));
    QSignalSpy found(&locator, &EntryLocator::found);
    QSignalSpy failed(&locator, &EntryLocator::failed);
    const EntryLocator::LineSource source = [&lines](int i) { return lines.at(i); };
    locator.locate(EntryLocator::targetAt(source, int(lines.size()), index), query, source);
    QTRY_VERIFY_WITH_TIMEOUT(found.size() + failed.size() > 0, 20000);
    // Put back before the checks below, since a failing one returns from the function at once.
    fixture.installOnPath();
    // The message can be evaluated even when the check holds, and first() must not be called on an
    // empty list; hence the condition within it.
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(0).toString()));
    QCOMPARE(found.first().at(0).toJsonObject().value(QStringLiteral("TAG")).toString(),
             QStringLiteral("new year"));
}

// The rows end at successive stages: the line is not recognised, its month is unknown, no year
// fits its date, or no entry of its second matches. The reasons are compared word for word, so a
// reworded message has to be changed here too.
void TestEntryLocator::notAnEntry_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("boot separator")
        << QStringLiteral("-- Boot 000000025ca1ab1e0000000000000000 --")
        << QStringLiteral("This line is not the start or the continuation of a journal entry.");
    QTest::newRow("no time stamp")
        << QStringLiteral("free text")
        << QStringLiteral("This line is not the start or the continuation of a journal entry.");
    QTest::newRow("unknown month")
        << QStringLiteral("Xyz 01 10:00:00 testhost app[42]: same text")
        << QStringLiteral("“Xyz” is none of the month names of the host's locale.");
    // February is a known month name, so this gets as far as the choice of a year, where no year
    // has a 30th of February.
    QTest::newRow("a day no year has")
        << QStringLiteral("Feb 30 10:00:00 testhost app[42]: same text")
        << QStringLiteral(
               "The host's journal files cover no time that “Feb 30 10:00:00” could be in.");
    // The second itself has entries, so the lookup runs to its end and fails only when the message
    // is compared.
    QTest::newRow("entry the journal does not hold")
        << QStringLiteral("May 01 10:00:00 testhost app[42]: never written")
        << QStringLiteral("The journal holds no such entry any more, or its entries of that second "
                          "have changed since the view was filled.");
}

void TestEntryLocator::notAnEntry()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    const QStringList lines = { line };
    const EntryLocator::LineSource source = [&lines](int i) { return lines.at(i); };
    QObject owner;
    EntryLocator locator(processRunner(&owner));
    QSignalSpy found(&locator, &EntryLocator::found);
    QSignalSpy failed(&locator, &EntryLocator::failed);
    // The single line is the whole view, so there is nothing above it to which it could belong as
    // a continuation.
    locator.locate(EntryLocator::targetAt(source, 1, 0), allPriorities(), source);
    QTRY_VERIFY_WITH_TIMEOUT(found.size() + failed.size() > 0, 20000);
    QCOMPARE(found.size(), 0);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(), reason);
}

// Each row gives a query and the year, and possibly the UTC time, of the clicked second, with the
// exact command expected for it. An empty command stands for a second that lies wholly outside the
// query's bounds, for which there is nothing to run.
void TestEntryLocator::secondQuery_data()
{
    QTest::addColumn<JournalQuery>("query");
    QTest::addColumn<int>("year");
    // Seconds since the epoch of the clicked second, or 0 for a host that
    // could not tell its offsets from UTC, whose second is wall-clock time.
    QTest::addColumn<qint64>("utc");
    QTest::addColumn<QString>("command");

    // The query's filters, each one argument, without its order and
    // following; its bounds cut the second, or leave nothing of it.
    JournalQuery boot;
    boot.setCompleteJournal(false);
    boot.setBoot(QStringLiteral("-2"));
    QTest::newRow("boot and priority")
        << boot << 2024 << qint64(0)
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until "
           "\"2024-05-01 10:15:00.999999\" \"-p\" \"3\" \"-b\" \"-2\"";
    JournalQuery followed;
    followed.setCompleteJournal(false);
    followed.setFollow(true);
    QTest::newRow("followed, current boot")
        << followed << 2024 << qint64(0)
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until "
           "\"2024-05-01 10:15:00.999999\" \"-p\" \"3\" \"-b\"";
    JournalQuery filtered;
    filtered.setPriority(5);
    filtered.setReversed(true);
    // The lower bound equals the start of the second and the upper one lies on the next day, so
    // neither cuts it: the command has the full second, up to .999999.
    filtered.setSince(utc(2024, 5, 1, 10, 15));
    filtered.setUntil(utc(2024, 5, 2, 0, 0));
    filtered.setIdentifiers({ "sshd", "a b" });
    QTest::newRow("bounds around the second, reverse, identifiers")
        << filtered << 2024 << qint64(0)
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until "
           "\"2024-05-01 10:15:00.999999\" \"-p\" \"5\" \"-t\" \"sshd\" \"-t\" \"a b\"";
    // The clicked line fits any year. With 2023 its second ends before the query's lower bound,
    // and with 2025 it starts after the upper one.
    QTest::newRow("the same second a year before the bounds")
        << filtered << 2023 << qint64(0) << QString();
    QTest::newRow("the same second a year after the bounds")
        << filtered << 2025 << qint64(0) << QString();
    JournalQuery untilThen;
    // Both ends become 10:15:00, which still leaves an entry at exactly that moment, as --until
    // includes its own time.
    untilThen.setUntil(utc(2024, 5, 1, 10, 15));
    QTest::newRow("until at the second's start")
        << untilThen << 2024 << qint64(0)
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until "
           "\"2024-05-01 10:15:00\" \"-p\" \"3\"";
    JournalQuery sinceAfter;
    sinceAfter.setSince(utc(2024, 5, 1, 10, 16));
    QTest::newRow("since after the second") << sinceAfter << 2024 << qint64(0) << QString();
    // 10:15:00 at UTC+2 is 08:15:00 UTC: named by its seconds since the
    // epoch, unless a bound of the query's lies within it.
    const qint64 inUtc = utc(2024, 5, 1, 8, 15).toSecsSinceEpoch();
    QTest::newRow("second in UTC")
        << JournalQuery() << 2024 << inUtc
        << QStringLiteral("journalctl -a -o json --since \"@%1\" --until \"@%1.999999\" \"-p\" "
                          "\"3\"")
               .arg(inUtc);
    // Only the end that the bound cuts is written as wall-clock time, the way the query gives it;
    // the start keeps its seconds since the epoch.
    QTest::newRow("second in UTC, until at its start")
        << untilThen << 2024 << inUtc
        << QStringLiteral("journalctl -a -o json --since \"@%1\" --until \"2024-05-01 10:15:00\" "
                          "\"-p\" \"3\"")
               .arg(inUtc);
    QTest::newRow("second in UTC, since after it") << sinceAfter << 2024 << inUtc << QString();
    // Within a quoted argument, three double quotes stand for one literal quote in the syntax that
    // QProcess::splitCommand reads, so the folder comes back as /mnt/a "b" $(c). The $( ) and the
    // backquotes need no escaping, as no shell reads the command.
    JournalQuery folder(JournalSource::folder("/mnt/a \"b\" $(c)"));
    folder.setMachines({ "db;`id`" });
    QTest::newRow("journal folder and machine")
        << folder << 2024 << qint64(0)
        << "journalctl -a -o json --since \"2024-05-01 10:15:00\" --until "
           "\"2024-05-01 10:15:00.999999\" \"-D\" \"/mnt/a \"\"\"b\"\"\" $(c)\" \"-p\" \"3\" "
           "\"_HOSTNAME=db;`id`\"";
}

void TestEntryLocator::secondQuery()
{
    QFETCH(JournalQuery, query);
    QFETCH(int, year);
    // In this function the name utc means the fetched number and hides the helper function of that
    // name.
    QFETCH(qint64, utc);
    QFETCH(QString, command);
    const QStringList lines = { QStringLiteral("May 01 10:15:00 testhost sshd[42]: text") };
    const EntryLocator::Target target
        = EntryLocator::targetAt([&lines](int i) { return lines.at(i); }, 1, 0);
    QVERIFY(target.valid);
    // The last member tells whether the UTC time is known. Without it the second is described by
    // the year and the clicked line's own month, day and time.
    const EntryLocator::Second second { year, utc, utc != 0 };
    // The month is passed as a number, 5 for the line's "May", because its name depends on the
    // host's locale.
    QCOMPARE(EntryLocator::secondQuery(target, second, 5, query), command);
}

void TestEntryLocator::candidateYears()
{
    // Head and tail of two files: 2023-12-31 20:00 UTC to 2024-03-01 UTC.
    const auto hex = [](qint64 usec) { return QString::number(usec, 16); };
    // The number in parentheses is the time in hexadecimal microseconds. The last line has the
    // stamp 0; if it counted, the files would seem to reach back to 1970, and May 1 would get the
    // years 1970 to 2023 instead of none.
    const QString header
        = QStringLiteral("Head realtime timestamp: Sun 2023-12-31 20:00:00 UTC (%1)\n"
                         "Tail realtime timestamp: Mon 2024-01-01 10:00:00 UTC (%2)\n"
                         "Head realtime timestamp: Thu 2024-02-01 00:00:00 UTC (%3)\n"
                         "Tail realtime timestamp: Fri 2024-03-01 00:00:00 UTC (%4)\n"
                         "Head realtime timestamp: Thu 1970-01-01 00:00:00 UTC (0)\n")
              .arg(hex(usecAt(2023, 12, 31, 20, 0, 0)), hex(usecAt(2024, 1, 1, 10, 0, 0)),
                   hex(usecAt(2024, 2, 1, 0, 0, 0)), hex(usecAt(2024, 3, 1, 0, 0, 0)));
    // The December 31 of 2024 lies after the last tail, so 2023 alone is left. In the same way
    // January 1 of 2023 lies before the first head.
    QCOMPARE(EntryLocator::candidateYears(header, 12, 31), QVector<int> { 2023 });
    QCOMPARE(EntryLocator::candidateYears(header, 1, 1), QVector<int> { 2024 });
    // A day just outside the range may still be one in a far time zone.
    QCOMPARE(EntryLocator::candidateYears(header, 3, 1), QVector<int> { 2024 });
    QCOMPARE(EntryLocator::candidateYears(header, 5, 1), QVector<int>());
    // No year has this day, so the range does not matter.
    QCOMPARE(EntryLocator::candidateYears(header, 2, 30), QVector<int>());
    QCOMPARE(EntryLocator::candidateYears(QString(), 1, 1), QVector<int>());
}

void TestEntryLocator::hostileHeader_data()
{
    QTest::addColumn<QString>("stamp"); // in hexadecimal, as journalctl writes it

    // This one fits a qint64 but lies far beyond the year 9999. The next has just the top bit set
    // and overflows a signed number, and the 17 digits after it need 65 bits.
    QTest::newRow("largest qint64") << "7fffffffffffffff";
    QTest::newRow("smallest qint64 as unsigned") << "8000000000000000";
    QTest::newRow("beyond 64 bits") << "1ffffffffffffffff";
    QTest::newRow("largest unsigned") << "ffffffffffffffff";
    // 253402300800 seconds is 10000-01-01 00:00:00 UTC, the first second past the year 9999. Times
    // 1000000 it still fits a qint64, so a check for overflow alone would let it through.
    QTest::newRow("just past the year 9999") << QString::number(253402300800LL * 1000000, 16);
}

void TestEntryLocator::hostileHeader()
{
    QFETCH(QString, stamp);
    const auto hex = [](qint64 usec) { return QString::number(usec, 16); };
    const QString good
        = QStringLiteral("Head realtime timestamp: Mon 2024-01-01 10:00:00 UTC (%1)\n")
              .arg(hex(usecAt(2024, 1, 1, 10, 0, 0)));
    const QString hostile
        = QStringLiteral("Tail realtime timestamp: Fri 9999-12-31 23:59:59 UTC (%1)\n").arg(stamp);
    // A time stamp no journal can have is left out: with it alone the files
    // cover no time, beside a sound one only that one counts.
    QCOMPARE(EntryLocator::candidateYears(hostile, 12, 31), QVector<int>());
    // The two orders of the lines show that a bad stamp neither spoils a later one nor replaces an
    // earlier one.
    QCOMPARE(EntryLocator::candidateYears(hostile + good, 1, 1), QVector<int> { 2024 });
    // If the bad tail counted, the range would run from 2024 to the far future and give a
    // candidate for every year in it.
    QCOMPARE(EntryLocator::candidateYears(good + hostile, 5, 1), QVector<int>());
}

void TestEntryLocator::hostileHeaderFromTheHost()
{
    // A host whose journalctl --header claims the end of time, and what else
    // it is asked it answers as the real one.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // The loop looks at every argument, since --header may stand anywhere among them. Other calls
    // are passed on with their arguments intact, and by the wrapper's path: the bare name would
    // find this script again.
    QVERIFY(writeShellScript(
        bin.filePath(QStringLiteral("journalctl")),
        QByteArray("for a; do [ \"$a\" = --header ] && {\n"
                   "  echo 'Head realtime timestamp: Thu 1970-01-01 00:00:00 UTC "
                   "(8000000000000000)'\n"
                   "  echo 'Tail realtime timestamp: n/a (7fffffffffffffff)'; exit 0; }; done\n"
                   "exec ")
            + QFile::encodeName(fixture.wrapperPath()) + " \"$@\"\n"));
    const QByteArray savedPath = qgetenv("PATH");
    // Placed in front, so that this journalctl is found before the fixture's.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
    // Runs on every way out of the function, also when a check fails and returns early; later
    // tests would otherwise get this script.
    const auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });

    const QStringList lines = { QStringLiteral("May 01 10:00:00 testhost app[42]: same text") };
    QString failure;
    int answers = 0;
    // The returned entry is of no interest: with both stamps left out there is no year to look in,
    // and the failure's text is checked instead.
    lookUp(lines, 0, allPriorities(), &failure, &answers);
    QCOMPARE(answers, 1);
    QCOMPARE(failure,
             QStringLiteral(
                 "The host's journal files cover no time that “May 01 10:00:00” could be in."));
}

void TestEntryLocator::readOffset_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("seconds");

    QTest::newRow("UTC") << "+0000\n" << true << 0;
    QTest::newRow("Berlin in summer") << "+0200\n" << true << 7200;
    // The sign applies to hours and minutes together: -(3 * 3600 + 30 * 60) = -12600.
    QTest::newRow("Newfoundland") << "-0330\n" << true << -12600;
    // The largest offset accepted; one minute more is refused in the next row.
    QTest::newRow("Kiribati, the furthest") << "+1400\n" << true << 50400;
    QTest::newRow("past any zone") << "+1401\n" << false << 0;
    QTest::newRow("minutes past 59") << "+0160\n" << false << 0;
    QTest::newRow("digits beyond int") << "+99999999999" << false << 0;
    QTest::newRow("a word") << "%z\n" << false << 0;
    QTest::newRow("an error") << "date: invalid date '@x'\n" << false << 0;
    QTest::newRow("nothing") << "" << false << 0;
    // The whole output has to be one offset, with or without a line feed after it, so a valid
    // first line is not enough.
    QTest::newRow("two answers") << "+0100\n+0200\n" << false << 0;
}

void TestEntryLocator::readOffset()
{
    QFETCH(QString, output);
    QFETCH(bool, valid);
    QFETCH(int, seconds);
    // No row expects this value, so a valid row passes only if readOffset wrote its result.
    int read = 12345;
    QCOMPARE(EntryLocator::readOffset(output, &read), valid);
    if (valid)
        QCOMPARE(read, seconds);
}

void TestEntryLocator::clocksChange_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("reversed");

    // Berlin has the repeated and the skipped hour, while UTC has neither. New York changes its
    // clocks on other days, so the entries an hour apart read differently there. Three zones, six
    // tags and two orders make 36 rows.
    for (const char *zone : { "Europe/Berlin", "UTC", "America/New_York" }) {
        for (const char *tag : { "tock CEST", "tock CET", "tick CEST", "tick CET",
                                 "tack after the gap", "tack an hour later" }) {
            for (bool reversed : { false, true })
                QTest::addRow("%s, %s, %s", zone, tag, reversed ? "newest first" : "oldest first")
                    << QByteArray(zone) << QString::fromLatin1(tag) << reversed;
        }
    }
}

void TestEntryLocator::clocksChange()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, tag);
    QFETCH(bool, reversed);

    // The entries that read as the clicked one but for their time, oldest
    // first, from the fixture's journal.
    QVector<QPair<QString, qint64>> alike; // tag and realtime
    // A tag begins with its entry's message: "tock CEST" gives "tock". Tags of entries used in
    // this test have to keep to that.
    const QString message = tag.section(QLatin1Char(' '), 0, 0);
    JournalQuery ofApp;
    ofApp.setPriority(7);
    ofApp.setIdentifiers({ QStringLiteral("app") });
    QStringList json;
    {
        QProcess process;
        // The range spans the whole fixture with years to spare, so it does not matter in which
        // time zone the command reads these times.
        QStringList arguments = QProcess::splitCommand(ofApp.entriesCommand(
            QStringLiteral("1970-01-02 00:00:00"), QStringLiteral("2100-01-01 00:00:00")));
        process.start(arguments.takeFirst(), arguments);
        QVERIFY(process.waitForFinished(30000));
        json = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    }
    // The output ends with a line feed, so the last piece is empty. It parses to an empty object,
    // whose message matches nothing.
    for (const QString &line : json) {
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.value(QStringLiteral("MESSAGE")).toString() == message)
            alike.append(
                { entry.value(QStringLiteral("TAG")).toString(),
                  entry.value(QStringLiteral("__REALTIME_TIMESTAMP")).toString().toLongLong() });
    }
    // With a single entry there would be no look-alike to confuse it with; "tock" and "tick" have
    // two each and "tack" has three.
    QVERIFY(alike.size() >= 2);
    // Brings the list into the view's order, so that the entries counted before the clicked one
    // are those above it on the screen.
    if (reversed)
        std::reverse(alike.begin(), alike.end());

    // The clicked line as the zone shows it, and which of the lines with
    // that text it is.
    const QTimeZone timeZone(zone);
    QVERIFY(timeZone.isValid());
    const auto shown = [&](qint64 usec) {
        const QDateTime local
            = QDateTime::fromMSecsSinceEpoch(usec / 1000, Qt::UTC).toTimeZone(timeZone);
        // The C locale gives the English month names, whatever locale the test itself runs in.
        return QLocale::c().toString(local, QStringLiteral("MMM dd HH:mm:ss"))
            + QStringLiteral(" testhost app[42]: ") + message;
    };
    QString line;
    qint64 usec = 0;
    int occurrence = 0;
    for (const auto &entry : qAsConst(alike)) {
        if (entry.first == tag) {
            line = shown(entry.second);
            usec = entry.second;
            break;
        }
    }
    QVERIFY(!line.isEmpty());
    // Counts the entries before the clicked one that print the same line. For "tock CET" in
    // Berlin, 00:30 and 01:30 UTC both read 02:30:00, so its occurrence is 1 with the oldest first
    // and 0 with the newest first. In UTC the two lines differ and it is 0 both ways.
    for (const auto &entry : qAsConst(alike)) {
        if (entry.first == tag)
            break;
        if (shown(entry.second) == line)
            ++occurrence;
    }

    const QByteArray savedZone = qgetenv("TZ");
    // Set only now, as the child processes inherit it: the view and the locator's commands have to
    // run in the same zone, or the times in the lines would not match what is looked up.
    qputenv("TZ", zone);
    const auto restore = qScopeGuard([&] { qputenv("TZ", savedZone); });
    JournalQuery query = allPriorities();
    query.setReversed(reversed);
    const QStringList lines = view(query);
    const int index = lineIndex(lines, line, occurrence);
    QVERIFY2(index >= 0,
             qPrintable(line + QStringLiteral(" in\n") + lines.join(QLatin1Char('\n'))));

    QString failure;
    int answers = 0;
    const QJsonObject entry = lookUp(lines, index, query, &failure, &answers);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(answers, 1);
    QCOMPARE(entry.value(QStringLiteral("TAG")).toString(), tag);
    QCOMPARE(entry.value(QStringLiteral("__REALTIME_TIMESTAMP")).toString(), QString::number(usec));
}

void TestEntryLocator::monthNamesOfTheLocale_data()
{
    // The names cover what makes the month hard to find in a line: a dot, letters beyond ASCII,
    // digits, a leading blank and a blank inside. The occurrences count look-alikes from the
    // oldest, so "second" is at 2, after "a year before" at 0 and "first" at 1.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("tag");

    QTest::newRow("German, December")
        << "de_DE"
        << "Dez 31 23:59:59 testhost app[42]: turn" << 0 << "old year";
    QTest::newRow("German, May a year before")
        << "de_DE"
        << "Mai 01 10:00:00 testhost app[42]: same text" << 0 << "a year before";
    QTest::newRow("French, a name with a dot")
        << "fr_FR"
        << "janv. 01 00:00:00 testhost app[42]: turn" << 0 << "new year";
    QTest::newRow("French, beyond ASCII")
        << "fr_FR"
        << "déc. 31 23:59:59 testhost app[42]: turn" << 0 << "old year";
    QTest::newRow("French, second look-alike")
        << "fr_FR"
        << "mai 01 10:00:00 testhost app[42]: same text" << 2 << "second";
    // January to September padded with a blank: the line begins with one.
    QTest::newRow("Japanese, January")
        << "ja_JP" << QString::fromUtf8(" 1\xe6\x9c\x88 01 00:00:00 testhost app[42]: turn") << 0
        << "new year";
    QTest::newRow("Japanese, December")
        << "ja_JP" << QString::fromUtf8("12\xe6\x9c\x88 31 23:59:59 testhost app[42]: turn") << 0
        << "old year";
    // The search for the entry's first line has to recognise a line that itself starts with a
    // blank, here the one of May.
    QTest::newRow("Japanese, continuation line of a May entry") << "ja_JP"
                                                                << "line" << 0 << "multi-line";
    QTest::newRow("Korean, January")
        << "ko_KR" << QString::fromUtf8(" 1\xec\x9b\x94 01 00:00:00 testhost app[42]: turn") << 0
        << "new year";
    QTest::newRow("Korean, May, second look-alike")
        << "ko_KR" << QString::fromUtf8(" 5\xec\x9b\x94 01 10:00:00 testhost app[42]: same text")
        << 2 << "second";
    QTest::newRow("Chinese (China), January, not padded")
        << "zh_CN" << QString::fromUtf8("1\xe6\x9c\x88 01 00:00:00 testhost app[42]: turn") << 0
        << "new year";
    QTest::newRow("Chinese (Taiwan), January")
        << "zh_TW" << QString::fromUtf8(" 1\xe6\x9c\x88 01 00:00:00 testhost app[42]: turn") << 0
        << "new year";
    // The month is "Thg 1" and the day "01". Cutting at the first blank would leave "Thg" as the
    // month and 1 as the day.
    QTest::newRow("Vietnamese, a blank within the month's name")
        << "vi_VN"
        << "Thg 1 01 00:00:00 testhost app[42]: turn" << 0 << "new year";
}

void TestEntryLocator::monthNamesOfTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, line);
    QFETCH(int, occurrence);
    QFETCH(QString, tag);

    // journalctl writes the month in the words of its locale; the locale is
    // compiled here from glibc's sources, so that no system one is needed.
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    const QString name = locale + QStringLiteral(".UTF-8");
    QProcess localedef;
    // The output path contains a slash, so localedef writes the locale into that directory and not
    // among the system's.
    localedef.start(QStringLiteral("localedef"),
                    { QStringLiteral("-i"), locale, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                      locales.filePath(name) });
    // Skipped and not failed, since this depends on what is installed and not on the code under
    // test.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot compile the locale (Debian's package locales is missing)");
    const QByteArray savedLocPath = qgetenv("LOCPATH");
    const QByteArray savedAll = qgetenv("LC_ALL");
    // glibc looks for the directory named like the locale below LOCPATH, which is why the compiled
    // one was given exactly that name. LC_ALL takes precedence over LC_TIME and LANG, so the month
    // names do not depend on the user's settings.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    qputenv("LC_ALL", name.toUtf8());
    const auto restore = qScopeGuard([&] {
        qputenv("LC_ALL", savedAll);
        // An empty LC_ALL counts as not set and can simply be written back, whereas LOCPATH is
        // removed when there was no value to restore.
        if (savedLocPath.isEmpty())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", savedLocPath);
    });

    const JournalQuery query = allPriorities();
    // Run after the environment is set, so that the lines carry the locale's month names. The
    // locator's commands inherit the same locale and can learn the names from it.
    const QStringList lines = view(query);
    const int index = lineIndex(lines, line, occurrence);
    QVERIFY2(index >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QString failure;
    int answers = 0;
    const QJsonObject entry = lookUp(lines, index, query, &failure, &answers);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(answers, 1);
    QCOMPARE(entry.value(QStringLiteral("TAG")).toString(), tag);
}

QTEST_GUILESS_MAIN(TestEntryLocator)
#include "tst_entrylocator.moc"
