#include "run/outputhandoff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using State = CommandStatus::State;

// What the GUI side received, in order: "text:<piece>" or "status:<program>".
class Receiver : public QObject
{
public:
    explicit Receiver(OutputHandoff *handoff)
    {
        connect(handoff, &OutputHandoff::pieceAvailable, this, [this](const QString &piece) {
            events << QStringLiteral("text:") + piece;
            pieces << piece;
        });
        connect(handoff, &OutputHandoff::statusAvailable, this,
                [this](const CommandStatus &status) {
                    events << QStringLiteral("status:") + status.program();
                });
    }
    QStringList events;
    QStringList pieces;
};

// Counts the queued calls that reach the hand-off.
class MetaCallCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

QString numberedLine(int i, int width)
{
    return QString::number(i).rightJustified(width, QLatin1Char('0'));
}

QStringList numberedLines(int count, int width)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << numberedLine(i, width);
    return lines;
}

// Sleeps without turning the event loop until `condition` holds or `ms`
// have passed.
template<typename Condition> bool waitWithoutEvents(Condition condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A producer thread pushing numbered lines until all are in or a push is
// refused.
struct Producer
{
    Producer(OutputHandoff *handoff, quint64 generation, int lines, int width)
    {
        thread = std::thread([=] {
            for (int i = 0; i < lines; ++i) {
                if (!handoff->push(numberedLine(i, width), generation, &stop)) {
                    refused = true;
                    break;
                }
                pushed = i + 1;
                const qsizetype buffered = handoff->bufferedSize();
                if (buffered > maxBuffered)
                    maxBuffered = buffered;
            }
            done = true;
        });
    }
    ~Producer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::thread thread;
    std::atomic<bool> stop { false };
    std::atomic<bool> done { false };
    std::atomic<bool> refused { false };
    std::atomic<int> pushed { 0 };
    std::atomic<qsizetype> maxBuffered { 0 };
};

} // namespace

// The hand-off of output and statuses from a runner to the GUI thread.
class TestOutputHandoff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void order_data();
    void order();
    void manyPushesFewPieces();
    void burstIsOnePiece();
    void piecesCutAtLineFeeds_data();
    void piecesCutAtLineFeeds();
    void staleGenerationDropped();
    void statusOfReplacedCommandDropped();
    void oneNotificationPending();
    void backPressureBoundsMemory();
    void waitingProducerLetGo_data();
    void waitingProducerLetGo();
};

void TestOutputHandoff::initTestCase()
{
    qRegisterMetaType<CommandStatus>();
}

void TestOutputHandoff::order_data()
{
    // Steps: "t:x" pushes text x, "s:p" a status of program p, "deliver"
    // lets everything pushed so far arrive.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("text then status")
        << QStringList { "t:a", "s:end" } << QStringList { "text:a", "status:end" };
    QTest::newRow("status before any text")
        << QStringList { "s:start", "t:a" } << QStringList { "status:start", "text:a" };
    QTest::newRow("statuses stay between their texts")
        << QStringList { "t:a", "s:one", "t:b", "s:two" }
        << QStringList { "text:a", "status:one", "text:b", "status:two" };
    QTest::newRow("two statuses in a row") << QStringList { "t:a", "s:one", "s:two" }
                                           << QStringList { "text:a", "status:one", "status:two" };
    QTest::newRow("texts in a row are joined")
        << QStringList { "t:a", "t:", "t:b" } << QStringList { "text:a\n\nb" };
    // The second text is held back to gather more; its status must not
    // overtake it.
    QTest::newRow("status waits for text held back")
        << QStringList { "t:a", "deliver", "t:b", "s:end" }
        << QStringList { "text:a", "text:b", "status:end" };
    QTest::newRow("status alone") << QStringList { "s:only" } << QStringList { "status:only" };
}

void TestOutputHandoff::order()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);

    OutputHandoff handoff;
    Receiver receiver(&handoff);
    const quint64 generation = handoff.beginGeneration();
    for (const QString &step : qAsConst(steps)) {
        if (step == QLatin1String("deliver")) {
            QTRY_COMPARE(handoff.bufferedSize(), 0);
            QTRY_VERIFY(!receiver.events.isEmpty());
        } else if (step.startsWith(QLatin1String("t:"))) {
            QVERIFY(handoff.push(step.mid(2), generation));
        } else {
            handoff.pushStatus(CommandStatus(State::Running, step.mid(2)), generation);
        }
    }
    QTRY_COMPARE(receiver.events, events);
    // And nothing after.
    QTest::qWait(3 * OutputHandoff::intervalMs);
    QCOMPARE(receiver.events, events);
}

