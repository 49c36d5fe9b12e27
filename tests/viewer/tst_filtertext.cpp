/*
 * Feeds filter texts to FilterText and checks its two answers: whether the text is refused and
 * which notice it gives. Each row of the table builds one object from a text, a length limit and a
 * kind, either a list of words or a pattern. The two answers are separate, since an accepted text
 * can still carry a notice. No widget is involved, so the test runs without a GUI.
 */
#include "viewer/filtertext.h"

#include <QTest>

// Which filter texts are refused and what is told about them.
class TestFilterText : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
};

void TestFilterText::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<bool>("words");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("notice");

    const QString nul = QStringLiteral("The filter holds a NUL character, which cannot be given "
                                       "to journalctl. It was not applied.");
    // Each row fills %1 with the four hex digits of the line break it holds.
    const QString lineBreak = QStringLiteral("The filter holds a line break (U+%1), as a paste of "
                                             "several lines gives. It was not applied.");
    QTest::newRow("plain") << "timeout" << 32767 << false << false << QString();
    QTest::newRow("tab in a pattern") << "a\tb" << 32767 << false << false << QString();
    // The NUL is added as a QChar because a plain C string in the row would end at it.
    QTest::newRow("NUL in a pattern")
        << QStringLiteral("a") + QChar(0) << 32767 << false << true << nul;
    QTest::newRow("NUL in words") << QChar(0) + QStringLiteral(" b") << 32767 << true << true
                                  << nul;
    QTest::newRow("line feed in a pattern")
        << "a\nb" << 32767 << false << true << lineBreak.arg(QLatin1String("000A"));
    QTest::newRow("carriage return in a pattern")
        << "a\r" << 32767 << false << true << lineBreak.arg(QLatin1String("000D"));
    // Line breaks merely separate words here, though the same characters refuse a pattern.
    QTest::newRow("line feeds and tabs separate words") << "a\nb\tc\r\n"
                                                        << 32767 << true << false << QString();
    // The text holds two control characters, U+0085 and U+009B; the notice names only the first.
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b\u009b") << 32767 << false << true
                                << "The filter holds the control character U+0085. It was not "
                                   "applied.";
    QTest::newRow("delete") << "a\x7f" << 32767 << true << true
                            << "The filter holds the control character U+007F. It was not "
                               "applied.";
    // Reaching the limit is enough for the notice: 10 characters of 10 give it, 9 do not, and
    // neither is refused.
    QTest::newRow("full box") << QString(10, QLatin1Char('x')) << 10 << false << false
                              << "The box holds at most 10 characters; what went beyond was cut "
                                 "off.";
    QTest::newRow("one short of full")
        << QString(9, QLatin1Char('x')) << 10 << false << false << QString();
}

void TestFilterText::check()
{
    QFETCH(QString, text);
    QFETCH(int, maxLength);
    QFETCH(bool, words);
    QFETCH(bool, refused);
    QFETCH(QString, notice);
    const FilterText checked(text, maxLength,
                             words ? FilterText::Kind::Words : FilterText::Kind::Pattern);
    QCOMPARE(checked.refused(), refused);
    QCOMPARE(checked.notice(), notice);
}

QTEST_GUILESS_MAIN(TestFilterText)
#include "tst_filtertext.moc"
