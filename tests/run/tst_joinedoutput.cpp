#include "run/bootlines.h"
#include "run/commandstatus.h"
#include "run/joinedoutput.h"

#include <QTest>

#include <algorithm>

// The output of several commands joined in their order, whatever order it
// was added in: the seams between those that printed, one empty output for
// all silent ones, the first failure as the end, the room nearest first,
// and each error line once; and the whole query's output carried on by the
// commands of its boots from a boot line on, wherever the reads cut it and
// whenever those commands come.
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
    void headCarriedOnBySlices_data();
    void headCarriedOnBySlices();
    void headEndsTheRun();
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

namespace {

QByteArray bootIdOf(int boot)
{
    return QByteArray::number(boot).repeated(32).left(32);
}

// What one journalctl prints for boots that print `outputs` (empty: the
// boot has no entries the query shows).
QByteArray wholeOutput(const QList<QByteArray> &outputs, bool coloured)
{
    QByteArray whole;
    bool printed = false;
    for (int i = 0; i < outputs.size(); ++i) {
        if (outputs.at(i).isEmpty())
            continue;
        if (printed)
            whole += BootLines::line(bootIdOf(i), coloured);
        whole += outputs.at(i);
        printed = true;
    }
    return whole.isEmpty() ? QByteArray("-- No entries --\n") : whole;
}

struct HeadRun
{
    QByteArray output;
    int first = -1; // what extend() told
    bool cut = false;
    CommandStatus status;
};

// The head's output added in reads ending at `cuts`, the slices added once
// `planAt` bytes of it are; a head not cut is killed at its end.
HeadRun runHead(const QList<QByteArray> &outputs, const QList<QByteArray> &plannedBoots,
                bool coloured, int planAt, const QVector<int> &cuts, qint64 step)
{
    const QByteArray whole = wholeOutput(outputs, coloured);
    JoinedOutput joined(1, {}, "-- No entries --\n", bigLimit, bigLimit);
    joined.watchHead();
    HeadRun run;
    QList<QByteArray> seams;
    for (const QByteArray &boot : plannedBoots)
        seams << BootLines::line(boot, coloured);
    const auto plan = [&] {
        run.first = joined.extend(seams, plannedBoots);
        for (int i = 0; i < plannedBoots.size(); ++i) {
            const int index = i + 1;
            if (!joined.isWanted(index))
                continue;
            const QByteArray output = outputs.value(plannedBoots.at(i).left(1).toInt());
            joined.add(index, output.isEmpty() ? QByteArray("-- No entries --\n") : output);
            joined.complete(index, exited(0));
        }
    };
    int from = 0;
    QVector<int> ends = cuts;
    ends << whole.size();
    if (planAt == 0)
        plan();
    for (const int end : qAsConst(ends)) {
        // The plan comes within this read, as the runner would see it: between two.
        const int to = planAt > from && planAt < end ? planAt : end;
        joined.add(0, whole.mid(from, to - from));
        run.output += takeAll(joined, step);
        if (to != end) {
            plan();
            joined.add(0, whole.mid(to, end - to));
            run.output += takeAll(joined, step);
        }
        if (end == planAt)
            plan();
        from = end;
    }
    run.cut = joined.isHeadCut();
    // Killed once cut: a status that is not the run's.
    joined.complete(0, run.cut ? exited(137) : exited(0));
    if (planAt > whole.size())
        plan();
    run.output += takeAll(joined, step);
    run.status = joined.status();
    if (!joined.hasEnded())
        run.status = CommandStatus(CommandStatus::State::Running, QString());
    return run;
}

} // namespace

void TestJoinedOutput::headCarriedOnBySlices_data()
{
    QTest::addColumn<QList<QByteArray>>("outputs");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<bool>("reversed");

    const auto boot = [](int n, int lines) {
        QByteArray output;
        for (int i = 0; i < lines; ++i)
            output += "May 0" + QByteArray::number(n) + " 10:00:0" + QByteArray::number(i)
                + " alpha app[1]: boot " + QByteArray::number(n) + "\n";
        return output;
    };
    const QByteArray continued = "May 03 10:00:00 alpha app[1]: two\n    lines\n";
    QTest::newRow("every boot prints")
        << QList<QByteArray> { boot(0, 2), boot(1, 1), boot(2, 2), boot(3, 1) } << false << false;
    QTest::newRow("coloured") << QList<QByteArray> { boot(0, 1), boot(1, 2), continued, boot(3, 1) }
                              << true << false;
    QTest::newRow("reversed") << QList<QByteArray> { boot(0, 1), boot(1, 2), boot(2, 1) } << false
                              << true;
    // The head's boot lines skip them, before the cut and after it.
    QTest::newRow("boots that print nothing")
        << QList<QByteArray> { QByteArray(), boot(1, 1), QByteArray(), boot(3, 2),
                               QByteArray(), boot(5, 1), QByteArray() }
        << true << false;
    QTest::newRow("one boot prints")
        << QList<QByteArray> { QByteArray(), boot(1, 2), QByteArray() } << false << false;
    QTest::newRow("nothing matches")
        << QList<QByteArray> { QByteArray(), QByteArray() } << true << false;
}

