#include "text/textscan.h"

#include <QTest>

#include <vector>

namespace {

// Texts whose line feeds and escapes fall at every place of a block of
// sixteen characters and around it, and characters that share a byte with
// a line feed or an escape without being one.
QString sample(int length, int every, QChar mark, QChar filler)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += i % every == every - 1 ? mark : filler;
    return text;
}

std::vector<int> expectedEnds(const QString &text)
{
    std::vector<int> ends;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            ends.push_back(i);
    }
    ends.push_back(int(text.size()));
    return ends;
}

} // namespace

class TestTextScan : public QObject
{
    Q_OBJECT

private slots:
    void lineEnds_data() { addTexts(); }
    void lineEnds();
    void indexOfEither_data() { addTexts(); }
    void indexOfEither();

private:
    static void addTexts();
};

void TestTextScan::addTexts()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line feed") << QStringLiteral("\n");
    QTest::newRow("no line feed, long") << QString(100, QLatin1Char('a'));
    QTest::newRow("line feeds only") << QString(40, QLatin1Char('\n'));
    for (int every : { 1, 2, 7, 15, 16, 17, 31, 33 }) {
        QTest::addRow("a line feed every %d", every)
            << sample(5 * every + 3, every, QLatin1Char('\n'), QLatin1Char('x'));
        QTest::addRow("an escape every %d", every)
            << sample(5 * every + 3, every, QChar(0x1b), QLatin1Char('x'));
    }
    // The low or the high byte of these is that of a line feed or an escape.
    QTest::newRow("look-alikes") << (sample(50, 5, QLatin1Char('\n'), QChar(0x010a)) + QChar(0x0a0a)
                                     + QChar(0x1b1b) + QChar(0x0a1b) + QStringLiteral("\n")
                                     + QString(20, QChar(0x1b00)));
    QTest::newRow("journal lines") << QStringLiteral(
        "May 01 10:00:00 host sshd[1]: one\n\x1b[0;1;31mMay 01 10:00:01 host cron[2]: "
        "two\x1b[0m\n\n  continued \u00e9\u6771\n-- Boot 1 --");
}

void TestTextScan::lineEnds()
{
    QFETCH(QString, text);
    std::vector<int> ends { -7 };
    TextScan::lineEnds(text, &ends);
    std::vector<int> expected = expectedEnds(text);
    expected.insert(expected.begin(), -7); // appended after what was there
    QCOMPARE(ends, expected);
}

void TestTextScan::indexOfEither()
{
    QFETCH(QString, text);
    const QChar escape(0x1b);
    for (qsizetype from = 0; from <= text.size() + 1; ++from) {
        qsizetype expected = text.size();
        for (qsizetype i = from; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\n') || text.at(i) == escape) {
                expected = i;
                break;
            }
        }
        QCOMPARE(TextScan::indexOfEither(text, from, u'\n', 0x1b), expected);
        // One character alone, asked for as both.
        QCOMPARE(TextScan::indexOfEither(text, from, 0x1b, 0x1b),
                 from >= text.size()
                     ? text.size()
                     : (text.indexOf(escape, from) < 0 ? text.size() : text.indexOf(escape, from)));
    }
}

QTEST_APPLESS_MAIN(TestTextScan)

#include "tst_textscan.moc"
