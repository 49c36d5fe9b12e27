/*
 * Checks the font and colours that ViewAppearance gives a LogView, by measuring text and by
 * counting pixels of the drawn view. The font follows the check box when applyFont() is called,
 * while the colours must follow a palette set on the view with no further call. Expected colours
 * come from SgrPalette for the palette in force, so no colour value is fixed here.
 */
#include "text/logview.h"
#include "text/sgrpalette.h"
#include "text/textstyle.h"
#include "viewer/viewappearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Whether every column of `font` is as wide as the others.
bool advancesAlike(const QFont &font)
{
    const QFontMetrics metrics(font);
    // Four narrow letters set the measure: in a proportional font "MMMM" is wider than "iiii", and
    // one difference is enough to say no.
    const int width = metrics.horizontalAdvance(QStringLiteral("iiii"));
    for (const char *text : { "MMMM", "0000", "....", "WWWW", "::[]" }) {
        if (metrics.horizontalAdvance(QLatin1String(text)) != width)
            return false;
    }
    return true;
}

int pixelsOf(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The match is exact, so the blended edges of anti-aliased glyphs do not count.
            if (image.pixelColor(x, y) == colour)
                ++count;
        }
    }
    return count;
}

} // namespace

// The log's font and colour formats as the viewer sets them.
class TestViewAppearance : public QObject
{
    Q_OBJECT

private slots:
    void fontFollowsTheCheckBox();
    void coloursFollowThePalette();
};

void TestViewAppearance::fontFollowsTheCheckBox()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new QCheckBox(&window);
    auto *view = new LogView(&window);
    layout->addWidget(box);
    layout->addWidget(view);
    // Ticked before the appearance is made, since the first checks expect the font to be set
    // without a call of applyFont().
    box->setChecked(true);
    ViewAppearance appearance(view, box, &window);

    QVERIFY(advancesAlike(view->font()));
    QVERIFY(view->font().styleStrategy() & QFont::PreferNoShaping);
    box->setChecked(false);
    appearance.applyFont();
    QCOMPARE(view->font().family(), window.font().family());
    // Holds only where the window's own font is proportional.
    QVERIFY(!advancesAlike(view->font()));
    QVERIFY(view->font().styleStrategy() & QFont::PreferNoShaping);
    box->setChecked(true);
    appearance.applyFont();
    QVERIFY(advancesAlike(view->font()));

    // The same choice without a view: the general font stays as it is but
    // for shaping.
    const QFont general = ViewAppearance::viewFont(window.font(), false);
    QCOMPARE(general.family(), window.font().family());
    QCOMPARE(general.pointSizeF(), window.font().pointSizeF());
}

void TestViewAppearance::coloursFollowThePalette()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *box = new QCheckBox(&window);
    auto *view = new LogView(&window);
    layout->addWidget(box);
    layout->addWidget(view);
    window.resize(400, 200);
    ViewAppearance appearance(view, box, &window);
    const quint8 red = TextStyle::colour(TextStyle::Red);
    view->appendText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"), red);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A dark palette set on the view while it is shown gives its red the
    // dark palette's form, and the light one's is gone.
    const QColor lightRed = SgrPalette::format(red, view->palette()).foreground().color();
    // Proves that the light red is found while it is in use, so that finding none of it later
    // means something.
    QVERIFY(pixelsOf(view->viewport()->grab().toImage(), lightRed) > 50);
    QPalette dark = view->palette();
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    view->setPalette(dark);
    const QColor darkRed = SgrPalette::format(red, view->palette()).foreground().color();
    // Were both reds the same, the two counts below would contradict each other.
    QVERIFY(darkRed != lightRed);
    const QImage image = view->viewport()->grab().toImage();
    QVERIFY2(pixelsOf(image, darkRed) > 50, qPrintable(darkRed.name()));
    QCOMPARE(pixelsOf(image, lightRed), 0);
}

QTEST_MAIN(TestViewAppearance)
#include "tst_viewappearance.moc"
