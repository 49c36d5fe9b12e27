/*
 * These tests fill a LineStore with text and hold what it gives back against an independent
 * reference: QString's own conversions, a plain map, or the output of the real journalctl. Text
 * goes in through append and comes out by line, by range or as a snapshot of chunks, and the same
 * content has to appear on each path. Many cases use tiny chunk sizes so that a few lines already
 * reach over several chunks. Each case builds its own store, so none depends on the order they run
 * in. Where packing matters, a case calls adoptPacked until it returns false before it counts
 * packed chunks.
 */
#include "journalfixture.h"
#include "text/forkfreearena.h"
#include "text/linestore.h"
#include "viewertesting.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <map>
#include <thread>

using namespace viewertest;

namespace {

// The text of every chunk, read the way a worker thread reads them.
QByteArray chunkBytes(const LineStore::ChunkList &chunks)
{
    QByteArray all;
    for (const auto &chunk : chunks) {
        // The chunk is handed its own shared pointer, and the result stays in a local because its
        // bytes are read in the next statement. The same call serves packed chunks and chunks kept
        // as text.
        const auto text = chunk->unpacked(chunk);
        // A chunk's bytes include the line feed of its last line, so the joined chunks are the
        // plain text plus one final line feed.
        all.append(text->bytes, int(text->size));
    }
    return all;
}

// Goes by line number instead of by chunk, so a wrong line index shows here even where the chunks'
// bytes are right.
QStringList storeLines(const LineStore &store)
{
    QStringList lines;
    for (qint64 i = 0; i < store.lineCount(); ++i)
        lines << store.lineText(i);
    return lines;
}

} // namespace

// The store behind the journal view: lines in UTF-8 chunks with their
// starts, attributes, the entry each line belongs to, and chunks that other
// threads read while lines are added.
class TestLineStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: a slot ending in _data fills the table, and the slot
    // without the ending runs once for each row of it.
    void keepsText_data();
    void keepsText();
    void utf8AsQString_data();
    void utf8AsQString();
    void textRanges_data();
    void textRanges();
    void journalEntries();
    void attributesAndSpans();
    void spansAsSet_data();
    void spansAsSet();
    void marksBesideSpans();
    void sealedChunksReadElsewhere();
    void clearKeepsSnapshots();
    void packsSealedChunks_data();
    void packsSealedChunks();
    void boundsThePackingBacklog();
};

void TestLineStore::keepsText_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("chunkSize");
    // Three pieces of two, one and three lines: six lines in all, one of them empty.
    const QStringList mixed = { QStringLiteral("alpha\nbeta"), QStringLiteral("gamma"),
                                QStringLiteral("caf\u00e9 \U0001F600\n\nend") };
    QTest::newRow("default chunks") << mixed << int(LineStore::defaultChunkSize);
    QTest::newRow("chunks of a few lines") << mixed << 16;
    QTest::newRow("every line longer than a chunk") << mixed << 2;
    QTest::newRow("empty pieces are empty lines")
        << QStringList { QString(), QStringLiteral("x"), QString() } << 8;
    // The line of 5000 characters is longer than a chunk of 1024 and still has to come back whole,
    // with its short neighbours intact.
    QTest::newRow("a long line among short ones") << QStringList {
        QStringLiteral("a\n") + QString(5000, QLatin1Char('w')) + QStringLiteral("\nb")
    } << 1024;
}

