/*
 * Checks how ShortLine splits a line of journalctl's short output into kind, time stamp, host,
 * identifier, process number and message. initTestCase writes one journal that the later tests
 * only read. realOutput has journalctl print it in one locale after another and compares each line
 * with what expectedLines derives from the same entries. The table of lines covers shapes the
 * journal does not produce, and the last test pins the limit up to which a header is looked for.
 */
#include "journal/shortline.h"
#include "journalfixture.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Journal times are microseconds since 1970 in UTC, hence milliseconds times 1000: 2024-01-05
// 10:00:00 gives 1704448800000000.
qint64 usecAt(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)
               .toMSecsSinceEpoch()
        * 1000;
}

// A pid of 0 stands for an entry without a process number, and an empty identifier or host for one
// without that field; expectedLines reads them in the same way.
JournalEntry make(int boot, qint64 usec, const QString &identifier, qint64 pid,
                  const QByteArray &message, const QByteArray &host = "testhost")
{
    JournalEntry e;
    e.bootId = JournalFixture::bootId(boot);
    e.realtimeUsec = usec;
    e.identifier = identifier;
    e.pid = pid;
    e.message = message;
    e.hostname = host;
    return e;
}

// What one line of the output must read as.
struct Expected
{
    ShortLine::Kind kind = ShortLine::Kind::Other;
    QDateTime when; // in UTC, as the tests run journalctl
    QString host;
    QString identifier;
    QString pid;
    QString message;
};

// The lines journalctl prints for `entries`, in time order: each entry's
// first line, its further lines, a remark where the boot changes.
QVector<Expected> expectedLines(const QVector<JournalEntry> &entries)
{
    QVector<Expected> lines;
    QByteArray boot;
    for (const JournalEntry &e : entries) {
        // The remark stands before the first entry of a new boot. No remark precedes the very
        // first entry, for which boot is still empty.
        if (!boot.isEmpty() && e.bootId != boot)
            lines.append({ ShortLine::Kind::Remark, {}, {}, {}, {}, {} });
        boot = e.bootId;
        // The split keeps empty parts, because journalctl prints a line for an empty line of the
        // message too.
        const QStringList message = QString::fromUtf8(e.message).split(QLatin1Char('\n'));
        Expected first;
        first.kind = ShortLine::Kind::Entry;
        first.when = QDateTime::fromMSecsSinceEpoch(e.realtimeUsec / 1000, Qt::UTC);
        first.host = QString::fromUtf8(e.hostname);
        // journalctl writes "unknown" where an entry has no identifier.
        first.identifier = e.identifier.isEmpty() ? QStringLiteral("unknown") : e.identifier;
        first.pid = e.pid == 0 ? QString() : QString::number(e.pid);
        first.message = message.first();
        lines.append(first);
        for (int i = 1; i < message.size(); ++i) {
            Expected further;
            further.kind = ShortLine::Kind::Continuation;
            // Leading blanks or tabs of the message's own line cannot be told from the indentation
            // that journalctl puts before it, so the expected text loses both.
            further.message = ShortLine::withoutIndentation(message.at(i)).toString();
            lines.append(further);
        }
    }
    return lines;
}

// Returns a null string when the program does not start, takes longer than 30 seconds or exits
// with an error. Callers then fail on their first check: split into lines, it gives one empty line
// instead of 12.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // Without this, splitting the output would give an extra empty line at the end and upset the
    // count of lines.
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output;
}

} // namespace

// Lines of journalctl's short output: the real output of a generated
// journal in the locales journalctl writes, and lines of every odd shape.
class TestShortLine : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this slot by its name, once, before the others.
    void initTestCase();
    void realOutput_data();
    void realOutput();
    void noEntries();
    void lines_data();
    void lines();
    void onlyTheHeaderIsRead();

private:
    // Shared by the tests: entries has to stay exactly what was appended to the fixture, as the
    // expected lines are derived from it.
    JournalFixture fixture;
    QVector<JournalEntry> entries;
};

