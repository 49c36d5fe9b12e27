/*
 * Feeds an output to a BootLines in pieces and checks that the boot lines found, their offsets,
 * the last boot and the settled length do not depend on where the pieces are cut. The rows give
 * one output and one expected result; the test repeats it for many ways of cutting through
 * readIn(), which also checks the settled length after each piece. A last test compares the line
 * that BootLines makes with the literal text and reads it back.
 */
#include "run/bootlines.h"

#include <QTest>

// journalctl's boot lines found in its output however the output is cut
// into reads: plain and in its highlight, where each begins, the last boot,
// how much of the output is settled, and lines that only look like one.
class TestBootLines : public QObject
{
    Q_OBJECT

private slots:
    void foundInReadsOfAnySize_data();
    void foundInReadsOfAnySize();
    void theLineAsJournalctlPrintsIt();
};

namespace {

// Both IDs contain letters, which the upper-case row needs: digits alone would not change.
const QByteArray idA = "0123456789abcdef0123456789abcdef";
const QByteArray idB = "fedcba9876543210fedcba9876543210";

struct Read
{
    std::vector<BootLines::Found> found;
    // Becomes -1 once the settled length was out of bounds after some piece, which no row expects.
    qint64 settled = 0;
    QByteArray last;
};

// Reads `output` in pieces cut at `cuts`.
Read readIn(const QByteArray &output, const QVector<int> &cuts)
{
    // One object takes all pieces of an output, since a line begun in one piece may end in the
    // next.
    BootLines lines;
    Read read;
    int from = 0;
    QVector<int> ends = cuts;
    // The end of the output is the last cut, so no cuts at all means a single read.
    ends << output.size();
    for (const int end : qAsConst(ends)) {
        lines.add(output.constData() + from, end - from, &read.found);
        // Never more settled than the output before an unfinished line.
        const qint64 lastFeed = output.left(end).lastIndexOf('\n') + 1;
        // Settled must lie between the start of the line still open and the bytes given so far.
        // After "abc\nde" that is 4 to 6. Without any line feed lastIndexOf() gives -1, and the
        // lower bound is 0.
        if (lines.settled() < lastFeed || lines.settled() > end)
            read.settled = -1;
        from = end;
    }
    // Only an untouched 0 is replaced, so a -1 from any piece survives to the end.
    if (read.settled == 0)
        read.settled = lines.settled();
    read.last = lines.lastBoot();
    return read;
}

} // namespace