void TestLineStore::keepsText()
{
    QFETCH(QStringList, pieces);
    QFETCH(int, chunkSize);

    LineStore store(chunkSize);
    qint64 expectedLines = 0;
    for (const QString &piece : qAsConst(pieces)) {
        // append returns the number of the first line it added. For the mixed pieces that is 0,
        // then 2, then 3, with six lines at the end.
        QCOMPARE(store.append(piece), expectedLines);
        // A piece carries no line feed at its end, so it has one line more than it has line feeds;
        // an empty piece adds one empty line.
        expectedLines += piece.count(QLatin1Char('\n')) + 1;
    }
    const QString expected = pieces.join(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), expectedLines);
    QCOMPARE(store.toPlainText(), expected);
    QCOMPARE(storeLines(store), expected.split(QLatin1Char('\n')));
    // Each line is counted with a line feed, the last one too, hence the one byte more. The mixed
    // pieces join to 32 bytes of UTF-8 and count as 33.
    QCOMPARE(store.byteCount(), qint64(expected.toUtf8().size() + 1));
    // Taking the snapshot also seals the chunk being filled, so the append at the end of this test
    // has to go on in a new one.
    QCOMPARE(chunkBytes(store.snapshot()), expected.toUtf8() + '\n');
    qsizetype longest = 0;
    for (const QString &line : expected.split(QLatin1Char('\n')))
        longest = std::max(longest, qsizetype(line.toUtf8().size()));
    // The length is in UTF-8 bytes without the line feed: the longest mixed line has 7 UTF-16
    // units but 10 bytes, as the accented letter takes two and the emoji four.
    QCOMPARE(store.longestLineBytes(), longest);
    // Lines keep their text after the store has sealed its chunks.
    store.append(QStringLiteral("after"));
    QCOMPARE(store.lineText(expectedLines), QStringLiteral("after"));
    QCOMPARE(store.toPlainText(), expected + QStringLiteral("\nafter"));
}

void TestLineStore::utf8AsQString_data()
{
    QTest::addColumn<QString>("text");
    const QString ascii = QStringLiteral("May 01 10:00:00 host sshd[1]: a message of some length");
    QTest::newRow("ASCII") << ascii;
    QTest::newRow("empty") << QString();
    // One character of each size at every place of a block of sixteen.
    for (const char16_t c : { char16_t(0x7f), char16_t(0x80), char16_t(0x7ff), char16_t(0x800),
                              char16_t(0xfffd), char16_t(0xffff) }) {
        // Places 15, 16 and 17 lie around the end of the first sixteen units and 31 ends the
        // second. The characters themselves sit at the edges of the encoded sizes: U+007F takes
        // one byte, U+0080 two, U+0800 three.
        for (int at : { 0, 1, 15, 16, 17, 31, 40 }) {
            QString text = ascii;
            text.insert(at, QChar(c));
            QTest::addRow("U+%04X at %d", unsigned(c), at) << text;
        }
    }
    // At 15 and 31 the pair is cut by a block border, its high half the last unit of one block and
    // its low half the first of the next. At 14 and 30 it just fits before the border.
    for (int at : { 0, 14, 15, 16, 30, 31 }) {
        QString pair = ascii;
        pair.insert(at, QString::fromUcs4(U"\U0001F600", 1));
        QTest::addRow("pair at %d", at) << pair;
    }
    // Halves of a pair alone, as QString can hold them.
    QTest::newRow("high half alone") << ascii + QChar(0xd83d) + QStringLiteral("x");
    // No unit follows this half, so the conversion has to notice the end of the text before it
    // looks for a low half.
    QTest::newRow("high half at the end") << ascii + QChar(0xd83d);
    QTest::newRow("low half alone") << QChar(0xde00) + ascii;
    QTest::newRow("halves reversed") << QString(QChar(0xde00)) + QChar(0xd83d) + ascii;
    QTest::newRow("all non-ASCII") << QString(40, QChar(0x6771));
}

void TestLineStore::utf8AsQString()
{
    QFETCH(QString, text);
    // Qt's conversion is the reference, also for halves that stand alone: whatever bytes Qt writes
    // for them, the store has to write too.
    const QByteArray expected = text.toUtf8();
    // A UTF-16 unit takes three bytes of UTF-8 at most, since a pair needs four for its two units.
    // The filling 0xff never occurs in UTF-8, so a byte that was counted but not written fails the
    // comparison.
    QByteArray written(3 * int(text.size()) + 16, '\xff');
    const qsizetype size
        = LineStore::toUtf8(QStringView(text).utf16(), text.size(), written.data());
    QCOMPARE(written.left(int(size)), expected);
    // The size computed without writing has to agree with what toUtf8 wrote.
    QCOMPARE(LineStore::utf8Size(QStringView(text).utf16(), text.size()),
             qsizetype(expected.size()));
    // The store keeps these bytes; chunks that fit only a line or two.
    for (const qsizetype chunkSize : { LineStore::defaultChunkSize, qsizetype(8) }) {
        // Packing is off here, so the chunks hold the converted bytes as they are.
        LineStore store(chunkSize, false);
        store.append(text + QLatin1Char('\n') + text);
        QCOMPARE(chunkBytes(store.snapshot()), expected + '\n' + expected + '\n');
        QCOMPARE(store.byteCount(), qint64(2 * expected.size() + 2));
    }
}

