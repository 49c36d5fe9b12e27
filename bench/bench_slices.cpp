// The complete journal of a server (many boots, one sequence-number source)
// loaded by the viewer with one journalctl per boot at once, beside the
// same load as one journalctl and beside bare journalctl writing to
// /dev/null, in one run: wall time, the slices used, time to the first
// lines, peak resident memory, CPU of the GUI thread and of the
// journalctl, the longest the window stood still, and a hash of the viewer's text against one
// journalctl's output (coloured, the viewer's text is journalctl's without its colours: the same
// hash as the plain output).
//
// Over SSH the same to a throwaway sshd on 127.0.0.1 under the test account
// (tests/support/sshserver.h): bare `ssh … journalctl` into /dev/null
// (OpenSSH's client, BatchMode, the account's key), the viewer sliced and
// the viewer as one journalctl, the hash against one journalctl's over the
// same sshd.
//
//     bench_slices [--sizes=1000000,5000000,10000000] [--rounds=2] [--colours=0]
//                  [--where=local,remote]
//
// Journals are generated once into $BENCH_CACHE (default
// /dev/shm/tavrin-bench): the largest size as a whole, the smaller ones as
// folders of links to its first files, so that they take no room of their
// own. Each viewer load runs in a process of its own, so that its peak
// memory is its own.

#include "connections/sshconnectionsettings.h"
#include "journal/slicedquery.h"
#include "journalgenerator.h"
#include "modalhelper.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "sshserver.h"
#include "stallmeter.h"
#include "text/linestore.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>

namespace {

// Goes to the journal generator and into the printed heading, so both name the same number of
// boots.
constexpr int serverBoots = 60;
// Doubles as the ceiling in main: a size at or above it reads the whole generated journal, a
// smaller one a folder of links.
constexpr qint64 generatedEntries = 10000000;

// Counts the calling thread alone, so it has to be called on the GUI thread. Only the difference
// of two readings is used, because the clock also holds the work done before the first.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system time together, seconds and microseconds scaled to nanoseconds. RUSAGE_CHILDREN
// counts only children that have ended and been waited for, so a process still running at the
// second reading adds nothing to the difference.
qint64 childrenCpuNs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000
        + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

// Gives the first number of a field of /proc/self/status, in the unit the kernel prints: a line
// with VmHWM, a colon, blanks and "20480 kB" gives 20480. Returns -1 when the file can't be opened
// or has no such field.
qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the prefix, so that a field whose name merely begins with the wanted
    // one does not match.
    const QByteArray prefix = QByteArray(name) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Turns "--name=value" into a map entry, and a bare "--name" into the value "1". Anything without
// the two dashes is skipped, and of a repeated option the last one counts.
QMap<QString, QString> options(const QStringList &arguments)
{
    QMap<QString, QString> found;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        // The first equals sign separates, so a value may hold others. For "--rounds=2" it stands
        // at 8: the name is the 6 characters from 2, "rounds", and the value starts at 9.
        const int equals = int(argument.indexOf(QLatin1Char('=')));
        if (equals < 0)
            found.insert(argument.mid(2), QStringLiteral("1"));
        else
            found.insert(argument.mid(2, equals - 2), argument.mid(equals + 1));
    }
    return found;
}

// The query shared by the timed bare runs and by the digests, so that time and hash belong to the
// same output. A single level given to -p is an upper bound: 3 lets through err and worse, 7
// everything down to debug.
QStringList queryArguments(const QString &folder, int priority)
{
    return { QStringLiteral("-D"), folder, QStringLiteral("-a"), QStringLiteral("-p"),
             QString::number(priority) };
}

QProcessEnvironment journalctlEnvironment(bool coloured)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // journalctl leaves colours out when its output is not a terminal, so they must be forced for
    // the null device. The second variable keeps terminal hyperlinks out, which would add bytes
    // that are not colours.
    if (coloured) {
        environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("16"));
        environment.insert(QStringLiteral("SYSTEMD_URLIFY"), QStringLiteral("0"));
    }
    return environment;
}