void TestJoinedOutput::headCarriedOnBySlices()
{
    QFETCH(QList<QByteArray>, outputs);
    QFETCH(bool, coloured);
    QFETCH(bool, reversed);

    // The boots in the query's order, newest first when reversed.
    if (reversed)
        std::reverse(outputs.begin(), outputs.end());
    QList<QByteArray> boots;
    for (int i = 0; i < outputs.size(); ++i)
        boots << bootIdOf(i);
    const QByteArray whole = wholeOutput(outputs, coloured);
    // Where each boot line ends, with the boot it names.
    QVector<QPair<int, int>> lineEnds;
    for (int i = 1; i < boots.size(); ++i) {
        const int at = int(whole.indexOf(BootLines::line(boots.at(i), coloured)));
        if (at >= 0)
            lineEnds << qMakePair(at + int(BootLines::line(boots.at(i), coloured).size()), i);
    }
    const bool hasLines = !lineEnds.isEmpty();

    // The plan comes at every byte of the output, and after its end.
    for (int planAt = 0; planAt <= whole.size() + 1; ++planAt) {
        for (const qint64 step : { qint64(1), bigLimit }) {
            const HeadRun run = runHead(outputs, boots, coloured, planAt, {}, step);
            const QByteArray where = "plan at " + QByteArray::number(planAt);
            QVERIFY2(run.output == whole, where + ":\n" + run.output);
            QVERIFY2(run.status.state() == CommandStatus::State::Finished, where);
            QVERIFY2(run.status.exitCode() == 0, where);
            // The boot of the last line before the plan; the first before any.
            int last = 0;
            for (const auto &line : qAsConst(lineEnds)) {
                if (line.first <= planAt)
                    last = line.second;
            }
            // Before the head's first byte: every slice, the head cut there.
            const int first = planAt > whole.size() || planAt == 0 ? 1 : last + 2;
            QVERIFY2(run.first == first, where + " first " + QByteArray::number(run.first));
            // Cut when a boot line came after the plan.
            const bool lineAfter = hasLines && lineEnds.last().first > planAt;
            QVERIFY2(run.cut == (lineAfter || planAt == 0), where);
        }
    }
    // The plan after the head's first byte, the output in two reads cut at
    // every byte, and a byte at a time.
    QVector<int> bytes;
    for (int cut = 2; cut < whole.size(); ++cut) {
        const HeadRun run = runHead(outputs, boots, coloured, 1, { cut }, 3);
        QVERIFY2(run.output == whole, "cut at " + QByteArray::number(cut));
        QVERIFY(run.cut == hasLines);
        bytes << cut;
    }
    const HeadRun run = runHead(outputs, boots, coloured, 1, bytes, 1);
    QCOMPARE(run.output, whole);
    // The plan before anything: the slices print it all, whatever the
    // head's reads.
    const HeadRun before = runHead(outputs, boots, coloured, 0, bytes, 1);
    QCOMPARE(before.output, whole);
    QVERIFY(before.cut);
    QCOMPARE(before.first, 1);

    // A plan that does not know a boot the head prints: the head runs on.
    if (hasLines) {
        QList<QByteArray> partial = boots;
        partial.removeAt(lineEnds.first().second);
        for (int planAt = 1; planAt < lineEnds.first().first; ++planAt) {
            const HeadRun unknown = runHead(outputs, partial, coloured, planAt, {}, 7);
            QCOMPARE(unknown.output, whole);
            QVERIFY(!unknown.cut);
            QCOMPARE(unknown.status.exitCode(), 0);
        }
    }
}

void TestJoinedOutput::headEndsTheRun()
{
    const QList<QByteArray> boots { bootIdOf(0), bootIdOf(1), bootIdOf(2) };
    QList<QByteArray> seams;
    for (const QByteArray &boot : boots)
        seams << BootLines::line(boot, false);
    const QByteArray a = "May 01 10:00:00 alpha app[1]: a\n";
    const QByteArray b = "May 02 10:00:00 alpha app[1]: b\n";

    // It fails before it is cut: its failure ends the run, as one
    // journalctl's would.
    JoinedOutput failed(1, {}, "-- No entries --\n", bigLimit, bigLimit);
    failed.watchHead();
    failed.add(0, a);
    QCOMPARE(failed.extend(seams, boots), 2);
    failed.add(2, b);
    failed.complete(2, exited(0));
    failed.complete(0, exited(1));
    QVERIFY(!failed.isWanted(2));
    QCOMPARE(takeAll(failed, 5), a);
    QVERIFY(failed.hasEnded());
    QCOMPARE(failed.status().exitCode(), 1);
    QCOMPARE(failed.bufferedBytes(), qint64(0));

    // Cut, then killed: the slices' statuses are the run's.
    JoinedOutput cut(1, {}, "-- No entries --\n", bigLimit, bigLimit);
    cut.watchHead();
    cut.add(0, a);
    QVERIFY(cut.isWanted(0));
    QCOMPARE(cut.extend(seams, boots), 2);
    QVERIFY(!cut.isWanted(1));
    cut.add(0, seams.at(1) + b.left(3));
    QVERIFY(cut.isHeadCut());
    QVERIFY(!cut.isWanted(0));
    cut.complete(0, exited(137));
    QCOMPARE(cut.roomFor(0), qint64(0));
    cut.add(2, b);
    cut.complete(2, exited(0));
    cut.add(3, "May 03 10:00:00 alpha app[1]: c\n");
    cut.complete(3, exited(4));
    QCOMPARE(takeAll(cut, 100),
             a + seams.at(1) + b + seams.at(2) + "May 03 10:00:00 alpha app[1]: c\n");
    QVERIFY(cut.hasEnded());
    QCOMPARE(cut.status().exitCode(), 4);
}

QTEST_GUILESS_MAIN(TestJoinedOutput)
#include "tst_joinedoutput.moc"
