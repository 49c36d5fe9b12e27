// The journal viewer on big journals, end to end: real journal files of a
// million entries and more (generated once, through systemd-journal-remote,
// and cached), read by the real journalctl, through the real runners (a
// local child process; an SSH session to a throwaway sshd on 127.0.0.1)
// into the real viewer on the offscreen platform (and under Xvfb when
// xvfb-run is installed). Every figure is set beside the bare command run
// in the same way at the same time. Prints figures; asserts nothing.
//
//     bench_bigjournal [--smoke] [--runs=N] [--local-only] [--no-follow] [size ...]
//     bench_bigjournal --generate size ...
//
// Sizes are numbers of entries (20000, 1000000, or 20k, 1M); the default is
// 1M and 2M, --smoke is 20k. Journals are cached in $BENCH_CACHE, else in
// ${XDG_CACHE_HOME:-~/.cache}/tavrin-bench.

#include "bigjournalcases.h"
#include "journal/journalquery.h"
#include "journalgenerator.h"
#include "sshserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The command line's choices. parseArguments fills it in, and Benchmark works on a copy of its
// own, in which setUp may still turn `remote` off.
struct Settings
{
    // Numbers of entries. After a successful parseArguments the list is sorted upwards, free of
    // duplicates and not empty.
    QList<qint64> sizes;
    // Turns per journal size, at least 1. Each figure is the median over them; the follow case
    // runs once per mode whatever this says.
    int runs = 3;
    // Guards every use of the SSH server: sshCommand and the remote parts of measure dereference
    // `server` and may run only while this is true.
    bool remote = true;
    bool follow = true;
    // Entries the follow case is told to append, at least 1 when given on the command line.
    int appends = 20;
};

// Makes one shell word of any text. Between single quotes sh treats only the quote itself
// specially, so each inner one closes the word, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. An empty text becomes '' and so still counts as an argument.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Reads a size such as 20000, 20k or 1.5M (1.5 * 1000000 = 1500000). Returns 0 for whatever is not
// a positive number, which parseArguments takes as "not a size". A fraction below one entry, such
// as 0.5, is cut to 0 and refused in the same way.
qint64 parseSize(QString text)
{
    qint64 factor = 1;
    if (text.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        factor = 1000;
    else if (text.endsWith(QLatin1Char('M'), Qt::CaseInsensitive))
        factor = 1000000;
    // Only a suffix may be cut off; without this test 20000 would lose its last digit and become
    // 2000.
    if (factor > 1)
        text.chop(1);
    bool ok = false;
    // The whole remaining text has to be a number: 20x clears `ok` and ends as 0.
    const double value = text.toDouble(&ok);
    return ok && value > 0 ? qint64(value * factor) : 0;
}

// Puts a comma between groups of three digits, working from the right so that an insertion does
// not move the places still to come. 1234567 has 7 digits: i = 4 gives 1234,567, then i = 1 gives
// 1,234,567. The test i > 0 keeps 123 from becoming ,123.
QString grouped(qint64 number)
{
    QString digits = QString::number(number);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

// Takes its argument by value because it sorts it; the caller's list stays in the order of the
// runs. No values give NaN, which seconds, ratio and megabytes print as "-".
double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // With an even count the two middle values are averaged: 1, 2, 4, 10 gives (2 + 4) / 2 = 3.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Runs `command` through sh and returns its wall-clock time in ms; its
// output goes where the command line sends it.
double timeShell(const QString &command)
{
    QProcess shell;
    // The command's error output goes straight to the terminal, so the reason for a failure is
    // seen beside the message below.
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    // Started before the process, so the figure includes starting sh and the command, as a user
    // would wait for them.
    clock.start();
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    // -1 waits without limit. The default of waitForFinished is 30 seconds, which a big journal
    // can exceed.
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::fprintf(stderr, "bench: `%s` failed (exit code %d)\n", qPrintable(command),
                     shell.exitCode());
        // NaN instead of a time, so that a failed command is not mistaken for a very fast one.
        return std::nan("");
    }
    return clock.nsecsElapsed() / 1e6;
}

// The lines and bytes that `command` writes.
struct Size
{
    qint64 lines = 0;
    qint64 bytes = 0;
};

// Lets wc do the counting, so that the text, which may be gigabytes, does not pass through this
// process. The pipe is added at the end of the command line and run by the local sh; for an ssh
// command the text therefore crosses the connection first.
Size countOutput(const QString &command)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), command + QStringLiteral(" | wc -l -c") });
    shell.waitForFinished(-1);
    // wc prints the lines before the bytes, whatever the order of its options, and may pad them
    // with blanks. simplified() reduces the padding to single spaces, so the split gives exactly
    // the fields.
    const QList<QByteArray> fields = shell.readAllStandardOutput().simplified().split(' ');
    Size size;
    // value() returns an empty array for a missing field, which converts to 0; output that is
    // absent counts as no lines and no bytes.
    size.lines = fields.value(0).toLongLong();
    size.bytes = fields.value(1).toLongLong();
    return size;
}

using Result = QMap<QString, QString>;

