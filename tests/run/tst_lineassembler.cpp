/*
 * Checks that bytes arriving in reads of any size become the same decoded lines, and that overlong
 * lines are cut and counted. The helper assemble() shows the normal order of calls: add() for each
 * read, then finish() once for a last line without its line feed. A piece can hold several lines
 * but not its final line feed, so lines() joins the pieces and splits them again before comparing.
 * The tests for the limit and for clear() use the assembler directly, because they also look at
 * its pending size and counts.
 */
#include "run/lineassembler.h"

#include <QTest>

namespace {

// Empty lines, CRLF, a three-byte character, invalid UTF-8 (a lone
// continuation byte and a truncated sequence), NUL bytes, and a last line
// without its line feed.
const char sampleBytes[] = "first\n"
                           "\n"
                           "crlf\r\n"
                           "caf\xc3\xa9 \xe2\x82\xac!\n"
                           "bad \x80 and \xe2\x82\n"
                           "nul\0here\0\n"
                           "\n"
                           "no final feed";
// The length is given because the sample contains NUL bytes, at which a plain C string would end.
// The 1 taken off is the NUL that the compiler adds to the literal.
const QByteArray sample(sampleBytes, int(sizeof(sampleBytes)) - 1);

// Only the line feed ends a line, so the carriage return of the CRLF line stays in its text.
const QStringList sampleLines {
    QStringLiteral("first"),
    QString(),
    QStringLiteral("crlf\r"),
    QStringLiteral("caf\u00e9 \u20ac!"),
    // Each byte of a sequence cut short stands for itself.
    QStringLiteral("bad \ufffd and \ufffd\ufffd"),
    QStringLiteral("nul\ufffdhere\ufffd"),
    QString(),
    QStringLiteral("no final feed"),
};

// Feeds the reads in order, then ends; every piece, the tail last.
QStringList assemble(const QList<QByteArray> &reads, int *pieces = nullptr)
{
    LineAssembler assembler;
    QStringList out;
    int count = 0;
    for (const QByteArray &read : reads) {
        QString piece;
        // A false result means that the read completed no line and its bytes wait inside the
        // assembler. That differs from a true result with an empty piece, which stands for an
        // empty line.
        if (assembler.add(read, &piece)) {
            out << piece;
            ++count;
        }
    }
    QString tail;
    if (assembler.finish(&tail)) {
        out << tail;
        ++count;
    }
    if (pieces)
        *pieces = count;
    return out;
}

// For example, the pieces "a\nb" and "c" become the lines a, b and c. An empty list would give one
// empty line, so this cannot tell no output from an empty line.
QStringList lines(const QStringList &pieces)
{
    return pieces.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
}

} // namespace

// Output bytes, in reads split anywhere, become the same whole lines.
class TestLineAssembler : public QObject
{
    Q_OBJECT

private slots:
    void sampleIsWhatItSays();
    void anySplitGivesTheSameLines_data();
    void anySplitGivesTheSameLines();
    void byteByByte();
    void pieces_data();
    void pieces();
    void clearForgetsTheTail();
    void longLines_data();
    void longLines();
    void endlessLineHoldsTheLimit();
    void decode_data();
    void decode();
};

// Guards the other tests: if the sample lost its NUL bytes or its CRLF, they would still pass but
// prove less.
void TestLineAssembler::sampleIsWhatItSays()
{
    QVERIFY(sample.contains('\0'));
    QVERIFY(sample.contains("\r\n"));
    QVERIFY(sample.endsWith("no final feed"));
    QCOMPARE(lines(assemble({ sample })), sampleLines);
}

void TestLineAssembler::anySplitGivesTheSameLines_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    // Every split point into two reads, and every split point with the
    // rest cut once more in the middle.
    for (int split = 0; split <= sample.size(); ++split) {
        // Both cuts in the same place make the middle read empty. Splits at 0 and at the full size
        // also give an empty first or last read.
        QTest::addRow("at %d", split) << split << split;
        // The sample has 61 bytes, so a split at 1 gives a middle of 1 + 60 / 2 = 31. At 60 and 61
        // the middle equals the split, and the row would only repeat the one above.
        const int middle = split + (sample.size() - split) / 2;
        if (middle != split)
            QTest::addRow("at %d and %d", split, middle) << split << middle;
    }
}

void TestLineAssembler::anySplitGivesTheSameLines()
{
    QFETCH(int, first);
    QFETCH(int, second);
    const QList<QByteArray> reads { sample.left(first), sample.mid(first, second - first),
                                    sample.mid(second) };
    int pieces = 0;
    const QStringList out = assemble(reads, &pieces);
    // Joined at line feeds, the pieces give the lines only if none ends
    // inside a line.
    QCOMPARE(lines(out), sampleLines);
    // A read gives at most one piece, however many lines it completes, and finish() can add one
    // more.
    QVERIFY(pieces <= reads.size() + 1);
}

