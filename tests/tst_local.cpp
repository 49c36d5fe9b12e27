/*
 * Runs real child processes through the local runner and checks the text they print. Tests of
 * streaming start a command with run(), keep the Qt event loop turning with the QTRY macros, and
 * compare the pieces a signal spy recorded with the expected ones. The blocking path,
 * runAndWait(), returns its text directly and is checked against a table. Other tests cover how a
 * child ends: replaced, closed or destroyed with its runner. Each test builds its own runner, so
 * no state passes between them.
 */
#include "connection.h"
#include "local.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(QList<QString>)

// The local runner on real child processes.
class TestLocal : public QObject
{
    Q_OBJECT

private slots:
    void piecesAreWholeLines_data();
    void piecesAreWholeLines();
    void largeOutputArrivesComplete();
    void runReplacesStreamingCommand();
    void runAndWait_data();
    void runAndWait();
    void runAndWaitLeavesStreamRunning();
    void closeWhenIdle();
    void closeStopsChild();
    void destructionKillsChild();
    void connectionForwardsPieces();

private:
    static QStringList collect(QSignalSpy &spy);
};

// Reads the recorded signals without removing them, so the QTRY macros can call it repeatedly
// while more pieces arrive.
QStringList TestLocal::collect(QSignalSpy &spy)
{
    QStringList pieces;
    for (const QList<QVariant> &arguments : qAsConst(spy))
        pieces << arguments.at(0).toString();
    return pieces;
}

void TestLocal::piecesAreWholeLines_data()
{
    // The child writes `first`, waits until the test has seen the pieces of
    // that write, then writes `second` and ends. Both are printf formats.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("afterFirst");
    QTest::addColumn<QStringList>("all");

    // The doubled backslash leaves \n for the child's printf to decode. "def" has no line feed yet
    // and is held back; after "ghi\n" it comes out joined, as "defghi".
    QTest::newRow("line split across reads")
        << "abc\\ndef"
        << "ghi\\n"
        << QStringList { "abc" } << QStringList { "abc", "defghi" };
    // Octal 303 and 251 are the bytes C3 A9, the UTF-8 form of é. Decoding the first byte alone
    // would give a replacement character, so it has to be held until its line is whole.
    QTest::newRow("multi-byte character split across reads")
        << "x\\n\\303"
        << "\\251y\\n"
        << QStringList { "x" } << QStringList { "x", "\u00e9y" };
    QTest::newRow("output ends without line feed")
        << "abc\\ndef"
        << "" << QStringList { "abc" } << QStringList { "abc", "def" };
    // An empty line counts as a piece: a lone line feed gives one empty string, not silence.
    QTest::newRow("read of only a line feed") << "\\n"
                                              << "z\\n"
                                              << QStringList { "" } << QStringList { "", "z" };
    QTest::newRow("empty lines inside a piece")
        << "a\\n\\nb\\n"
        << "" << QStringList { "a\n\nb" } << QStringList { "a\n\nb" };
    QTest::newRow("NUL byte keeps the rest")
        << "a\\000b\\n"
        << "c\\000\\n"
        << QStringList { "a\ufffdb" } << QStringList { "a\ufffdb", "c\ufffd" };
    QTest::newRow("invalid UTF-8") << "\\377x\\n"
                                   << "" << QStringList { "\ufffdx" } << QStringList { "\ufffdx" };
}

void TestLocal::piecesAreWholeLines()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, afterFirst);
    QFETCH(QStringList, all);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("go");
    // The child's read blocks on this named pipe until the test opens the other end, which fixes
    // the moment of the second write.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);

    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("sh -c \"printf '%1'; read x < '%2'; printf '%3'\"")
                  .arg(first, fifo, second));

    // The first pieces must be seen before the release; otherwise both writes could land in one
    // read, and abc\ndef with ghi\n would arrive as the single piece abc\ndefghi.
    QTRY_COMPARE(collect(spy), afterFirst);
    {
        // The line feed satisfies the child's read. Leaving the block flushes and closes the file,
        // so the byte is sent before the waiting below begins.
        QFile release(fifo);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.write("\n");
    }
    QTRY_VERIFY(!local.isRunning());
    QTRY_COMPARE(collect(spy), all);
}

void TestLocal::largeOutputArrivesComplete()
{
    // More than one read's worth (8,192,000 bytes) waits in the buffer.
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    // Prints 22,888,896 bytes, between two and three times the size of one read.
    local.run(QStringLiteral("seq 1 3000000"));
    QTRY_VERIFY_WITH_TIMEOUT(!local.isRunning(), 60000);
    QTRY_VERIFY(!spy.isEmpty() && spy.last().at(0).toString().endsWith("\n3000000"));

    const QStringList pieces = collect(spy);
    QVERIFY(pieces.size() > 1);
    // Pieces lack their final line feed, so joining with one rebuilds the stream. A line cut
    // between two pieces would raise the count above 3,000,000.
    const QStringList lines = pieces.join('\n').split('\n');
    QCOMPARE(lines.size(), 3000000);
    // The step samples 31 lines, the last at index 2,999,730, so the final line needs its own
    // check.
    for (int i = 0; i < lines.size(); i += 99991)
        QCOMPARE(lines.at(i), QString::number(i + 1));
    QCOMPARE(lines.last(), QStringLiteral("3000000"));
}

