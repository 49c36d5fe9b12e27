#include "run/commandstatus.h"
#include "run/joinedoutput.h"

#include <QTest>

// The output of several commands joined in their order, whatever order it
// was added in: the seams between those that printed, one empty output for
// all silent ones, the first failure as the end, the room nearest first,
// and each error line once.
class TestJoinedOutput : public QObject
{
    Q_OBJECT

private slots:
    void inOrderWhateverTheArrival();
    void silentCommands();
    void theEmptyOutputInPieces();
    void firstFailureEnds();
    void roomNearestFirst();
    void errorLinesOnce();
};

namespace {

constexpr qint64 bigLimit = 1024 * 1024;

QList<QByteArray> seamsOf(int count)
{
    QList<QByteArray> seams;
    for (int i = 0; i < count; ++i)
        seams << "== seam " + QByteArray::number(i) + " ==\n";
    return seams;
}

CommandStatus exited(int code)
{
    CommandStatus status(CommandStatus::State::Finished, QStringLiteral("journalctl"));
    status.setExitCode(code);
    return status;
}

// Everything that can be taken now, `step` bytes at a time.
QByteArray takeAll(JoinedOutput &joined, qint64 step)
{
    QByteArray all;
    for (;;) {
        const QByteArray bytes = joined.take(step);
        if (bytes.isEmpty())
            break;
        all += bytes;
    }
    return all;
}

} // namespace

void TestJoinedOutput::inOrderWhateverTheArrival()
{
    for (const qint64 step : { qint64(1), qint64(5), bigLimit }) {
        JoinedOutput joined(3, seamsOf(3), "-- none --\n", bigLimit, bigLimit);
        // The last two are done before the first has said anything.
        joined.add(2, "c1\n");
        joined.add(1, "b1\nb2\n");
        joined.add(2, "c2\n");
        joined.complete(2, exited(0));
        joined.complete(1, exited(0));
        QVERIFY(!joined.hasOutput());
        QCOMPARE(takeAll(joined, step), QByteArray());
        QCOMPARE(joined.bufferedBytes(), qint64(12));
        joined.add(0, "a longer line than the empty output\n");
        QVERIFY(joined.hasOutput());
        QByteArray all = takeAll(joined, step);
        QVERIFY(!joined.hasEnded());
        joined.add(0, "a2\n");
        joined.complete(0, exited(0));
        all += takeAll(joined, step);
        QCOMPARE(all,
                 QByteArray("a longer line than the empty output\na2\n== seam 1 ==\nb1\nb2\n"
                            "== seam 2 ==\nc1\nc2\n"));
        QVERIFY(joined.hasEnded());
        QCOMPARE(joined.status().exitCode(), 0);
        QVERIFY(!joined.status().failed());
        QCOMPARE(joined.bufferedBytes(), qint64(0));
        QCOMPARE(joined.current(), 3);
    }
}

void TestJoinedOutput::silentCommands()
{
    {
        JoinedOutput joined(4, seamsOf(4), "-- none --\n", bigLimit, bigLimit);
        joined.add(0, "-- none --\n");
        joined.add(1, "b\n");
        joined.add(3, "-- none --\n");
        for (int i = 0; i < 4; ++i)
            joined.complete(i, exited(0));
        // No seam before the first that printed, none for the silent ones.
        QCOMPARE(takeAll(joined, 3), QByteArray("b\n"));
        QVERIFY(joined.hasEnded());
    }
    {
        JoinedOutput joined(3, seamsOf(3), "-- none --\n", bigLimit, bigLimit);
        joined.add(0, "-- none --\n");
        joined.add(2, "-- none --\n");
        for (int i = 0; i < 3; ++i)
            joined.complete(i, exited(0));
        QCOMPARE(takeAll(joined, 4), QByteArray("-- none --\n"));
        QVERIFY(joined.hasEnded());
    }
    {
        JoinedOutput joined(2, seamsOf(2), "-- none --\n", bigLimit, bigLimit);
        joined.complete(0, exited(0));
        joined.complete(1, exited(0));
        QCOMPARE(takeAll(joined, 4), QByteArray());
        QVERIFY(joined.hasEnded());
    }
}

