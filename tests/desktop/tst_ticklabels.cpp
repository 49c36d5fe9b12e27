#include "desktop/ticklabels.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The slider's own idea of where its handle stands at each value, which is
// where the style draws the value's tick.
class Slider : public QSlider
{
public:
    using QSlider::QSlider;
    int handleCentre(int value)
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.sliderPosition = value;
        option.sliderValue = value;
        return style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this)
            .center()
            .x();
    }
};

} // namespace

// The labels of a slider's values stand under their ticks at any width,
// the outer ones inside the row, none over another.
class TestTickLabels : public QObject
{
    Q_OBJECT

private slots:
    void labelsUnderTicks_data();
    void labelsUnderTicks();
};

void TestTickLabels::labelsUnderTicks_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("underTicks");
    // The labels' size: a desktop's 9 points, the offscreen platform's 12.
    QTest::addColumn<int>("pointSize");
    QTest::newRow("narrow: side by side") << 300 << false << 9;
    QTest::newRow("narrow, large font: side by side") << 600 << false << 12;
    QTest::newRow("default viewer") << 1100 << true << 9;
    QTest::newRow("wide") << 1800 << true << 9;
    QTest::newRow("wide, large font") << 1800 << true << 12;
}

void TestTickLabels::labelsUnderTicks()
{
    QFETCH(int, width);
    QFETCH(bool, underTicks);
    QFETCH(int, pointSize);
    QWidget window;
    window.setFont(QFont(QStringLiteral("DejaVu Sans"), pointSize));
    auto *layout = new QVBoxLayout(&window);
    auto *slider = new Slider(Qt::Horizontal);
    slider->setRange(0, 7);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    auto *row = new QWidget;
    layout->addWidget(slider);
    layout->addWidget(row);
    QList<QLabel *> labels;
    for (const char *text : { "emergency (0)", "alert (1)", "critical (2)", "error (3)",
                              "warning (4)", "notice (5)", "info (6)", "debug (7)" })
        labels << new QLabel(QLatin1String(text), row);
    new TickLabels(slider, row, labels);
    window.resize(width, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    // The row never gets so narrow that labels would overlap.
    QVERIFY(row->width() >= row->minimumWidth());
    for (int value = 0; value < labels.size(); ++value) {
        const QRect place = labels.at(value)->geometry();
        QVERIFY(QRect(QPoint(0, 0), row->size()).contains(place));
        QCOMPARE(place.width(), labels.at(value)->sizeHint().width());
        const int tick = slider->mapTo(&window, QPoint(slider->handleCentre(value), 0)).x()
            - row->mapTo(&window, QPoint(0, 0)).x();
        const bool atEdge = place.left() == 0 || place.right() == row->width() - 1;
        if (underTicks && !atEdge)
            QVERIFY2(qAbs(place.center().x() - tick) <= 1,
                     qPrintable(QStringLiteral("value %1: label at %2, tick at %3")
                                    .arg(value)
                                    .arg(place.center().x())
                                    .arg(tick)));
        else if (underTicks)
            QVERIFY(place.left() <= tick && place.right() >= tick);
        if (value > 0)
            QVERIFY(labels.at(value - 1)->geometry().right() < place.left());
    }
    // The middle labels are not at an edge: the test above saw them.
    QVERIFY(labels.at(3)->geometry().left() > 0);
}

QTEST_MAIN(TestTickLabels)
#include "tst_ticklabels.moc"