void TestLineAssembler::byteByByte()
{
    QList<QByteArray> reads;
    for (char byte : sample)
        reads << QByteArray(1, byte);
    int pieces = 0;
    const QStringList out = assemble(reads, &pieces);
    // No joining is needed here: a read of one byte can complete just one line, so the pieces are
    // the lines themselves. Seven line feeds and the tail make eight. This also cuts every
    // multi-byte character between all its bytes.
    QCOMPARE(out, sampleLines);
    QCOMPARE(pieces, sampleLines.size());
}

void TestLineAssembler::pieces_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("pieces");

    // The piece is empty but must still be reported, or the empty line would be lost.
    QTest::newRow("a read of only a line feed is an empty piece")
        << QList<QByteArray> { "\n" } << QStringList { QString() };
    QTest::newRow("a read ending inside a line keeps the rest back")
        << QList<QByteArray> { "abc\ndef" } << QStringList { "abc", "def" };
    QTest::newRow("the rest joins the next read")
        << QList<QByteArray> { "abc\nde", "f\n" } << QStringList { "abc", "def" };
    // The line feeds between lines stay in the piece; the one at its end is dropped.
    QTest::newRow("several lines in one read are one piece")
        << QList<QByteArray> { "a\nb\nc\n" } << QStringList { "a\nb\nc" };
    QTest::newRow("no line feed at all waits for the end")
        << QList<QByteArray> { "ab", "cd" } << QStringList { "abcd" };
    QTest::newRow("an empty read changes nothing")
        << QList<QByteArray> { "a", "", "b\n" } << QStringList { "ab" };
    QTest::newRow("nothing at all gives nothing") << QList<QByteArray> {} << QStringList {};
}

void TestLineAssembler::pieces()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, pieces);
    // Compared without lines(), since where one piece ends and the next begins is the point of
    // this test.
    QCOMPARE(assemble(reads), pieces);
}

void TestLineAssembler::clearForgetsTheTail()
{
    LineAssembler assembler;
    QString piece;
    QVERIFY(!assembler.add(QByteArray("old partial"), &piece));
    // The size counts the bytes held back: "old partial" has 11.
    QCOMPARE(assembler.pendingSize(), 11);
    assembler.clear();
    QCOMPARE(assembler.pendingSize(), 0);
    // Had the tail survived, the piece would be "old partialnew".
    QVERIFY(assembler.add(QByteArray("new\n"), &piece));
    QCOMPARE(piece, QStringLiteral("new"));
    QVERIFY(!assembler.finish(&piece));
}

void TestLineAssembler::longLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("shortenedLines");
    QTest::addColumn<int>("bytesLeftOut");

    // With a limit of 4 bytes.
    QTest::newRow("a line without its line feed keeps its first part")
        << QByteArray("abcdefghij") << QStringList { "abcd" } << 1 << 6;
    QTest::newRow("a whole line keeps its first part")
        << QByteArray("abcdefghij\nxy\n") << QStringList { "abcd", "xy" } << 1 << 6;
    QTest::newRow("one byte beyond the limit is left out")
        << QByteArray("abcde\nf") << QStringList { "abcd", "f" } << 1 << 1;
    // The first line loses "ef" and the second "klm", so two lines are shortened by 2 + 3 = 5
    // bytes. Line feeds are not counted as left out.
    QTest::newRow("the line feed of a shortened line ends it")
        << QByteArray("abcdef\nghijklm\nxy") << QStringList { "abcd", "ghij", "xy" } << 2 << 5;
    QTest::newRow("empty lines after a shortened line stay")
        << QByteArray("abcdef\n\n\nz") << QStringList { "abcd", "", "", "z" } << 1 << 2;
    QTest::newRow("a shortened line at the end of the output")
        << QByteArray("xy\nabcdefgh") << QStringList { "xy", "abcd" } << 1 << 4;
    // The limit applies to a single line, not to a read: these 11 bytes exceed 4, but no line
    // does.
    QTest::newRow("short lines in a read beyond the limit stay whole")
        << QByteArray("ab\ncd\nef\ngh") << QStringList { "ab", "cd", "ef", "gh" } << 0 << 0;
    QTest::newRow("a line of just the limit stays whole")
        << QByteArray("abcd\nefgh") << QStringList { "abcd", "efgh" } << 0 << 0;
    // "ab" and the two-byte character fill the 4 bytes exactly; the three-byte character after
    // them is left out whole.
    QTest::newRow("a cut after a whole character")
        << QByteArray("ab\xc3\xa9\xe2\x82\xac") << QStringList { "ab\u00e9" } << 1 << 3;
    // The character would need bytes 4 and 5, so the cut moves back to 3 bytes rather than keep
    // half of it.
    QTest::newRow("a cut before a character that would not fit")
        << QByteArray("abc\xc3\xa9") << QStringList { "abc" } << 1 << 2;
    // With its four bytes the line would reach 5, so just "a" stays. The z would fit, but nothing
    // after the cut is kept: 4 + 1 = 5 bytes are left out.
    QTest::newRow("a cut before a four-byte character")
        << QByteArray("a\xf0\x9f\x98\x80z\n") << QStringList { "a" } << 1 << 5;
    // Six stray continuation bytes offer no start of a character to move back to, so 4 are kept,
    // each decoded to a replacement character, and 2 are left out.
    QTest::newRow("bytes that are no UTF-8 are cut at the limit")
        << QByteArray("\x80\x80\x80\x80\x80\x80") << QStringList { QString(4, QChar(0xfffd)) } << 1
        << 2;
}

