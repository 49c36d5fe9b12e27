#include "text/linelayout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

QString repeated(const QString &unit, int size)
{
    QString text;
    while (text.size() < size)
        text += unit;
    return text;
}

} // namespace

// The layout of one line of the journal view: a long line is cut into rows
// that fit the width, hold all of its text and begin at whole characters,
// and its places map to points and back as a whole layout's do.
class TestLineLayout : public QObject
{
    Q_OBJECT

private slots:
    void rowsOfLongLines_data();
    void rowsOfLongLines();
    void placesAndPoints_data();
    void placesAndPoints();
    void drawsOnlyRowsInClip();
};

void TestLineLayout::rowsOfLongLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fixedFont");
    QTest::addColumn<bool>("boldPart");
    // Whether each row but the last must be as full as it can be: only
    // where the font has every character and does not kern, so that the
    // advances of the characters add up to the width of the row.
    QTest::addColumn<bool>("fullRows");
    const int size = 3 * LineLayout::longLineLength;
    const QString hex = repeated(QStringLiteral("0123456789abcdef"), size);
    const QString clusters
        = repeated(QStringLiteral("ab e\u0301 \u4E2D")
                       + QString::fromUcs4(U"\U0001F600\U00020000\U0001F1E9\U0001F1EA x\u200D"),
                   size);
    QTest::newRow("hex, fixed font") << hex << true << false << true;
    QTest::newRow("hex, proportional font") << hex << false << false << false;
    QTest::newRow("hex with a bold part") << hex << false << true << false;
    QTest::newRow("clusters beyond the BMP") << clusters << false << false << false;
    QTest::newRow("words, tabs") << repeated(QStringLiteral("word\tother word "), size) << true
                                 << false << true;
    // Runs of Latin text between Greek, Cyrillic, arrows and tabs, and a
    // zero width joiner before a letter: the rows come out the same
    // whichever way each character is measured.
    QTest::newRow("Latin runs between other scripts, fixed font")
        << repeated(QStringLiteral("caf\u00e9 \u03a9\u0416\u2192 x\u200dy\tend of it "), size)
        << true << false << true;
}

void TestLineLayout::rowsOfLongLines()
{
    QFETCH(QString, text);
    QFETCH(bool, fixedFont);
    QFETCH(bool, boldPart);
    QFETCH(bool, fullRows);

    const QFont font = fixedFont ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    QVector<QTextLayout::FormatRange> formats;
    if (boldPart) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        formats.append({ 5000, 12000, bold });
    }
    const int width = 500;
    LineLayout::Advances advances;
    const LineLayout layout(text, font, QTextOption::WrapAtWordBoundaryOrAnywhere, width, 16,
                            formats, &advances);
    QVERIFY(layout.isSliced());
    QCOMPARE(layout.length(), int(text.size()));
    QVERIFY(layout.rowCount() > 10);

    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int previousEnd = 0;
    for (int row = 0; row < layout.rowCount(); ++row) {
        const int start = layout.columnAt(row, -10, false);
        const int end
            = row + 1 < layout.rowCount() ? layout.columnAt(row + 1, -10, false) : int(text.size());
        // The rows follow each other without a gap and hold the whole text.
        QCOMPARE(start, previousEnd);
        QVERIFY2(end > start, qPrintable(QStringLiteral("row %1 is empty").arg(row)));
        previousEnd = end;
        clusters.setPosition(start);
        QVERIFY2(clusters.isAtBoundary(),
                 qPrintable(QStringLiteral("row %1 begins within a character").arg(row)));
        // Each row fits the width (the layout's own margin of a pixel for
        // rounding), and only the last leaves much of it empty.
        const qreal used = layout.rowWidth(row);
        QVERIFY2(used <= width + 1,
                 qPrintable(QStringLiteral("row %1 is %2 pixels wide").arg(row).arg(used)));
        if (row + 1 < layout.rowCount())
            QVERIFY2(
                used > width * 0.75,
                qPrintable(QStringLiteral("row %1 is only %2 pixels wide").arg(row).arg(used)));
        if (fullRows && row + 1 < layout.rowCount()) {
            // With the next row's first character the row would not fit.
            QTextLayout longer(text.mid(start, end - start + 1), font);
            longer.beginLayout();
            QTextLine line = longer.createLine();
            line.setLineWidth(1e6);
            longer.endLayout();
            QVERIFY2(line.naturalTextWidth() > width,
                     qPrintable(QStringLiteral("row %1 of %2 pixels had room for %3")
                                    .arg(row)
                                    .arg(used)
                                    .arg(text.at(end))));
        }
    }
    QCOMPARE(previousEnd, int(text.size()));
}