// Bare journalctl, its output to /dev/null: wall time in ms.
double bareMs(const QString &program, const QStringList &arguments, bool coloured)
{
    QProcess journalctl;
    journalctl.setProcessEnvironment(journalctlEnvironment(coloured));
    // journalctl writes straight to the device. Through a pipe, the time would include this
    // process reading and buffering the output.
    journalctl.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    journalctl.start(program, arguments);
    // No time limit: a large journal takes longer than the 30 seconds that are the default. The
    // clock thus covers the start of the program as well as its output.
    journalctl.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

// The benchmark's sshd, which runs the host's own journalctl, and the
// OpenSSH client's command line to it.
struct Host
{
    // Declared before the server, and so destroyed after it: the folder whose path the server was
    // given outlives the server.
    std::unique_ptr<QTemporaryDir> bin;
    std::unique_ptr<SshServer> server;

    // Needs `server` to be set, since port and key come from it. The result is everything after
    // the word ssh: options, destination, then the remote command.
    QStringList ssh(const QStringList &command, bool coloured) const
    {
        // An empty configuration file keeps the user's own ssh settings out of the measurement.
        // With BatchMode a question becomes an error, so an unattended run does not wait for a
        // password.
        QStringList arguments { QStringLiteral("-F"),
                                QStringLiteral("/dev/null"),
                                QStringLiteral("-o"),
                                QStringLiteral("BatchMode=yes"),
                                QStringLiteral("-o"),
                                QStringLiteral("StrictHostKeyChecking=yes"),
                                QStringLiteral("-o"),
                                QStringLiteral("UserKnownHostsFile=")
                                    + SshTestAccount::knownHostsFile(),
                                QStringLiteral("-o"),
                                QStringLiteral("IdentitiesOnly=yes"),
                                QStringLiteral("-o"),
                                QStringLiteral("LogLevel=ERROR"),
                                QStringLiteral("-i"),
                                server->plainKey(),
                                QStringLiteral("-p"),
                                QString::number(server->port()),
                                SshTestAccount::userName() + QLatin1Char('@') + SshServer::host() };
        // The variables travel in the remote command itself, because ssh does not pass the local
        // environment on by default. This is why the callers give bareMs false for colours on this
        // route.
        if (coloured)
            arguments << QStringLiteral("env") << QStringLiteral("SYSTEMD_COLORS=16")
                      << QStringLiteral("SYSTEMD_URLIFY=0");
        return arguments + QStringList { QStringLiteral("journalctl") } + command;
    }
};

// The connection a load reads through: this machine, or the benchmark's
// sshd as the test account, whose known-hosts file holds the server's key.
// A question of the set-up is refused, so that it ends the load instead of
// hanging it.
std::unique_ptr<Connection> makeConnection(const QMap<QString, QString> &given,
                                           QObject *processParent)
{
    // A load without a mode reads locally, so the parent passes extra arguments only for the SSH
    // cases. `processParent` has to outlive the returned connection; runLoad declares it first for
    // that.
    if (given.value(QStringLiteral("mode")) != QLatin1String("remote"))
        return std::make_unique<Connection>(processParent);
    SSHConnectionSettings settings(
        QStringLiteral("bench"), SshServer::host(), given.value(QStringLiteral("port")).toUInt(),
        SshTestAccount::userName(), given.value(QStringLiteral("key")), true);
    // Has to exist before the connection is made, as the set-up may open its question inside the
    // constructor.
    ModalAnswer refuse(ModalAnswer::reject(), 60000);
    try {
        auto connection = std::make_unique<Connection>(processParent, &settings);
        // A question that was refused counts as a failure even if the constructor returned:
        // leaving here destroys the connection, and the reason goes to stderr, which the parent
        // forwards.
        if (refuse.fired()) {
            std::fprintf(stderr, "bench: the SSH set-up asked: %s\n", qPrintable(refuse.text()));
            return nullptr;
        }
        // Null is the one sign of failure for the caller, which then ends the load without
        // printing a result line.
        return connection;
    } catch (Error *error) {
        std::fprintf(stderr, "bench: connecting to the sshd failed: %s %s\n",
                     qPrintable(error->text()), qPrintable(error->reason()));
        // The error is thrown as a pointer, so the handler owns it and must free it after its
        // texts are printed.
        delete error;
        return nullptr;
    }
}

// One journalctl's output: its SHA-256, bytes and lines.
struct Digest
{
    // Only the first 16 hex digits, cut the same way in runLoad; the two are compared as text, so
    // both must keep the same length.
    QByteArray sha;
    qint64 bytes = 0;
    qint64 lines = 0;
};

// Hashes the output piece by piece as it arrives, so that hundreds of megabytes need not be
// collected first. If the program does not start, the loop ends with zero bytes and lines and the
// hash of nothing.
Digest bareDigest(const QString &program, const QStringList &arguments)
{
    QProcess journalctl;
    journalctl.start(program, arguments);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Digest digest;
    // Both conditions are needed: the process may have ended while its last output still waits in
    // the buffer, and it may be running with nothing to read yet.
    while (journalctl.state() != QProcess::NotRunning || journalctl.bytesAvailable() > 0) {
        // No event loop runs here, so this call is what moves data from the pipe into the buffer
        // and notices the end of the process. After a second without output the loop simply comes
        // round again.
        if (journalctl.bytesAvailable() == 0)
            journalctl.waitForReadyRead(1000);
        const QByteArray bytes = journalctl.read(8 * 1024 * 1024);
        digest.bytes += bytes.size();
        digest.lines += bytes.count('\n');
        hash.addData(bytes);
    }
    digest.sha = hash.result().toHex().left(16);
    return digest;
}

// The journal files of `folder` in their order, and the entries of each.
QVector<QPair<QString, qint64>> journalFiles(const QString &folder)
{
    // Taken from one `journalctl --header`, which prints a block for each file. The n-th path is
    // paired with the n-th entry count, so both patterns have to match exactly once in each block.
    QVector<QPair<QString, qint64>> files;
    QProcess header;
    header.start(QStringLiteral("journalctl"),
                 { QStringLiteral("-D"), folder, QStringLiteral("--header") });
    header.waitForFinished(-1);
    const QString text = QString::fromUtf8(header.readAllStandardOutput());
    static const QRegularExpression path(QStringLiteral("^File path: (.*)$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression entries(QStringLiteral("^Entry objects: (\\d+)$"),
                                            QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator paths = path.globalMatch(text);
    QRegularExpressionMatchIterator counts = entries.globalMatch(text);
    while (paths.hasNext() && counts.hasNext())
        files << qMakePair(paths.next().captured(1), counts.next().captured(1).toLongLong());
    // Archived files are named after their first sequence number, in hex
    // of fixed width; the active file holds the newest entries.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
        const bool aActive = a.first.endsWith(QLatin1String("/system.journal"));
        const bool bActive = b.first.endsWith(QLatin1String("/system.journal"));
        // When just one of the two is the active file, `a` sorts first exactly if `b` is the
        // active one, which puts the active file last. Comparing names alone would not ensure
        // that.
        if (aActive != bActive)
            return bActive;
        return a.first < b.first;
    });
    return files;
}

// A folder of links to the first files of `whole` that hold at least
// `entries` entries.
QString subsetFolder(const QString &root, const QString &whole, qint64 entries)
{
    const QString folder = root + QStringLiteral("/server-first-%1").arg(entries);
    // The marker is written last, so its presence means that all links were made. A folder without
    // it is left from an interrupted run and is built anew.
    if (QFileInfo::exists(folder + QStringLiteral("/.complete")))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    qint64 total = 0;
    const QVector<QPair<QString, qint64>> files = journalFiles(whole);
    for (const auto &file : files) {
        // Checked before a file is added, so the sum reaches the wanted number or passes it by
        // part of one file. With files of 400000 entries and 1000000 wanted, the sums are 400000,
        // 800000 and 1200000: three links.
        if (total >= entries)
            break;
        // The link keeps the file's own name, which journalctl goes by in choosing files of a
        // folder and journalFiles in sorting them.
        QFile::link(file.first, folder + QLatin1Char('/') + QFileInfo(file.first).fileName());
        total += file.second;
    }
    QFile complete(folder + QStringLiteral("/.complete"));
    complete.open(QIODevice::WriteOnly);
    complete.write(QByteArray::number(total) + '\n');
    return folder;
}

// The real number of entries, which the heading prints instead of the wanted one: a subset
// consists of whole files and usually holds somewhat more.
qint64 entriesIn(const QString &folder)
{
    qint64 total = 0;
    const QVector<QPair<QString, qint64>> files = journalFiles(folder);
    for (const auto &file : files)
        total += file.second;
    return total;
}

// One load in this process: the viewer on the complete journal of
// `folder`, at priority 3 from its start and then at 7.
int runLoad(const QMap<QString, QString> &given)
{
    const QString folder = given.value(QStringLiteral("dir"));
    const int parallel = given.value(QStringLiteral("parallel")).toInt();
    const bool coloured = given.value(QStringLiteral("colours")) == QLatin1String("1");
    // Moves Qt's standard folders to test locations, so that the load neither reads nor writes the
    // user's own configuration there.
    QStandardPaths::setTestModeEnabled(true);
    // Set before the viewer exists, so that its first load is already bound by it. The parent
    // passes 1 for the case of one journalctl and 0 for the sliced one.
    SlicedQuery::setLimitsForTesting(parallel, -1);

    QObject processParent;
    std::unique_ptr<Connection> made = makeConnection(given, &processParent);
    if (!made)
        return 1;
    Connection &connection = *made;
    connection.setJournalSource(JournalSource::folder(folder));
    int slices = 0;
    // Nanoseconds from the latest start of the clock to the first data, or -1 while none has come.
    // It is set back before each load, as only the first piece after that may fill it.
    qint64 firstNs = -1;
    bool ended = false;
    CommandStatus last;
    QElapsedTimer clock;
    QObject::connect(&connection, &Connection::connectionDataAvailable, [&] {
        if (firstNs < 0)
            firstNs = clock.nsecsElapsed();
    });
    QObject::connect(&connection, &Connection::connectionStatusAvailable,
                     [&](const CommandStatus &status) {
                         last = status;
                         // Once true it stays true until a load is about to start, so a later
                         // status that is not an end cannot hide one that was.
                         ended = ended || status.hasEnded();
                     });
    // Polls the flag instead of quitting from the signal: an end that arrives before the loop runs
    // would otherwise be missed and the wait would never finish. The price is up to about 5 ms on
    // each measured time.
    const auto waitForEnd = [&] {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (ended)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
    };

    // Started before the viewer is built, so the priority 3 time includes making and showing the
    // window. The priority 7 time has neither.
    clock.start();
    ShowBootLog viewer(nullptr, true, true, false, QString(), &connection);
    auto *sliced = viewer.findChild<SlicedQuery *>();
    // Each start overwrites the count, so the printed number is that of the latest one and not a
    // sum.
    QObject::connect(sliced, &SlicedQuery::started, [&](int count) { slices = count; });
    viewer.resize(1164, 632);
    viewer.show();
    auto *colours = viewer.findChild<QCheckBox *>(QStringLiteral("colorsCheckBox"));
    // The box decides whether the viewer asks for colours. A click that changes it makes the
    // viewer load again, so flag and first-data time are cleared before the click, not after it,
    // where they could wipe out the new load's own signals.
    if (colours->isChecked() != coloured) {
        ended = false;
        firstNs = -1;
        colours->click();
    }
    waitForEnd();
    const double p3Ms = clock.nsecsElapsed() / 1e6;
    const qint64 p3Lines = viewer.findChild<LogView *>()->lineCount();

    // Cleared before the slider moves: the flag still holds the end of the priority 3 load, and
    // waitForEnd would return at once.
    ended = false;
    firstNs = -1;
    // Both CPU readings are taken after the first load has ended, so that their differences cover
    // the priority 7 load.
    const qint64 guiBefore = threadCpuNs();
    const qint64 childrenBefore = childrenCpuNs();
    clock.restart();
    StallMeter stalls;
    // Changing the value is what starts the second load, through the same path as a user moving
    // the slider. Clock and stall meter are already running at this point.
    viewer.findChild<QSlider *>(QStringLiteral("horizontalSlider"))->setValue(7);
    waitForEnd();
    // Read before the text is hashed below, because that loop keeps the GUI thread busy and would
    // itself show up as a stall.
    const qint64 stallMs = stalls.longestMs();
    const double p7Ms = clock.nsecsElapsed() / 1e6;
    const double guiMs = (threadCpuNs() - guiBefore) / 1e6;
    // On the SSH route journalctl runs under the sshd, which is no child of this process, so its
    // CPU time is not part of this figure.
    const double childrenMs = (childrenCpuNs() - childrenBefore) / 1e6;
    // The peak since the process began, so it covers both loads. It is read before the hashing,
    // whose temporary copies of the lines are no part of the viewer's need.
    const qint64 hwm = statusField("VmHWM");

    const LineStore &store = viewer.findChild<LogView *>()->store();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 lines = viewer.findChild<LogView *>()->lineCount();
    qint64 bytes = 0;
    for (qint64 i = 0; i < lines; ++i) {
        // The store gives a line without its line feed. Adding one to each makes bytes and hash
        // comparable with journalctl's output, which ends every line with one.
        const QByteArray line = store.lineText(i).toUtf8() + '\n';
        bytes += line.size();
        hash.addData(line);
    }
    // runCase parses this line: the leading word and one space, then name=value fields with single
    // spaces between them. No value may contain a space, and a renamed field must be renamed in
    // main too.
    std::printf("BENCHRESULT p3_ms=%.0f p3_lines=%lld p7_ms=%.0f first_ms=%.1f slices=%d "
                "lines=%lld bytes=%lld sha=%s hwm_kb=%lld gui_cpu_ms=%.0f journalctl_cpu_ms=%.0f "
                "stall_ms=%lld exit=%d\n",
                p3Ms, static_cast<long long>(p3Lines), p7Ms, firstNs / 1e6, slices,
                static_cast<long long>(lines), static_cast<long long>(bytes),
                hash.result().toHex().left(16).constData(), static_cast<long long>(hwm), guiMs,
                childrenMs, static_cast<long long>(stallMs), last.exitCode());
    std::fflush(stdout);
    return last.failed() ? 1 : 0;
}

// Starts this same program with --case=load and returns the fields of its result line as text. A
// load that printed none gives an empty map, which main shows as zero times and a differing hash.
QMap<QString, QString> runCase(const QString &folder, int parallel, bool coloured,
                               const QStringList &remote)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Error output goes straight to the terminal, while standard output is kept for the result
    // line.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList arguments { QStringLiteral("--case=load"), QStringLiteral("--dir=") + folder,
                                  QStringLiteral("--parallel=%1").arg(parallel),
                                  QStringLiteral("--colours=%1").arg(coloured ? 1 : 0) };
    child.start(QCoreApplication::applicationFilePath(), arguments + remote);
    child.waitForFinished(-1);
    QMap<QString, QString> result;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("BENCHRESULT "))
            continue;
        // 12 is the length of the leading word with its space. A field "p7_ms=1234" is split at
        // its equals sign into the name p7_ms and the value 1234.
        const QList<QByteArray> fields = line.mid(12).split(' ');
        for (const QByteArray &field : fields) {
            const int equals = field.indexOf('=');
            result.insert(QString::fromLatin1(field.left(equals)),
                          QString::fromLatin1(field.mid(equals + 1)));
        }
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QMap<QString, QString> given = options(arguments);
    // The child of runCase leaves here, before the test account is entered: it was started by a
    // process that had already done so. It alone needs a QApplication, as it alone makes widgets.
    if (given.value(QStringLiteral("case")) == QLatin1String("load")) {
        QApplication application(argc, argv);
        return runLoad(given);
    }
    const QStringList where = given.value(QStringLiteral("where"), QStringLiteral("local,remote"))
                                  .split(QLatin1Char(','));
    const bool local = where.contains(QLatin1String("local"));
    bool remote = where.contains(QLatin1String("remote"));
    int exitCode = 0;
    // When this returns true the benchmark is over for this process, and the exit code it filled
    // in is passed on.
    if (remote && SshTestAccount::enter(argc, argv, &exitCode))
        return exitCode;
    QCoreApplication application(argc, argv);
    const QString root = qEnvironmentVariableIsSet("BENCH_CACHE")
        ? qEnvironmentVariable("BENCH_CACHE")
        : QStringLiteral("/dev/shm/tavrin-bench");
    const QStringList sizes
        = given.value(QStringLiteral("sizes"), QStringLiteral("1000000,5000000,10000000"))
              .split(QLatin1Char(','));
    const int rounds = given.value(QStringLiteral("rounds"), QStringLiteral("2")).toInt();
    const bool coloured = given.value(QStringLiteral("colours")) == QLatin1String("1");
    QString error;
    // Only the largest journal is generated; the smaller sizes link to its files. An empty path
    // means failure, with the reason in `error`.
    const QString whole
        = journalgenerator::ensureServerJournal(root, generatedEntries, serverBoots, &error);
    if (whole.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Host host;
    if (remote && !SshTestAccount::isActive()) {
        std::fprintf(stderr, "bench: no remote figures: %s\n",
                     qPrintable(SshTestAccount::unavailableReason()));
        // Without the account or a working sshd only the remote half is dropped, and the local
        // figures are still measured.
        remote = false;
    } else if (remote) {
        host.bin = std::make_unique<QTemporaryDir>();
        host.server = std::make_unique<SshServer>(host.bin->path());
        // The known-hosts file is written only for a valid server. ssh checks host keys strictly
        // here, so without that entry each remote run would be refused.
        if (!host.server->isValid() || !host.server->makeOnlyKnownHost()) {
            std::fprintf(stderr, "bench: no remote figures: %s\n",
                         qPrintable(host.server->errorString()));
            remote = false;
        }
    }
    std::printf("server journal: %d boots, one sequence-number source; %s; colours %s; "
                "%d cores; %s\n",
                serverBoots, qPrintable(whole), coloured ? "on" : "off",
                QThread::idealThreadCount(), qPrintable(where.join(QLatin1String(", "))));
    for (const QString &size : sizes) {
        const qint64 wanted = size.toLongLong();
        const QString folder
            = wanted >= generatedEntries ? whole : subsetFolder(root, whole, wanted);
        const QString journalctl = QStringLiteral("journalctl");
        const QStringList query = queryArguments(folder, 7);
        // Taken without colours even when the timed runs have them, since the viewer's text holds
        // none either. It is made once for each size, outside the timed rounds.
        const Digest digest = bareDigest(journalctl, query);
        std::printf("\n%lld entries (%s): journalctl -p 7 prints %lld lines, %lld bytes, "
                    "sha256 %s\n",
                    static_cast<long long>(entriesIn(folder)), qPrintable(folder),
                    static_cast<long long>(digest.lines), static_cast<long long>(digest.bytes),
                    digest.sha.constData());
        const QString ssh = QStringLiteral("ssh");
        const Digest remoteDigest = remote ? bareDigest(ssh, host.ssh(query, false)) : Digest();
        if (remote)
            std::printf("  over SSH: journalctl -p 7 prints %lld lines, %lld bytes, sha256 %s\n",
                        static_cast<long long>(remoteDigest.lines),
                        static_cast<long long>(remoteDigest.bytes), remoteDigest.sha.constData());
        // The three options that makeConnection reads in the child, which thereby joins the sshd
        // started here instead of starting its own.
        const QStringList remoteCase = remote
            ? QStringList { QStringLiteral("--mode=remote"),
                            QStringLiteral("--port=%1").arg(host.server->port()),
                            QStringLiteral("--key=") + host.server->plainKey() }
            : QStringList();
        for (int round = 1; round <= rounds; ++round) {
            double bare = 0;
            const Digest *expected = &digest;
            // Reads `bare` and `expected` through references at the moment of the call, so each
            // branch has to set both before it prints its rows.
            const auto line = [&](const char *name, const QMap<QString, QString> &r) {
                const double ms = r.value(QStringLiteral("p7_ms")).toDouble();
                std::printf("  round %d %-14s p7 %7.0f ms = %.2fx bare | slices %2s | first "
                            "lines %6s ms | peak RSS %7.0f MiB | GUI CPU %6s ms | journalctl "
                            "CPU %7s ms | longest stall %4s ms | %s lines, sha %s %s\n",
                            round, name, ms, ms / bare,
                            qPrintable(r.value(QStringLiteral("slices"))),
                            qPrintable(r.value(QStringLiteral("first_ms"))),
                            r.value(QStringLiteral("hwm_kb")).toDouble() / 1024,
                            qPrintable(r.value(QStringLiteral("gui_cpu_ms"))),
                            qPrintable(r.value(QStringLiteral("journalctl_cpu_ms"))),
                            qPrintable(r.value(QStringLiteral("stall_ms"))),
                            qPrintable(r.value(QStringLiteral("lines"))),
                            qPrintable(r.value(QStringLiteral("sha"))),
                            r.value(QStringLiteral("sha")).toLatin1() == expected->sha
                                ? "= journalctl"
                                : "DIFFERS from journalctl");
            };
            if (local) {
                const double bare7 = bareMs(journalctl, query, coloured);
                const QMap<QString, QString> sliced = runCase(folder, 0, coloured, {});
                const QMap<QString, QString> one = runCase(folder, 1, coloured, {});
                const double bare7After = bareMs(journalctl, query, coloured);
                // The bare run is timed on both sides of the viewer's loads, so that a machine
                // growing slower or faster weighs less. With 8000 and 9000 ms the mean is 8500,
                // and a load of 17000 ms prints as 2.00x.
                bare = (bare7 + bare7After) / 2;
                expected = &digest;
                std::printf("  round %d bare journalctl p7 %7.0f ms (%.0f before, %.0f after)\n",
                            round, bare, bare7, bare7After);
                line("sliced", sliced);
                line("one journalctl", one);
                std::fflush(stdout);
            }
            if (remote) {
                // This time includes ssh connecting and logging in, while the viewer's clock for
                // priority 7 starts with its connection already made.
                const double bare7 = bareMs(ssh, host.ssh(query, coloured), false);
                const QMap<QString, QString> sliced = runCase(folder, 0, coloured, remoteCase);
                const QMap<QString, QString> one = runCase(folder, 1, coloured, remoteCase);
                const double bare7After = bareMs(ssh, host.ssh(query, coloured), false);
                bare = (bare7 + bare7After) / 2;
                // The remote rows are compared with the output that came over the same sshd, not
                // with the local one, as the session there has its own environment.
                expected = &remoteDigest;
                std::printf("  round %d bare ssh journalctl p7 %7.0f ms (%.0f before, %.0f "
                            "after)\n",
                            round, bare, bare7, bare7After);
                line("ssh sliced", sliced);
                line("ssh one", one);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
