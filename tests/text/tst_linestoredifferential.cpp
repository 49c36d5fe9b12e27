#include "text/linestore.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

namespace {

// Characters of one, two, three and four bytes of UTF-8, blanks that make
// a line continue an entry, and a line separator that is no line feed.
const QStringList alphabet
    = { QStringLiteral("a"),      QStringLiteral("Z"),          QStringLiteral(" "),
        QStringLiteral("\t"),     QStringLiteral("\u00e9"),     QStringLiteral("\u4e2d"),
        QStringLiteral("\u2029"), QStringLiteral("\U0001F600"), QStringLiteral("0"),
        QStringLiteral(":") };

// The seed of this run: TAVRIN_TEST_SEED repeats one.
quint32 runSeed()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariableIntValue("TAVRIN_TEST_SEED", &given);
    return given ? seed : QRandomGenerator::system()->generate();
}

// A UTF-16 column of `line` that does not split a surrogate pair, at most
// a little past its end (the store clamps columns).
int columnIn(const QString &line, QRandomGenerator &random)
{
    int column = int(random.bounded(line.size() + 3));
    if (column > 0 && column < line.size() && line.at(column).isLowSurrogate())
        --column;
    return column;
}

// The text from (firstLine, firstColumn) to (lastLine, lastColumn) of
// `lines`, columns clamped to their lines.
QString rangeOf(const QStringList &lines, int firstLine, int firstColumn, int lastLine,
                int lastColumn)
{
    const int from = std::min(firstColumn, int(lines.at(firstLine).size()));
    const int to = std::min(lastColumn, int(lines.at(lastLine).size()));
    if (firstLine == lastLine)
        return lines.at(firstLine).mid(from, std::max(0, to - from));
    QStringList parts { lines.at(firstLine).mid(from) };
    for (int i = firstLine + 1; i < lastLine; ++i)
        parts << lines.at(i);
    parts << lines.at(lastLine).left(to);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

// The store against a plain list of lines: random pieces appended to
// stores of small chunks, packed or not, sealed at random, and random lines
// and ranges read back, many of them across the edges of chunks, of lines
// longer than a chunk and of chunks packed meanwhile.
class TestLineStoreDifferential : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithPlainList_data();
    void agreesWithPlainList();

private:
    quint32 seed = 0;
};

void TestLineStoreDifferential::initTestCase()
{
    seed = runSeed();
    qInfo("seed %u (TAVRIN_TEST_SEED=%u repeats this run)", seed, seed);
}

void TestLineStoreDifferential::agreesWithPlainList_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("pack");
    QTest::newRow("chunks of 64 bytes") << 64 << false;
    QTest::newRow("chunks of 64 bytes, packed") << 64 << true;
    QTest::newRow("chunks of 1000 bytes") << 1000 << false;
    QTest::newRow("chunks of 1000 bytes, packed") << 1000 << true;
    QTest::newRow("chunks of 16 KiB, packed") << 16384 << true;
}

void TestLineStoreDifferential::agreesWithPlainList()
{
    QFETCH(int, chunkSize);
    QFETCH(bool, pack);
    QRandomGenerator random(seed ^ quint32(chunkSize) ^ (pack ? 0x5a5a5a5au : 0u));
    const QByteArray where = QByteArray("seed ") + QByteArray::number(seed);

    LineStore store(chunkSize, pack);
    QStringList lines;
    qint64 bytes = 0;
    LineStore::ChunkList snapshot;
    for (int round = 0; round < 1500; ++round) {
        // A piece of a few lines, now and then one far longer than a chunk.
        QStringList piece;
        const int count = 1 + int(random.bounded(6));
        for (int i = 0; i < count; ++i) {
            const int longest = random.bounded(10) == 0 ? chunkSize * 3 : chunkSize / 3 + 2;
            const int length = int(random.bounded(longest));
            QString line;
            for (int c = 0; c < length; ++c)
                line += alphabet.at(int(random.bounded(int(alphabet.size()))));
            piece << line;
        }
        const QString text = piece.join(QLatin1Char('\n'));
        const qint64 first = random.bounded(2) == 0
            ? store.append(text)
            : store.appendUtf8(text.toUtf8().constData(), text.toUtf8().size());
        QCOMPARE(first, qint64(lines.size()));
        lines += piece;
        for (const QString &line : qAsConst(piece))
            bytes += line.toUtf8().size() + 1;

        // Sealed now and then, so that the next piece starts a new chunk;
        // packed chunks are taken in whenever they are ready.
        if (random.bounded(8) == 0)
            snapshot = store.snapshot();
        store.adoptPacked();

        QCOMPARE(store.lineCount(), qint64(lines.size()));
        QCOMPARE(store.byteCount(), bytes);
        for (int probe = 0; probe < 6; ++probe) {
            const int line = int(random.bounded(int(lines.size())));
            QVERIFY2(store.lineText(line) == lines.at(line),
                     where + " line " + QByteArray::number(line));
            QVERIFY2(store.lineLength(line) == lines.at(line).size(),
                     where + " length of line " + QByteArray::number(line));
        }
        // Ranges of up to a few lines, which cross chunk edges often.
        const int firstLine = int(random.bounded(int(lines.size())));
        const int lastLine = std::min(int(lines.size()) - 1, firstLine + int(random.bounded(4)));
        const int firstColumn = columnIn(lines.at(firstLine), random);
        const int lastColumn = columnIn(lines.at(lastLine), random);
        const QString expected = rangeOf(lines, firstLine, firstColumn, lastLine, lastColumn);
        QVERIFY2(store.text(firstLine, firstColumn, lastLine, lastColumn) == expected,
                 where + " range from line " + QByteArray::number(firstLine) + " column "
                     + QByteArray::number(firstColumn) + " to line " + QByteArray::number(lastLine)
                     + " column " + QByteArray::number(lastColumn));

        // The same range read the way an export reads it, on its own copy.
        if (random.bounded(4) == 0) {
            const LineStore::ChunkList chunks = store.snapshot();
            QByteArray written;
            QVERIFY(LineStore::forEachPart(chunks, { firstLine, firstColumn },
                                           { lastLine, lastColumn },
                                           [&written](const char *data, qsizetype size) {
                                               written.append(data, int(size));
                                               return true;
                                           }));
            QVERIFY2(written == expected.toUtf8(),
                     where + " parts from line " + QByteArray::number(firstLine));
        }
    }
    // The first snapshot still holds what it held, whatever was packed.
    QByteArray held;
    for (const auto &chunk : snapshot) {
        const auto text = chunk->unpacked(chunk);
        QVERIFY(text);
        held.append(text->bytes, int(text->size));
    }
    QVERIFY2(QString::fromUtf8(held).split(QLatin1Char('\n')).mid(0, held.count('\n'))
                 == lines.mid(0, held.count('\n')),
             where);
    QVERIFY2(store.toPlainText() == lines.join(QLatin1Char('\n')), where);
}

QTEST_GUILESS_MAIN(TestLineStoreDifferential)
#include "tst_linestoredifferential.moc"