void TestShortLine::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    const QString app = QStringLiteral("app");
    // Besides the months, the entries vary the header: an identifier with a blank, none at all, a
    // kernel line without a process number whose message holds ": " itself, and an empty host
    // name. The boot number changes once, from 1 to 2, which gives the one remark in the output.
    entries = {
        // January to September are the months that some locales pad.
        make(1, usecAt(2024, 1, 5, 10, 0, 0), app, 42, "january"),
        make(1, usecAt(2024, 1, 5, 10, 0, 1), QStringLiteral("my app"), 43, "blank in identifier"),
        make(1, usecAt(2024, 9, 30, 23, 59, 59), QString(), 44, "no identifier"),
        make(1, usecAt(2024, 10, 1, 0, 0, 0), QStringLiteral("kernel"), 0, "usb 1-1: new device"),
        make(1, usecAt(2024, 10, 1, 0, 0, 1), app, 42, "empty host name", ""),
        // Further lines that look like entry lines of any locale.
        make(2, usecAt(2024, 11, 5, 10, 0, 0), app, 42,
             "multi\n\nJan 05 10:00:00 testhost fake[1]: quoted\n"
             " 1\xe6\x9c\x88 05 10:00:00 testhost fake[1]: padded\n\tindented by a tab"),
        make(2, usecAt(2024, 12, 25, 10, 0, 0), app, 42, "december", "other.host"),
    };
    QVERIFY2(fixture.append(entries), qPrintable(fixture.errorString()));
    // The journalctl processes inherit this, so they print the times in UTC, the zone the expected
    // times are in. It has to be set before the first of them starts.
    qputenv("TZ", "UTC");
}

void TestShortLine::realOutput_data()
{
    QTest::addColumn<QString>("locale");

    // The only row that needs no compiled locale; it runs in C.UTF-8.
    QTest::newRow("C") << "C";
    QTest::newRow("German") << "de_DE";
    QTest::newRow("French: names with a dot, beyond ASCII") << "fr_FR";
    QTest::newRow("Japanese: months padded with a blank") << "ja_JP";
    QTest::newRow("Korean: months padded with a blank") << "ko_KR";
    QTest::newRow("Chinese (China): no padding") << "zh_CN";
    QTest::newRow("Chinese (Taiwan): months padded with a blank") << "zh_TW";
    // Blanks on both sides of the name: timeStamp() must keep them, while month() gives the bare
    // name.
    QTest::newRow("Literary Chinese: padded at both ends") << "lzh_TW";
    // The blank within the name means that the month cannot simply end at the first blank of the
    // line.
    QTest::newRow("Vietnamese: a blank within the name") << "vi_VN";
    QTest::newRow("Arabic (Iraq): right-to-left names with a blank") << "ar_IQ";
}