// Runs one measuring case in a process of its own and returns what it
// printed. `prefix` runs the process under another program (xvfb-run).
Result runCase(const QStringList &prefix, const QStringList &arguments,
               const QProcessEnvironment &environment)
{
    QProcess process;
    // Only standard output carries results; messages of the case pass through to the terminal.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProcessEnvironment(environment);
    QStringList command = prefix;
    // Starts this same program again. main recognises a measuring case by its first argument, so
    // `arguments` has to begin with --case=. A process per case also means that memory used by one
    // run is not found in the figures of the next.
    command << QCoreApplication::applicationFilePath() << arguments;
    // takeFirst removes the program from the list, and start receives the list by reference, so it
    // sees only what is left. With a prefix the program is xvfb-run, and this executable is one of
    // its arguments.
    process.start(command.takeFirst(), command);
    process.waitForFinished(-1);
    Result result;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // Other lines on standard output are ignored; results are recognised by this word alone.
        if (!line.startsWith("BENCHRESULT "))
            continue;
        // 12 is the length of the marker with its space. "BENCHRESULT p7_ms=812 p7_done=1" gives
        // the entries p7_ms and p7_done. Blanks separate the fields, so a value cannot contain
        // one.
        for (const QByteArray &field : line.mid(12).split(' ')) {
            const int equals = field.indexOf('=');
            // Skips a field without "=" or without a name before it. A name that comes twice keeps
            // its last value.
            if (equals > 0)
                result.insert(QString::fromUtf8(field.left(equals)),
                              QString::fromUtf8(field.mid(equals + 1)));
        }
    }
    // A case that failed still returns what it printed before, so the figures it did complete are
    // used; the ones it did not reach are simply absent.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench: the case %s ended with exit code %d\n",
                     qPrintable(arguments.join(QLatin1Char(' '))), process.exitCode());
        result.insert(QStringLiteral("failed"), QStringLiteral("1"));
    }
    return result;
}

// The values of `key` over several results, as numbers.
std::vector<double> valuesOf(const QList<Result> &results, const QString &key)
{
    std::vector<double> values;
    for (const Result &result : results) {
        bool ok = false;
        // An absent key reads as an empty string, which is no number, so that run is left out
        // instead of counting as 0. The result may therefore be shorter than `results`: three
        // runs, one of them without the key, give two values.
        const double value = result.value(key).toDouble(&ok);
        if (ok)
            values.push_back(value);
    }
    return values;
}

// Milliseconds in, seconds out: 1234 becomes "1.23 s", and NaN becomes "-".
QString seconds(double ms)
{
    return std::isnan(ms) ? QStringLiteral("-") : QString::number(ms / 1000.0, 'f', 2) + " s";
}

// How many times b fits into a: 1050 and 1000 give "1.05x". A missing value, or a b that is not
// positive, gives "-", so there is no division by zero.
QString ratio(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || b <= 0 ? QStringLiteral("-")
                                                    : QString::number(a / b, 'f', 2) + "x";
}

// Takes units of 1024 bytes, as the results report memory: 204800 becomes "200 MB".
QString megabytes(double kb)
{
    return std::isnan(kb) ? QStringLiteral("-") : QString::number(kb / 1024.0, 'f', 0) + " MB";
}

// "1.23 s (1.20-1.31)": the median and the range of the runs.
QString spread(const std::vector<double> &ms)
{
    if (ms.empty())
        return QStringLiteral("-");
    // A single run has no range to show.
    if (ms.size() == 1)
        return seconds(ms.front());
    // Finds both ends without sorting; median sorts a copy of its own.
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    return seconds(median(ms))
        + QStringLiteral(" (%1-%2)").arg(*low / 1000.0, 0, 'f', 2).arg(*high / 1000.0, 0, 'f', 2);
}

// Kills the journalctl processes that read `directory`: followers that a
// case left behind on the server side would count as ready in the next.
void endReadersOf(const QString &directory)
{
    // The wrapper written by setUp puts the directory on the command line of each journalctl it
    // starts. As the directory lies in this run's temporary directory, asking for it beside the
    // program's name leaves other journalctl processes on the machine alone.
    for (pid_t pid : SshServer::findProcesses({ QStringLiteral("journalctl"), directory }))
        ::kill(pid, SIGKILL);
}

// What the figures of one journal size came to, for the comparison of sizes.
struct SizeFigures
{
    // The key of the comparison; it is set even when nothing could be measured for this size.
    qint64 entries = 0;
    // Medians in milliseconds of the loads at -p 7. They stay NaN for what was not measured, such
    // as the remote ones without a server, and then appear as "-" in the comparison.
    double localViewer = std::nan("");
    double localBare = std::nan("");
    double remoteViewer = std::nan("");
    double remoteBare = std::nan("");
};

// Owns the surroundings of the measurements and carries them out. run calls setUp before all else,
// since the other methods rely on its directories, its journalctl wrapper and its server; it then
// calls measure once for each size, one after the other, because the sizes share the one journal
// directory.
class Benchmark
{
public:
    explicit Benchmark(const Settings &settings)
        : settings(settings)
    { }

    int run();

private:
    bool setUp();
    bool linkJournal(const QString &cached);
    SizeFigures measure(qint64 entries, const QString &cached);
    // What colours cost, the coloured runs against the plain ones of the
    // same turns, and how long entry details took in the coloured runs.
    void printColourCost(const char *name, const QList<Result> &coloured,
                         const QList<Result> &plain);
    void printLoad(const char *name, const QList<Result> &results, const char *key,
                   const std::vector<double> &bare, double textBytes, bool withMemory);
    void printTargets(const char *label, const QList<Result> &local,
                      const std::vector<double> &bare7, double textBytes);
    void printUnits(const char *name, const QList<Result> &results);
    QString sshCommand(const QString &remoteCommand) const;
    QProcessEnvironment caseEnvironment() const;

    // A copy, so that setUp can switch the remote figures off.
    Settings settings;
    // Deleted with all its contents when the benchmark ends. The cached journals are only linked
    // from here and so outlive it.
    QTemporaryDir work;
    QString journal; // the directory journalctl reads: links to a cached journal
    // Only handed on to the follow case, as a place on the same temporary directory as the
    // journal.
    QString staging;
    // Holds the journalctl wrapper. It goes to the front of PATH and is given to the SSH server as
    // well.
    QString bin;
    // Serves as XDG_RUNTIME_DIR for the cases when the environment has none.
    QString runtime;
    // Null without remote figures. Declared after `work`, so it is destroyed first, while the
    // temporary directory still exists.
    std::unique_ptr<SshServer> server;
    // Empty when xvfb-run is not installed; measure then skips the runs under Xvfb.
    QString xvfbRun;
};

