// Counts a million journal-like lines in the viewer's timeline, as the line
// ingestion hands them over once it has read them, and prints the time a
// line: the timeline's own share of a load.
//
//     bench_timeline [lines]

#include "journal/linepriority.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "viewer/timeline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    // A line a second, and now and then a message of three lines; a
    // warning in every ten entries, an error in every hundred.
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; lines.size() < count; ++i) {
        lines << QStringLiteral("May %1 %2:%3:%4 testhost sshd[%5]: message number %6")
                     .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                     .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(1000 + i % 30000)
                     .arg(i);
        if (i % 50 == 0)
            lines << QStringLiteral("                                  further line")
                  << QStringLiteral("                                  last line");
    }
    // One piece, read line by line as the ingestion reads it; the time of
    // the reading alone is taken off.
    const QString piece = lines.join(QLatin1Char('\n'));
    const auto markOf = [](const ShortLine &line, qint64 number) {
        return LinePriority::mark(line, number % 100 == 0 ? 3 : number % 10 == 0 ? 4 : 6);
    };
    const auto readAll = [&piece, &markOf](const auto &take) {
        const QStringView text(piece);
        qint64 number = 0;
        int start = 0;
        while (start <= text.size()) {
            int end = int(text.indexOf(QLatin1Char('\n'), start));
            if (end < 0)
                end = int(text.size());
            const ShortLine line(text.mid(start, end - start));
            take(line, number, markOf(line, number));
            ++number;
            start = end + 1;
        }
        return number;
    };

    LineStore store;
    Timeline timeline(&store);
    std::vector<double> reading;
    std::vector<double> counting;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        qint64 entries = 0;
        const qint64 read = readAll([&entries](const ShortLine &line, qint64, quint8 mark) {
            entries += line.startsEntry() + mark;
        });
        reading.push_back(double(timer.nsecsElapsed()) / double(read));
        timeline.restart(false);
        timer.restart();
        readAll([&timeline](const ShortLine &line, qint64 number, quint8 mark) {
            timeline.addLine(line, number, mark);
        });
        counting.push_back(double(timer.nsecsElapsed()) / double(read) - reading.back());
        std::printf("round %d: %lld lines (%lld), %lld in %d bins: reading %.2f ns a line, "
                    "the timeline %.2f ns more\n",
                    round + 1, static_cast<long long>(read), static_cast<long long>(entries),
                    static_cast<long long>(timeline.counts().lineCount()),
                    timeline.counts().lastBin() - timeline.counts().firstBin() + 1, reading.back(),
                    counting.back());
    }
    std::sort(reading.begin(), reading.end());
    std::sort(counting.begin(), counting.end());
    std::printf("median: reading %.2f ns a line (%.2f to %.2f), the timeline %.2f ns more "
                "(%.2f to %.2f)\n",
                reading[3], reading.front(), reading.back(), counting[3], counting.front(),
                counting.back());
    return 0;
}
