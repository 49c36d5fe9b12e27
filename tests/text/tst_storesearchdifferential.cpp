/*
 * Generates random lines and queries and requires the store's forward search to agree with a
 * line-by-line QString search in every field of the result. Each round fills a new store in pieces
 * of several lines, takes one snapshot and puts 40 queries to it through a single finder. The
 * alphabet is small and rich in characters that fold together, so matches and near misses are
 * frequent. Cuts and starting places are moved off the middle of surrogate pairs, so that queries
 * consist of whole characters.
 */
#include "text/linestore.h"
#include "text/storesearch.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

namespace {

using Position = LineStore::Position;

// Letters whose cases Qt's case-insensitive comparison folds together,
// some of them into ASCII letters (the long s, the Kelvin sign), some
// only one way (the final sigma, the dotted capital I), with ASCII ones,
// blanks, a character beyond the first plane and a combining accent.
const QStringList alphabet = {
    QStringLiteral("a"),          QStringLiteral("A"),          QStringLiteral("s"),
    QStringLiteral("S"),          QStringLiteral("k"),          QStringLiteral("K"),
    QStringLiteral("i"),          QStringLiteral("I"),          QStringLiteral(" "),
    QStringLiteral("\u00e4"),     QStringLiteral("\u00c4"),     QStringLiteral("\u00df"),
    QStringLiteral("\u1e9e"),     QStringLiteral("\u03c3"),     QStringLiteral("\u03a3"),
    QStringLiteral("\u03c2"),     QStringLiteral("\u017f"),     QStringLiteral("\u212a"),
    QStringLiteral("\u0130"),     QStringLiteral("\u0131"),     QStringLiteral("\u01c4"),
    QStringLiteral("\u01c5"),     QStringLiteral("\u01c6"),     QStringLiteral("\u00a0"),
    QStringLiteral("\u0301"),     QStringLiteral("\U0001F600"), QStringLiteral("\U00010400"),
    QStringLiteral("\U00010428"),
};

quint32 runSeed()
{
    bool given = false;
    const quint32 seed = qEnvironmentVariableIntValue("TAVRIN_TEST_SEED", &given);
    return given ? seed : QRandomGenerator::system()->generate();
}

// `length` counts entries of the alphabet, not UTF-16 units: three entries give up to six units
// when all are beyond the first plane.
QString randomText(QRandomGenerator &random, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(random.bounded(int(alphabet.size()))));
    return text;
}

// Every character of `text` swapped at random for one that Qt's
// case-insensitive comparison holds equal to it.
QString otherCases(const QString &text, QRandomGenerator &random)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair has to be looked up as one character, as its halves are not in the
        // alphabet.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString c = text.mid(i, pair ? 2 : 1);
        if (pair)
            ++i;
        QStringList equal;
        for (const QString &candidate : alphabet) {
            if (candidate.compare(c, Qt::CaseInsensitive) == 0)
                equal << candidate;
        }
        // A character from the alphabet equals itself, so it may also stay as it is; "s" can
        // become "s", "S" or the long s. Only a character from outside the alphabet has no
        // candidates and is kept.
        result += equal.isEmpty() ? c : equal.at(int(random.bounded(int(equal.size()))));
    }
    return result;
}

// What a search from `from` finds, line by line with QString::indexOf.
StoreSearch::Result plainSearch(const QStringList &lines, Position from, const QString &text,
                                Qt::CaseSensitivity sensitivity)
{
    StoreSearch::Result result;
    // indexOf() would find an empty text at once, while the search is to find nothing.
    if (text.isEmpty())
        return result;
    // Looks for the first match from a place to the end of the text and fills in `result`, leaving
    // `wrapped` to the caller.
    const auto firstFrom = [&](qint64 line, int column) {
        for (; line < lines.size(); ++line, column = 0) {
            // The start may lie beyond the end of its line. The loop's own step still runs after
            // `continue`, so the next line is read from column 0.
            if (column > lines.at(int(line)).size())
                continue;
            const int at = lines.at(int(line)).indexOf(text, column, sensitivity);
            if (at >= 0) {
                result.found = true;
                result.start = { line, at };
                result.end = { line, at + int(text.size()) };
                return true;
            }
        }
        return false;
    };
    if (firstFrom(from.line, from.column))
        return result;
    // Everything has been read already, so there is nothing to wrap to.
    if (from.line <= 0 && from.column <= 0)
        return result;
    result.wrapped = firstFrom(0, 0);
    return result;
}

QByteArray describe(const StoreSearch::Result &result)
{
    if (!result.found)
        return "nothing";
    return QByteArray("line ") + QByteArray::number(result.start.line) + " column "
        + QByteArray::number(result.start.column) + " to column "
        + QByteArray::number(result.end.column) + (result.wrapped ? " wrapped" : "");
}

} // namespace

// Find in the store against a plain QString search over random text: texts
// taken from the lines in other cases, beyond ASCII too, and random ones,
// from random places, over stores of small chunks, packed or not.
class TestStoreSearchDifferential : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithQString_data();
    void agreesWithQString();

