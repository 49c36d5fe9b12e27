/*
 * Checks that the colours SgrPalette picks stay legible on whatever base the palette has, and that
 * journal priorities come out in the expected weight and hue. Each test runs once per palette row
 * supplied by its _data slot. Colours are judged by contrast, hue and saturation rather than exact
 * values, so shades may be tuned freely within those bounds.
 */
#include "journal/sgrdecoder.h"
#include "text/sgrpalette.h"

#include <QApplication>
#include <QPalette>
#include <QTest>

Q_DECLARE_METATYPE(QPalette)

namespace {

// Sets just the two roles the tests read; the other roles keep the default palette's colours.
QPalette paletteOf(const char *base, const char *text)
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(base));
    palette.setColor(QPalette::Text, QColor(text));
    return palette;
}

} // namespace

// Every colour journalctl uses reads on a light and on a dark palette, and
// the priorities keep the look journalctl gives them.
class TestSgrPalette : public QObject
{
    Q_OBJECT

private slots:
    void readable_data();
    void readable();
    void priorities_data();
    void priorities();
};

void TestSgrPalette::readable_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << paletteOf("#ffffff", "#000000");
    // Off-white is harder than white for dark colours: by the WCAG formula, one that just reaches
    // 4.5 on #ffffff gets only about 3.9 here.
    QTest::newRow("light grey paper") << paletteOf("#f0f0f0", "#1e1e1e");
    QTest::newRow("dark") << paletteOf("#232629", "#eff0f1");
    QTest::newRow("black") << paletteOf("#000000", "#ffffff");
}

void TestSgrPalette::readable()
{
    QFETCH(QPalette, palette);
    const QColor base = palette.color(QPalette::Base);
    for (int index = 0; index < 16; ++index) {
        const QColor colour = SgrPalette::colour(index, palette);
        // WCAG's least contrast for text that must be read.
        QVERIFY2(SgrPalette::contrast(colour, base) >= 4.5,
                 qPrintable(QStringLiteral("colour %1 is %2 on %3: %4")
                                .arg(index)
                                .arg(colour.name(), base.name())
                                .arg(SgrPalette::contrast(colour, base))));
    }
    // Faint text is still to be read, if less well.
    const QColor faint = SgrPalette::format(SgrDecoder::Faint, palette).foreground().color();
    QVERIFY(SgrPalette::contrast(faint, base) >= 3.0);
    // The upper bound keeps faint distinguishable: returning the plain text colour would pass the
    // 3.0 check but fail this one.
    QVERIFY(SgrPalette::contrast(faint, base)
            < SgrPalette::contrast(palette.color(QPalette::Text), base));
}

void TestSgrPalette::priorities_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << paletteOf("#ffffff", "#000000");
    QTest::newRow("dark") << paletteOf("#232629", "#eff0f1");
}

void TestSgrPalette::priorities()
{
    QFETCH(QPalette, palette);
    const QColor text = palette.color(QPalette::Text);
    auto format = [&palette](int priority) {
        return SgrPalette::format(SgrDecoder::priorityStyle(priority), palette);
    };
    for (int priority = 0; priority <= 3; ++priority) {
        const QColor red = format(priority).foreground().color();
        QCOMPARE(format(priority).fontWeight(), int(QFont::Bold));
        // Hue is a circle, so red lies on both sides of 0: 5 and 355 pass, 20 fails.
        QVERIFY2(red.hslHue() <= 10 || red.hslHue() >= 350, qPrintable(red.name()));
        // Needed beside the hue check, since Qt gives a colourless grey the hue -1, which passes
        // as <= 10.
        QVERIFY(red.hslSaturation() > 100);
    }
    const QColor warning = format(4).foreground().color();
    QCOMPARE(format(4).fontWeight(), int(QFont::Bold));
    QVERIFY2(warning.hslHue() >= 30 && warning.hslHue() <= 55, qPrintable(warning.name()));
    QCOMPARE(format(5).fontWeight(), int(QFont::Bold));
    QCOMPARE(format(5).foreground().color(), text);
    // Rules out bold alone, so a format that sets no weight passes too.
    QVERIFY(format(6).fontWeight() != int(QFont::Bold));
    QCOMPARE(format(6).foreground().color(), text);
    const QColor grey = format(7).foreground().color();
    QVERIFY(format(7).fontWeight() != int(QFont::Bold));
    QVERIFY2(grey.hslSaturation() < 30, qPrintable(grey.name()));
    QVERIFY(SgrPalette::contrast(grey, palette.color(QPalette::Base))
            < SgrPalette::contrast(text, palette.color(QPalette::Base)));
    // For example, #232629 has lightness 38 and must count as dark, while #ffffff has 255 and must
    // not.
    QCOMPARE(SgrPalette::isDark(palette), palette.color(QPalette::Base).lightness() < 128);
}

QTEST_MAIN(TestSgrPalette)
#include "tst_sgrpalette.moc"
