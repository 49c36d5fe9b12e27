#include "text/visibletext.h"

#include <QTest>

class TestVisibleText : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void unmarkedTextNotCopied();
};

void TestVisibleText::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text") << QStringLiteral("sshd[42]: Accepted key ünïcödé 日本")
                                << QStringLiteral("sshd[42]: Accepted key ünïcödé 日本");
    QTest::newRow("tab and line feed kept")
        << QStringLiteral("a\tb\nc") << QStringLiteral("a\tb\nc");
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[31mred\x1b[0m \x1b]0;title\x07")
        << QStringLiteral("\u241b[31mred\u241b[0m \u241b]0;title\u2407");
    QTest::newRow("every C0 control but tab and line feed")
        << QString::fromUtf16(u"\x01\x02\x08\x0b\x0c\x0d\x1f")
        << QString::fromUtf16(u"\u2401\u2402\u2408\u240b\u240c\u240d\u241f");
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\u0000b\u007fc", 5)
                                 << QString::fromUtf16(u"a\u2400b\u2421c");
    QTest::newRow("C1 controls") << QString::fromUtf16(u"\u0080x\u0085y\u009b31m\u009f")
                                 << QString::fromUtf16(u"\u2b1ax\u2b1ay\u2b1a31m\u2b1a");
    QTest::newRow("latin-1 letters after C1 are text")
        << QString::fromUtf16(u"\u00a0\u00e9\u00ff") << QString::fromUtf16(u"\u00a0\u00e9\u00ff");
    QTest::newRow("right-to-left override")
        << QString::fromUtf16(u"user \u202enimda\u202c logged in")
        << QString::fromUtf16(u"user \u21c4nimda\u21c4 logged in");
    QTest::newRow("every bidi control") << QString::fromUtf16(
        u"\u200e\u200f\u061c\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069")
                                        << QString(12, QChar(0x21c4));
    QTest::newRow("neighbours of bidi controls are text")
        << QString::fromUtf16(u"\u200d\u2010\u2029\u2065\u206a\u061b")
        << QString::fromUtf16(u"\u200d\u2010\u2029\u2065\u206a\u061b");
    QTest::newRow("control pictures stay pictures")
        << QString::fromUtf16(u"\u241b\u21c4") << QString::fromUtf16(u"\u241b\u21c4");
}

void TestVisibleText::shown()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString result = VisibleText::shown(text);
    QCOMPARE(result, expected);
    // A mark for a character: every column stays where it was.
    QCOMPARE(result.size(), text.size());
    QCOMPARE(VisibleText::hasHidden(text), text != expected);
    for (int i = 0; i < text.size(); ++i)
        QCOMPARE(VisibleText::shownChar(text.at(i)), expected.at(i));
}

void TestVisibleText::unmarkedTextNotCopied()
{
    // A line of megabytes is shown often; without marks it is not copied.
    const QString line(1 << 20, QLatin1Char('x'));
    QCOMPARE(VisibleText::shown(line).constData(), line.constData());
}

QTEST_MAIN(TestVisibleText)
#include "tst_visibletext.moc"
