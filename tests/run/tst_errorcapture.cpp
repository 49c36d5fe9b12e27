/*
 * Feeds writes to ErrorCapture through add() and compares what it then holds with what the byte
 * limit allows. Each test, and each data row, builds its own capture, so no state passes between
 * them. bound() checks the raw prefix and the truncated flag, text() the cleaned-up string made
 * from the bytes. Both take their rows from the _data slot of the same name, which Qt Test runs
 * first.
 */
#include "run/errorcapture.h"

#include <QTest>

// The first part of an error stream is kept, the rest dropped as it comes.
class TestErrorCapture : public QObject
{
    Q_OBJECT

private slots:
    void bound_data();
    void bound();
    void floodKeepsTheFirstPart();
    void text_data();
    void text();
    void clearStartsAgain();
};

void TestErrorCapture::bound_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("truncated");

    QTest::newRow("below the limit") << 10 << QList<int> { 3, 4 } << 7 << false;
    QTest::newRow("exactly the limit") << 10 << QList<int> { 4, 6 } << 10 << false;
    // 4 + 6 fill the limit of 10, so the eleventh byte is the first one dropped and the one that
    // sets the flag.
    QTest::newRow("one byte over") << 10 << QList<int> { 4, 6, 1 } << 10 << true;
    QTest::newRow("a write across the limit is cut") << 10 << QList<int> { 8, 5 } << 10 << true;
    QTest::newRow("one write larger than the limit") << 10 << QList<int> { 25 } << 10 << true;
    QTest::newRow("empty writes") << 10 << QList<int> { 0, 0 } << 0 << false;
    // 60000 + 6000 is 66000 bytes, 464 more than are kept. The kept size is written out as a
    // number, so a changed defaultLimit fails here.
    QTest::newRow("default limit")
        << int(ErrorCapture::defaultLimit) << QList<int> { 60000, 6000 } << 64 * 1024 << true;
}

void TestErrorCapture::bound()
{
    QFETCH(int, limit);
    QFETCH(QList<int>, writes);
    QFETCH(int, kept);
    QFETCH(bool, truncated);

    ErrorCapture capture(limit);
    QByteArray all;
    char next = 'a';
    for (int size : writes) {
        // Each write of its own letter, so a wrong cut shows.
        const QByteArray bytes(size, next);
        next = next == 'z' ? 'a' : char(next + 1);
        capture.add(bytes);
        all += bytes;
    }
    // The expected prefix comes from the uncut writes: for 8 and 5 at limit 10 it is eight 'a' and
    // two 'b'.
    QCOMPARE(capture.bytes(), all.left(kept));
    QCOMPARE(capture.truncated(), truncated);
    QCOMPARE(capture.isEmpty(), kept == 0);
}

void TestErrorCapture::floodKeepsTheFirstPart()
{
    ErrorCapture capture;
    const QByteArray first = "journalctl: first complaint\n";
    capture.add(first);
    // As large as the default limit by itself, so the first chunk already overflows: after the 28
    // bytes of the complaint, 65508 of its bytes fit.
    const QByteArray chunk(64 * 1024, 'x');
    // 64 MiB in all: what is kept stays at the limit.
    for (int i = 0; i < 1024; ++i) {
        capture.add(chunk);
        // Checked after each add, so a buffer that outgrows the limit and is trimmed later fails
        // too.
        QVERIFY(capture.bytes().size() <= ErrorCapture::defaultLimit);
    }
    QCOMPARE(capture.bytes().size(), ErrorCapture::defaultLimit);
    QVERIFY(capture.bytes().startsWith(first));
    QVERIFY(capture.truncated());
}

void TestErrorCapture::text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("last line feed dropped") << QByteArray("bad option\n") << "bad option";
    QTest::newRow("inner line feeds kept") << QByteArray("one\ntwo\n") << "one\ntwo";
    QTest::newRow("CRLF and empty lines at the end") << QByteArray("one\r\n\n\n") << "one";
    // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
    // \xa9 escape.
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9"
                                         "chec\n")
                           << QStringLiteral("\u00e9chec");
    // The length is given because a constructor that looks for the terminator would stop at the
    // NUL.
    QTest::newRow("NUL keeps the rest") << QByteArray("a\0b\n", 4) << QStringLiteral("a\ufffdb");
    QTest::newRow("leading empty line kept") << QByteArray("\nreason") << "\nreason";
    QTest::newRow("nothing") << QByteArray() << "";

    // journalctl's advice on -q speaks to someone typing the command; the
    // rest of its hint stays, in either of the forms it writes.
    QTest::newRow("hint, advice on a line of its own")
        << QByteArray("Hint: You are currently not seeing messages from other users and the "
                      "system.\n      Users in groups 'adm', 'systemd-journal' can see all "
                      "messages.\n      Pass -q to turn off this notice.\n")
        << "Hint: You are currently not seeing messages from other users and the system.\n"
           "      Users in groups 'adm', 'systemd-journal' can see all messages.";
    // The advice goes together with the line break inside it, but the line feed after it stays, so
    // "No entries." keeps its own line.
    QTest::newRow("hint, advice broken over two lines")
        << QByteArray("Hint: You are currently not seeing messages from other users.\n      "
                      "Users in the 'systemd-journal' group can see all messages. Pass -q to\n"
                      "      turn off this notice.\nNo entries.\n")
        << "Hint: You are currently not seeing messages from other users.\n"
           "      Users in the 'systemd-journal' group can see all messages.\nNo entries.";
    // The colour reset follows the advice on the same line and must survive its removal, or the
    // colour would run on.
    QTest::newRow("hint in journalctl's colours")
        << QByteArray("\x1b[0;1;39mHint: You are currently not seeing messages from other "
                      "users.\n      Users in groups 'adm' can see all messages.\n      Pass -q "
                      "to turn off this notice.\x1b[0m\n")
        << "\x1b[0;1;39mHint: You are currently not seeing messages from other users.\n"
           "      Users in groups 'adm' can see all messages.\x1b[0m";
    // Starts like the advice but goes on differently, so matching "Pass -q to" alone would cut too
    // much.
    QTest::newRow("other words about -q kept")
        << QByteArray("journalctl: Pass -q to it, said the manual.\n")
        << "journalctl: Pass -q to it, said the manual.";
}

void TestErrorCapture::text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    ErrorCapture capture;
    capture.add(bytes);
    QCOMPARE(capture.text(), text);
}

void TestErrorCapture::clearStartsAgain()
{
    ErrorCapture capture(4);
    capture.add(QByteArray("abcdef"));
    QVERIFY(capture.truncated());
    capture.clear();
    QVERIFY(capture.isEmpty());
    QVERIFY(!capture.truncated());
    // Exactly fills the limit of 4: it fits uncut only if clear() gave back all the room.
    capture.add(QByteArray("wxyz"));
    QCOMPARE(capture.bytes(), QByteArray("wxyz"));
    QVERIFY(!capture.truncated());
}

QTEST_APPLESS_MAIN(TestErrorCapture)
#include "tst_errorcapture.moc"