void TestLineStore::textRanges_data()
{
    QTest::addColumn<qint64>("firstLine");
    QTest::addColumn<int>("firstColumn");
    QTest::addColumn<qint64>("lastLine");
    QTest::addColumn<int>("lastColumn");
    QTest::addColumn<QString>("expected");
    // The last column is exclusive: columns 1 to 4 of "alpha" give the three characters at 1, 2
    // and 3.
    QTest::newRow("within one line") << qint64(0) << 1 << qint64(0) << 4 << QStringLiteral("lph");
    // The accented letter is at column 3, the space at 4 and the emoji's halves at 5 and 6. The
    // range ends between the halves, so the expected text ends in a lone high half, which left(3)
    // cuts out in the same way.
    QTest::newRow("columns count UTF-16 units")
        << qint64(1) << 3 << qint64(1) << 6 << QStringLiteral("\u00e9 \U0001F600").left(3);
    QTest::newRow("over three lines")
        << qint64(0) << 3 << qint64(2) << 2 << QStringLiteral("ha\ncaf\u00e9 \U0001F600 x\nom");
    QTest::newRow("columns past the end are clamped")
        << qint64(2) << 0 << qint64(2) << 99 << QStringLiteral("omega");
    QTest::newRow("an empty range") << qint64(1) << 2 << qint64(1) << 2 << QString();
}

void TestLineStore::textRanges()
{
    QFETCH(qint64, firstLine);
    QFETCH(int, firstColumn);
    QFETCH(qint64, lastLine);
    QFETCH(int, lastColumn);
    QFETCH(QString, expected);

    // With their line feeds the lines take 6, 13 and 6 bytes, far more than a chunk of 8 is meant
    // for, so the range over three lines is put together from several chunks.
    LineStore store(8);
    store.append(QStringLiteral("alpha\ncaf\u00e9 \U0001F600 x\nomega"));
    QCOMPARE(store.text(firstLine, firstColumn, lastLine, lastColumn), expected);
}

void TestLineStore::journalEntries()
{
    JournalFixture journal;
    QVERIFY2(journal.append({
                 JournalFixture::entry(1, 0, QStringLiteral("sshd"), 10, "one line", 3),
                 JournalFixture::entry(1, 1, QStringLiteral("multi"), 11,
                                       "first\nsecond\n\tindented third", 3),
                 JournalFixture::entry(1, 2, QStringLiteral("cron"), 12, "last", 3),
                 JournalFixture::entry(2, 0, QStringLiteral("sshd"), 13, "next boot", 3),
             }),
             qPrintable(journal.errorString()));
    const QString output = journalOutput(journal, { QStringLiteral("-a") });
    const QStringList lines = shownAs(output).split(QLatin1Char('\n'));
    // Four entries, one of them of three lines, make six. journalctl may print lines of its own as
    // well, such as one between boots, so the count is only a lower bound.
    QVERIFY2(lines.size() >= 6, qPrintable(output));

    // Pieces cut anywhere between lines, as the runners deliver them.
    LineStore store(64);
    // Three lines in a row never fit into one piece of two, so the entry of several lines is
    // always split between two appends. With an odd count the last piece is a single line.
    for (int i = 0; i < lines.size(); i += 2)
        store.append(lines.mid(i, 2).join(QLatin1Char('\n')));
    QCOMPARE(store.toPlainText(), shownAs(output));

    // QStringList::indexOf wants the expression to match the whole line, hence the leading
    // wildcard for the time and host before the name.
    const qint64 first
        = lines.indexOf(QRegularExpression(QStringLiteral(".*multi\\[11\\]: first")));
    // Not found is -1, and 0 cannot be right either, since the sshd entry is older and comes
    // before this one.
    QVERIFY2(first > 0, qPrintable(output));
    QVERIFY(lines.at(int(first) + 1).endsWith(QLatin1String("second")));
    // Each line as journalctl wrote it, indentation and tab included: which
    // line continues an entry is for a reader of journalctl's lines to say.
    QCOMPARE(store.lineCount(), qint64(lines.size()));
    for (qint64 line = 0; line < store.lineCount(); ++line) {
        QCOMPARE(store.lineText(line), lines.at(int(line)));
        QCOMPARE(store.lineLength(line), int(lines.at(int(line)).size()));
    }
    QVERIFY(store.lineText(first + 2).contains(QLatin1String("\tindented third")));
}