void TestLineAssembler::longLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, lines);
    QFETCH(int, shortenedLines);
    QFETCH(int, bytesLeftOut);

    // What is kept and left out depends on the bytes, not on the reads: in
    // reads of every size.
    for (int readSize = 1; readSize <= output.size(); ++readSize) {
        LineAssembler assembler(4);
        QStringList pieces;
        for (int at = 0; at < output.size(); at += readSize) {
            QString piece;
            if (assembler.add(output.mid(at, readSize), &piece))
                pieces << piece;
            // Checked after each read, because the limit is there to bound the memory held between
            // reads.
            QVERIFY(assembler.pendingSize() <= assembler.lineLimit());
        }
        QString tail;
        if (assembler.finish(&tail))
            pieces << tail;
        const QString joined = pieces.join(QLatin1Char('\n'));
        QCOMPARE(joined.split(QLatin1Char('\n')), lines);
        QCOMPARE(assembler.shortened().lines, qint64(shortenedLines));
        QCOMPARE(assembler.shortened().bytesLeftOut, qint64(bytesLeftOut));
        // Clearing has to reset the counts of shortened lines too, not only the pending bytes.
        assembler.clear();
        QCOMPARE(assembler.shortened(), LineAssembler::Shortened());
    }
}

void TestLineAssembler::endlessLineHoldsTheLimit()
{
    // 64 MiB without a line feed in reads of 1 MiB, then a line: the first
    // part goes at once, and nothing of the rest is kept.
    LineAssembler assembler;
    const QByteArray read(1 << 20, 'A');
    QStringList pieces;
    for (int i = 0; i < 64; ++i) {
        QString piece;
        if (assembler.add(read, &piece))
            pieces << piece;
        QVERIFY(assembler.pendingSize() <= assembler.lineLimit());
        // After five reads, 5 MiB, the first part must already be out. This holds only while the
        // default limit stays below that size.
        if (i == 4)
            QCOMPARE(pieces.size(), 1);
    }
    // The first part has been handed out and the rest of the line is dropped as it comes, so
    // nothing is pending although the line has not ended.
    QCOMPARE(assembler.pendingSize(), 0);
    QString piece;
    QVERIFY(assembler.add(QByteArray("AAA\nnext\n"), &piece));
    // "AAA" still belongs to the endless line and is dropped with it. Its line feed ends that line
    // without adding an empty one before "next".
    QCOMPARE(piece, QStringLiteral("next"));
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces.first(), QString(int(LineAssembler::defaultLineLimit), QLatin1Char('A')));
    QCOMPARE(assembler.shortened().lines, qint64(1));
    // All bytes of the line, 64 MiB and the three of "AAA", less the part that was kept.
    QCOMPARE(assembler.shortened().bytesLeftOut,
             qint64(64 << 20) + 3 - LineAssembler::defaultLineLimit);
}

void TestLineAssembler::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9") << QStringLiteral("\u00e9t\u00e9");
    // The length is needed for the bytes after the NUL to reach decode() at all. The NUL itself
    // becomes a replacement character instead of ending the text.
    QTest::newRow("NUL keeps the rest") << QByteArray("a\0b", 3) << QStringLiteral("a\ufffdb");
    QTest::newRow("NUL at both ends") << QByteArray("\0x\0", 3) << QStringLiteral("\ufffdx\ufffd");
    QTest::newRow("invalid byte") << QByteArray("\xff") << QStringLiteral("\ufffd");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestLineAssembler::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(LineAssembler::decode(bytes), text);
}

QTEST_APPLESS_MAIN(TestLineAssembler)
#include "tst_lineassembler.moc"