void TestShortLine::realOutput()
{
    QFETCH(QString, locale);

    // The locale is compiled here from glibc's sources, so that no system
    // one is needed.
    QTemporaryDir locales;
    // The directory has to outlive the processes started below, which load the compiled locale
    // from it.
    QVERIFY(locales.isValid());
    QString name = QStringLiteral("C.UTF-8");
    if (locale != QLatin1String("C")) {
        name = locale + QStringLiteral(".UTF-8");
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        { QStringLiteral("-i"), locale, QStringLiteral("-f"),
                          QStringLiteral("UTF-8"), locales.filePath(name) });
        // QSKIP leaves out only the current row, so the C row still runs where localedef or its
        // sources are missing.
        if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
            QSKIP("localedef cannot compile the locale (Debian's package locales is missing)");
    }
    // Taken before the variables change. The test process itself does not switch its locale; only
    // the programs it starts read them.
    const QByteArray savedLocPath = qgetenv("LOCPATH");
    const QByteArray savedAll = qgetenv("LC_ALL");
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    qputenv("LC_ALL", name.toUtf8());
    // QCOMPARE and QVERIFY2 return from the function on failure, so the restoring is left to a
    // guard that runs on such a return too. Otherwise the locale of a failed row would leak into
    // the rows after it and into noEntries. An LC_ALL that was unset comes back empty, which
    // counts as unset.
    const auto restore = qScopeGuard([&] {
        qputenv("LC_ALL", savedAll);
        if (savedLocPath.isEmpty())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", savedLocPath);
    });

    // The names come from the same locale data that journalctl's dates use, so none has to be
    // written out here. run() takes off only a line feed, so the padding blanks of the names
    // survive.
    const QStringList months
        = run(QStringLiteral("locale"), { QStringLiteral("abmon") }).split(QLatin1Char(';'));
    QCOMPARE(months.size(), 12);
    const QStringList output
        = run(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
              { QStringLiteral("-D"), fixture.journalDirectory(), QStringLiteral("-a") })
              .split(QLatin1Char('\n'));
    const QVector<Expected> expected = expectedLines(entries);
    // Also makes expected.at(i) valid for each i of the loop.
    QCOMPARE(output.size(), expected.size());

    for (int i = 0; i < output.size(); ++i) {
        const QString &text = output.at(i);
        const Expected &want = expected.at(i);
        const ShortLine line(text);
        // The number and text of the line go into the failure message, as a row covers many lines.
        const QByteArray where = "line " + QByteArray::number(i) + ": " + text.toUtf8();
        QVERIFY2(line.kind() == want.kind, where.constData());
        QCOMPARE(line.startsEntry(), want.kind == ShortLine::Kind::Entry);
        QCOMPARE(line.continuesEntry(), want.kind == ShortLine::Kind::Continuation);
        if (want.kind == ShortLine::Kind::Remark) {
            QVERIFY2(line.message().isEmpty(), where.constData());
            continue;
        }
        QCOMPARE(line.message().toString(), want.message);
        // The message reaches to the end of the line, so the offset alone must lead to the same
        // text.
        QCOMPARE(text.mid(line.messageStart()), line.message().toString());
        if (want.kind != ShortLine::Kind::Entry) {
            QVERIFY2(line.timeStamp().isEmpty() && line.identifier().isEmpty(), where.constData());
            continue;
        }
        const QString month = months.at(want.when.date().month() - 1).trimmed();
        QCOMPARE(line.month().toString(), month);
        QCOMPARE(line.day(), want.when.date().day());
        QCOMPARE(line.time(), want.when.time());
        // The name as strftime writes it, with its padding.
        QCOMPARE(line.timeStamp().toString(),
                 months.at(want.when.date().month() - 1)
                     + want.when.toString(QStringLiteral(" dd HH:mm:ss")));
        // The time stamp begins at the first character of the line, padding included.
        QVERIFY2(text.startsWith(line.timeStamp()), where.constData());
        QCOMPARE(line.host().toString(), want.host);
        QCOMPARE(line.identifier().toString(), want.identifier);
        QCOMPARE(line.pid().toString(), want.pid);
    }
}

// The identifier asked for is in no entry of the journal, so journalctl prints its notice in place
// of entries, and that must read as a remark.
void TestShortLine::noEntries()
{
    const QString output
        = run(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
              { QStringLiteral("-D"), fixture.journalDirectory(), QStringLiteral("-a"),
                QStringLiteral("-t"), QStringLiteral("nothing such") });
    QCOMPARE(output, QStringLiteral("-- No entries --"));
    QCOMPARE(ShortLine(output).kind(), ShortLine::Kind::Remark);
}