private:
    quint32 seed = 0;
};

void TestStoreSearchDifferential::initTestCase()
{
    // Drawn once before the rows run, so they all derive from the one number that is printed.
    seed = runSeed();
    qInfo("seed %u (TAVRIN_TEST_SEED=%u repeats this run)", seed, seed);
}

void TestStoreSearchDifferential::agreesWithQString_data()
{
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("pack");
    QTest::newRow("chunks of 200 bytes") << 200 << false;
    QTest::newRow("chunks of 200 bytes, packed") << 200 << true;
    QTest::newRow("chunks of 4 KiB") << 4096 << false;
}

void TestStoreSearchDifferential::agreesWithQString()
{
    QFETCH(int, chunkSize);
    QFETCH(bool, pack);

    // Mixing in the row's values gives each row a sequence of its own, which does not depend on
    // the rows that ran before it.
    QRandomGenerator random(seed ^ quint32(chunkSize) ^ (pack ? 0xa5a5a5a5u : 0u));
    for (int round = 0; round < 150; ++round) {
        LineStore store(chunkSize, pack);
        QStringList lines;
        const int count = 20 + int(random.bounded(150));
        // Lengths run from 0 to 59, so empty lines occur.
        for (int i = 0; i < count; ++i)
            lines << randomText(random, int(random.bounded(60)));
        for (int at = 0; at < lines.size();) {
            const int pieceLines = 1 + int(random.bounded(8));
            // A piece can be one empty line and thus an empty string. It must still add a line to
            // the store, or all later line numbers would differ from those in `lines`.
            store.append(lines.mid(at, pieceLines).join(QLatin1Char('\n')));
            at += pieceLines;
        }
        const LineStore::ChunkList chunks = store.snapshot();

        // Kept for all queries of the round, so starting again after a finished search is tested
        // too.
        StoreSearch finder;
        for (int query = 0; query < 40; ++query) {
            QString text;
            // 0 takes a piece of a line as it stands, 1 the same in other cases, and 2 a random
            // text. A piece from an empty line is impossible, so that falls back to a random text
            // as well.
            const int kind = int(random.bounded(3));
            const int line = int(random.bounded(int(lines.size())));
            if (kind < 2 && !lines.at(line).isEmpty()) {
                const QString &source = lines.at(line);
                // Start and length are widened to whole characters. With an emoji at 4 and 5, a
                // start of 5 moves to 4, and a length of 1 would then end at 5, on the low
                // surrogate, and becomes 2. mid() shortens what goes past the end of the line.
                int start = int(random.bounded(int(source.size())));
                if (source.at(start).isLowSurrogate())
                    --start;
                int length = 1 + int(random.bounded(6));
                if (start + length < source.size() && source.at(start + length).isLowSurrogate())
                    ++length;
                text = source.mid(start, length);
                if (kind == 1)
                    text = otherCases(text, random);
            } else {
                text = randomText(random, 1 + int(random.bounded(3)));
            }
            const Qt::CaseSensitivity sensitivity
                = random.bounded(3) == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
            const int fromLine = int(random.bounded(int(lines.size())));
            // The bound gives columns from 0 to one past the line's size, so starts at the end of
            // a line and beyond it are covered.
            int fromColumn = int(random.bounded(int(lines.at(fromLine).size()) + 2));
            if (fromColumn < lines.at(fromLine).size()
                && lines.at(fromLine).at(fromColumn).isLowSurrogate())
                --fromColumn;
            // One query in six starts at the very beginning, where a search cannot wrap; random
            // places alone would seldom hit it.
            const Position from
                = random.bounded(6) == 0 ? Position() : Position { fromLine, fromColumn };

            // A new spy for each query makes its first entry this query's result; it has to exist
            // before start().
            QSignalSpy done(&finder, &StoreSearch::finished);
            StoreSearch::Query asked;
            asked.text = text;
            asked.sensitivity = sensitivity;
            finder.start(chunks, from, asked);
            QVERIFY(done.count() > 0 || done.wait(10000));
            const auto found = done.at(0).at(0).value<StoreSearch::Result>();
            const StoreSearch::Result expected = plainSearch(lines, from, text, sensitivity);
            // The text is given in hex too, since blanks, combining accents and look-alikes cannot
            // be told apart in print.
            const QByteArray what = QByteArray("seed ") + QByteArray::number(seed) + ", text \""
                + text.toUtf8() + "\" (" + text.toUtf8().toHex(' ') + "), "
                + (sensitivity == Qt::CaseSensitive ? "case-sensitive" : "ignoring case")
                + ", from line " + QByteArray::number(from.line) + " column "
                + QByteArray::number(from.column) + ": found " + describe(found) + ", QString "
                + describe(expected);
            // Without a match, start and end must be the defaults as well, because they are
            // compared in any case.
            QVERIFY2(found.found == expected.found && found.wrapped == expected.wrapped
                         && found.start == expected.start && found.end == expected.end,
                     what.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestStoreSearchDifferential)
#include "tst_storesearchdifferential.moc"