void TestLineStore::attributesAndSpans()
{
    LineStore store(16);
    // Attributes given to append apply to each line of the piece, here 0 and 1; without them a
    // line gets 0.
    QCOMPARE(store.append(QStringLiteral("a\nb"), 3), qint64(0));
    QCOMPARE(store.append(QStringLiteral("c")), qint64(2));
    QCOMPARE(store.lineAttributes(0), quint8(3));
    QCOMPARE(store.lineAttributes(1), quint8(3));
    QCOMPARE(store.lineAttributes(2), quint8(0));
    store.setLineAttributes(1, 200);
    QCOMPARE(store.lineAttributes(1), quint8(200));
    QCOMPARE(store.lineAttributes(0), quint8(3));

    QVERIFY(store.lineSpans(2).isEmpty());
    store.setLineSpans(2, { { 0, 1, 7 } });
    store.setLineSpans(0, { { 0, 1, 5 }, { 1, 0, 6 } });
    QCOMPARE(store.lineSpans(2).size(), 1);
    QCOMPARE(store.lineSpans(2).at(0).attributes, quint8(7));
    QCOMPARE(store.lineSpans(0).size(), 2);
    QVERIFY(store.lineSpans(1).isEmpty());
    store.setLineSpans(0, {});
    QVERIFY(store.lineSpans(0).isEmpty());
    QCOMPARE(store.lineSpans(2).at(0).attributes, quint8(7));
    // Spans of a line between others grow and shrink without touching
    // their neighbours'.
    store.setLineSpans(0, { { 0, 1, 4 } });
    store.setLineSpans(1, { { 0, 1, 1 }, { 1, 1, 2 }, { 2, 1, 3 } });
    QCOMPARE(store.lineSpans(1).size(), 3);
    QCOMPARE(store.lineSpans(1).at(2).attributes, quint8(3));
    store.setLineSpans(1, { { 0, 1, 9 } });
    QCOMPARE(store.lineSpans(1).size(), 1);
    QCOMPARE(store.lineSpans(1).at(0).attributes, quint8(9));
    QCOMPARE(store.lineSpans(0).size(), 1);
    QCOMPARE(store.lineSpans(0).at(0).attributes, quint8(4));
    QCOMPARE(store.lineSpans(2).size(), 1);
    QCOMPARE(store.lineSpans(2).at(0).attributes, quint8(7));
    store.setLineSpans(1, {});
    QVERIFY(store.lineSpans(1).isEmpty());
    QCOMPARE(store.lineSpans(0).at(0).attributes, quint8(4));
    QCOMPARE(store.lineSpans(2).at(0).attributes, quint8(7));
    store.setLineSpans(0, {});

    store.clear();
    QCOMPARE(store.lineCount(), qint64(0));
    store.append(QStringLiteral("fresh"));
    QCOMPARE(store.lineAttributes(0), quint8(0));
    QVERIFY(store.lineSpans(0).isEmpty());
}