// Prepares what every measurement shares. False ends the whole benchmark. A missing test account
// or a server that does not start is no such failure: it is reported, `remote` is cleared and the
// local figures are still taken.
bool Benchmark::setUp()
{
    if (!work.isValid()) {
        std::fprintf(stderr, "bench: cannot create a temporary directory\n");
        return false;
    }
    journal = work.path() + QStringLiteral("/journal");
    staging = work.path() + QStringLiteral("/staging");
    bin = work.path() + QStringLiteral("/bin");
    runtime = work.path() + QStringLiteral("/runtime");
    for (const QString &directory : { journal, staging, bin, runtime })
        QDir().mkpath(directory);
    // The XDG rules want the runtime directory open to its owner alone.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The sshd's user may be another account; it must reach everything.
    QFile::setPermissions(work.path(),
                          QFile::permissions(work.path()) | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);

    // journalctl, for the viewer, the bare commands and the server side
    // alike, reads the benchmark's journal and nothing else.
    QFile wrapper(bin + QStringLiteral("/journalctl"));
    if (!wrapper.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench: cannot write %s\n", qPrintable(wrapper.fileName()));
        return false;
    }
    // Yields a script that turns "journalctl -a -p 7" into the real program with -D and the
    // journal directory in front of the same arguments. exec replaces the shell, so that signals
    // sent to the process and the CPU time counted for it concern journalctl itself. "$@" keeps
    // arguments with blanks whole, such as a search pattern.
    wrapper.write(("#!/bin/sh\nexec " + shellQuote(QStringLiteral(TAVRIN_REAL_JOURNALCTL)) + " -D "
                   + shellQuote(journal) + " \"$@\"\n")
                      .toUtf8());
    // Closed before its first use: the content must be on its way out of the buffer, and Linux
    // refuses to execute a file that is open for writing.
    wrapper.close();
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                           | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Changes this process's own environment, which the shells and the cases inherit. The
    // wrapper's directory comes first, so a plain "journalctl" finds the wrapper before the
    // system's program.
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

    if (settings.remote) {
        // main has already tried to enter the test account; here it only remains to see whether
        // that worked.
        if (!SshTestAccount::isActive()) {
            std::fprintf(stderr, "bench: no remote figures: %s\n",
                         qPrintable(SshTestAccount::unavailableReason()));
            settings.remote = false;
        } else {
            server = std::make_unique<SshServer>(bin);
            if (!server->isValid()) {
                std::fprintf(stderr, "bench: no remote figures: %s\n",
                             qPrintable(server->errorString()));
                // Drops the unusable server together with the flag, so that the two always agree.
                server.reset();
                settings.remote = false;
            } else {
                // sshCommand demands a known host key and forbids questions, so ssh would refuse
                // the connection if the server's key were not in this file beforehand.
                QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh"));
                QFile known(SshTestAccount::knownHostsFile());
                if (!known.open(QIODevice::WriteOnly))
                    return false;
                known.write(server->knownHostsLine(server->hostPublicKey()));
            }
        }
    }
    xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    return true;
}

