#include "app/mainwindow.h"
#include "journal/bootlistparser.h"
#include "journalfixture.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Rows = QVector<QStringList>;

// What journalctl prints for the time of a boot's first entry (the tests
// run with TZ=UTC).
QStringList bootRow(int index, const QByteArray &bootId, const QDateTime &first)
{
    // The day name comes from the C locale because journalctl's is expected in English whatever
    // the tester's language. A first entry at 10:00:00 on 1 May 2024 gives "Wed", "2024-05-01" and
    // "10:00:00" after the index and the ID.
    const QDateTime utc = first.toUTC();
    return { QString::number(index), QString::fromLatin1(bootId),
             QLocale::c().dayName(utc.date().dayOfWeek(), QLocale::ShortFormat),
             utc.toString(QStringLiteral("yyyy-MM-dd")), utc.toString(QStringLiteral("HH:mm:ss")) };
}

QDateTime entryTime(const JournalEntry &entry)
{
    // Microseconds become milliseconds by whole division; nothing is lost for the table, which
    // shows whole seconds.
    return QDateTime::fromMSecsSinceEpoch(entry.realtimeUsec / 1000, Qt::UTC);
}

// Real `journalctl -q --list-boots` output of a journal with `boots` boots,
// each with a few entries; boot k starts `offsets[k - 1]` seconds into its
// day. `expected` receives the rows the table must show.
QString realListing(int boots, const QVector<int> &offsets, Rows *expected, QString *error)
{
    // The journal lives only as long as this function, so the listing is returned as text. An
    // empty result tells the caller to look at `error`.
    JournalFixture fixture;
    if (!fixture.isValid()) {
        *error = fixture.errorString();
        return QString();
    }
    QVector<JournalEntry> entries;
    expected->clear();
    for (int boot = 1; boot <= boots; ++boot) {
        // Boots beyond the end of `offsets` start at 0: the list of eight offsets for twelve boots
        // leaves boots 9 to 12 at the start of their day.
        const int start = offsets.value(boot - 1, 0);
        const JournalEntry first
            = JournalFixture::entry(boot, start, QStringLiteral("app"), 10, "first");
        // The second entry gives the boot a last time other than its first, so a parser that took
        // the wrong one would be noticed. After an offset of 86399 it even falls on the next day.
        entries << first
                << JournalFixture::entry(boot, start + 90, QStringLiteral("app"), 10, "later");
        // Newest boot first, as the table lists them.
        expected->prepend(bootRow(boot - boots, first.bootId, entryTime(first)));
    }
    if (!fixture.append(entries)) {
        *error = fixture.errorString();
        return QString();
    }
    QProcess journalctl;
    journalctl.start(fixture.wrapperPath(),
                     { QStringLiteral("-q"), QStringLiteral("--list-boots") });
    if (!journalctl.waitForFinished(60000) || journalctl.exitCode() != 0) {
        *error = QStringLiteral("journalctl --list-boots failed: ")
            + QString::fromLocal8Bit(journalctl.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(journalctl.readAllStandardOutput());
}

// Ten fields: index, boot ID, then weekday, date, time and zone of the first entry and the same
// four of the last. The row keeps fields one to five. Line C starts with a blank, as indexes are
// aligned to the right, and its row has "0" without it.
const QString lineA
    = QStringLiteral("-2 aaaa0001 Wed 2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 UTC");
const QString lineB
    = QStringLiteral("-1 bbbb0002 Thu 2024-05-02 11:00:00 UTC Thu 2024-05-02 11:01:00 UTC");
const QString lineC
    = QStringLiteral(" 0 cccc0003 Fri 2024-05-03 12:00:00 UTC Fri 2024-05-03 12:02:00 UTC");
const QStringList rowA = { QStringLiteral("-2"), QStringLiteral("aaaa0001"), QStringLiteral("Wed"),
                           QStringLiteral("2024-05-01"), QStringLiteral("10:00:00") };
const QStringList rowB = { QStringLiteral("-1"), QStringLiteral("bbbb0002"), QStringLiteral("Thu"),
                           QStringLiteral("2024-05-02"), QStringLiteral("11:00:00") };
const QStringList rowC = { QStringLiteral("0"), QStringLiteral("cccc0003"), QStringLiteral("Fri"),
                           QStringLiteral("2024-05-03"), QStringLiteral("12:00:00") };

QString lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

// The boot table's rows from journalctl's list of boots: real listings of
// generated journals, both line layouts, and lines of other shapes, whose
// place in the output decides whether they leave an empty row.
class TestBootListParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rows_data();
    void rows();
    // Shares the data of rows(), so a layout added there is tried on the main window too.
    void matchesMainWindow_data() { rows_data(); }
    void matchesMainWindow();

private:
    QTemporaryDir home;
    QTemporaryDir fakeBin;
};

void TestBootListParser::initTestCase()
{
    QVERIFY(home.isValid());
    QVERIFY(fakeBin.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
}

// The hand-written cases share one rule: a line's row is its distance from the last line, empty
// lines not counted, and the table ends at the earliest line with nine or ten fields. An unusable
// line after that one leaves an empty row, one before it leaves none, and there is always at least
// one row.
void TestBootListParser::rows_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<Rows>("expected");

    struct Real
    {
        const char *name;
        int boots;
        QVector<int> offsets;
    };
    const Real reals[] = {
        { "real journal, one boot", 1, {} },
        { "real journal, three boots", 3, { 0, 3600, 7265 } },
        // Indexes of two digits widen the first column, so the short ones
        // are printed with leading blanks.
        { "real journal, twelve boots", 12, { 0, 1, 59, 60, 3599, 3600, 43200, 86399 } },
    };
    for (const Real &real : reals) {
        Rows expected;
        QString error;
        const QString output = realListing(real.boots, real.offsets, &expected, &error);
        // QFAIL returns from this function, so a journal that could not be made or listed is
        // reported with its reason and not taken for an empty listing.
        if (output.isEmpty())
            QFAIL(qPrintable(error));
        QTest::newRow(real.name) << output << expected;
    }

    const Rows all = { rowC, rowB, rowA };
    QTest::newRow("ten fields, last line is row 0") << lines({ lineA, lineB, lineC }) << all;
    // Joining the zone to the next weekday turns ten fields into nine; the five fields in use
    // stand before the join, so the rows stay the same.
    QString nine = lines({ lineA, lineB, lineC });
    nine.replace(QStringLiteral("UTC Wed"), QStringLiteral("UTC\u2014Wed"))
        .replace(QStringLiteral("UTC Thu"), QStringLiteral("UTC\u2014Thu"))
        .replace(QStringLiteral("UTC Fri"), QStringLiteral("UTC\u2014Fri"));
    QTest::newRow("nine fields, zone and weekday joined") << nine << all;
    QTest::newRow("no final line feed") << lines({ lineA, lineB }) + lineC << all;
    QTest::newRow("blank runs, leading and trailing blanks")
        << QStringLiteral("   -2    aaaa0001 Wed  2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 "
                          "UTC   \n")
            + lines({ lineB, lineC })
        << all;
    QTest::newRow("empty lines are not lines") << QStringLiteral("\n\n") + lineA
            + QStringLiteral("\n\n\n") + lineB + QStringLiteral("\n") + lineC
            + QStringLiteral("\n\n") << all;
    // Here the tenth field reads "UTC\r". It is not among the five shown, so the rows do not
    // change.
    QTest::newRow("carriage return stays in the last field") << lineA + QStringLiteral("\r\n")
            + lineB + QStringLiteral("\r\n") + lineC
            + QStringLiteral("\r\n") << all;

    // The heading has seven fields and stands three lines before the last, beyond line A in row 2,
    // so the table ends before reaching it.
    QTest::newRow("heading first: no row for it")
        << lines({ QStringLiteral("IDX BOOT ID FIRST ENTRY LAST ENTRY"), lineA, lineB, lineC })
        << all;
    QTest::newRow("odd line between: empty row at its place")
        << lines({ lineA, QStringLiteral("-1 broken"), lineC }) << Rows { rowC, {}, rowA };
    QTest::newRow("eight fields skipped") << lines(
        { lineA, QStringLiteral("-1 bbbb0002 Thu 2024-05-02 11:00:00 UTC Thu 2024-05-02"), lineC })
                                          << Rows { rowC, {}, rowA };
    QTest::newRow("eleven fields skipped")
        << lines({ lineA, lineB + QStringLiteral(" extra"), lineC }) << Rows { rowC, {}, rowA };
    // Without blanks the line is one single field, so it is unusable but still takes up row 1.
    QTest::newRow("tabs do not separate fields")
        << lines({ lineA, QString(lineB).replace(QLatin1Char(' '), QLatin1Char('\t')), lineC })
        << Rows { rowC, {}, rowA };
    QTest::newRow("no-break spaces do not separate fields")
        << lines({ lineA, QString(lineB).replace(QLatin1Char(' '), QChar(0x00A0)), lineC })
        << Rows { rowC, {}, rowA };
    // A line of blanks is a line: printed last, it leaves row 0 empty.
    QTest::newRow("line of blanks at the end leaves row 0 empty")
        << lines({ lineA, lineB, lineC, QStringLiteral("   ") }) << Rows { {}, rowC, rowB, rowA };
    // Line B is the earliest usable one, at distance 1 from the end, so the table has two rows and
    // the two odd lines above it none.
    QTest::newRow("odd lines at the start shorten the table")
        << lines({ QStringLiteral("one"), QStringLiteral("two words"), lineB, lineC })
        << Rows { rowC, rowB };
    QTest::newRow("no line used: one empty row")
        << lines({ QStringLiteral("No journal files were found."), QStringLiteral("-- x --") })
        << Rows { {} };
    QTest::newRow("only line feeds: one empty row") << QStringLiteral("\n\n\n") << Rows { {} };
    QTest::newRow("nothing: one empty row") << QString() << Rows { {} };
}

void TestBootListParser::rows()
{
    QFETCH(QString, output);
    QFETCH(Rows, expected);
    const Rows rows = BootListParser::rows(output);
    QCOMPARE(rows, expected);
}

// The main window's listing puts exactly these rows into its model, empty
// rows without items, for every layout above.
void TestBootListParser::matchesMainWindow()
{
    QFETCH(QString, output);
    if (output.isEmpty())
        QSKIP("the main window reports empty output instead of listing it");

    // The output goes into a file that the script prints with cat, so its quotes, blanks and line
    // feeds need no escaping for the shell. Opening for writing empties both files, which lets the
    // data rows share one directory.
    QFile data(fakeBin.filePath(QStringLiteral("output")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(output.toUtf8());
    data.close();
    QFile script(fakeBin.filePath(QStringLiteral("journalctl")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec cat '" + QFile::encodeName(data.fileName()) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(fakeBin.path()) + ':' + path);

    auto window = std::make_unique<MainWindow>();
    auto *listButton = window->findChild<QPushButton *>(QStringLiteral("listBootsButton"));
    QVERIFY(listButton);
    listButton->click();
    QTRY_VERIFY(bootModel != nullptr);
    qputenv("PATH", path);

    // Compared with the parser and not with the `expected` column, which rows() already checks for
    // the same output.
    const Rows rows = BootListParser::rows(output);
    QCOMPARE(bootModel->rowCount(), rows.size());
    // The first entry's cells, then the last entry's and the counts.
    QCOMPARE(bootModel->columnCount(), BootListParser::columnCount + 3);
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < BootListParser::columnCount; ++column) {
            const QStandardItem *item = bootModel->item(row, column);
            const QString where = QStringLiteral("row %1, column %2").arg(row).arg(column);
            if (rows.at(row).isEmpty()) {
                // An empty row still counts in rowCount(), but its cells have no item at all,
                // which is different from items with empty text.
                QVERIFY2(!item, qPrintable(where));
            } else {
                QVERIFY2(item, qPrintable(where));
                QCOMPARE(item->text(), rows.at(row).at(column));
            }
        }
    }
}

QTEST_MAIN(TestBootListParser)
#include "tst_bootlistparser.moc"
