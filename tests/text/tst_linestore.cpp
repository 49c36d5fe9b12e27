#include "journalfixture.h"
#include "text/linestore.h"
#include "viewertesting.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <thread>

using namespace viewertest;

namespace {

// The text of every chunk, read the way a worker thread reads them.
QByteArray chunkBytes(const LineStore::ChunkList &chunks)
{
    QByteArray all;
    for (const auto &chunk : chunks) {
        const auto text = chunk->unpacked(chunk);
        all.append(text->bytes, int(text->size));
    }
    return all;
}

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
    void keepsText_data();
    void keepsText();
    void textRanges_data();
    void textRanges();
    void journalEntries();
    void attributesAndSpans();
    void marksBesideSpans();
    void sealedChunksReadElsewhere();
    void clearKeepsSnapshots();
    void packsSealedChunks_data();
    void packsSealedChunks();
};

void TestLineStore::keepsText_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("chunkSize");
    const QStringList mixed = { QStringLiteral("alpha\nbeta"), QStringLiteral("gamma"),
                                QStringLiteral("caf\u00e9 \U0001F600\n\nend") };
    QTest::newRow("default chunks") << mixed << int(LineStore::defaultChunkSize);
    QTest::newRow("chunks of a few lines") << mixed << 16;
    QTest::newRow("every line longer than a chunk") << mixed << 2;
    QTest::newRow("empty pieces are empty lines")
        << QStringList { QString(), QStringLiteral("x"), QString() } << 8;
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
        QCOMPARE(store.append(piece), expectedLines);
        expectedLines += piece.count(QLatin1Char('\n')) + 1;
    }
    const QString expected = pieces.join(QLatin1Char('\n'));
    QCOMPARE(store.lineCount(), expectedLines);
    QCOMPARE(store.toPlainText(), expected);
    QCOMPARE(storeLines(store), expected.split(QLatin1Char('\n')));
    QCOMPARE(store.byteCount(), qint64(expected.toUtf8().size() + 1));
    QCOMPARE(chunkBytes(store.snapshot()), expected.toUtf8() + '\n');
    qsizetype longest = 0;
    for (const QString &line : expected.split(QLatin1Char('\n')))
        longest = std::max(longest, qsizetype(line.toUtf8().size()));
    QCOMPARE(store.longestLineBytes(), longest);
    // Lines keep their text after the store has sealed its chunks.
    store.append(QStringLiteral("after"));
    QCOMPARE(store.lineText(expectedLines), QStringLiteral("after"));
    QCOMPARE(store.toPlainText(), expected + QStringLiteral("\nafter"));
}

void TestLineStore::textRanges_data()
{
    QTest::addColumn<qint64>("firstLine");
    QTest::addColumn<int>("firstColumn");
    QTest::addColumn<qint64>("lastLine");
    QTest::addColumn<int>("lastColumn");
    QTest::addColumn<QString>("expected");
    QTest::newRow("within one line") << qint64(0) << 1 << qint64(0) << 4 << QStringLiteral("lph");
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
    QVERIFY2(lines.size() >= 6, qPrintable(output));

    // Pieces cut anywhere between lines, as the runners deliver them.
    LineStore store(64);
    for (int i = 0; i < lines.size(); i += 2)
        store.append(lines.mid(i, 2).join(QLatin1Char('\n')));
    QCOMPARE(store.toPlainText(), shownAs(output));

    const qint64 first
        = lines.indexOf(QRegularExpression(QStringLiteral(".*multi\\[11\\]: first")));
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

void TestLineStore::marksBesideSpans()
{
    // The marks share a byte with the store's own note of a line's spans:
    // neither may change the other.
    LineStore store(16);
    store.append(QStringLiteral("a\nb\nc"), 3);
    QCOMPARE(store.lineMark(0), quint8(0));
    store.setLineSpans(1, { { 0, 1, 5 } });
    store.setLineMark(1, LineStore::markMask);
    store.setLineMark(2, 0x2a);
    QCOMPARE(store.lineMark(1), LineStore::markMask);
    QCOMPARE(store.lineSpans(1).size(), 1);
    QCOMPARE(store.lineMark(2), quint8(0x2a));
    QVERIFY(store.lineSpans(2).isEmpty());
    store.setLineMark(1, 0);
    QCOMPARE(store.lineSpans(1).size(), 1);
    QCOMPARE(store.lineMark(1), quint8(0));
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
    QVERIFY(chunks.size() > 1);

    // A reader on another thread goes through the sealed chunks while lines
    // keep arriving; what it reads is what was there when it took them.
    std::atomic<bool> done { false };
    QByteArray read;
    qint64 indexedLines = 0;
    std::thread reader([&] {
        for (const auto &held : chunks) {
            const auto chunk = held->unpacked(held);
            read.append(chunk->bytes, int(chunk->size));
            for (qsizetype i = 0; i < chunk->lineCount(); ++i) {
                if (chunk->lineData(i)[chunk->lineSize(i)] != '\n')
                    return;
                ++indexedLines;
            }
        }
        done = true;
    });
    for (int i = 0; i < 20000; ++i)
        store.append(QStringLiteral("more %1").arg(i));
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
    const LineStore::ChunkList chunks = store.snapshot();
    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.byteCount(), qint64(0));
    QCOMPARE(store.toPlainText(), QString());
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
    QTRY_VERIFY(!store.adoptPacked());
    store.adoptPacked();
    const LineStore::ChunkList late = store.snapshot();
    QCOMPARE(late.size(), early.size());
    int packed = 0;
    for (const auto &chunk : late)
        packed += chunk->isPacked() ? 1 : 0;
    if (pack) {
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
    for (int step : { 1, 997, 131 }) {
        for (int line = lines.size() - 1; line >= 0; line -= step)
            QCOMPARE(store.lineText(line), lines.at(line));
    }
    qsizetype index = 0;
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

QTEST_GUILESS_MAIN(TestLineStore)
#include "tst_linestore.moc"