void TestShortLine::lines_data()
{
    QTest::addColumn<QString>("line");
    // The kind travels as an int, which spares declaring the enum as a metatype.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("message");

    const int entry = int(ShortLine::Kind::Entry);
    const int continuation = int(ShortLine::Kind::Continuation);
    const int remark = int(ShortLine::Kind::Remark);
    const int other = int(ShortLine::Kind::Other);
    const QString none;
    // The blank at its end belongs to the stamp, so the rows go on directly with the host or the
    // identifier.
    const QString stamp = QStringLiteral("May 01 10:00:00 ");

    // The string literals fill QString columns: QTest converts a const char * to QString when it
    // is streamed into a row.
    QTest::newRow("plain entry") << stamp + "host sshd[1234]: Accepted key" << entry << "host"
                                 << "sshd"
                                 << "1234"
                                 << "Accepted key";
    QTest::newRow("no process number") << stamp + "host kernel: usb 1-1: new" << entry << "host"
                                       << "kernel" << none << "usb 1-1: new";
    // One word before ": " is the identifier; a host is recognised only when a blank and a further
    // field follow it.
    QTest::newRow("no host name") << stamp + "unknown: text" << entry << none << "unknown" << none
                                  << "text";
    QTest::newRow("no host name, a process number")
        << stamp + "app[7]: text" << entry << none << "app"
        << "7"
        << "text";
    // The host ends at the first blank after the time stamp, and the blanks after that one belong
    // to the identifier.
    QTest::newRow("identifier with blanks") << stamp + "host my own app[7]: text" << entry << "host"
                                            << "my own app"
                                            << "7"
                                            << "text";
    QTest::newRow("only a process number")
        << stamp + "host [7]: text" << entry << "host" << none << "7"
        << "text";
    QTest::newRow("empty identifier field")
        << stamp + "host : text" << entry << "host" << none << none << "text";
    // Only digits in the brackets make a process number. In "app[4x2]" and "app[]" the brackets
    // remain part of the identifier.
    QTest::newRow("brackets that hold no number")
        << stamp + "host app[4x2]: text" << entry << "host"
        << "app[4x2]" << none << "text";
    QTest::newRow("empty brackets") << stamp + "host app[]: text" << entry << "host"
                                    << "app[]" << none << "text";
    // The character takes two UTF-16 units, which must stay together when the identifier is cut
    // out.
    QTest::newRow("identifier beyond the BMP")
        << stamp + QString::fromUtf8("host \xf0\x9f\x98\x80[1]: text") << entry << "host"
        << QString::fromUtf8("\xf0\x9f\x98\x80") << "1"
        << "text";
    // The ": " at the end closes the header, so this is an entry with nothing in its message.
    // Without the blank, as in the row for a colon at the very end, it is not an entry.
    QTest::newRow("empty message") << stamp + "host app[1]: " << entry << "host"
                                   << "app"
                                   << "1" << none;
    // The first ": " ends the header; later ones are part of the message.
    QTest::newRow("a message that looks like a header")
        << stamp + "host app[1]: fake[2]: text" << entry << "host"
        << "app"
        << "1"
        << "fake[2]: text";
    // A leading blank does not yet make a continuation: a complete header behind a single blank
    // still starts an entry.
    QTest::newRow("padded month") << QString::fromUtf8(" 1\xe6\x9c\x88 05 10:00:00 h a[1]: m")
                                  << entry << "h"
                                  << "a"
                                  << "1"
                                  << "m";

    QTest::newRow("continuation line") << QString(33, QLatin1Char(' ')) + "second line"
                                       << continuation << none << none << none << "second line";
    // With 20 blanks in front, the quoted header is too far in to be a padded month, so the whole
    // of it is message text.
    QTest::newRow("continuation line that quotes an entry")
        << QString(20, QLatin1Char(' ')) + stamp + "host app[1]: quoted" << continuation << none
        << none << none << stamp + "host app[1]: quoted";
    QTest::newRow("continuation line of blanks only")
        << QString(33, QLatin1Char(' ')) << continuation << none << none << none << none;
    QTest::newRow("tab") << "\ttext" << continuation << none << none << none << "text";
    QTest::newRow("a blank, then no time stamp")
        << " free text" << continuation << none << none << none << "free text";
    // Five blanks are already more than a month's padding, so the line continues the entry before
    // it, although a valid header follows.
    QTest::newRow("a month padded too much")
        << "     May 01 10:00:00 host app[1]: text" << continuation << none << none << none
        << "May 01 10:00:00 host app[1]: text";

    QTest::newRow("boot") << "-- Boot 0123456789abcdef0123456789abcdef --" << remark << none << none
                          << none << none;
    QTest::newRow("no entries") << "-- No entries --" << remark << none << none << none << none;
    // A remark needs "-- " in front and " --" at the end. The next row has the former without the
    // latter, and its dashes do not pass for a month name either.
    QTest::newRow("dashes, not a remark") << "--x" << other << none << none << none << none;
    QTest::newRow("dashes as a month")
        << "-- 01 10:00:00 host app[1]: text" << other << none << none << none << none;
    QTest::newRow("empty") << "" << other << none << none << none << none;
    QTest::newRow("free text") << "free text: here" << other << none << none << none << none;
    QTest::newRow("no month") << "01 10:00:00 host app[1]: text" << other << none << none << none
                              << none;
    // The numbers are checked against their ranges, hours up to 23, minutes up to 59 and days from
    // 1 to 31, so that text of a similar shape is not taken for an entry.
    QTest::newRow("hour 24") << "May 01 24:00:00 host app[1]: text" << other << none << none << none
                             << none;
    QTest::newRow("minute 60") << "May 01 10:60:00 host app[1]: text" << other << none << none
                               << none << none;
    QTest::newRow("day 00") << "May 00 10:00:00 host app[1]: text" << other << none << none << none
                            << none;
    QTest::newRow("day 32") << "May 32 10:00:00 host app[1]: text" << other << none << none << none
                            << none;
    // The day is written with two digits, as in "05"; a single one does not match.
    QTest::newRow("one-digit day")
        << "May 1 10:00:00 host app[1]: text" << other << none << none << none << none;
    // A blank has to follow the seconds directly, so the fraction rules the line out.
    QTest::newRow("precise time stamp")
        << "May 01 10:00:00.123456 host app[1]: text" << other << none << none << none << none;
    QTest::newRow("time stamp alone") << "May 01 10:00:00" << other << none << none << none << none;
    QTest::newRow("time stamp and a word")
        << stamp + "host" << other << none << none << none << none;
    QTest::newRow("no field end") << stamp + "host app[1] text" << other << none << none << none
                                  << none;
    QTest::newRow("colon at the very end")
        << stamp + "host app[1]:" << other << none << none << none << none;
    QTest::newRow("a month name past any locale's")
        << QString(80, QLatin1Char('x')) + " 01 10:00:00 host app[1]: text" << other << none << none
        << none << none;
    // The identifier alone is as long as the limit, which puts the ": " that would close the
    // header beyond it.
    QTest::newRow("header beyond the limit")
        << stamp + "host " + QString(ShortLine::headerLimit, QLatin1Char('a')) + "[1]: text"
        << other << none << none << none << none;
    // The lengths are given because a NUL would end the literal early: 14 bytes for the whole
    // header and message, 4 for the host, 3 for the identifier.
    QTest::newRow("NUL and controls")
        << stamp + QString::fromUtf8("h\x01st a\x00p[1]: t", 14) << entry
        << QString::fromUtf8("h\x01st", 4) << QString::fromUtf8("a\x00p", 3) << "1"
        << "t";
}

