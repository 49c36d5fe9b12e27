// Streams a large output through the local runner and prints how fast the
// pieces arrive, how many there are, and how long the event loop stood still
// at most meanwhile. Usage: bench_local [lines]   (default 5,000,000)
#include "run/commandstatus.h"
#include "run/local.h"
#include "stallmeter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 5000000;

    QObject parent;
    Local local(&parent);
    qint64 pieces = 0;
    qint64 bytes = 0;
    qint64 receivedLines = 0;
    QObject::connect(&local, &Local::localDataAvailable, [&](const QString &piece) {
        ++pieces;
        bytes += piece.toUtf8().size() + 1;
        receivedLines += piece.count(QLatin1Char('\n')) + 1;
    });
    // The end status comes after the last piece.
    CommandStatus end;
    QObject::connect(&local, &Local::localStatusAvailable, [&](const CommandStatus &status) {
        if (status.hasEnded()) {
            end = status;
            application.quit();
        }
    });

    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    local.run(QStringLiteral("seq 1 %1").arg(lines));
    application.exec();
    const qint64 longestGap = meter.longestMs();

    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("lines %lld of %lld, pieces %lld, %.1f MB in %.3f s: %.1f MB/s; "
                "longest event-loop gap %lld ms\n",
                static_cast<long long>(receivedLines), static_cast<long long>(lines),
                static_cast<long long>(pieces), bytes / 1e6, seconds, bytes / 1e6 / seconds,
                static_cast<long long>(longestGap));
    if (end.failed())
        std::printf("%s\n", qPrintable(end.notice()));
    return receivedLines == lines && !end.failed() ? 0 : 1;
}
