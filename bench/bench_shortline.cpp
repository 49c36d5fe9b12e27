// Reads every line of a large piece of short output with ShortLine, as the
// identifier scan and the entry lookup do, and prints the time per line.

#include "journal/shortline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Entry lines of several locales, a multi-line message, a remark, and
    // one line of a megabyte whose header is never found.
    const QStringList shapes = {
        QStringLiteral("May 01 10:00:00 testhost sshd[1234]: Accepted publickey for user"),
        QString::fromUtf8(" 1\xe6\x9c\x88 05 10:00:00 testhost systemd[1]: Started a service."),
        QStringLiteral("janv. 05 10:00:00 testhost kernel: usb 1-1: new high-speed USB device"),
        QStringLiteral("Oct 27 02:30:00 testhost app[42]: first line"),
        QString(34, QLatin1Char(' ')) + QStringLiteral("second line of the message"),
        QStringLiteral("-- Boot 0123456789abcdef0123456789abcdef --"),
    };
    const int lines = 2000000;
    QString piece;
    piece.reserve(lines * 64);
    for (int i = 0; i < lines; ++i) {
        piece += shapes.at(i % shapes.size());
        piece += QLatin1Char('\n');
    }
    piece += QString(1024 * 1024, QLatin1Char('x'));

    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QStringView text(piece);
        qint64 entries = 0;
        qint64 identifierChars = 0;
        int count = 0;
        int start = 0;
        while (start <= text.size()) {
            int end = int(text.indexOf(QLatin1Char('\n'), start));
            if (end < 0)
                end = int(text.size());
            const ShortLine line(text.mid(start, end - start));
            entries += line.startsEntry() ? 1 : 0;
            identifierChars += line.identifier().size();
            ++count;
            start = end + 1;
        }
        const double ns = double(timer.nsecsElapsed()) / count;
        std::printf("round %d: %d lines (%lld entries, %lld identifier characters), "
                    "%.1f ns a line, %.0f MB/s of UTF-16\n",
                    round + 1, count, entries, identifierChars, ns,
                    double(piece.size()) * 2 / (double(timer.nsecsElapsed()) / 1e9) / 1e6);
    }
    return 0;
}