void TestJoinedOutput::theEmptyOutputInPieces()
{
    JoinedOutput joined(2, seamsOf(2), "-- none --\n", bigLimit, bigLimit);
    joined.add(1, "b\n");
    joined.complete(1, exited(0));
    joined.add(0, "-- no");
    // It may yet be the empty output: nothing is given.
    QVERIFY(!joined.hasOutput());
    QCOMPARE(joined.take(100), QByteArray());
    joined.add(0, "ne --\n");
    QVERIFY(!joined.hasOutput());
    joined.add(0, "more\n");
    QVERIFY(joined.hasOutput());
    joined.complete(0, exited(0));
    QCOMPARE(takeAll(joined, 2), QByteArray("-- none --\nmore\n== seam 1 ==\nb\n"));

    // Only a start of it, then the end: that start is output.
    JoinedOutput part(2, seamsOf(2), "-- none --\n", bigLimit, bigLimit);
    part.add(0, "-- no");
    part.complete(0, exited(0));
    part.add(1, "b\n");
    part.complete(1, exited(0));
    QCOMPARE(takeAll(part, 100), QByteArray("-- no== seam 1 ==\nb\n"));
}

void TestJoinedOutput::firstFailureEnds()
{
    JoinedOutput joined(3, seamsOf(3), "-- none --\n", bigLimit, bigLimit);
    joined.add(0, "a\n");
    joined.complete(0, exited(0));
    joined.add(1, "b\n");
    joined.add(2, "c\n");
    joined.complete(2, exited(5));
    QCOMPARE(takeAll(joined, 100), QByteArray("a\n== seam 1 ==\nb\n"));
    QVERIFY(!joined.hasEnded());
    joined.complete(1, exited(3));
    QCOMPARE(takeAll(joined, 100), QByteArray());
    QVERIFY(joined.hasEnded());
    QCOMPARE(joined.status().exitCode(), 3);
    QCOMPARE(joined.current(), 1);

    CommandStatus notStarted(CommandStatus::State::NotStarted, QStringLiteral("journalctl"));
    notStarted.setReason(QStringLiteral("no such file"));
    JoinedOutput first(2, seamsOf(2), QByteArray(), bigLimit, bigLimit);
    first.complete(0, notStarted);
    first.add(1, "b\n");
    first.complete(1, exited(0));
    QVERIFY(first.hasOutput());
    QCOMPARE(takeAll(first, 100), QByteArray());
    QVERIFY(first.hasEnded());
    QCOMPARE(first.status().state(), CommandStatus::State::NotStarted);
}

void TestJoinedOutput::roomNearestFirst()
{
    const qint64 limit = 100;
    const qint64 ahead = 10;
    JoinedOutput joined(4, seamsOf(4), QByteArray(), limit, ahead);
    QCOMPARE(joined.roomFor(0), ahead);
    QCOMPARE(joined.roomFor(1), limit);
    QCOMPARE(joined.roomFor(3), limit);
    joined.add(1, QByteArray(60, 'b'));
    joined.add(3, QByteArray(30, 'd'));
    // The nearer ones' bytes count against the later ones, not the other way.
    QCOMPARE(joined.roomFor(1), limit - 60);
    QCOMPARE(joined.roomFor(2), limit - 60);
    QCOMPARE(joined.roomFor(3), limit - 60 - 30);
    joined.add(2, QByteArray(40, 'c'));
    QVERIFY(joined.roomFor(3) <= 0);
    joined.add(0, QByteArray(10, 'a'));
    QCOMPARE(joined.roomFor(0), qint64(0));
    QCOMPARE(joined.bufferedBytes(), qint64(140));
    // Once the first is done, the second's turn comes, and the rest move up.
    joined.complete(0, exited(0));
    const QByteArray taken = joined.take(15);
    QVERIFY(taken.startsWith(QByteArray(10, 'a') + "== seam 1 ==\n"));
    QCOMPARE(joined.current(), 1);
    QCOMPARE(joined.roomFor(0), qint64(0));
    QCOMPARE(joined.roomFor(2), limit - 40);
    QCOMPARE(joined.roomFor(3), limit - 40 - 30);
}

void TestJoinedOutput::errorLinesOnce()
{
    JoinedOutput joined(3, seamsOf(3), QByteArray(), bigLimit, bigLimit);
    QCOMPARE(joined.errorLines(0, "warning: file x\nhalf", false), QByteArray("warning: file x\n"));
    QCOMPARE(joined.errorLines(1, "warning: file x\nown", false), QByteArray());
    QCOMPARE(joined.errorLines(1, " trouble\n", false), QByteArray("own trouble\n"));
    // The same command may say the same twice.
    QCOMPARE(joined.errorLines(0, " a line\nwarning: file x\n", false),
             QByteArray("half a line\nwarning: file x\n"));
    QCOMPARE(joined.errorLines(2, "no line feed", false), QByteArray());
    QCOMPARE(joined.errorLines(2, QByteArray(), true), QByteArray("no line feed"));
}

QTEST_GUILESS_MAIN(TestJoinedOutput)
#include "tst_joinedoutput.moc"