void TestBootLines::foundInReadsOfAnySize_data()
{
    QTest::addColumn<QByteArray>("output");
    // Where each boot line begins, and its boot.
    QTest::addColumn<QList<qint64>>("at");
    QTest::addColumn<QList<QByteArray>>("ids");
    QTest::addColumn<qint64>("settled");

    const QByteArray entry = "May 01 10:00:00 alpha app[103]: boot 1 entry 0\n";
    const QByteArray more = "    a second line of the message\n";
    const QByteArray plainA = "-- Boot " + idA + " --\n";
    // The highlight adds 9 bytes before the text and 4 before the line feed: 57 bytes against the
    // plain line's 44.
    const QByteArray colouredB = "\x1b[0;1;39m-- Boot " + idB + " --\x1b[0m\n";
    const qint64 e = entry.size();

    QTest::newRow("none") << entry + more + entry << QList<qint64>() << QList<QByteArray>()
                          << qint64(2 * e + more.size());
    QTest::newRow("plain") << entry + plainA + entry << QList<qint64> { e }
                           << QList<QByteArray> { idA } << qint64(2 * e + plainA.size());
    QTest::newRow("coloured") << entry + colouredB + more + entry << QList<qint64> { e }
                              << QList<QByteArray> { idB }
                              << qint64(2 * e + colouredB.size() + more.size());
    // 30 bytes reach into the ID, after 13 of its digits. The line may still become a boot line,
    // so settled stops where it begins.
    QTest::newRow("two, the last unfinished")
        << entry + plainA + entry + colouredB.left(30) << QList<qint64> { e }
        << QList<QByteArray> { idA } << qint64(2 * e + plainA.size());
    // The second offset counts from the start of the output, and the last boot is the later
    // line's, idA.
    QTest::newRow("one after another")
        << entry + colouredB + plainA + entry << QList<qint64> { e, e + colouredB.size() }
        << QList<QByteArray> { idB, idA } << qint64(2 * e + colouredB.size() + plainA.size());
    QTest::newRow("at the very start") << plainA + entry << QList<qint64> { 0 }
                                       << QList<QByteArray> { idA } << qint64(e + plainA.size());
    // Lines that begin as one and are not.
    QTest::newRow("no entries") << entry + QByteArray("-- No entries --\n") << QList<qint64>()
                                << QList<QByteArray>() << qint64(e + 17);
    // As long as a real boot line; only the case of the letters rules it out.
    QTest::newRow("upper-case ID")
        << entry + "-- Boot " + idA.toUpper() + " --\n"
        << QList<qint64>() << QList<QByteArray>() << qint64(e + plainA.size());
    QTest::newRow("short ID") << entry + "-- Boot " + idA.left(31) + " --\n" + entry
                              << QList<qint64>() << QList<QByteArray>()
                              << qint64(2 * e + plainA.size() - 1);
    // The text after the closing dashes adds 9 bytes to the 44, and the line is ordinary output.
    QTest::newRow("more after it")
        << "-- Boot " + idA + " -- and more\n"
        << QList<qint64>() << QList<QByteArray>() << qint64(plainA.size() + 9);
    QTest::newRow("indented") << " " + plainA << QList<qint64>() << QList<QByteArray>()
                              << qint64(plainA.size() + 1);
    // 31 in place of 39 keeps the length at 57, so only the colour number tells it from a boot
    // line.
    QTest::newRow("another highlight")
        << "\x1b[0;1;31m-- Boot " + idA + " --\x1b[0m\n"
        << QList<qint64>() << QList<QByteArray>() << qint64(colouredB.size());
    QTest::newRow("highlight without its end")
        << "\x1b[0;1;39m-- Boot " + idA + " --\n"
        << QList<qint64>() << QList<QByteArray>() << qint64(colouredB.size() - 4);
    // The 32 bytes in front are the entry's time, host and process: a boot line counts only from
    // the start of a line.
    QTest::newRow("in a message") << "May 01 10:00:00 alpha app[103]: " + plainA << QList<qint64>()
                                  << QList<QByteArray>() << qint64(32 + plainA.size());
    // Only the line feed is missing. The next byte decides, so all 43 bytes stay unsettled.
    QTest::newRow("unfinished, may still be one")
        << entry + plainA.left(plainA.size() - 1) << QList<qint64>() << QList<QByteArray>() << e;
    // The x cannot be part of an ID, so these 13 bytes are settled without waiting for the line
    // feed.
    QTest::newRow("unfinished, no more")
        << entry + "-- Boot 0123x" << QList<qint64>() << QList<QByteArray>() << qint64(e + 13);
}

void TestBootLines::foundInReadsOfAnySize()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<qint64>, at);
    QFETCH(QList<QByteArray>, ids);
    QFETCH(qint64, settled);

    // Whole, cut in two at every byte, and a byte at a time.
    QVector<QVector<int>> ways { {} };
    // Cuts run from 1 to size - 1, so no piece is empty.
    for (int cut = 1; cut < output.size(); ++cut)
        ways << QVector<int> { cut };
    QVector<int> bytes;
    for (int cut = 1; cut < output.size(); ++cut)
        bytes << cut;
    ways << bytes;
    for (const QVector<int> &cuts : qAsConst(ways)) {
        const Read read = readIn(output, cuts);
        // value(0) gives 0 where there are no cuts, so the uncut output reads "cut at 0 of 1
        // reads".
        const QByteArray where = "cut at " + QByteArray::number(cuts.value(0)) + " of "
            + QByteArray::number(cuts.size() + 1) + " reads";
        // Must hold before the loop indexes what was found.
        QVERIFY2(read.found.size() == size_t(at.size()), where.constData());
        for (int i = 0; i < at.size(); ++i) {
            QVERIFY2(read.found[size_t(i)].at == at.at(i), where.constData());
            QVERIFY2(read.found[size_t(i)].bootId == ids.at(i), where.constData());
        }
        QVERIFY2(read.settled == settled, where.constData());
        // The last boot stays known through the lines after it, and is empty if no boot line came.
        QCOMPARE(read.last, ids.isEmpty() ? QByteArray() : ids.last());
    }
}

void TestBootLines::theLineAsJournalctlPrintsIt()
{
    QCOMPARE(BootLines::line(idA, false), "-- Boot " + idA + " --\n");
    QCOMPARE(BootLines::line(idA, true), "\x1b[0;1;39m-- Boot " + idA + " --\x1b[0m\n");
    // And what it makes is what it finds.
    for (const bool coloured : { false, true }) {
        std::vector<BootLines::Found> found;
        BootLines lines;
        const QByteArray line = BootLines::line(idB, coloured);
        // A complete line in one piece is found and settled to its last byte, in both forms.
        lines.add(line.constData(), line.size(), &found);
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().bootId, idB);
        QCOMPARE(lines.settled(), qint64(line.size()));
    }
}

QTEST_GUILESS_MAIN(TestBootLines)
#include "tst_bootlines.moc"