void TestOutputHandoff::manyPushesFewPieces()
{
    OutputHandoff handoff;
    Receiver receiver(&handoff);
    const quint64 generation = handoff.beginGeneration();
    const QStringList lines = numberedLines(20000, 6);
    QElapsedTimer clock;
    clock.start();
    // A fast source with the event loop turning between reads.
    for (const QString &line : lines) {
        QVERIFY(handoff.push(line, generation));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(handoff.bufferedSize(), 0);
    QTRY_COMPARE(receiver.pieces.join('\n'), lines.join('\n'));
    const qint64 elapsed = clock.elapsed();
    // At most one piece per interval, plus the first and the last.
    QVERIFY2(
        receiver.pieces.size() <= elapsed / OutputHandoff::intervalMs + 2,
        qPrintable(QStringLiteral("%1 pieces in %2 ms").arg(receiver.pieces.size()).arg(elapsed)));
    QVERIFY(receiver.pieces.size() < lines.size() / 10);
}

void TestOutputHandoff::burstIsOnePiece()
{
    OutputHandoff handoff;
    Receiver receiver(&handoff);
    const quint64 generation = handoff.beginGeneration();
    const QStringList lines = numberedLines(5000, 4);
    for (const QString &line : lines)
        QVERIFY(handoff.push(line, generation));
    QTRY_COMPARE(receiver.pieces.size(), 1);
    QCOMPARE(receiver.pieces.first(), lines.join('\n'));
}

void TestOutputHandoff::piecesCutAtLineFeeds_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("longLine");

    const int limit = OutputHandoff::pieceLimit;
    QTest::newRow("short lines over three pieces") << numberedLines(3 * limit / 8 + 11, 7) << -1;
    QStringList withLong = numberedLines(limit / 8, 7);
    withLong.insert(1000, QString(limit + 100, QLatin1Char('L')));
    QTest::newRow("one line longer than a piece") << withLong << 1000;
    QStringList longFirst = numberedLines(1000, 7);
    longFirst.prepend(QString(limit + 1, QLatin1Char('F')));
    QTest::newRow("long line first") << longFirst << 0;
    QTest::newRow("line of exactly a piece")
        << QStringList { QString(limit, QLatin1Char('E')), "x" } << -1;
}

void TestOutputHandoff::piecesCutAtLineFeeds()
{
    QFETCH(QStringList, lines);
    QFETCH(int, longLine);

    OutputHandoff handoff;
    Receiver receiver(&handoff);
    const quint64 generation = handoff.beginGeneration();
    // One push of everything: the cuts are the hand-off's own.
    QVERIFY(handoff.push(lines.join('\n'), generation));
    const QString all = lines.join('\n');
    QTRY_COMPARE(receiver.pieces.join('\n').size(), all.size());
    QCOMPARE(receiver.pieces.join('\n'), all);
    QVERIFY(receiver.pieces.size() > 1 || all.size() <= OutputHandoff::pieceLimit);
    for (const QString &piece : qAsConst(receiver.pieces)) {
        if (piece.size() > OutputHandoff::pieceLimit) {
            // Only a single line may be larger than a piece, and it comes
            // as one.
            QVERIFY(longLine >= 0);
            QCOMPARE(piece, lines.at(longLine));
        }
    }
    QTRY_COMPARE(handoff.bufferedSize(), 0);
}

void TestOutputHandoff::staleGenerationDropped()
{
    OutputHandoff handoff;
    Receiver receiver(&handoff);
    const quint64 old = handoff.beginGeneration();
    QVERIFY(handoff.push(QStringLiteral("old text"), old));
    handoff.pushStatus(CommandStatus(State::Finished, QStringLiteral("old")), old);
    const quint64 current = handoff.beginGeneration();
    QVERIFY(current != old);
    QCOMPARE(handoff.generation(), current);
    QCOMPARE(handoff.bufferedSize(), 0);
    // A producer that has not heard of the new command yet.
    QVERIFY(!handoff.push(QStringLiteral("late old text"), old));
    handoff.pushStatus(CommandStatus(State::Finished, QStringLiteral("late")), old);
    QVERIFY(handoff.push(QStringLiteral("new text"), current));
    handoff.pushStatus(CommandStatus(State::Finished, QStringLiteral("new")), current);
    QTRY_COMPARE(receiver.events, (QStringList { "text:new text", "status:new" }));
    QTest::qWait(3 * OutputHandoff::intervalMs);
    QCOMPARE(receiver.events, (QStringList { "text:new text", "status:new" }));
}

