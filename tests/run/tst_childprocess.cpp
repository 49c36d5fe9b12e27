#include "run/childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// The child's output pipe holds a mebibyte: a command can write that much
// while nobody reads, as while the window is busy with the last piece.
class TestChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void outputWaitsInThePipe_data();
    void outputWaitsInThePipe();
    void readsOwnPipe_data();
    void readsOwnPipe();
};

void TestChildProcess::outputWaitsInThePipe_data()
{
    QTest::addColumn<bool>("widePipe");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("written");

    QTest::newRow("900 KiB fit the wide pipe") << true << 900 * 1024 << true;
    // The comparison shows the test can fail: the kernel's default pipe
    // holds 64 KiB, and the writer stops there.
    QTest::newRow("900 KiB stop in a default pipe") << false << 900 * 1024 << false;
    QTest::newRow("more than the wide pipe holds") << true << 2 * 1024 * 1024 << false;
}

void TestChildProcess::outputWaitsInThePipe()
{
    QFETCH(bool, widePipe);
    QFETCH(int, bytes);
    QFETCH(bool, written);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("written"));
    std::unique_ptr<QProcess> child(widePipe ? new ChildProcess : new QProcess);
    child->start(QStringLiteral("/bin/sh"),
                 { QStringLiteral("-c"),
                   QStringLiteral("head -c %1 /dev/zero; : > '%2'").arg(bytes).arg(marker) });
    QVERIFY(child->waitForStarted(5000));

    // No event loop turns here, so nothing reads the pipe.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(marker) && waited.elapsed() < 3000)
        QThread::msleep(20);
    QCOMPARE(QFile::exists(marker), written);

    child->kill();
    QVERIFY(child->waitForFinished(5000));
}

void TestChildProcess::readsOwnPipe_data()
{
    QTest::addColumn<int>("writes");
    QTest::addColumn<int>("size");
    // Many small writes close together, as journalctl's: they are taken in
    // far fewer wake-ups than writes.
    QTest::newRow("4 KiB writes") << 3000 << 4096;
    QTest::newRow("one write") << 1 << 100000;
    QTest::newRow("nothing") << 0 << 0;
}

void TestChildProcess::readsOwnPipe()
{
    QFETCH(int, writes);
    QFETCH(int, size);

    ChildProcess child;
    QByteArray received;
    int wakeUps = 0;
    connect(&child, &ChildProcess::outputReady, this, [&] {
        ++wakeUps;
        char buffer[65536];
        qint64 got = 0;
        while ((got = child.readOutput(buffer, sizeof buffer)) > 0)
            received.append(buffer, int(got));
    });
    // The shell's printf writes each number as one write of `size` bytes.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(child.startReading(QStringLiteral("/bin/sh"),
                               { QStringLiteral("-c"),
                                 QStringLiteral("i=0; while [ $i -lt ") + QString::number(writes)
                                     + QStringLiteral(" ]; do printf '%0") + QString::number(size)
                                     + QStringLiteral("d' $i; i=$((i+1)); done") }));
    QTRY_VERIFY_WITH_TIMEOUT(child.outputEnded(), 20000);
    const qint64 elapsed = clock.elapsed();
    QTRY_COMPARE(child.state(), QProcess::NotRunning);
    QByteArray expected;
    for (int i = 0; i < writes; ++i)
        expected += QByteArray::number(i).rightJustified(size, '0');
    QCOMPARE(received.size(), expected.size());
    QCOMPARE(received, expected);
    // QProcess's own channel got nothing.
    QCOMPARE(child.readAllStandardOutput(), QByteArray());
    // At most one wake-up for each pause, plus the first and the end.
    QVERIFY2(wakeUps <= elapsed / ChildProcess::readPauseMs + 2,
             qPrintable(QStringLiteral("%1 wake-ups in %2 ms").arg(wakeUps).arg(elapsed)));
}

QTEST_MAIN(TestChildProcess)

#include "tst_childprocess.moc"
