// The viewer on a journal collector's folder: 20 machines of 50,000 entries
// each by default, one journal file per machine as systemd-journal-remote
// writes them (generated once and cached beside the big journals), read by
// the real journalctl through the local runner into the real viewer on the
// offscreen platform; with --remote also through a throwaway sshd on
// 127.0.0.1. Each figure is set beside the bare journalctl command run at
// the same time (remote: through ssh to the same sshd). Prints figures;
// asserts nothing.
//
//     bench_collector [--remote] [--runs=N] [--machines=M] [--entries=E]
//     bench_collector --generate
//
// Journals are cached in $BENCH_CACHE, else in
// ${XDG_CACHE_HOME:-~/.cache}/tavrin-bench.

#include "connections/sshconnectionsettings.h"
#include "journalgenerator.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "run/remotecommand.h"
#include "sshserver.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int loadLimitMs = 300000;

struct Settings
{
    int runs = 3;
    int machines = 20;
    qint64 entries = 50000;
    bool generateOnly = false;
    bool remote = false;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs journalctl with `arguments` and its output thrown away, as a shell's
// `journalctl … > /dev/null`; milliseconds.
double bareRun(const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("journalctl"), arguments);
    process.waitForFinished(loadLimitMs);
    return clock.nsecsElapsed() / 1e6;
}

// The lines journalctl prints for `arguments`.
qint64 lineCount(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("journalctl"), arguments);
    qint64 lines = 0;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(loadLimitMs))
            break;
        lines += process.readAll().count('\n');
    }
    process.waitForFinished(loadLimitMs);
    return lines;
}

// Waits until a query has ended since `endsBefore` ends were counted and
// the viewer's view holds `expected` lines; milliseconds since `clock`
// started, or -1 when it did not.
double waitLoaded(ShowBootLog *viewer, const int &ends, int endsBefore, qint64 expected,
                  const QElapsedTimer &clock)
{
    auto *view = viewer->findChild<LogView *>(QStringLiteral("plainTextEdit"));
    const bool done = QTest::qWaitFor(
        [&] { return ends > endsBefore && view->lineCount() >= expected; }, loadLimitMs);
    const double ms = clock.nsecsElapsed() / 1e6;
    if (!done)
        std::fprintf(stderr, "  not loaded: %lld of %lld lines\n",
                     static_cast<long long>(view->lineCount()), static_cast<long long>(expected));
    return done ? ms : -1;
}

// The remote shell's command line of journalctl with `arguments`, each
// quoted as the SSH runner quotes them.
QString remoteLine(const QStringList &arguments)
{
    QString line = QStringLiteral("journalctl");
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + JournalSource::quoteArgument(argument);
    return RemoteCommand::shellCommand(line);
}

void printPair(const char *what, const std::vector<double> &tavrin, const std::vector<double> &bare)
{
    const double t = median(tavrin);
    const double b = median(bare);
    std::printf("%-44s %9.0f ms   bare %9.0f ms   ratio %.3f\n", what, t, b, b > 0 ? t / b : 0.0);
}