void TestOutputHandoff::statusOfReplacedCommandDropped()
{
    // The receiver of the text starts another command; the end of the
    // replaced one, delivered with that text, must not arrive.
    OutputHandoff handoff;
    Receiver receiver(&handoff);
    quint64 generation = handoff.beginGeneration();
    connect(&handoff, &OutputHandoff::pieceAvailable, &receiver,
            [&](const QString &) { generation = handoff.beginGeneration(); });
    QVERIFY(handoff.push(QStringLiteral("last line"), generation));
    handoff.pushStatus(CommandStatus(State::Finished, QStringLiteral("replaced")), generation);
    QTRY_COMPARE(receiver.events, QStringList { "text:last line" });
    QTest::qWait(3 * OutputHandoff::intervalMs);
    QCOMPARE(receiver.events, QStringList { "text:last line" });
}

void TestOutputHandoff::oneNotificationPending()
{
    OutputHandoff handoff;
    Receiver receiver(&handoff);
    MetaCallCounter counter;
    handoff.installEventFilter(&counter);
    const quint64 generation = handoff.beginGeneration();

    // From this thread.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(handoff.push(QStringLiteral("line"), generation));
    handoff.pushStatus(CommandStatus(State::Running, QStringLiteral("p")), generation);
    QCoreApplication::sendPostedEvents(&handoff, QEvent::MetaCall);
    QCOMPARE(counter.count, 1);
    QCOMPARE(receiver.events.size(), 2);

    // From a producer thread while this one takes nothing.
    QTest::qWait(2 * OutputHandoff::intervalMs);
    counter.count = 0;
    receiver.events.clear();
    receiver.pieces.clear();
    {
        Producer producer(&handoff, generation, 1000, 3);
        QVERIFY(waitWithoutEvents([&] { return bool(producer.done); }));
        QCOMPARE(producer.pushed.load(), 1000);
    }
    QCoreApplication::sendPostedEvents(&handoff, QEvent::MetaCall);
    QCOMPARE(counter.count, 1);
    QCOMPARE(receiver.pieces.size(), 1);
    QCOMPARE(receiver.pieces.first(), numberedLines(1000, 3).join('\n'));
}

void TestOutputHandoff::backPressureBoundsMemory()
{
    const int limit = 10000;
    const int width = 99; // a line and its feed: 100 characters
    const int lines = 5000; // fifty times the limit
    OutputHandoff handoff(nullptr, limit);
    Receiver receiver(&handoff);
    const quint64 generation = handoff.beginGeneration();
    Producer producer(&handoff, generation, lines, width);

    // While this thread takes nothing, the producer fills the buffer and
    // then waits.
    QVERIFY(waitWithoutEvents([&] { return handoff.bufferedSize() >= limit; }));
    const int pushedWhenFull = producer.pushed;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCOMPARE(producer.pushed.load(), pushedWhenFull);
    QVERIFY(!producer.done);
    QVERIFY(handoff.bufferedSize() <= limit + width + 1);

    // Once the GUI takes, everything comes through, in order, and the
    // buffer never held much more than its limit.
    QTRY_VERIFY_WITH_TIMEOUT(producer.done, 30000);
    QVERIFY(!producer.refused);
    QTRY_COMPARE(handoff.bufferedSize(), 0);
    QTRY_COMPARE(receiver.pieces.join('\n'), numberedLines(lines, width).join('\n'));
    QVERIFY2(producer.maxBuffered <= limit + width + 1,
             qPrintable(QString::number(producer.maxBuffered)));
    QVERIFY(receiver.pieces.size() > 1);
}

void TestOutputHandoff::waitingProducerLetGo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("new generation") << "generation";
    QTest::newRow("stop flag") << "stop";
    QTest::newRow("destruction") << "destruction";
}

void TestOutputHandoff::waitingProducerLetGo()
{
    QFETCH(QString, how);
    const int limit = 1000;
    auto handoff = std::make_unique<OutputHandoff>(nullptr, limit);
    Receiver receiver(handoff.get());
    const quint64 generation = handoff->beginGeneration();
    Producer producer(handoff.get(), generation, 100000, 9);
    QVERIFY(waitWithoutEvents([&] { return handoff->bufferedSize() >= limit; }));
    QVERIFY(!producer.done);

    if (how == QLatin1String("generation"))
        handoff->beginGeneration();
    else if (how == QLatin1String("stop"))
        producer.stop = true;
    else
        handoff.reset();
    // Let go without the GUI taking anything.
    QVERIFY(waitWithoutEvents([&] { return bool(producer.done); }, 2000));
    QVERIFY(producer.refused);
    QVERIFY(producer.pushed < 100000);
    producer.thread.join();

    QTest::qWait(3 * OutputHandoff::intervalMs);
    if (how == QLatin1String("stop")) {
        // The producer gave up, the command was not replaced: what it had
        // pushed still arrives, whole lines in order.
        QTRY_COMPARE(receiver.pieces.join('\n'), numberedLines(producer.pushed, 9).join('\n'));
    } else {
        // Nothing of the abandoned output arrives.
        QVERIFY(receiver.events.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestOutputHandoff)
#include "tst_outputhandoff.moc"