void TestShortLine::lines()
{
    QFETCH(QString, line);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QString, identifier);
    QFETCH(QString, pid);
    QFETCH(QString, message);

    const ShortLine parsed(line);
    QCOMPARE(int(parsed.kind()), kind);
    QCOMPARE(parsed.host().toString(), host);
    QCOMPARE(parsed.identifier().toString(), identifier);
    QCOMPARE(parsed.pid().toString(), pid);
    QCOMPARE(parsed.message().toString(), message);
    // Lines of the other kinds must give neutral values, day 0 and an invalid time, and not
    // remains of a header that was only half matched.
    if (parsed.startsEntry()) {
        QVERIFY(!parsed.month().isEmpty());
        QVERIFY(parsed.day() >= 1 && parsed.day() <= 31);
        QVERIFY(parsed.time().isValid());
        QVERIFY(line.startsWith(parsed.timeStamp()));
    } else {
        QVERIFY(parsed.timeStamp().isEmpty());
        QVERIFY(parsed.month().isEmpty());
        QCOMPARE(parsed.day(), 0);
        QVERIFY(!parsed.time().isValid());
    }
}

void TestShortLine::onlyTheHeaderIsRead()
{
    // A line of megabytes is read no further than its header: what lies
    // beyond the limit cannot change what the line is.
    const QString header = QStringLiteral("May 01 10:00:00 host app[1]");
    // The header is complete except for its ": ", so whether this is an entry hangs on that alone.
    QString line = header + QString(4 * 1024 * 1024, QLatin1Char('x'));
    QCOMPARE(ShortLine(line).kind(), ShortLine::Kind::Other);
    // Puts a ": " 10 characters past the limit. A parser that searched the whole line would now
    // find the end of the header and report an entry.
    line[ShortLine::headerLimit + 10] = QLatin1Char(':');
    line[ShortLine::headerLimit + 11] = QLatin1Char(' ');
    QCOMPARE(ShortLine(line).kind(), ShortLine::Kind::Other);
    // Here the ": " comes right after the 27 characters of the header, well within the limit. The
    // message must still come back whole, with its 4194304 characters: the limit holds for the
    // header only.
    line = header + QStringLiteral(": ") + QString(4 * 1024 * 1024, QLatin1Char('x'));
    const ShortLine parsed(line);
    QVERIFY(parsed.startsEntry());
    QCOMPARE(parsed.message().size(), 4 * 1024 * 1024);
}

// The tests only start processes and compare text, so an application object without a GUI will do
// and no display is needed.
QTEST_GUILESS_MAIN(TestShortLine)
#include "tst_shortline.moc"
