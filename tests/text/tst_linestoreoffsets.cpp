#include "text/linestore.h"

#include <QTest>

// Offsets in UTF-16 code units of the store's whole text, lines joined by
// line feeds, as a screen reader counts them: checked at every offset and
// every place against the text the store builds, in ASCII chunks (where the
// line starts alone tell offsets) and others, packed or not.
class TestLineStoreOffsets : public QObject
{
    Q_OBJECT

private slots:
    void offsets_data();
    void offsets();
    void emptyStore();
};

void TestLineStoreOffsets::offsets_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<bool>("pack");
    const QStringList ascii
        = { QStringLiteral("first line\nsecond"), QStringLiteral(""),
            QStringLiteral("third\n\nfifth"),
            QStringLiteral("a somewhat longer sixth line that fills a small chunk by itself"),
            QStringLiteral("x") };
    // Two-, three- and four-byte characters, the last two units each.
    const QStringList wide = {
        QStringLiteral("caf\u00e9 cr\u00e8me\nplain"),
        QStringLiteral("\u20ac\u20ac \U0001F600 smile"),
        QStringLiteral("ascii between"),
        QStringLiteral("\U0001F600\U0001F600\n\n\u00e9"),
    };
    QStringList repeated;
    for (int i = 0; i < 40; ++i)
        repeated << QStringLiteral("line %1 of many, some with \u00fcmlauts").arg(i)
                 << QStringLiteral("and %1 without").arg(i);
    QTest::newRow("ascii, one chunk") << ascii << 4096 << false;
    QTest::newRow("ascii, small chunks") << ascii << 24 << false;
    QTest::newRow("ascii, small chunks packed") << ascii << 24 << true;
    QTest::newRow("wide, one chunk") << wide << 4096 << false;
    QTest::newRow("wide, small chunks") << wide << 16 << false;
    QTest::newRow("wide and ascii chunks packed") << (wide + ascii + wide) << 32 << true;
    QTest::newRow("many lines, packed") << repeated << 256 << true;
}

void TestLineStoreOffsets::offsets()
{
    QFETCH(QStringList, pieces);
    QFETCH(int, chunkSize);
    QFETCH(bool, pack);

    LineStore store(chunkSize, pack);
    for (const QString &piece : pieces)
        store.append(piece);
    if (pack) {
        // Sealed chunks are taken in packed, read through unpacked copies.
        store.snapshot();
        QTRY_VERIFY(!store.adoptPacked());
    }
    const QString text = store.toPlainText();
    QCOMPARE(store.unitCount(), qint64(text.size()));

    // Every place, each column of each line and one past its end.
    qint64 offset = 0;
    for (qint64 line = 0; line < store.lineCount(); ++line) {
        const int length = store.lineText(line).size();
        for (int column = 0; column <= length; ++column) {
            const LineStore::Position place { line, column };
            QCOMPARE(store.offsetOf(place), offset + column);
            QCOMPARE(store.positionOf(offset + column), place);
        }
        QCOMPARE(store.offsetOf({ line, length + 5 }), offset + length);
        offset += length + 1;
    }
    // Every offset gives the place whose text before it is the text's
    // beginning up to there.
    for (int at = 0; at <= text.size(); ++at) {
        const LineStore::Position place = store.positionOf(at);
        QCOMPARE(store.text(0, 0, place.line, place.column), text.left(at));
    }
    // Outside the text, the ends.
    QCOMPARE(store.positionOf(-3), LineStore::Position());
    const LineStore::Position end { store.lineCount() - 1,
                                    int(store.lineText(store.lineCount() - 1).size()) };
    QCOMPARE(store.positionOf(text.size() + 10), end);
    QCOMPARE(store.offsetOf({ store.lineCount() + 2, 0 }), qint64(text.size()));
    QCOMPARE(store.offsetOf({ -1, 4 }), qint64(0));

    // Cleared and filled anew, offsets start again.
    store.clear();
    QCOMPARE(store.unitCount(), qint64(0));
    store.append(pieces.last());
    QCOMPARE(store.unitCount(), qint64(pieces.last().size()));
    QCOMPARE(store.positionOf(pieces.last().size()).line,
             qint64(pieces.last().count(QLatin1Char('\n'))));
}

void TestLineStoreOffsets::emptyStore()
{
    LineStore store;
    QCOMPARE(store.unitCount(), qint64(0));
    QCOMPARE(store.offsetOf({ 3, 3 }), qint64(0));
    QCOMPARE(store.positionOf(7), LineStore::Position());
    // One empty line: no units, as its text is empty.
    store.append(QString());
    QCOMPARE(store.unitCount(), qint64(0));
    store.append(QStringLiteral("b"));
    QCOMPARE(store.unitCount(), qint64(2));
    QCOMPARE(store.positionOf(1), LineStore::Position({ 1, 0 }));
}

QTEST_MAIN(TestLineStoreOffsets)
#include "tst_linestoreoffsets.moc"