// Makes the journal directory show exactly the files of one cached journal, by symbolic links, so
// that a journal of any size is switched in without copying. False when a link fails or the cache
// directory has no journal files; measure then gives up this size.
bool Benchmark::linkJournal(const QString &cached)
{
    // Clears out the previous size first, as a link cannot be made over an existing name. remove
    // deletes a link and not the file it points to. QDir lists a link with a missing target only
    // when System is asked for.
    for (const QFileInfo &old : QDir(journal).entryInfoList(QDir::Files | QDir::System))
        QFile::remove(old.filePath());
    const QStringList files
        = QDir(cached).entryList({ QStringLiteral("*.journal") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        if (!QFile::link(cached + QLatin1Char('/') + file, journal + QLatin1Char('/') + file)) {
            std::fprintf(stderr, "bench: cannot link %s\n", qPrintable(file));
            return false;
        }
    }
    return !files.isEmpty();
}

// Builds the local command line that runs `remoteCommand` on the test server, which must exist.
// The user's own ssh configuration is shut out, and BatchMode makes a login problem an error
// instead of a prompt that would wait forever. The command is put in unquoted: the local shell
// splits it and ssh joins the words with blanks again, which suits plain words such as journalctl
// -a -p 3.
QString Benchmark::sshCommand(const QString &remoteCommand) const
{
    return QStringLiteral("ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o "
                          "UserKnownHostsFile=%1 -o IdentitiesOnly=yes -o LogLevel=ERROR -i %2 "
                          "-p %3 %4@%5 %6")
        .arg(shellQuote(SshTestAccount::knownHostsFile()), shellQuote(server->plainKey()))
        .arg(server->port())
        .arg(SshTestAccount::userName(), SshServer::host(), remoteCommand);
}

// Reads the environment anew at each call, so it includes the PATH that setUp has changed. Values
// the user has set win over the defaults here, so the viewer can be measured on another platform
// by setting QT_QPA_PLATFORM.
QProcessEnvironment Benchmark::caseEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

// Prints one row of the table. `key` is the common beginning of the result names: with "p7" the
// row is made from p7_ms, p7_gap_ms, p7_hwm_kb and p7_done. The ratio is that of the two medians,
// viewer to bare command. The column widths repeat those of the heading in measure and have to
// change together with them.
void Benchmark::printLoad(const char *name, const QList<Result> &results, const char *key,
                          const std::vector<double> &bare, double textBytes, bool withMemory)
{
    const QString prefix = QString::fromLatin1(key);
    const std::vector<double> viewer = valuesOf(results, prefix + QStringLiteral("_ms"));
    const double viewerMs = median(viewer);
    const double bareMs = median(bare);
    const double gap = median(valuesOf(results, prefix + QStringLiteral("_gap_ms")));
    const double peak = median(valuesOf(results, prefix + QStringLiteral("_hwm_kb")));
    QString memory = QStringLiteral("-");
    if (withMemory && !std::isnan(peak)) {
        // With a peak of 204800 kB and 100000000 bytes of text this reads "200 MB (2.1x the
        // text)", from 209715200 / 100000000. qMax avoids a division by zero when the command
        // wrote nothing.
        memory = megabytes(peak)
            + QStringLiteral(" (%1x the text)")
                  .arg(peak * 1024.0 / qMax(1.0, textBytes), 0, 'f', 1);
    }
    int unfinished = 0;
    for (const Result &result : results) {
        // A run that ended without reporting this key counts as unfinished too, so a crashed case
        // shows in the row.
        if (result.value(prefix + QStringLiteral("_done")) != QLatin1String("1"))
            ++unfinished;
    }
    std::printf(
        "  %-26s %-22s %-8s %-7s %-26s %s%s\n", name, qPrintable(spread(viewer)),
        qPrintable(seconds(bareMs)), qPrintable(ratio(viewerMs, bareMs)), qPrintable(memory),
        std::isnan(gap) ? "-" : qPrintable(QString::number(gap, 'f', 0) + " ms"),
        unfinished ? qPrintable(
            QStringLiteral("   [%1 of %2 runs did not finish]").arg(unfinished).arg(results.size()))
                   : "");
    // Into a pipe or a file stdout is buffered in blocks; without the flush, rows would stay
    // unseen for minutes while the next cases run.
    std::fflush(stdout);
}

// The figures the line store and its view are held to, for the local load
// at -p 7, each beside its target.
void Benchmark::printTargets(const char *label, const QList<Result> &local,
                             const std::vector<double> &bare7, double textBytes)
{
    // The median of one figure over the runs, or NaN if no run reported it; the row then shows
    // "-".
    const auto of = [&](const char *key) { return median(valuesOf(local, QLatin1String(key))); };
    const double load = of("p7_ms");
    const double childCpu = of("p7_child_cpu_ms");
    const double guiCpu = of("p7_gui_cpu_ms");
    const double rss = of("p7_settled_rss_kb");
    const double store = of("p7_settled_store_kb");
    const double loadedRss = of("find_loaded_rss_kb");
    const double findRss = of("find_rss_kb");
    const double plain = of("find_plain_ms");
    const double icase = of("find_icase_ms");
    const double regexp = of("find_regexp_ms");
    const double findGap
        = std::max({ of("find_plain_gap_ms"), of("find_icase_gap_ms"), of("find_regexp_gap_ms") });
    // Prints a figure beside its target and compares nothing. An empty target marks a figure given
    // for information.
    const auto line = [](const char *what, const QString &value, const char *target) {
        std::printf("    %-40s %-24s %s\n", what, qPrintable(value), target);
    };
    const auto number = [](double value, const char *unit, int decimals = 0) {
        return std::isnan(value) ? QStringLiteral("-")
                                 : QString::number(value, 'f', decimals) + QLatin1String(unit);
    };
    std::printf("  targets, %s:\n", label);
    line("load / the viewer's journalctl CPU", ratio(load, childCpu), "<= 1.05x");
    line("load / bare journalctl > /dev/null", ratio(load, median(bare7)), "<= 1.1x");
    // The share of the load time in which the GUI thread used the CPU: 120 ms of a load of 1000 ms
    // are 12 %.
    line("GUI thread busy during the load", number(guiCpu * 100.0 / load, " %"), "<= 15 %");
    const double floor = of("start_rss_kb");
    const double peak = of("p7_hwm_kb");
    // Memory comes in units of 1024 bytes and the text in bytes, hence the factor in this and the
    // following ratios.
    line("resident before any load / text",
         megabytes(floor) + QStringLiteral(" = ") + ratio(floor * 1024.0, textBytes), "");
    line("peak resident during the load / text",
         megabytes(peak) + QStringLiteral(" = ") + ratio(peak * 1024.0, textBytes),
         "1M <= 0.5x, 5M and more <= 0.35x");
    line("  heap in use after the load, settled", megabytes(of("p7_settled_heap_used_kb")), "");
    line("resident after the load / text",
         megabytes(rss) + QStringLiteral(" = ") + ratio(rss * 1024.0, textBytes), "<= 0.6x");
    line("  of it the store's chunks / text",
         megabytes(store) + QStringLiteral(" = ") + ratio(store * 1024.0, textBytes), "");
    // Growth over the memory before the find, in percent: from 200000 to 205000 kB is 2.5 %. It is
    // negative when memory shrank.
    line("resident during a find, more than before",
         number((findRss - loadedRss) * 100.0 / loadedRss, " %", 1), "<= +5 %");
    line("find, not found: plain / ignoring case", seconds(plain) + " / " + seconds(icase),
         "1M <= 0.15 s, 5M <= 0.6 s");
    line("find, not found: regular expression",
         seconds(regexp) + " = " + ratio(regexp, icase) + " ignoring case", "<= 2x plain");
    line("longest stall during a find", number(findGap, " ms"), "<= 50 ms");
    line("longest stall during the load", number(of("p7_gap_ms"), " ms"), "<= 30 ms");
    line("scrolling frame, median / longest",
         number(of("scroll_median_ms"), " ms", 1) + " / " + number(of("scroll_max_ms"), " ms", 1),
         "<= 16 ms");
    line("closing the viewer", number(of("close_ms"), " ms"), "<= 50 ms");
    std::fflush(stdout);
}

// When the unit list, asked for beside the load, reached the completer.
void Benchmark::printUnits(const char *name, const QList<Result> &results)
{
    // Counts the runs in which the list arrived while the load was still going on, as the case
    // itself reported it.
    int duringLoad = 0;
    for (const Result &result : results) {
        if (result.value(QStringLiteral("units_during_load")) == QLatin1String("1"))
            ++duringLoad;
    }
    // Uses the columns of printLoad; the empty strings hold the places of the bare time and the
    // ratio, which do not exist here.
    std::printf("  %-26s %-22s %-8s %-7s %-26s %s\n", name,
                qPrintable(spread(valuesOf(results, QStringLiteral("units_ms")))), "", "",
                qPrintable(QStringLiteral("%1 units, %2 of %3 runs loading")
                               .arg(median(valuesOf(results, QStringLiteral("units_count"))))
                               .arg(duringLoad)
                               .arg(results.size())),
                qPrintable(QString::number(
                               median(valuesOf(results, QStringLiteral("units_gap_ms"))), 'f', 0)
                           + " ms"));
    std::fflush(stdout);
}

void Benchmark::printColourCost(const char *name, const QList<Result> &coloured,
                                const QList<Result> &plain)
{
    const auto medianOf = [](const QList<Result> &results, const char *key) {
        return median(valuesOf(results, QString::fromLatin1(key)));
    };
    // Stalls are given as the worst of all runs, since a median would hide a single long one. NaN
    // when no run reported the key.
    const auto maximumOf = [](const QList<Result> &results, const char *key) {
        const std::vector<double> values = valuesOf(results, QString::fromLatin1(key));
        return values.empty() ? std::nan("") : *std::max_element(values.begin(), values.end());
    };
    // Each ratio is coloured over plain: loads of 1100 and 1000 ms give 1.10x, that is, colours
    // cost a tenth more time.
    std::printf("  %-26s load %s, RSS after the load %s, peak RSS %s; longest stall %.0f ms "
                "(without colours %.0f ms)\n",
                qPrintable(QStringLiteral("%1: colours").arg(QLatin1String(name))),
                qPrintable(ratio(medianOf(coloured, "p7_ms"), medianOf(plain, "p7_ms"))),
                qPrintable(ratio(medianOf(coloured, "p7_rss_kb"), medianOf(plain, "p7_rss_kb"))),
                qPrintable(ratio(medianOf(coloured, "p7_hwm_kb"), medianOf(plain, "p7_hwm_kb"))),
                maximumOf(coloured, "p7_gap_ms"), maximumOf(plain, "p7_gap_ms"));
    // The two words become part of the result names, such as details_first_ms and details_last_ok.
    for (const char *line : { "first", "last" }) {
        const QString prefix = QStringLiteral("details_%1").arg(QLatin1String(line));
        int failed = 0;
        for (const Result &result : coloured) {
            // A run without this result counts as failed, as it does in printLoad.
            if (result.value(prefix + QStringLiteral("_ok")) != QLatin1String("1"))
                ++failed;
        }
        std::printf("  %-26s %-22s longest stall %.0f ms%s\n",
                    qPrintable(QStringLiteral("%1: details, %2 line")
                                   .arg(QLatin1String(name), QLatin1String(line))),
                    qPrintable(spread(valuesOf(coloured, prefix + QStringLiteral("_ms")))),
                    maximumOf(coloured, qPrintable(prefix + QStringLiteral("_gap_ms"))),
                    failed ? qPrintable(QStringLiteral("   [%1 of %2 runs did not find it]")
                                            .arg(failed)
                                            .arg(coloured.size()))
                           : "");
    }
    std::fflush(stdout);
}

// Takes and prints all figures of one size: first the line counts, then the local loads, those
// under Xvfb, the remote loads and at the end the follow case. Returns the medians for the
// comparison of sizes; they remain NaN if the journal could not be linked.
SizeFigures Benchmark::measure(qint64 entries, const QString &cached)
{
    SizeFigures figures;
    figures.entries = entries;
    if (!linkJournal(cached))
        return figures;

    const QString p3 = QStringLiteral("journalctl -a -p 3");
    const QString p7 = QStringLiteral("journalctl -a -p 7");
    // What a followed viewer of the current boot reads first.
    const QString follow = QStringLiteral("journalctl -p 3 -b");
    // Counting also brings the journal files into the page cache, so that
    // the first measured run does not read the disk.
    const Size local3 = countOutput(p3);
    const Size local7 = countOutput(p7);
    const Size followed = countOutput(follow);
    std::printf("\n%s entries, %d boots: %s lines at -p 7 (%.1f MB of text), %s lines at -p 3, "
                "%s in the current boot at -p 3\n",
                qPrintable(grouped(entries)), journalgenerator::bootCount,
                qPrintable(grouped(local7.lines)), local7.bytes / 1e6,
                qPrintable(grouped(local3.lines)), qPrintable(grouped(followed.lines)));
    std::printf("  %-26s %-22s %-8s %-7s %-26s %s\n", "", "viewer (median, range)", "bare", "ratio",
                "peak RSS", "longest stall");
    std::fflush(stdout);

    // The message filter: journalctl -g with a word of about a tenth of the
    // messages, and the same hidden, as the viewer writes it.
    const QString word = QStringLiteral("timeout");
    // The same function the viewer uses builds the pattern, so the bare command searches for the
    // same thing as the viewer.
    const QString hidden = JournalQuery::messageFilterPattern(word, true);
    // Quoted because a pattern may contain characters that mean something to the shell.
    const QString matchedCommand = p7 + QStringLiteral(" -g ") + shellQuote(word);
    const QString hiddenCommand = p7 + QStringLiteral(" -g ") + shellQuote(hidden);
    const Size matchedSize = countOutput(matchedCommand);
    const Size hiddenSize = countOutput(hiddenCommand);

    const QProcessEnvironment environment = caseEnvironment();
    // Each case is told how many lines the bare commands wrote, at both priorities. The list
    // begins with --case, as runCase requires.
    const QStringList loadArguments
        = { QStringLiteral("--case=load"), QStringLiteral("--expect3=%1").arg(local3.lines),
            QStringLiteral("--expect7=%1").arg(local7.lines) };

    // Local: the bare commands and the viewer, in turn, in every run. The
    // viewer asks journalctl for its colours: the bare command is timed with
    // them too, in the environment the viewer gives its query.
    std::vector<double> bare3;
    std::vector<double> bare7;
    std::vector<double> colouredBare7;
    std::vector<double> matchedBare;
    std::vector<double> hiddenBare;
    QList<Result> local;
    QList<Result> localPlain;
    // Taking turns, instead of timing all bare commands first, spreads a passing slowdown of the
    // machine over both sides of each ratio.
    for (int run = 0; run < settings.runs; ++run) {
        matchedBare.push_back(timeShell(matchedCommand + QStringLiteral(" > /dev/null")));
        hiddenBare.push_back(timeShell(hiddenCommand + QStringLiteral(" > /dev/null")));
        bare3.push_back(timeShell(p3 + QStringLiteral(" > /dev/null")));
        bare7.push_back(timeShell(p7 + QStringLiteral(" > /dev/null")));
        // The assignments in front of the command hold for it alone. Without SYSTEMD_COLORS,
        // journalctl would leave colours out, because its output is not a terminal;
        // SYSTEMD_URLIFY=0 keeps terminal hyperlinks out of the text.
        colouredBare7.push_back(timeShell(QStringLiteral("SYSTEMD_COLORS=16 SYSTEMD_URLIFY=0 ") + p7
                                          + QStringLiteral(" > /dev/null")));
        // The coloured runs also do the finds, the scrolling and the entry details, while the
        // plain runs below do the message filter.
        local << runCase(
            {},
            loadArguments
                + QStringList { QStringLiteral("--mode=local"), QStringLiteral("--find=1"),
                                QStringLiteral("--scroll=1"), QStringLiteral("--details=1") },
            environment);
        localPlain << runCase(
            {},
            loadArguments
                + QStringList { QStringLiteral("--mode=local"), QStringLiteral("--colours=0"),
                                QStringLiteral("--message=") + word,
                                QStringLiteral("--expect_matched=%1").arg(matchedSize.lines),
                                QStringLiteral("--expect_hidden=%1").arg(hiddenSize.lines) },
            environment);
    }
    printLoad("local -p 7", local, "p7", bare7, local7.bytes, true);
    // The same viewer runs as in the row above, set against the coloured command; their memory is
    // already shown there and left out.
    printLoad("local -p 7 / coloured bare", local, "p7", colouredBare7, local7.bytes, false);
    printLoad("local -p 7, no colours", localPlain, "p7", bare7, local7.bytes, true);
    printLoad("local -p 3", local, "p3", bare3, local3.bytes, true);
    printColourCost("local", local, localPlain);
    printLoad(
        qPrintable(
            QStringLiteral("local -p 7 -g %1 (%2 lines)").arg(word, grouped(matchedSize.lines))),
        localPlain, "matched", matchedBare, matchedSize.bytes, false);
    printLoad(qPrintable(QStringLiteral("  hidden (%1 lines)").arg(grouped(hiddenSize.lines))),
              localPlain, "hidden", hiddenBare, hiddenSize.bytes, false);
    // Both kinds of local run ask for the unit list, so this row rests on twice as many results as
    // the others.
    printUnits("local unit list, opening", local + localPlain);
    figures.localViewer = median(valuesOf(local, QStringLiteral("p7_ms")));
    figures.localBare = median(bare7);

    if (!xvfbRun.isEmpty()) {
        // A copy, so that the later cases keep the platform of `environment`.
        QProcessEnvironment x11 = environment;
        x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        std::vector<double> xBare7;
        QList<Result> xvfb;
        for (int run = 0; run < settings.runs; ++run) {
            // Timed again here and not taken from the local runs, so that each bare figure stays
            // close in time to the viewer run it is compared with.
            xBare7.push_back(timeShell(p7 + QStringLiteral(" > /dev/null")));
            // -a lets xvfb-run choose a free display number; -s passes the screen size on to the X
            // server.
            xvfb << runCase({ xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"),
                              QStringLiteral("-screen 0 1920x1080x24") },
                            loadArguments + QStringList { QStringLiteral("--mode=local") }, x11);
        }
        printLoad("local -p 7 (Xvfb)", xvfb, "p7", xBare7, local7.bytes, true);
    }

    // The finds have no bare command to stand beside, so they are set against the load: a find of
    // 60 ms after a load of 1200 ms shows 0.05x.
    const double localLoad = median(valuesOf(local, QStringLiteral("p7_ms")));
    const std::vector<double> plain = valuesOf(local, QStringLiteral("find_plain_ms"));
    const std::vector<double> ignoringCase = valuesOf(local, QStringLiteral("find_icase_ms"));
    std::printf("  %-26s %-22s %-8s %-7s %-26s %s\n", "find, not found", qPrintable(spread(plain)),
                "", qPrintable(ratio(median(plain), localLoad)), "(ratio: to the local load)",
                qPrintable(QString::number(
                               median(valuesOf(local, QStringLiteral("find_plain_gap_ms"))), 'f', 0)
                           + " ms"));
    std::printf("  %-26s %-22s %-8s %-7s %-26s %s\n", "find, not found, ign. case",
                qPrintable(spread(ignoringCase)), "",
                qPrintable(ratio(median(ignoringCase), localLoad)), "",
                qPrintable(QString::number(
                               median(valuesOf(local, QStringLiteral("find_icase_gap_ms"))), 'f', 0)
                           + " ms"));
    std::fflush(stdout);
    printTargets("local -p 7, coloured, against the coloured bare command", local, colouredBare7,
                 local7.bytes);
    printTargets("local -p 7, no colours", localPlain, bare7, local7.bytes);

    if (settings.remote) {
        // Counted afresh through ssh, so that the remote cases expect what the server side really
        // delivers.
        const Size remote3 = countOutput(sshCommand(p3));
        const Size remote7 = countOutput(sshCommand(p7));
        std::vector<double> rBare3;
        std::vector<double> rBare7;
        QList<Result> remote;
        QList<Result> remotePlain;
        const QStringList remoteArguments = { QStringLiteral("--case=load"),
                                              QStringLiteral("--mode=remote"),
                                              QStringLiteral("--expect3=%1").arg(remote3.lines),
                                              QStringLiteral("--expect7=%1").arg(remote7.lines),
                                              QStringLiteral("--port=%1").arg(server->port()),
                                              QStringLiteral("--key=") + server->plainKey() };
        for (int run = 0; run < settings.runs; ++run) {
            // The redirection belongs to the local shell, so the bare time includes sending the
            // whole text through ssh, as the viewer's does.
            rBare3.push_back(timeShell(sshCommand(p3) + QStringLiteral(" > /dev/null")));
            rBare7.push_back(timeShell(sshCommand(p7) + QStringLiteral(" > /dev/null")));
            remote << runCase({}, remoteArguments + QStringList { QStringLiteral("--details=1") },
                              environment);
            remotePlain << runCase(
                {}, remoteArguments + QStringList { QStringLiteral("--colours=0") }, environment);
        }
        printLoad("remote -p 7", remote, "p7", rBare7, remote7.bytes, true);
        printLoad("remote -p 7, no colours", remotePlain, "p7", rBare7, remote7.bytes, true);
        printColourCost("remote", remote, remotePlain);
        printLoad("remote -p 3 (default)", remote, "p3", rBare3, remote3.bytes, true);
        printUnits("remote unit list, opening", remote + remotePlain);
        figures.remoteViewer = median(valuesOf(remote, QStringLiteral("p7_ms")));
        figures.remoteBare = median(rBare7);
        std::printf("  %-26s %s\n", "SSH set-up of the runner",
                    qPrintable(QString::number(
                                   median(valuesOf(remote, QStringLiteral("connect_ms"))), 'f', 0)
                               + " ms"));
    }

    // Comes after the loads, because it appends entries and the loads depend on the line counts
    // taken above.
    if (settings.follow) {
        QStringList modes { QStringLiteral("local") };
        if (settings.remote)
            modes << QStringLiteral("remote");
        for (const QString &mode : qAsConst(modes)) {
            QStringList arguments = { QStringLiteral("--case=follow"),
                                      QStringLiteral("--mode=") + mode,
                                      QStringLiteral("--expect=%1").arg(followed.lines),
                                      QStringLiteral("--entries=%1").arg(entries),
                                      QStringLiteral("--journal=") + journal,
                                      QStringLiteral("--staging=") + staging,
                                      QStringLiteral("--appends=%1").arg(settings.appends) };
            if (mode == QLatin1String("remote")) {
                arguments << QStringLiteral("--port=%1").arg(server->port())
                          << QStringLiteral("--key=") + server->plainKey();
            }
            // One process per mode is enough: its samples are the appended entries, not repeated
            // runs.
            const Result result = runCase({}, arguments, environment);
            // Done after each mode, before the next case starts.
            endReadersOf(journal);
            std::printf(
                "  %-26s %s median of %s appended entries (%s-%s ms)%s\n",
                qPrintable(QStringLiteral("follow, ") + mode),
                qPrintable(result.value(QStringLiteral("follow_median_ms"), QStringLiteral("-"))
                           + " ms"),
                qPrintable(result.value(QStringLiteral("follow_count"), QStringLiteral("0"))),
                qPrintable(result.value(QStringLiteral("follow_min_ms"), QStringLiteral("-"))),
                qPrintable(result.value(QStringLiteral("follow_max_ms"), QStringLiteral("-"))),
                result.value(QStringLiteral("follow_done")) == QLatin1String("1")
                    ? ""
                    : "   [did not finish]");
            std::fflush(stdout);
        }
    }
    return figures;
}

// Returns the exit code of the program: 1 when the preparations or a journal fail, else 0. A case
// that fails is reported on the error output and does not change the code.
int Benchmark::run()
{
    if (!setUp())
        return 1;
    const QString cache = journalgenerator::cacheRoot();
    // The map is ordered by its key, so measure starts with the smallest journal, which the
    // comparison at the end takes as its base.
    QMap<qint64, QString> journals;
    for (qint64 entries : qAsConst(settings.sizes)) {
        QString error;
        // All journals are made before the first measurement: a failure shows up early, and the
        // work of generating does not disturb the timings.
        const QString directory = journalgenerator::ensureJournal(cache, entries, &error);
        if (directory.isEmpty()) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return 1;
        }
        journals.insert(entries, directory);
    }

    std::printf("Tavrin viewer on big journals: %d cores, %s; medians of %d runs; viewer on %s%s; "
                "journals in %s\n",
                QThread::idealThreadCount(), TAVRIN_BENCH_BUILD_TYPE, settings.runs,
                qPrintable(caseEnvironment().value(QStringLiteral("QT_QPA_PLATFORM"))),
                xvfbRun.isEmpty() ? "" : " and Xvfb", qPrintable(cache));
    std::printf("Load: from asking for the query to the last line in the view, with the "
                "command ended. Bare: the same command into /dev/null (remote: through ssh to "
                "the same sshd). Stall: the longest gap between ticks of a 10 ms timer on the "
                "GUI thread during the load.\n");
    std::fflush(stdout);

    QList<SizeFigures> all;
    for (auto it = journals.cbegin(); it != journals.cend(); ++it)
        all << measure(it.key(), it.value());

    if (all.size() >= 2) {
        std::printf("\nGrowth with the journal's size (load time ratio)\n");
        // Compares each size with the smallest, not with its neighbour: 1M, 2M and 5M give 2M
        // against 1M and 5M against 1M. A load time that grows in step with the journal would show
        // 2.00x and 5.00x.
        for (int i = 1; i < all.size(); ++i) {
            const SizeFigures &small = all.at(0);
            const SizeFigures &big = all.at(i);
            std::printf("  %s vs %s entries: local viewer %s (bare %s)",
                        qPrintable(grouped(big.entries)), qPrintable(grouped(small.entries)),
                        qPrintable(ratio(big.localViewer, small.localViewer)),
                        qPrintable(ratio(big.localBare, small.localBare)));
            // The benchmark's own copy of the flag, which setUp may have cleared since the command
            // line was read.
            if (settings.remote)
                std::printf(", remote viewer %s (bare %s)",
                            qPrintable(ratio(big.remoteViewer, small.remoteViewer)),
                            qPrintable(ratio(big.remoteBare, small.remoteBare)));
            std::printf("\n");
        }
    }
    return 0;
}

