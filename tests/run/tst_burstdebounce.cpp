/*
 * Passes a sequence of request times to one BurstDebounce and compares the start time it returns
 * for each with the row's; nothing waits, as the times are computed from a fixed origin.
 */
#include "run/burstdebounce.h"

#include <QTest>

#include <vector>

// Test data columns need their type known to Qt's meta-type system.
Q_DECLARE_METATYPE(std::vector<int>)

// When each request of a sequence may start, on a clock the test sets.
class TestBurstDebounce : public QObject
{
    Q_OBJECT

private slots:
    void startTimes_data();
    void startTimes();
};

void TestBurstDebounce::startTimes_data()
{
    // Times in ms from the first request; the quiet time is 750 ms.
    QTest::addColumn<std::vector<int>>("requests");
    QTest::addColumn<std::vector<int>>("starts");

    QTest::newRow("a lone request starts at once")
        << std::vector<int> { 0 } << std::vector<int> { 0 };
    QTest::newRow("a drag across eight steps: its first at once, its last settled")
        << std::vector<int> { 0, 40, 80, 120, 160, 200, 240, 280 }
        << std::vector<int> { 0, 790, 830, 870, 910, 950, 990, 1030 };
    // Steps of 700 ms stay below 750, however long the drag lasts: the request at 1400 starts at
    // 1400 + 750 = 2150.
    QTest::newRow("a slow drag stays one burst")
        << std::vector<int> { 0, 700, 1400, 2100 } << std::vector<int> { 0, 1450, 2150, 2850 };
    // A gap of exactly 750 ms already counts as quiet.
    QTest::newRow("requests a quiet time apart each start at once")
        << std::vector<int> { 0, 750, 2000 } << std::vector<int> { 0, 750, 2000 };
    // Quiet is measured from the last request, not its start: 900 is 800 ms after the request at
    // 100, though only 50 after that one's start at 850.
    QTest::newRow("after a burst, a quiet spell starts the next at once")
        << std::vector<int> { 0, 100, 900, 1000 } << std::vector<int> { 0, 850, 900, 1750 };
    QTest::newRow("just inside the quiet time")
        << std::vector<int> { 0, 749 } << std::vector<int> { 0, 1499 };
}

void TestBurstDebounce::startTimes()
{
    QFETCH(std::vector<int>, requests);
    QFETCH(std::vector<int>, starts);
    QCOMPARE(requests.size(), starts.size());

    using Clock = BurstDebounce::Clock;
    BurstDebounce debounce(std::chrono::milliseconds(750));
    const Clock::time_point origin = Clock::now();
    for (size_t i = 0; i < requests.size(); ++i) {
        const Clock::time_point start
            = debounce.request(origin + std::chrono::milliseconds(requests[i]));
        const auto offset
            = std::chrono::duration_cast<std::chrono::milliseconds>(start - origin).count();
        QCOMPARE(int(offset), starts[i]);
    }
}

QTEST_APPLESS_MAIN(TestBurstDebounce)
#include "tst_burstdebounce.moc"