void TestLineStore::spansAsSet_data()
{
    QTest::addColumn<bool>("newestOnly");
    QTest::newRow("each line's spans once, in line order") << true;
    QTest::newRow("any line, set again, emptied") << false;
}

void TestLineStore::spansAsSet()
{
    QFETCH(bool, newestOnly);
    // Lines over many blocks and pages of the span index, and spans of every size a
    // span's numbers can take, checked against a plain map of them.
    LineStore store(256);
    // The fixed seed below makes each run draw the same spans, so a failure can be repeated.
    const int count = 3000;
    QStringList text;
    for (int i = 0; i < count; ++i)
        text << QStringLiteral("line %1").arg(i);
    store.append(text.join(QLatin1Char('\n')));
    QRandomGenerator random(27);
    const auto number = [&random]() {
        // Besides negative and extreme values these are the edges of 7 and 14 bits: 127 and 16383
        // are the largest that fit, 128 and 16384 the first that do not. About a third of the
        // numbers come from this table, the rest are from 0 to 299.
        static const int wide[] = { 0, 1, -1, 127, 128, 16383, 16384, -70000, INT_MAX, INT_MIN };
        return random.bounded(3) == 0 ? wide[random.bounded(int(std::size(wide)))]
                                      : random.bounded(300);
    };
    // Gives `least` to `least` + 3 spans. With 0 about one list in four is empty, which is how
    // lines get emptied in the second row. The numbers need not lie within the line, as the store
    // has to return them unchanged.
    const auto someSpans = [&](int least) {
        QVector<LineStore::Span> spans(least + random.bounded(4));
        for (LineStore::Span &span : spans)
            span = { number(), number(), quint8(random.bounded(256)) };
        return spans;
    };
    std::map<qint64, QVector<LineStore::Span>> expected;
    if (newestOnly) {
        // Steps of one to three lines leave gaps, so lines without spans stand between those that
        // have them.
        for (qint64 line = 0; line < count; line += 1 + random.bounded(3))
            store.setLineSpans(line, expected[line] = someSpans(1));
    } else {
        // Twice as many steps as lines, so many lines are set more than once and their lists grow,
        // shrink or vanish.
        for (int step = 0; step < 6000; ++step) {
            const qint64 line = random.bounded(count);
            const QVector<LineStore::Span> spans = someSpans(0);
            store.setLineSpans(line, spans);
            // For the store an empty list and no list are the same, so the map drops the line.
            if (spans.isEmpty())
                expected.erase(line);
            else
                expected[line] = spans;
        }
    }
    // All lines are read only after the last change, those missing from the map too: a later write
    // that damaged another line's spans shows here.
    for (qint64 line = 0; line < count; ++line) {
        const QVector<LineStore::Span> spans = store.lineSpans(line);
        const auto found = expected.find(line);
        const QVector<LineStore::Span> want
            = found == expected.end() ? QVector<LineStore::Span>() : found->second;
        QCOMPARE(spans.size(), want.size());
        for (int i = 0; i < spans.size(); ++i) {
            QCOMPARE(spans.at(i).start, want.at(i).start);
            QCOMPARE(spans.at(i).length, want.at(i).length);
            QCOMPARE(spans.at(i).attributes, want.at(i).attributes);
        }
    }
}

void TestLineStore::marksBesideSpans()
{
    // The marks are kept beside the store's note of a line's spans:
    // neither may change the other.
    LineStore store(16);
    store.append(QStringLiteral("a\nb\nc"), 3);
    QCOMPARE(store.lineMark(0), quint8(0));
    store.setLineSpans(1, { { 0, 1, 5 } });
    // A mark with all bits of the mask set has to come back whole and leave the line's span alone.
    store.setLineMark(1, LineStore::markMask);
    store.setLineMark(2, 0x2a);
    QCOMPARE(store.lineMark(1), LineStore::markMask);
    QCOMPARE(store.lineSpans(1).size(), 1);
    QCOMPARE(store.lineMark(2), quint8(0x2a));
    QVERIFY(store.lineSpans(2).isEmpty());
    store.setLineMark(1, 0);
    QCOMPARE(store.lineSpans(1).size(), 1);
    QCOMPARE(store.lineMark(1), quint8(0));
    // The mark has to outlive both steps that follow, the removal of the line's spans and the
    // setting of new ones.
    store.setLineMark(1, 0x55);
    store.setLineSpans(1, {});
    QCOMPARE(store.lineMark(1), quint8(0x55));
    store.setLineSpans(1, { { 0, 1, 6 } });
    QCOMPARE(store.lineMark(1), quint8(0x55));
    // Neither the attributes.
    QCOMPARE(store.lineAttributes(1), quint8(3));
    QCOMPARE(store.lineMark(0), quint8(0));

    store.clear();
    store.append(QStringLiteral("fresh"));
    QCOMPARE(store.lineMark(0), quint8(0));
}

