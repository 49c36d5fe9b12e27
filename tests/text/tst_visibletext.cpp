/*
 * Checks the text in which control and bidi characters are replaced with visible marks. The first
 * table gives short texts with their expected form and holds the three functions, for a whole
 * text, for one character and for the question whether anything is hidden, to the same answer. The
 * other tests are about long text: that unmarked text is handed back without a copy, and that a
 * single mark is found wherever it stands.
 */
#include "text/visibletext.h"

#include <QTest>

class TestVisibleText : public QObject
{
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void unmarkedTextNotCopied();
    void markInLongText_data();
    void markInLongText();
};

void TestVisibleText::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text") << QStringLiteral("sshd[42]: Accepted key ünïcödé 日本")
                                << QStringLiteral("sshd[42]: Accepted key ünïcödé 日本");
    QTest::newRow("tab and line feed kept")
        << QStringLiteral("a\tb\nc") << QStringLiteral("a\tb\nc");
    // An escape character becomes U+241B and a bell U+2407, that is 0x2400 plus the code. The rest
    // of the sequence is ordinary text and stays.
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[31mred\x1b[0m \x1b]0;title\x07")
        << QStringLiteral("\u241b[31mred\u241b[0m \u241b]0;title\u2407");
    QTest::newRow("every C0 control but tab and line feed")
        << QString::fromUtf16(u"\x01\x02\x08\x0b\x0c\x0d\x1f")
        << QString::fromUtf16(u"\u2401\u2402\u2408\u240b\u240c\u240d\u241f");
    // The length is given because the text holds a NUL, at which fromUtf16() would otherwise stop.
    // The expected text has none and ends at its terminator.
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\u0000b\u007fc", 5)
                                 << QString::fromUtf16(u"a\u2400b\u2421c");
    // These controls all share one mark, whatever their code; the "31m" after U+009B stays text.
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
    // Each of these lies directly before or after one of the ranges in the row above, so a range
    // that is one too wide shows up here.
    QTest::newRow("neighbours of bidi controls are text")
        << QString::fromUtf16(u"\u200d\u2010\u2029\u2065\u206a\u061b")
        << QString::fromUtf16(u"\u200d\u2010\u2029\u2065\u206a\u061b");
    // The marks themselves are not marked again, so showing text twice changes nothing more.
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
    // hasHidden() must be true exactly when shown() changes something.
    QCOMPARE(VisibleText::hasHidden(text), text != expected);
    for (int i = 0; i < text.size(); ++i)
        QCOMPARE(VisibleText::shownChar(text.at(i)), expected.at(i));
}

void TestVisibleText::unmarkedTextNotCopied()
{
    // A line of megabytes is shown often; without marks it is not copied.
    const QString line(1 << 20, QLatin1Char('x'));
    // Equal pointers mean that the result shares the string's data. Any non-const access to the
    // text inside shown() would detach it and make them differ.
    QCOMPARE(VisibleText::shown(line).constData(), line.constData());
}

void TestVisibleText::markInLongText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<QChar>("mark");

    // Long text is looked at in blocks: a character to mark is found at
    // either end of a block and of the text, and text that has none but
    // characters near those that do has none.
    const int size = 1000;
    // These letters lie above the C1 controls but within Latin-1, so a test for non-ASCII alone
    // would not tell the two apart.
    const QString latin(size, QChar(0x00e9));
    const QString cjk(size, QChar(0x4e2d));
    const struct
    {
        const char *name;
        QChar c;
        QChar mark;
    } kinds[] = { { "ESC", QChar(0x1b), QChar(0x241b) },
                  { "DEL", QChar(0x7f), QChar(0x2421) },
                  { "C1", QChar(0x9b), QChar(VisibleText::c1Mark) },
                  { "RLO", QChar(0x202e), QChar(VisibleText::bidiMark) } };
    for (const auto &kind : kinds) {
        // The last two are 935 and 999, counted from the end of the text so that its tail is
        // covered too.
        for (int column : { 0, 1, 63, 64, 65, 127, 128, 511, size - 65, size - 1 }) {
            QString text = latin;
            // Writing detaches the copy, so `latin` stays unmarked for the next row.
            text[column] = kind.c;
            QTest::addRow("%s at %d of Latin letters", kind.name, column)
                << text << column << kind.mark;
        }
        QString text = cjk;
        text[size / 2] = kind.c;
        QTest::addRow("%s among CJK", kind.name) << text << size / 2 << kind.mark;
    }
    // A column of -1 stands for text without a mark; `mark` is then not used.
    QTest::newRow("none in Latin letters") << latin << -1 << QChar();
    QTest::newRow("none in CJK") << cjk << -1 << QChar();
    // The tab is a control that is kept, and U+00A0 comes right after the last C1 control.
    QTest::newRow("none among tabs and no-break spaces")
        << QString(size, QLatin1Char('\t')) + QString(size, QChar(0x00a0)) << -1 << QChar();
    // 1007 is odd, so blocks of any even length leave a rest at the end.
    QTest::newRow("none in text that ends inside a block")
        << QString(size + 7, QLatin1Char('x')) << -1 << QChar();
}

void TestVisibleText::markInLongText()
{
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(QChar, mark);
    QCOMPARE(VisibleText::hasHidden(text), column >= 0);
    QString expected = text;
    if (column >= 0)
        expected[column] = mark;
    QCOMPARE(VisibleText::shown(text), expected);
}

QTEST_MAIN(TestVisibleText)
#include "tst_visibletext.moc"