bool parseArguments(const QStringList &arguments, Settings *settings)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--generate"))
            settings->generateOnly = true;
        else if (argument == QLatin1String("--remote"))
            settings->remote = true;
        else if (argument.startsWith(QLatin1String("--runs=")))
            settings->runs = qMax(1, argument.mid(7).toInt());
        else if (argument.startsWith(QLatin1String("--machines=")))
            settings->machines = qMax(2, argument.mid(11).toInt());
        else if (argument.startsWith(QLatin1String("--entries=")))
            settings->entries = qMax<qint64>(10, argument.mid(10).toLongLong());
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Over SSH the benchmark runs again under the test account, which the
    // throwaway sshd knows.
    int exitCode = 0;
    const bool remote = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return qstrcmp(argument, "--remote") == 0;
    });
    if (remote && SshTestAccount::enter(argc, argv, &exitCode))
        return exitCode;
    QApplication app(argc, argv);
    Settings settings;
    if (!parseArguments(app.arguments(), &settings)) {
        std::fprintf(stderr,
                     "usage: bench_collector [--generate] [--remote] [--runs=N] [--machines=M] "
                     "[--entries=E]\n");
        return 2;
    }
    QString error;
    const QString folder = journalgenerator::ensureCollector(
        journalgenerator::cacheRoot(), settings.machines, settings.entries, &error);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (settings.generateOnly)
        return 0;

    const JournalSource source = JournalSource::folder(folder);
    const QStringList sourceArguments { QStringLiteral("-D"), folder };
    const QString machine
        = QString::fromLatin1(journalgenerator::collectorHost(settings.machines / 2));
    const QStringList all = sourceArguments + QStringList { "-a", "-p", "7" };
    const QStringList one = all + QStringList { QStringLiteral("_HOSTNAME=") + machine };
    const qint64 allLines = lineCount(all);
    const qint64 oneLines = lineCount(one);
    std::printf("Collector %s: %d machines x %lld entries; %lld lines at -p 7, %lld of %s\n",
                qPrintable(folder), settings.machines, static_cast<long long>(settings.entries),
                static_cast<long long>(allLines), static_cast<long long>(oneLines),
                qPrintable(machine));

    const auto runAll = [&](const char *where,
                            const std::function<double(const QStringList &)> &bare,
                            const std::function<std::unique_ptr<Connection>()> &connect) {
        std::vector<double> viewerAll, bareAll, machineList, bareList, viewerOne, bareOne,
            viewerNarrowed;
        for (int run = 0; run < settings.runs; ++run) {
            bareAll.push_back(bare(all));
            bareOne.push_back(bare(one));
            bareList.push_back(bare(sourceArguments + QStringList { "-F", "_HOSTNAME" }));

            const std::unique_ptr<Connection> connection = connect();
            if (!connection) {
                std::fprintf(stderr, "  no connection\n");
                return;
            }
            connection->setJournalSource(source);
            int ends = 0;
            QObject::connect(
                connection.get(), &Connection::connectionStatusAvailable,
                [&ends](const CommandStatus &status) { ends += status.hasEnded() ? 1 : 0; });
            QElapsedTimer clock;
            clock.start();
            auto viewer = std::make_unique<ShowBootLog>(nullptr, true, true, false, QString(),
                                                        connection.get());
            viewer->resize(1164, 632);
            viewer->show();

            // The machine list, which the viewer asks for beside its first query.
            auto *box = viewer->findChild<QLineEdit *>(QStringLiteral("machinesLineEdit"));
            if (QTest::qWaitFor(
                    [&] { return box->completer()->model()->rowCount() >= settings.machines; },
                    loadLimitMs))
                machineList.push_back(clock.nsecsElapsed() / 1e6);
            else
                std::fprintf(stderr, "  the machine list did not come whole\n");

            // One machine at -p 7: accepted while the view holds the default
            // -p 3, then the slider moved.
            auto *slider = viewer->findChild<QSlider *>(QStringLiteral("horizontalSlider"));
            waitLoaded(viewer.get(), ends, 0, 0, clock);
            int before = ends;
            box->setText(machine);
            emit box->returnPressed();
            waitLoaded(viewer.get(), ends, before, 0, clock);
            clock.restart();
            before = ends;
            slider->setValue(7);
            viewerOne.push_back(waitLoaded(viewer.get(), ends, before, oneLines, clock));

            // The whole collector at -p 7: the machine filter cleared.
            clock.restart();
            before = ends;
            viewer->findChild<QPushButton *>(QStringLiteral("machineClearButton"))->click();
            viewerAll.push_back(waitLoaded(viewer.get(), ends, before, allLines, clock));

            // Narrowed to the machine again from the complete view, which is
            // emptied first.
            clock.restart();
            before = ends;
            box->setText(machine);
            emit box->returnPressed();
            viewerNarrowed.push_back(waitLoaded(viewer.get(), ends, before, oneLines, clock));
            viewer.reset();
            QApplication::processEvents();
        }
        std::printf("%s:\n", where);
        printPair("complete journal at -p 7", viewerAll, bareAll);
        printPair("machine list in the completer, from the open", machineList, bareList);
        printPair("one machine (_HOSTNAME=) at -p 7", viewerOne, bareOne);
        printPair("the same, narrowed from the complete view", viewerNarrowed, bareOne);
    };

    runAll("local", bareRun, [] { return std::make_unique<Connection>(nullptr); });

    if (!settings.remote)
        return 0;
    if (!SshTestAccount::isActive()) {
        std::fprintf(stderr, "no remote figures: %s\n",
                     qPrintable(SshTestAccount::unavailableReason()));
        return 0;
    }
    SshServer server(QStringLiteral("/usr/bin"));
    if (!server.isValid() || !server.makeOnlyKnownHost()) {
        std::fprintf(stderr, "no remote figures: %s\n", qPrintable(server.errorString()));
        return 0;
    }
    const auto bareSsh = [&server](const QStringList &arguments) {
        QProcess ssh;
        ssh.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        ssh.start(QStringLiteral("ssh"),
                  { QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                    QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                    QStringLiteral("UserKnownHostsFile=") + SshTestAccount::knownHostsFile(),
                    QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
                    QStringLiteral("-i"), server.plainKey(), QStringLiteral("-p"),
                    QString::number(server.port()),
                    SshTestAccount::userName() + QLatin1Char('@') + SshServer::host(),
                    remoteLine(arguments) });
        ssh.waitForFinished(loadLimitMs);
        return clock.nsecsElapsed() / 1e6;
    };
    runAll("over SSH to 127.0.0.1", bareSsh, [&server]() -> std::unique_ptr<Connection> {
        SSHConnectionSettings settings(QStringLiteral("bench"), SshServer::host(), server.port(),
                                       SshTestAccount::userName(), server.plainKey(), true);
        try {
            return std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *error) {
            delete error;
            return nullptr;
        }
    });
    return 0;
}
