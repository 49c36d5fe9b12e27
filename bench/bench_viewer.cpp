// Feeds the journal viewer a million journal-like lines, in pieces of the
// size the local runner delivers (up to 8,192,000 bytes) and in many small
// pieces, then once more from a child process through the local runner, and
// prints how long the viewer took.
//
//     bench_viewer [lines]

#include "journal/journalcolours.h"
#include "linepieces.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

QStringList journalLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    const QStringList identifiers = {
        QStringLiteral("sshd"),           QStringLiteral("cron"),        QStringLiteral("kernel"),
        QStringLiteral("NetworkManager"), QStringLiteral("dbus_daemon"), QStringLiteral("CRON"),
        QStringLiteral("systemd"),        QStringLiteral("polkitd"),     QStringLiteral("rsyslogd"),
    };
    for (int i = 0; i < count; ++i) {
        // Now and then a program not seen before.
        const QString identifier = i % 5000 == 0 ? QStringLiteral("prog%1").arg(i / 5000)
                                                 : identifiers.at(i % identifiers.size());
        lines << QStringLiteral("May %1 %2:%3:%4 testhost %5[%6]: message number %7 with some "
                                "ordinary text in it")
                     .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                     .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(identifier)
                     .arg(1000 + i % 30000)
                     .arg(i);
    }
    return lines;
}

// The lines as journalctl colours them: half of them of an error,
// warning, notice or debug entry, the rest info.
QStringList colouredLines(const QStringList &lines)
{
    QStringList coloured;
    coloured.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const int priority = QVector<int> { 3, 4, 5, 7, 6, 6, 6, 6 }.at(i % 8);
        const QString &line = lines.at(i);
        if (priority == 6) {
            coloured << line;
            continue;
        }
        const int textStart = int(line.indexOf(QLatin1String("]: "))) + 3;
        const QString code = JournalColours::lineCode(priority);
        coloured << line.left(textStart) + code + JournalColours::highlightCode(priority) + code
                + line.mid(textStart) + JournalColours::resetCode();
    }
    return coloured;
}

enum class Colours { Drawn, NotDrawn };

void run(const char *name, const QStringList &all, Connection *connection,
         Colours colours = Colours::Drawn)
{
    // No journalctl on PATH: the viewer's own query yields nothing, so the
    // view holds exactly the pieces fed here.
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection);
    viewer.resize(1164, 632);
    viewer.show();
    auto *coloursBox = viewer.findChild<QCheckBox *>(QStringLiteral("colorsCheckBox"));
    // The box is remembered, and set back at the end; clicking it runs the
    // query anew.
    const bool wasChecked = coloursBox->isChecked();
    if (wasChecked != (colours == Colours::Drawn))
        coloursBox->click();
    QApplication::processEvents();

    // The cost of a piece must not grow with what the view already holds:
    // the first and the last tenth of the pieces should take about as long.
    const int tenth = qMax(1, int(all.size()) / 10);
    qint64 firstTenthNs = 0;
    qint64 lastTenthNs = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < all.size(); ++i) {
        const qint64 before = timer.nsecsElapsed();
        emit connection->connectionDataAvailable(all.at(i));
        // Let the view lay out and paint between pieces, as the event loop
        // does between reads.
        QApplication::processEvents();
        const qint64 spent = timer.nsecsElapsed() - before;
        if (i < tenth)
            firstTenthNs += spent;
        if (i >= all.size() - tenth)
            lastTenthNs += spent;
    }
    // The end of the query, as the runner reports it: the counter then shows
    // its final figures.
    emit connection->connectionStatusAvailable(
        CommandStatus(CommandStatus::State::Finished, QStringLiteral("journalctl")));
    QApplication::processEvents();
    const qint64 ms = qMax<qint64>(1, timer.elapsed());
    const QString label
        = viewer.findChild<QLabel *>(QStringLiteral("numberOfEntriesLabel"))->text();
    std::printf(
        "%-28s %8d pieces  %8lld ms  %12.1f pieces/s  %12.0f lines/s   [%s]\n", name,
        int(all.size()), static_cast<long long>(ms), all.size() * 1000.0 / ms,
        label.section(QLatin1String("<b>"), 1).section(QLatin1String("</b>"), 0, 0).toDouble()
            * 1000.0 / ms,
        qPrintable(label));
    std::printf("%-28s first tenth of the pieces %.3f ms per piece, last tenth %.3f ms per "
                "piece\n",
                "", firstTenthNs / 1e6 / tenth, lastTenthNs / 1e6 / tenth);
    std::fflush(stdout);
    if (coloursBox->isChecked() != wasChecked)
        coloursBox->click();
}

// The whole way: a child process writes the lines, the local runner reads
// them in the pieces the pipe gives, and the viewer shows them.
void runEndToEnd(const QStringList &all, Connection *connection, const QString &binDirectory)
{
    QFile output(binDirectory + QStringLiteral("/output.txt"));
    if (!output.open(QIODevice::WriteOnly)
        || output.write((all.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0)
        return;
    output.close();
    QFile script(binDirectory + QStringLiteral("/journalctl"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    script.write("#!/bin/sh\nexec /bin/cat '" + QFile::encodeName(output.fileName()) + "'\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    qint64 pieces = 0;
    const QMetaObject::Connection counting = QObject::connect(
        connection, &Connection::connectionDataAvailable, [&pieces] { ++pieces; });
    QElapsedTimer timer;
    timer.start();
    {
        ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection);
        viewer.resize(1164, 632);
        viewer.show();
        bool ended = false;
        const QMetaObject::Connection ending = QObject::connect(
            connection, &Connection::connectionStatusAvailable,
            [&ended](const CommandStatus &status) { ended = ended || status.hasEnded(); });
        while (!ended)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(ending);
        QApplication::processEvents();
        const qint64 ms = qMax<qint64>(1, timer.elapsed());
        const QString label
            = viewer.findChild<QLabel *>(QStringLiteral("numberOfEntriesLabel"))->text();
        std::printf("%-28s %8lld pieces  %8lld ms  %12.1f pieces/s  %12.0f lines/s   [%s]\n",
                    "journalctl to view", static_cast<long long>(pieces),
                    static_cast<long long>(ms), pieces * 1000.0 / ms, all.size() * 1000.0 / ms,
                    qPrintable(label));
    }
    QObject::disconnect(counting);
    QFile::remove(script.fileName());
    QFile::remove(output.fileName());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    QObject processParent;
    Connection connection(&processParent);

    const QStringList lines = journalLines(count);
    std::printf("%d lines, %lld characters\n", count,
                static_cast<long long>(lines.join(QLatin1Char('\n')).size()));
    run("pieces of up to 8,192,000 B", linePieces(lines, 8192000), &connection);
    run("pieces of up to 64 KiB", linePieces(lines, 65536), &connection);
    run("pieces of up to 4 KiB", linePieces(lines, 4096), &connection);
    const QStringList coloured = colouredLines(lines);
    run("coloured, drawn, 64 KiB", linePieces(coloured, 65536), &connection, Colours::Drawn);
    run("coloured, not drawn, 64 KiB", linePieces(coloured, 65536), &connection, Colours::NotDrawn);
    runEndToEnd(lines, &connection, emptyBin.path());
    return 0;
}
