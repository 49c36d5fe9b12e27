// Follows a journal that grows at a steady rate, with entries that carry
// their number, through the local runner into a LogView, and prints how many
// entries the view shows, how many the followed journalctl printed (its
// output goes through tee into a file) and how many the journal file holds
// afterwards, with the numbers that each lacks, and the longest stall of the
// event loop. With two files, two writers share the entries and the rate and
// write two files of the folder at the same time, as journald writes the
// system's journal and a user's. Usage: bench_follow [entries] [per second]
// [files]   (default 300,000 at 5,000 a second into one file)
#include "journalfixture.h"
#include "numberedjournalwriter.h"
#include "run/connection.h"
#include "stallmeter.h"
#include "text/linestore.h"
#include "text/logview.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs the event loop until `done` or `limitMs`.
template<typename Done> bool turnUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void report(const char *what, const QVector<qint64> &numbers, const QVector<qint64> &expected)
{
    const QString missing = NumberedJournalWriter::missing(expected, numbers);
    std::printf("%-24s %8d entries; missing: %s\n", what, int(numbers.size()),
                missing.isEmpty() ? "none" : qPrintable(missing.left(400)));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 300000;
    const int perSecond = argc > 2 ? QByteArray(argv[2]).toInt() : 5000;
    const int files = qBound(1, argc > 3 ? QByteArray(argv[3]).toInt() : 1, 2);

    JournalFixture fixture;
    QTemporaryDir folder;
    if (!fixture.isValid() || !folder.isValid() || !QDir(folder.path()).mkdir("journal")) {
        std::printf("no journal fixture: %s\n", qPrintable(fixture.errorString()));
        return 1;
    }
    const QString journal = folder.filePath("journal");
    const QStringList journalFiles { journal + "/remote.journal", journal + "/user.journal" };
    const QString printed = folder.filePath("printed.txt");
    fixture.appendTo(
        journalFiles.first(),
        { JournalFixture::entry(1, 0, "numbered", 4242, NumberedJournalWriter::message(0)) });

    QObject processParent;
    auto connection = std::make_unique<Connection>(&processParent);
    LogView view;
    view.resize(1000, 600);
    view.show();
    QObject::connect(connection.get(), &Connection::connectionDataAvailable, &view,
                     [&view](const QString &piece) { view.appendText(piece); });
    connection->run(QStringLiteral("sh -c \"%1 -D '%2' -f --no-tail -a -o short-iso | tee '%3'\"")
                        .arg(QStringLiteral(TAVRIN_REAL_JOURNALCTL), journal, printed));
    if (!turnUntil([&] { return JournalFixture::readyFollowers(journal) == 1; }, 20000)) {
        std::printf("journalctl -f did not start following\n");
        return 1;
    }

    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<NumberedJournalWriter>> writers;
    const int share = count / files;
    for (int i = 0; i < files; ++i) {
        writers.push_back(std::make_unique<NumberedJournalWriter>(journalFiles.at(i)));
        writers.back()->start(1 + i * share, i + 1 == files ? count - i * share : share,
                              perSecond / files);
    }
    const auto finished = [&writers] {
        for (const auto &writer : writers) {
            if (!writer->isFinished())
                return false;
        }
        return true;
    };
    turnUntil(finished, 600000);
    const double writeSeconds = clock.nsecsElapsed() / 1e9;
    QString writeErrors;
    for (const auto &writer : writers)
        writeErrors += writer->errorString();
    JournalEntry nudge
        = JournalFixture::entry(1, 0, "numbered", 4242, NumberedJournalWriter::message(count + 1));
    nudge.realtimeUsec = (QDateTime::currentMSecsSinceEpoch() + 1000) * 1000;
    fixture.appendTo(journalFiles.first(), { nudge });
    const qint64 wanted = count + 2;
    turnUntil([&] { return view.lineCount() >= wanted; }, 30000);
    connection->close();
    const qint64 longestStall = meter.longestMs();

    QList<QByteArray> lines;
    for (qint64 i = 0; i < view.lineCount(); ++i)
        lines << view.store().lineText(i).toUtf8();
    const QVector<qint64> shown = NumberedJournalWriter::numbersIn(lines);
    QFile printedFile(printed);
    printedFile.open(QIODevice::ReadOnly);
    const QVector<qint64> followed
        = NumberedJournalWriter::numbersIn(printedFile.readAll().split('\n'));
    QProcess reader;
    reader.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                 { "-D", journal, "-a", "-o", "short-iso" });
    reader.waitForFinished(120000);
    const QVector<qint64> stored = NumberedJournalWriter::numbersIn(reader.readAll().split('\n'));

    QVector<qint64> expected;
    for (qint64 n = 0; n < wanted; ++n)
        expected.append(n);
    std::printf("%d entries at %d a second into %d file(s) written in %.1f s (%s); longest "
                "event-loop stall %lld ms\n",
                count, perSecond, files, writeSeconds,
                writeErrors.isEmpty() ? "ok" : qPrintable(writeErrors),
                static_cast<long long>(longestStall));
    report("in the journal file", stored, expected);
    report("printed by journalctl -f", followed, stored);
    report("shown by the view", shown, followed);
    return shown == followed ? 0 : 1;
}
