// Streaming throughput of the SSH runner: a large remote output over
// loopback through Remote::run (and, for comparison, Remote::runAndWait),
// against a throwaway sshd; and how long a GUI-thread call waits for the
// runner's lock while a streamed command is quiet. Prints MB/s and
// milliseconds; asserts nothing.

#include "connections/sshconnectionsettings.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int runBenchmark()
{
    if (!SshTestAccount::isActive()) {
        fprintf(stderr, "bench_remote: %s\n", qPrintable(SshTestAccount::unavailableReason()));
        return 1;
    }
    SshServer server(QStringLiteral("/usr/bin"));
    if (!server.isValid()) {
        fprintf(stderr, "bench_remote: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh"));
    {
        QFile known(SshTestAccount::knownHostsFile());
        if (!known.open(QIODevice::WriteOnly))
            return 1;
        known.write(server.knownHostsLine(server.hostPublicKey()));
    }

    // Journal-like lines of about 120 bytes, 64 MB in all.
    const QString path = SshTestAccount::homeDirectory() + QStringLiteral("/big.txt");
    qint64 size = 0;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block;
        for (int i = 0; i < 10000; ++i) {
            block += "May 01 10:00:00 testhost bench[4242]: line "
                + QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(60, 'x') + '\n';
        }
        while (size < 64 * 1024 * 1024) {
            file.write(block);
            size += block.size();
        }
    }

    SSHConnectionSettings settings(QStringLiteral("bench"), SshServer::host(), server.port(),
                                   SshTestAccount::userName(), server.plainKey(), true);
    std::unique_ptr<Connection> connection;
    try {
        connection = std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        fprintf(stderr, "bench_remote: connecting failed\n");
        delete error;
        return 1;
    }

    const QString command = QStringLiteral("cat ") + path;
    const double megabytes = double(size) / 1e6;

    // Each piece is whole lines without the last line feed.
    qint64 received = 0;
    int pieces = 0;
    QElapsedTimer sinceRun;
    QElapsedTimer sinceFirst;
    QEventLoop loop;
    QObject::connect(connection.get(), &Connection::connectionDataAvailable, &loop,
                     [&](const QString &piece) {
                         if (pieces++ == 0)
                             sinceFirst.start();
                         received += piece.size() + 1;
                         if (received >= size)
                             loop.quit();
                     });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    sinceRun.start();
    connection->run(command);
    loop.exec();
    const qint64 total = sinceRun.elapsed();
    const qint64 streaming = sinceFirst.isValid() ? sinceFirst.elapsed() : 0;
    if (received < size) {
        fprintf(stderr, "bench_remote: only %lld of %lld bytes arrived\n", received, size);
        return 1;
    }
    printf("run:        %.1f MB in %d pieces; %.1f MB/s from the first piece (%lld ms), "
           "%.1f MB/s including the 750 ms settling (%lld ms)\n",
           megabytes, pieces, megabytes / (qMax<qint64>(streaming, 1) / 1000.0), streaming,
           megabytes / (total / 1000.0), total);

    // A waited command keeps its whole output, up to a bound far below the
    // streamed size: the first half of that bound.
    const qint64 waitedSize = CommandStatus::waitedOutputLimit / 2;
    const QString waitedCommand = QStringLiteral("head -c %1 %2").arg(waitedSize).arg(path);
    QElapsedTimer blocking;
    blocking.start();
    const QString whole = connection->runAndWait(waitedCommand);
    const qint64 blockingMs = blocking.elapsed();
    printf("runAndWait: %.1f MB; %.1f MB/s (%lld ms)\n", double(whole.size()) / 1e6,
           double(whole.size()) / 1e6 / (qMax<qint64>(blockingMs, 1) / 1000.0), blockingMs);
    if (whole.size() != waitedSize) {
        fprintf(stderr, "bench_remote: runAndWait gave %lld bytes: %s\n", qint64(whole.size()),
                qPrintable(connection->lastStatus().notice()));
        return 1;
    }

    // The round trip of a short waited command: the channel, the exec
    // request, the command's text on its input and the exit status.
    const int rounds = 20;
    QElapsedTimer shortRounds;
    shortRounds.start();
    for (int i = 0; i < rounds; ++i)
        connection->runAndWait(QStringLiteral("true"));
    printf("short:      %.1f ms per waited command over %d\n",
           double(shortRounds.elapsed()) / rounds, rounds);

    // A command that is started but says nothing, as a followed journal
    // mostly is: the reader waits inside libssh with the lock held, and a
    // GUI-thread call (the viewer asks isRunning, close, run) waits for it.
    connection->run(QStringLiteral("sleep 60"));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int calls = 100;
    qint64 worstUs = 0;
    qint64 totalUs = 0;
    for (int i = 0; i < calls; ++i) {
        QElapsedTimer call;
        call.start();
        connection->isRunning();
        const qint64 us = call.nsecsElapsed() / 1000;
        worstUs = qMax(worstUs, us);
        totalUs += us;
        QThread::msleep(3);
    }
    printf("lock wait:  isRunning() during a quiet command: mean %.1f ms, worst %.1f ms over %d "
           "calls\n",
           totalUs / 1000.0 / calls, worstUs / 1000.0, calls);
    connection->close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int exitCode = 0;
    if (SshTestAccount::enter(argc, argv, &exitCode))
        return exitCode;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmark();
}
