#include "run/channelallowance.h"

#include <QTest>

// How many channels a run keeps open once the host refused one, when it
// asks again, and when it gives up; on a clock the test sets.
class TestChannelAllowance : public QObject
{
    Q_OBJECT

private slots:
    void refusals_data();
    void refusals();
};

void TestChannelAllowance::refusals_data()
{
    // Events in order: "o" a channel opened; "c@<ms>" one closed at ms;
    // "w<n>" the run now wants n at once;
    // "r<open>@<ms>" refused at ms
    // with <open> of the run's channels open. After each event: whether the
    // run goes on ("+", or "-" once it gives up), and the number allowed.
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("goesOn");
    QTest::addColumn<QList<int>>("allowed");

    QTest::newRow("never refused")
        << 4 << QStringList { "o", "o", "o" } << "+++" << QList<int> { 4, 4, 4 };
    QTest::newRow("refused with two open keeps to two")
        << 4 << QStringList { "o", "o", "r2@0", "r2@0", "o" } << "+++++"
        << QList<int> { 4, 4, 2, 2, 2 };
    QTest::newRow("a later refusal lowers it again, never raises it")
        << 4 << QStringList { "r3@0", "r1@500", "r2@900" } << "+++" << QList<int> { 3, 1, 1 };
    QTest::newRow("none open: asks until the limit, then gives up")
        << 4 << QStringList { "r0@0", "r0@5000", "r0@9999", "r0@10000" } << "+++-"
        << QList<int> { 1, 1, 1, 1 };
    QTest::newRow("a channel that opens meanwhile starts the count again")
        << 2 << QStringList { "r0@0", "r0@9000", "o", "r0@12000", "r0@21999" } << "+++++"
        << QList<int> { 1, 1, 1, 1, 1 };
    QTest::newRow("one open meanwhile starts the count again")
        << 2 << QStringList { "r0@0", "r1@9000", "r0@12000", "r0@22000" } << "+++-"
        << QList<int> { 1, 1, 1, 1 };
    QTest::newRow("a refusal just after a close leaves the number")
        << 3 << QStringList { "c@1000", "r2@1200", "r2@1999", "r2@2000" } << "++++"
        << QList<int> { 3, 3, 3, 2 };
    QTest::newRow("a close long before counts for nothing")
        << 4 << QStringList { "c@0", "r1@5000" } << "++" << QList<int> { 4, 1 };
    QTest::newRow("more wanted before any refusal: as many")
        << 1 << QStringList { "o", "w4", "o" } << "+++" << QList<int> { 1, 4, 4 };
    QTest::newRow("more wanted after a refusal: what the host allowed")
        << 4 << QStringList { "r2@0", "w4", "w8" } << "+++" << QList<int> { 2, 2, 2 };
    QTest::newRow("fewer wanted: fewer, after a refusal too")
        << 4 << QStringList { "w3", "r2@0", "w1", "w0" } << "++++" << QList<int> { 3, 2, 1, 1 };
    QTest::newRow("at least one, whatever is wanted")
        << 0 << QStringList { "o" } << "+" << QList<int> { 1 };
}

void TestChannelAllowance::refusals()
{
    QFETCH(int, wanted);
    QFETCH(QStringList, events);
    QFETCH(QString, goesOn);
    QFETCH(QList<int>, allowed);
    QCOMPARE(goesOn.size(), events.size());
    QCOMPARE(allowed.size(), events.size());

    using Clock = ChannelAllowance::Clock;
    using std::chrono::milliseconds;
    const Clock::time_point origin = Clock::now();
    ChannelAllowance allowance(wanted);
    QVERIFY(allowance.mayAsk(origin));
    for (int i = 0; i < events.size(); ++i) {
        const QString event = events.at(i);
        bool on = true;
        if (event == QLatin1String("o")) {
            allowance.opened();
        } else if (event.startsWith(QLatin1Char('w'))) {
            allowance.want(event.mid(1).toInt());
        } else if (event.startsWith(QLatin1Char('c'))) {
            allowance.closed(origin + milliseconds(event.mid(2).toInt()));
        } else {
            const QStringList parts = event.mid(1).split(QLatin1Char('@'));
            const Clock::time_point at = origin + milliseconds(parts.at(1).toInt());
            on = allowance.refused(parts.at(0).toInt(), at);
            // Not asked again at once; asked again a moment later.
            QVERIFY(!allowance.mayAsk(at));
            QVERIFY(!allowance.mayAsk(at + milliseconds(ChannelAllowance::retryMs - 1)));
            QVERIFY(allowance.mayAsk(at + milliseconds(ChannelAllowance::retryMs)));
        }
        QCOMPARE(on ? '+' : '-', goesOn.at(i).toLatin1());
        QCOMPARE(allowance.parallel(), allowed.at(i));
    }
}

QTEST_APPLESS_MAIN(TestChannelAllowance)
#include "tst_channelallowance.moc"