void TestLineStore::sealedChunksReadElsewhere()
{
    LineStore store(4096);
    QString expected;
    for (int i = 0; i < 2000; ++i) {
        const QString line = QStringLiteral("line %1 caf\u00e9").arg(i);
        store.append(line);
        expected += line + QLatin1Char('\n');
    }
    const LineStore::ChunkList chunks = store.snapshot();
    // The 2000 lines take 30890 bytes, over seven times the chunk size, so the reader really
    // passes from chunk to chunk.
    QVERIFY(chunks.size() > 1);

    // A reader on another thread goes through the sealed chunks while lines
    // keep arriving; what it reads is what was there when it took them.
    std::atomic<bool> done { false };
    // Plain variables will do: only the reader writes them, and this thread looks at them after
    // the join.
    QByteArray read;
    qint64 indexedLines = 0;
    std::thread reader([&] {
        for (const auto &held : chunks) {
            const auto chunk = held->unpacked(held);
            read.append(chunk->bytes, int(chunk->size));
            for (qsizetype i = 0; i < chunk->lineCount(); ++i) {
                // A line's size leaves out its line feed, which must stand right behind it. On a
                // mismatch the reader returns and `done` stays false, because a QVERIFY in here
                // would leave only the lambda and not the test.
                if (chunk->lineData(i)[chunk->lineSize(i)] != '\n')
                    return;
                ++indexedLines;
            }
        }
        done = true;
    });
    for (int i = 0; i < 20000; ++i)
        store.append(QStringLiteral("more %1").arg(i));
    // The join comes before any check: a failing check returns from the test, and destroying a
    // thread that was not joined ends the program.
    reader.join();
    QVERIFY(done);
    QCOMPARE(QString::fromUtf8(read), expected);
    QCOMPARE(indexedLines, qint64(2000));
    QCOMPARE(store.lineCount(), qint64(22000));
    QCOMPARE(store.lineText(21999), QStringLiteral("more 19999"));
}

void TestLineStore::clearKeepsSnapshots()
{
    LineStore store(1024);
    // Large enough to be released on a thread of its own.
    const QString line(1000, QLatin1Char('x'));
    for (int i = 0; i < 10000; ++i)
        store.append(line);
    // The snapshot shares ownership of the chunks, so clear may drop the store's hold on them but
    // not their text.
    const LineStore::ChunkList chunks = store.snapshot();
    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.byteCount(), qint64(0));
    QCOMPARE(store.toPlainText(), QString());
    // 10000 lines of 1000 characters, each with its line feed, are still readable after the store
    // itself is empty.
    QCOMPARE(chunkBytes(chunks).size(), 10000 * 1001);
    store.append(QStringLiteral("new query"));
    QCOMPARE(store.toPlainText(), QStringLiteral("new query"));
}

void TestLineStore::packsSealedChunks_data()
{
    QTest::addColumn<bool>("pack");
    QTest::newRow("packed") << true;
    QTest::newRow("kept as text") << false;
}