void TestLineLayout::placesAndPoints_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("a short line, laid out whole") << 2000;
    QTest::newRow("a long line, in slices") << 5 * LineLayout::longLineLength;
}

void TestLineLayout::placesAndPoints()
{
    QFETCH(int, size);
    const QString text = repeated(
        QStringLiteral("abc ") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" "), size);
    LineLayout::Advances advances;
    const LineLayout layout(text, QFont(), QTextOption::WrapAtWordBoundaryOrAnywhere, 300, 16, {},
                            &advances);
    QCOMPARE(layout.isSliced(), size > LineLayout::longLineLength);
    for (int column = 0; column < text.size(); column += 37) {
        // A place between the halves of a surrogate pair is none.
        if (text.at(column).isLowSurrogate())
            continue;
        const int row = layout.rowOf(column);
        QVERIFY(row >= 0 && row < layout.rowCount());
        const qreal x = layout.xOf(column);
        // The last place of a row is the first of the next.
        const int back = layout.columnAt(row, x, false);
        QVERIFY2(back == column,
                 qPrintable(QStringLiteral("column %1 comes back as %2").arg(column).arg(back)));
        // Half a character to the right is still on it.
        const int on = layout.columnAt(row, x + 2, true);
        QCOMPARE(on, column);
    }
    QCOMPARE(layout.rowOf(int(text.size())), layout.rowCount() - 1);
}

void TestLineLayout::drawsOnlyRowsInClip()
{
    const QString text = repeated(QStringLiteral("0123456789"), 4 * LineLayout::longLineLength);
    LineLayout::Advances advances;
    const int rowHeight = QFontMetrics(QFont()).lineSpacing();
    const LineLayout layout(text, QFont(), QTextOption::WrapAnywhere, 300, rowHeight, {},
                            &advances);
    QImage image(320, 10 * rowHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // Rows 100 to 104 in the image's rows 3 to 7, and a selection in row 101.
    const QPointF at(0, -97 * rowHeight);
    const int selected = layout.columnAt(101, 0, false);
    QTextCharFormat highlight;
    highlight.setBackground(Qt::blue);
    const QRectF clip(0, 3 * rowHeight, 320, 5 * rowHeight);
    layout.draw(&painter, at, { { selected, 3, highlight } }, clip);
    painter.end();

    // Whether a pixel of the image's row `imageRow` is not white, or is
    // `colour`.
    auto inked = [&](int imageRow, const QColor &colour = QColor()) {
        for (int y = imageRow * rowHeight; y < (imageRow + 1) * rowHeight; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (colour.isValid() ? pixel == colour : pixel != QColor(Qt::white))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(!inked(2));
    for (int row = 3; row < 8; ++row)
        QVERIFY2(inked(row), qPrintable(QStringLiteral("row %1 is blank").arg(row)));
    QVERIFY(!inked(8));
    QVERIFY(inked(4, Qt::blue));
    QVERIFY(!inked(3, Qt::blue) && !inked(5, Qt::blue));
}

QTEST_MAIN(TestLineLayout)
#include "tst_linelayout.moc"
