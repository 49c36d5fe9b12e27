/*
 * Puts an ElidingLabel in a shown window 300 pixels wide, gives it a text and checks that the
 * window neither grows nor asks for more width. text() has to return the whole string, while
 * shownText() is what is measured against the label's own room. Each row says whether its text has
 * to be cut.
 */
#include "desktop/elidinglabel.h"

#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

// The label of a window's title line: it shows what fits of a long text
// and never makes the window need more room.
class TestElidingLabel : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatFits_data();
    void showsWhatFits();
};

void TestElidingLabel::showsWhatFits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");

    QTest::newRow("short") << QStringLiteral("Tavrin") << false;
    QTest::newRow("host and folder")
        << QStringLiteral("Tavrin @ host \u2014 journal folder /var/log/journal/")
            + QString(200, QLatin1Char('r')) + QStringLiteral("/end")
        << true;
    // No spaces, so there is no word boundary to cut at.
    QTest::newRow("one long word") << QString(300, QChar(0x4e2d)) << true;
}

void TestElidingLabel::showsWhatFits()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *label = new ElidingLabel(&window);
    label->setFont(QFont(label->font().family(), 16));
    layout->addWidget(label);
    window.resize(300, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Measured before the text is set, as the width the long text must not raise.
    const int leastWidth = window.minimumSizeHint().width();

    label->setText(text);
    // Delivers any layout request posted by setText(); otherwise the width checks could pass
    // merely because the layout had not reacted yet.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(window.minimumSizeHint().width(), leastWidth);
    QCOMPARE(window.width(), 300);
    QCOMPARE(label->text(), text);
    const QString shown = label->shownText();
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    if (cut) {
        // Both ends stay, the middle goes.
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(shown.startsWith(text.left(3)));
        QVERIFY(shown.endsWith(text.right(3)));
    } else {
        QCOMPARE(shown, text);
    }
}

QTEST_MAIN(TestElidingLabel)
#include "tst_elidinglabel.moc"