void TestLineStore::packsSealedChunks()
{
    QFETCH(bool, pack);

    JournalFixture journal;
    QVERIFY2(journal.append(standardEntries()), qPrintable(journal.errorString()));
    const QString output = shownAs(journalOutput(journal, { QStringLiteral("-a") }));
    LineStore store(4096, pack);
    QString expected;
    for (int i = 0; i < 200; ++i) {
        store.append(output);
        expected += (i ? QStringLiteral("\n") : QString()) + output;
    }
    // Taken before the chunks are packed, it keeps reading their text.
    const LineStore::ChunkList early = store.snapshot();
    // Chunks are packed on other threads, so the call is repeated, with events handled in between,
    // until it returns false.
    QTRY_VERIFY(!store.adoptPacked());
    store.adoptPacked();
    const LineStore::ChunkList late = store.snapshot();
    // Packing replaces chunks one for one, and a second snapshot without new text adds none. The
    // loop over the starts relies on this when it uses one index for both lists.
    QCOMPARE(late.size(), early.size());
    int packed = 0;
    for (const auto &chunk : late)
        packed += chunk->isPacked() ? 1 : 0;
    if (pack) {
        // Even the last chunk is packed, because the early snapshot had sealed it before the wait.
        QCOMPARE(packed, int(late.size()));
        QVERIFY2(store.heldBytes() < store.byteCount() / 3,
                 qPrintable(QStringLiteral("%1 bytes held for %2")
                                .arg(store.heldBytes())
                                .arg(store.byteCount())));
    } else {
        QCOMPARE(packed, 0);
        QVERIFY(store.heldBytes() >= store.byteCount());
    }
    QCOMPARE(chunkBytes(early), expected.toUtf8() + '\n');
    QCOMPARE(chunkBytes(late), expected.toUtf8() + '\n');
    // Lines of packed chunks read as before, in any order, more chunks than
    // the store keeps unpacked.
    const QStringList lines = expected.split(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), qint64(lines.size()));
    // A packed chunk keeps its count of lines; unpacked, it finds where
    // they start.
    for (size_t chunk = 0; chunk < late.size(); ++chunk) {
        const std::shared_ptr<const LineStore::Chunk> &held = late[chunk];
        QCOMPARE(held->lineCount(), early[chunk]->lineCount());
        // The expected starts are counted from the text: each is the one before plus the line's
        // UTF-8 bytes and its line feed. Lines of 10 and 5 bytes put the first three starts at 0,
        // 11 and 17.
        std::vector<quint32> starts;
        quint32 start = 0;
        for (qsizetype i = 0; i < held->lineCount(); ++i) {
            starts.push_back(start);
            start += quint32(lines.at(int(held->firstLine + i)).toUtf8().size() + 1);
        }
        QCOMPARE(held->unpacked(held)->lineStarts, starts);
    }
    // Going backwards by 1 reads neighbours in the same chunk; the steps of 131 and 997 jump
    // further and make the store change between unpacked chunks.
    for (int step : { 1, 997, 131 }) {
        for (int line = lines.size() - 1; line >= 0; line -= step)
            QCOMPARE(store.lineText(line), lines.at(line));
    }
    qsizetype index = 0;
    // chunkOf returns the chunk that holds the line and writes the line's place within that chunk
    // to `index`.
    const LineStore::Chunk &chunk = store.chunkOf(7, &index);
    QCOMPARE(QString::fromUtf8(chunk.lineData(index), int(chunk.lineSize(index))), lines.at(7));
    QCOMPARE(store.toPlainText(), expected);
    QString exported;
    QVERIFY(LineStore::forEachPart(late, { 3, 2 }, { lines.size() - 2, 5 },
                                   [&](const char *data, qsizetype size) {
                                       exported += QString::fromUtf8(data, int(size));
                                       return true;
                                   }));
    QCOMPARE(exported, store.text(3, 2, lines.size() - 2, 5));
}

