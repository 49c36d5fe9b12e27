/*
 * Feeds LineClock made-up answers (a list of month names and a journal header) together with lines
 * of short output, and compares the second it gives each line with the expected one. One clock
 * serves all lines of a row, in their order, since the year of a line depends on those before it.
 * A second test asks, with no lines at all, whether a pair of answers reads the same as having
 * none. Input and expectations are both built in UTC, so the machine's time zone plays no part.
 */
#include "journal/lineclock.h"
#include "journal/shortline.h"

#include <QDateTime>
#include <QTest>

namespace {

// journalctl --header's lines for files covering `from` to `to` (UTC).
QString header(const QDateTime &from, const QDateTime &to)
{
    // The stamp in parentheses is microseconds since the epoch in hexadecimal: one second after
    // the epoch is 1000 ms, times 1000 is 1000000, written f4240.
    const auto stamp
        = [](const QDateTime &t) { return QString::number(t.toMSecsSinceEpoch() * 1000, 16); };
    return QStringLiteral("File path: /x.journal\nHead realtime timestamp: %1 (%2)\n"
                          "Tail realtime timestamp: %3 (%4)\n")
        .arg(from.toString(Qt::ISODate), stamp(from), to.toString(Qt::ISODate), stamp(to));
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

// The time of each line of the short output, the year from the journal's
// range and the lines' order: several years, a change of year, lines
// newest first, continuation lines, journalctl's own remarks, and month
// names of other locales.
class TestLineClock : public QObject
{
    Q_OBJECT

private slots:
    void times_data();
    void times();
    void readsAsUnanswered_data();
    void readsAsUnanswered();
};

void TestLineClock::times_data()
{
    QTest::addColumn<QString>("months");
    QTest::addColumn<QString>("headerOutput");
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<QStringList>("lines");
    // The expected times, invalid for none.
    QTest::addColumn<QList<QDateTime>>("times");

    // The span holds January to May twice, in 2023 and in 2024, so a line from those months has
    // its year settled only by direction and neighbours.
    const QString span = header(utc(2022, 12, 30), utc(2024, 6, 1));
    // Dec 31 fits 2022 and 2023, and the earlier is expected. January after December moves on to
    // 2023, and February after March to 2024. The indented line takes the time of the entry above
    // it, while the boot remark has none and leaves the following lines unaffected.
    QTest::newRow("change of year, several years")
        << QString() << span << false
        << QStringList { "Dec 31 23:59:58 h a[1]: old",    "         continued",
                         "Jan 01 00:00:01 h a[1]: new",    "-- Boot 0123 --",
                         "Mar 03 10:00:00 h a[1]: spring", "Feb 01 09:00:00 h a[1]: next winter",
                         "May 30 08:00:00 h a[1]: last" }
        << QList<QDateTime> { utc(2022, 12, 31, 23, 59, 58),
                              utc(2022, 12, 31, 23, 59, 58),
                              utc(2023, 1, 1, 0, 0, 1),
                              QDateTime(),
                              utc(2023, 3, 3, 10),
                              utc(2024, 2, 1, 9),
                              utc(2024, 5, 30, 8) };
    // Reading starts from the late end, so May 30 is in 2024. March after February can then only
    // be the year before, 2023, and December after January is 2022.
    QTest::newRow("newest first: the years count back")
        << QString() << span << true
        << QStringList { "May 30 08:00:00 h a[1]: last", "Feb 01 09:00:00 h a[1]: winter",
                         "Mar 03 10:00:00 h a[1]: spring before", "Jan 01 00:00:01 h a[1]: new",
                         "Dec 31 23:59:58 h a[1]: old" }
        << QList<QDateTime> { utc(2024, 5, 30, 8), utc(2024, 2, 1, 9), utc(2023, 3, 3, 10),
                              utc(2023, 1, 1, 0, 0, 1), utc(2022, 12, 31, 23, 59, 58) };
    // May 2 of 2024 also lies in the span, so the range alone would not stop a wrong step to the
    // next year when the time falls by four seconds.
    QTest::newRow("a clock set back a little is no new year")
        << QString() << span << false
        << QStringList { "May 02 10:00:05 h a[1]: x", "May 02 10:00:01 h a[1]: y" }
        << QList<QDateTime> { utc(2023, 5, 2, 10, 0, 5), utc(2023, 5, 2, 10, 0, 1) };
    // Read forwards, 2023 would come first, but it has no February 29, which leaves 2024.
    QTest::newRow("a leap day lies in a leap year")
        << QString() << span << false << QStringList { "Feb 29 12:00:00 h a[1]: leap" }
        << QList<QDateTime> { utc(2024, 2, 29, 12) };
    QTest::newRow("German month names")
        << QStringLiteral("Jan;Feb;Mär;Apr;Mai;Jun;Jul;Aug;Sep;Okt;Nov;Dez\n")
        << header(utc(2024, 1, 1), utc(2024, 12, 1)) << false
        << QStringList { "Mai 01 10:00:00 h a[1]: x", "Okt 27 02:30:00 h a[1]: y" }
        << QList<QDateTime> { utc(2024, 5, 1, 10), utc(2024, 10, 27, 2, 30) };
    // The first line begins with a space that belongs to the padded month name, so it must not be
    // taken for a continuation line.
    QTest::newRow("Japanese month names, padded")
        << QStringLiteral(" 1月; 2月; 3月; 4月; 5月; 6月; 7月; 8月; 9月;10月;11月;12月\n")
        << header(utc(2024, 1, 1), utc(2024, 12, 1)) << false
        << QStringList { " 1月 05 10:00:00 h a[1]: x", "10月 27 02:30:00 h a[1]: y" }
        << QList<QDateTime> { utc(2024, 1, 5, 10), utc(2024, 10, 27, 2, 30) };
    // There is no earlier entry whose time these lines could take, and they must not disturb the
    // dating of the first real entry.
    QTest::newRow("text before any entry has no time")
        << QString() << span << false
        << QStringList { "                  orphan", "", "May 02 10:00:05 h a[1]: x" }
        << QList<QDateTime> { QDateTime(), QDateTime(), utc(2023, 5, 2, 10, 0, 5) };
}

void TestLineClock::times()
{
    QFETCH(QString, months);
    QFETCH(QString, headerOutput);
    QFETCH(bool, reversed);
    QFETCH(QStringList, lines);
    QFETCH(QList<QDateTime>, times);
    // Both lists are indexed together below, so a row with unequal lengths has to stop here.
    QCOMPARE(lines.size(), times.size());
    LineClock clock(months, headerOutput, reversed);
    for (int i = 0; i < lines.size(); ++i) {
        const qint64 second = clock.timeOf(ShortLine(lines.at(i)));
        // An invalid date in the row stands for a line without a time, which the clock reports as
        // LineClock::none.
        const qint64 expected
            = times.at(i).isValid() ? times.at(i).toSecsSinceEpoch() : LineClock::none;
        QVERIFY2(second == expected,
                 qPrintable(
                     QStringLiteral("%1: %2, not %3")
                         .arg(lines.at(i),
                              QDateTime::fromSecsSinceEpoch(second, Qt::UTC).toString(Qt::ISODate),
                              times.at(i).toString(Qt::ISODate))));
    }
}

void TestLineClock::readsAsUnanswered_data()
{
    QTest::addColumn<QString>("months");
    QTest::addColumn<QString>("headerOutput");
    QTest::addColumn<bool>("same");
    // The expected results depend on the current year, so the ranges are built from today's date
    // rather than from fixed years.
    const int now = QDate::currentDate().year();
    const QString thisYear = header(utc(now, 1, 10), utc(now, 12, 20));
    QTest::newRow("no answers") << QString() << QString() << true;
    QTest::newRow("C's names, this year's files")
        << QStringLiteral("Jan;Feb;Mar;Apr;May;Jun;Jul;Aug;Sep;Oct;Nov;Dec\n") << thisYear << true;
    // The header is the same as in the row above, so the month names alone must make the
    // difference.
    QTest::newRow("other names") << QStringLiteral(
        "Jan;Feb;Mär;Apr;Mai;Jun;Jul;Aug;Sep;Okt;Nov;Dez")
                                 << thisYear << false;
    // The month names are left empty here, so the range reaching back into the previous year is
    // what must change the result.
    QTest::newRow("last year's files")
        << QString() << header(utc(now - 1, 3, 1), utc(now, 2, 1)) << false;
}

void TestLineClock::readsAsUnanswered()
{
    QFETCH(QString, months);
    QFETCH(QString, headerOutput);
    QFETCH(bool, same);
    QCOMPARE(LineClock::readsAsUnanswered(months, headerOutput), same);
}

QTEST_APPLESS_MAIN(TestLineClock)
#include "tst_lineclock.moc"
