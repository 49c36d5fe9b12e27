/*
 * Checks how a field of a journal entry's JSON becomes text and raw bytes. A function ending in
 * _data fills a table, and Qt Test runs the function of the same name without that ending once per
 * row, which fetches its columns by name and compares one call's result with the expected value.
 */
#include "journal/entryfield.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Field values as journalctl's JSON output writes them.
class TestEntryField : public QObject
{
    Q_OBJECT

private slots:
    void shownText_data();
    void shownText();
    void bytes_data();
    void bytes();
};

void TestEntryField::shownText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");

    QTest::newRow("text") << QByteArray(R"({"F":"caf\u00e9"})") << QString::fromUtf8("café");
    QTest::newRow("bytes of valid UTF-8")
        << QByteArray(R"({"F":[99,97,102,195,169]})") << QString::fromUtf8("café");
    // The byte 255 cannot occur in UTF-8, so it comes out as U+FFFD, written here as its three
    // bytes ef bf bd. The line feed, byte 10, stays.
    QTest::newRow("bytes of invalid UTF-8, a line feed")
        << QByteArray(R"({"F":[97,255,10,98]})") << QString::fromUtf8("a\xef\xbf\xbd\nb");
    QTest::newRow("several values: the first") << QByteArray(R"({"F":["one","two"]})") << "one";
    QTest::newRow("several values, the first bytes")
        << QByteArray(R"({"F":[[111,255],"two"]})") << QString::fromUtf8("o\xef\xbf\xbd");
    QTest::newRow("no such field") << QByteArray(R"({"G":"x"})") << QString();
    QTest::newRow("left out") << QByteArray(R"({"F":null})") << QString();
    QTest::newRow("empty array") << QByteArray(R"({"F":[]})") << QString();
}

void TestEntryField::shownText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    const QJsonObject entry = QJsonDocument::fromJson(json).object();
    // Malformed JSON would parse to an empty object, and the rows that expect no text would then
    // pass without testing anything.
    QVERIFY(!entry.isEmpty());
    QCOMPARE(EntryField::shownText(entry, QStringLiteral("F")), text);
}

void TestEntryField::bytes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("bytes");

    // The lengths are given because these literals contain zero bytes, at which a QByteArray made
    // from a plain C string would end.
    QTest::newRow("all") << QByteArray("[0,1,127,128,255]") << -1
                         << QByteArray("\x00\x01\x7f\x80\xff", 5);
    QTest::newRow("the first two")
        << QByteArray("[0,1,127,128,255]") << 2 << QByteArray("\x00\x01", 2);
    QTest::newRow("limit beyond the end") << QByteArray("[65,66]") << 10 << QByteArray("AB");
    QTest::newRow("none") << QByteArray("[65,66]") << 0 << QByteArray();
    // Only the low eight bits remain: 256 gives 0, 321 gives 321 - 256 = 65 (0x41), and -1 gives
    // 255.
    QTest::newRow("out of range kept to a byte")
        << QByteArray("[256,321,-1]") << -1 << QByteArray("\x00\x41\xff", 3);
}

void TestEntryField::bytes()
{
    QFETCH(QByteArray, json);
    QFETCH(int, limit);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EntryField::bytes(QJsonDocument::fromJson(json).array(), limit), bytes);
}

QTEST_GUILESS_MAIN(TestEntryField)
#include "tst_entryfield.moc"