// Text that comes faster than the packing threads pack it must not pile up
// unpacked: past a bound the appending thread packs what it seals, and the
// text reads back the same.
void TestLineStore::boundsThePackingBacklog()
{
    // Tens of megabytes in one piece, sealed in hundreds of chunks in one
    // call: far more than the packing threads pack meanwhile. Lines with
    // random words pack as slowly as a journal's, not as fast as repeats.
    static const char *const words[]
        = { "session", "opened",   "for",     "user",   "root",   "by",  "uid=0",
            "Started", "Finished", "timeout", "failed", "device", "link" };
    QRandomGenerator random(27);
    QString piece;
    // The loop stops after the line that passes the mark. Such a line has at most 427 characters
    // and a line feed before it, so the extra 512 avoid a late reallocation.
    piece.reserve(24 * 1024 * 1024 + 512);
    while (piece.size() < 24 * 1024 * 1024) {
        // The line feed goes before each line but the first, so the piece does not end in one and
        // the store gets no empty last line.
        if (!piece.isEmpty())
            piece += QLatin1Char('\n');
        piece += QStringLiteral("Dec 31 10:%1:%2 host%3 prog%4[%5]:")
                     .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                     .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
                     .arg(random.bounded(9))
                     .arg(random.bounded(40))
                     .arg(random.bounded(99999));
        for (int word = random.bounded(4, 24); word > 0; --word) {
            piece += QLatin1Char(' ');
            piece += QLatin1String(words[random.bounded(int(std::size(words)))]);
            // About every third word gets a random hexadecimal number attached, so the lines do
            // not repeat each other.
            if (random.bounded(3) == 0)
                piece += QString::number(random.generate(), 16);
        }
    }
    const qsizetype chunkSize = 64 * 1024;
    LineStore store(chunkSize);
    store.append(piece);
    const qint64 chunks = store.byteCount() / chunkSize;
    // 24 MiB in chunks of 64 KiB are at least 384 chunks. Without this check a small text could
    // stay under the limit by itself and the next check would prove nothing.
    QVERIFY2(chunks > 8 * LineStore::packingBacklogLimit, qPrintable(QString::number(chunks)));
    // Checked right after the single append, so the limit has to hold within one call and not just
    // from one call to the next.
    QVERIFY2(store.packingBacklog() <= LineStore::packingBacklogLimit,
             qPrintable(QString::number(store.packingBacklog())));
    // The chunks sealed so far hold little more than their packed text and
    // the backlog's: the backlog is all that waits unpacked.
    store.adoptPacked();
    // A third of the text is allowed for what is packed, and a full chunk for each one in the
    // backlog; the one more is for the chunk still being filled.
    QVERIFY2(
        store.heldBytes()
            < store.byteCount() / 3 + (LineStore::packingBacklogLimit + 1) * chunkSize,
        qPrintable(
            QStringLiteral("%1 bytes held for %2").arg(store.heldBytes()).arg(store.byteCount())));
    QTRY_VERIFY(!store.adoptPacked());
    store.adoptPacked();
    const LineStore::ChunkList all = store.snapshot();
    // All but the chunk the snapshot sealed are packed.
    const auto packed = std::count_if(all.begin(), all.end(),
                                      [](const auto &chunk) { return chunk->isPacked(); });
    // The last snapshot comes after the wait, so the chunk it sealed may not be packed yet.
    QVERIFY2(packed >= qint64(all.size()) - 1,
             qPrintable(QStringLiteral("%1 of %2").arg(packed).arg(all.size())));
    // Packed text is not copied into the children forked from the window.
    for (const auto &chunk : all) {
        // One packed chunk is enough to see where packed text is kept, so the loop stops at the
        // first.
        if (chunk->isPacked()) {
            QVERIFY(!ForkFreeArena::isInheritedByChildren(chunk->packed));
            break;
        }
    }
    QCOMPARE(chunkBytes(all), piece.toUtf8() + '\n');
    const QStringList lines = piece.split(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), qint64(lines.size()));
    // A line has at least 43 characters and its line feed, so 4093 lines take more than 170000
    // bytes and each read falls into a different chunk.
    for (int line = lines.size() - 1; line >= 0; line -= 4093)
        QCOMPARE(store.lineText(line), lines.at(line));
}

// The store needs no widgets, so the test runs without a display; the core application still
// provides the event loop that QTRY_VERIFY turns.
QTEST_GUILESS_MAIN(TestLineStore)
#include "tst_linestore.moc"
