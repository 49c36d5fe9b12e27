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

QTEST_MAIN(TestChildProcess)

#include "tst_childprocess.moc"