// Fills `settings` and `generateOnly` in from the arguments, in any order. The first one that is
// neither an option nor a size prints the usage and returns false, and main ends with code 2.
bool parseArguments(const QStringList &arguments, Settings *settings, bool *generateOnly)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--smoke")) {
            // Adds a size and replaces none: "--smoke 1M" measures 20000 and 1000000 entries.
            settings->sizes << 20000;
        } else if (argument == QLatin1String("--generate")) {
            *generateOnly = true;
        } else if (argument == QLatin1String("--local-only")) {
            settings->remote = false;
        } else if (argument == QLatin1String("--no-follow")) {
            settings->follow = false;
        } else if (argument.startsWith(QLatin1String("--runs="))) {
            // Text that is not a number converts to 0, so --runs=0 and --runs=abc both come out as
            // 1 run.
            settings->runs = qMax(1, argument.mid(7).toInt());
        } else if (argument.startsWith(QLatin1String("--appends="))) {
            settings->appends = qMax(1, argument.mid(10).toInt());
        } else if (const qint64 size = parseSize(argument); size > 0) {
            settings->sizes << size;
        } else {
            std::fprintf(stderr,
                         "usage: bench_bigjournal [--smoke] [--runs=N] [--appends=N] "
                         "[--local-only] [--no-follow] [size ...]\n"
                         "       bench_bigjournal --generate size ...\n");
            return false;
        }
    }
    // Applies to --generate as well: without a size it makes these two journals.
    if (settings->sizes.isEmpty())
        settings->sizes = { 1000000, 2000000 };
    std::sort(settings->sizes.begin(), settings->sizes.end());
    // unique removes only equal neighbours, which is why the sort comes first: 1M 20k 1000k is
    // left as 20000 and 1000000.
    settings->sizes.erase(std::unique(settings->sizes.begin(), settings->sizes.end()),
                          settings->sizes.end());
    return true;
}