void TestLocal::runReplacesStreamingCommand()
{
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("sh -c \"while :; do echo old; sleep 0.01; done\""));
    QTRY_VERIFY(!spy.isEmpty());

    local.run(QStringLiteral("sh -c \"echo new; printf tail\""));
    // The test turns no event loop between run() and this count, so pieces past this index came
    // after the replacement and none may say "old".
    const int before = spy.size();
    QTRY_VERIFY(!local.isRunning());
    QTRY_VERIFY(collect(spy).contains(QStringLiteral("tail")));
    // Let anything still queued from the killed child arrive.
    QTest::qWait(100);
    const QStringList after = collect(spy).mid(before);
    QCOMPARE(after, (QStringList { "new", "tail" }));
}

void TestLocal::runAndWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");

    // Unlike a streamed piece, the blocking result keeps its final line feed.
    QTest::newRow("whole output, final line feed kept") << "printf \"a\\nb\\n\""
                                                        << "a\nb\n";
    QTest::newRow("NUL byte keeps the rest") << "printf a\\000b"
                                             << "a\ufffdb";
    QTest::newRow("invalid UTF-8") << "printf \\377"
                                   << "\ufffd";
    QTest::newRow("standard error is not read") << "sh -c \"echo out; echo err >&2\""
                                                << "out\n";
    // A program that cannot start gives an empty string, so the result alone does not tell it from
    // a command that printed nothing.
    QTest::newRow("missing program") << "/nonexistent/tavrin-no-such-program --flag"
                                     << "";
    QTest::newRow("empty command line") << ""
                                        << "";
}

void TestLocal::runAndWait()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QObject parent;
    Local local(&parent);
    QCOMPARE(local.runAndWait(command), expected);
}

void TestLocal::runAndWaitLeavesStreamRunning()
{
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("sh -c \"echo first; sleep 30\""));
    QTRY_COMPARE(collect(spy), QStringList { "first" });
    QCOMPARE(local.runAndWait(QStringLiteral("echo blocking")), QStringLiteral("blocking\n"));
    QVERIFY(local.isRunning());
    local.close();
    QVERIFY(!local.isRunning());
}

void TestLocal::closeWhenIdle()
{
    QObject parent;
    Local local(&parent);
    QVERIFY(!local.isRunning());
    local.close();
    QVERIFY(!local.isRunning());
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("echo after"));
    QTRY_COMPARE(collect(spy), QStringList { "after" });
}

void TestLocal::closeStopsChild()
{
    QObject parent;
    Local local(&parent);
    QSignalSpy spy(&local, &Local::localDataAvailable);
    local.run(QStringLiteral("sh -c \"printf 'line\\npartial'; sleep 30\""));
    QTRY_COMPARE(collect(spy), QStringList { "line" });
    local.close();
    // Checked with no event loop turn in between: the child has to count as stopped by the time
    // close() returns.
    QVERIFY(!local.isRunning());
    QTest::qWait(100);
    // The partial last line of a killed command is not delivered.
    QCOMPARE(collect(spy), QStringList { "line" });
}

void TestLocal::destructionKillsChild()
{
    QObject parent;
    qint64 pid = 0;
    {
        Local local(&parent);
        QSignalSpy spy(&local, &Local::localDataAvailable);
        // The shell becomes the sleep, so the number it prints is the
        // child's own.
        local.run(QStringLiteral("sh -c \"echo $$; exec sleep 30\""));
        QTRY_COMPARE(spy.size(), 1);
        pid = spy.first().at(0).toString().toLongLong();
        QVERIFY(pid > 0);
        // A killed child that nobody has waited for keeps its /proc entry, so the same lookup
        // after the block proves reaping as well as killing.
        QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
        QVERIFY(local.isRunning());
    }
    // Killed and reaped by the runner's destruction, not left to run on.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    QVERIFY(parent.children().isEmpty());
}

void TestLocal::connectionForwardsPieces()
{
    QObject parent;
    Connection connection(&parent);
    QVERIFY(!connection.isRemote());
    QSignalSpy first(&connection, &Connection::connectionDataAvailable);
    QSignalSpy second(&connection, &Connection::connectionDataAvailable);
    connection.run(QStringLiteral("printf one\\ntwo\\n"));
    QTRY_VERIFY(!connection.isRunning());
    QTRY_COMPARE(collect(first), QStringList { "one\ntwo" });
    QCOMPARE(collect(second), collect(first));
    QCOMPARE(connection.runAndWait(QStringLiteral("echo x")), QStringLiteral("x\n"));
}

QTEST_GUILESS_MAIN(TestLocal)
#include "tst_local.moc"
