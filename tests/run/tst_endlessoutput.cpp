#include "connections/sshconnectionsettings.h"
#include "residentmemory.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/lineassembler.h"
#include "sshserver.h"
#include "stallmeter.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace {

using State = CommandStatus::State;

// One line of `bytes` bytes without a line feed, as a command that never
// ends its line (a broken host, a binary file, a hostile journalctl) sends.
QString endlessLineCommand(qint64 bytes)
{
    return QStringLiteral("sh -c \"head -c %1 /dev/zero | tr '\\000' A\"").arg(bytes);
}

// AddressSanitizer keeps freed memory in quarantine, so a peak resident size
// says nothing about what the program holds.
constexpr bool underAddressSanitizer = sanitizedBuild;

} // namespace

// Output that grows without a line feed, or without an end, never grows the
// program's memory with it: a line is delivered as its first part and the
// user told what was left out, and a command whose whole output is awaited is stopped once it
// writes far more than it should.
class TestEndlessOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endlessLine_data();
    void endlessLine();
    void endlessWaitedOutput_data();
    void endlessWaitedOutput();

private:
    std::unique_ptr<Connection> connect(bool remote);

    std::unique_ptr<SshServer> server;
};

void TestEndlessOutput::initTestCase()
{
    if (!SshTestAccount::isActive())
        return;
    server = std::make_unique<SshServer>(QString());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
}

void TestEndlessOutput::cleanupTestCase()
{
    server.reset();
}

std::unique_ptr<Connection> TestEndlessOutput::connect(bool remote)
{
    if (!remote)
        return std::make_unique<Connection>(nullptr);
    if (!server)
        return nullptr;
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server->port(),
                                   SshTestAccount::userName(), server->plainKey(), true);
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        delete error;
        return nullptr;
    }
}

void TestEndlessOutput::endlessLine_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << false;
    QTest::newRow("over SSH") << true;
}

void TestEndlessOutput::endlessLine()
{
    QFETCH(bool, remote);
    if (remote && !server)
        QSKIP(qPrintable(SshTestAccount::unavailableReason()));
    auto connection = connect(remote);
    QVERIFY(connection);

    const qint64 lineBytes = 128LL * 1024 * 1024;
    const qint64 limit = LineAssembler::defaultLineLimit;
    qint64 receivedChars = 0;
    qint64 lines = 0;
    qint64 longestLine = 0;
    QObject receiver;
    QObject::connect(connection.get(), &Connection::connectionDataAvailable, &receiver,
                     [&](const QString &piece) {
                         const QVector<QStringRef> parts = piece.splitRef(QLatin1Char('\n'));
                         for (const QStringRef &part : parts)
                             longestLine = qMax<qint64>(longestLine, part.size());
                         lines += parts.size();
                         receivedChars += piece.size() - (parts.size() - 1);
                     });
    CommandStatus last;
    bool ended = false;
    QObject::connect(connection.get(), &Connection::connectionStatusAvailable, &receiver,
                     [&](const CommandStatus &status) {
                         last = status;
                         ended = ended || status.hasEnded();
                     });

    const bool peakKnown = resetPeakResident() && peakResidentKiB() > 0;
    const qint64 before = peakResidentKiB();
    connection->run(endlessLineCommand(lineBytes));
    QTRY_VERIFY_WITH_TIMEOUT(ended, 120000);
    const qint64 grownKiB = peakResidentKiB() - before;
    qInfo("a line of %lld MiB without a line feed, %s: peak resident size grew by %lld MiB",
          lineBytes / 1024 / 1024, remote ? "over SSH" : "locally", grownKiB / 1024);

    // The first part of the line arrives, as one line of the limit, and
    // the user is told how much of it was left out.
    QCOMPARE(last.state(), State::Finished);
    QCOMPARE(receivedChars, limit);
    QCOMPARE(longestLine, limit);
    QCOMPARE(lines, qint64(1));
    QCOMPARE(last.shortenedLines().lines, qint64(1));
    QCOMPARE(last.shortenedLines().bytesLeftOut, lineBytes - limit);
    QCOMPARE(last.notice(),
             QStringLiteral("A line longer than 4 MiB is shown as its first 4 MiB; the other %L1 "
                            "bytes of it are not shown, and the export leaves them out too.")
                 .arg(lineBytes - limit));
    if (peakKnown && !underAddressSanitizer) {
        // Kept until its end, the line alone would take its whole size, and
        // its text twice that.
        QVERIFY2(grownKiB < lineBytes / 1024 / 2, qPrintable(QString::number(grownKiB)));
    }
}

void TestEndlessOutput::endlessWaitedOutput_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("local") << false;
    QTest::newRow("over SSH") << true;
}

void TestEndlessOutput::endlessWaitedOutput()
{
    QFETCH(bool, remote);
    if (remote && !server)
        QSKIP(qPrintable(SshTestAccount::unavailableReason()));
    auto connection = connect(remote);
    QVERIFY(connection);

    // 64 MiB of lines, where a boot list or the disk usage were awaited; a
    // command that does not end at all is stopped the same way.
    const QString output
        = connection->runAndWait(QStringLiteral("sh -c \"yes journal | head -c 67108864\""));
    const CommandStatus status = connection->lastStatus();
    QCOMPARE(output, QString());
    QCOMPARE(status.state(), State::TooMuchOutput);
    QVERIFY(status.failed());
    QCOMPARE(status.notice(), QStringLiteral("sh wrote more than 16 MiB and was stopped."));
}

TAVRIN_SSH_TEST_MAIN(TestEndlessOutput)

#include "tst_endlessoutput.moc"