// Null until main installs quietHandler, and read by it to pass on the messages that it does not
// drop.
QtMessageHandler previousHandler = nullptr;

// The offscreen platform says for every shown window that it cannot do
// something the benchmark does not need; that would bury the figures.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// The program plays two parts: the driver that prints the figures, and, started by runCase with
// --case= as first argument, one measuring case. The part must be known before an application
// object exists, since a case needs a QApplication with a platform and the driver only a
// QCoreApplication.
int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // A measuring case, started by the driver below.
    if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--case="))) {
        // Has to be set before the QApplication is constructed, which chooses its platform then.
        // The driver normally passes a value; this serves a case started by hand.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Installed before the application, so that it also sees the messages of the platform's
        // start.
        previousHandler = qInstallMessageHandler(quietHandler);
        QApplication application(argc, argv);
        const bigjournalcases::Options options = bigjournalcases::parseOptions(arguments);
        // Every case other than "follow" is run as a load.
        if (options.value(QStringLiteral("case")) == QLatin1String("follow"))
            return bigjournalcases::runFollow(options);
        return bigjournalcases::runLoad(options);
    }

    Settings settings;
    bool generateOnly = false;
    if (!parseArguments(arguments, &settings, &generateOnly))
        return 2;

    // Resolved before the test account replaces HOME.
    qputenv("BENCH_CACHE", QFile::encodeName(journalgenerator::cacheRoot()));
    if (generateOnly) {
        QCoreApplication application(argc, argv);
        for (qint64 entries : qAsConst(settings.sizes)) {
            QString error;
            const QString directory
                = journalgenerator::ensureJournal(journalgenerator::cacheRoot(), entries, &error);
            if (directory.isEmpty()) {
                std::fprintf(stderr, "bench: %s\n", qPrintable(error));
                return 1;
            }
            // One directory per line on standard output, in ascending order of size, and nothing
            // else there from this loop.
            std::printf("%s\n", qPrintable(directory));
        }
        return 0;
    }

    int exitCode = 0;
    // When enter returns true, this process has nothing left to do but pass the exit code on.
    // Otherwise the benchmark goes on here, with or without the account; setUp finds out which.
    if (settings.remote && SshTestAccount::enter(argc, argv, &exitCode))
        return exitCode;
    QCoreApplication application(argc, argv);
    // Created after the application, whose file path runCase needs, and therefore destroyed before
    // it.
    Benchmark benchmark(settings);
    return benchmark.run();
}
