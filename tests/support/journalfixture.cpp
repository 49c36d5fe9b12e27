/*
 * Builds journal files for tests by piping generated entries through systemd-journal-remote, and
 * puts shell wrappers for journalctl on PATH that log their arguments. The constructor prepares
 * the directories and both wrappers, and the append methods turn entries into export format and
 * run one remote process per call. The wrappers write to one shared log, which allInvocations()
 * parses and the listing methods filter by the kind of query. The error text doubles as the
 * validity flag, so a failed append makes the fixture invalid from then on.
 */
#include "journalfixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QtEndian>

#include <algorithm>

namespace {

// %1 is the log, %2 the real journalctl and %3 the extra arguments, which must end in a space
// because "$@" follows directly. Each argument ends with the byte 037 and each call with 036 and a
// line feed, the format that allInvocations() takes apart. Because of exec, journalctl keeps the
// process ID of the shell, so a signal sent to the wrapper reaches it.
const char wrapperScript[] = R"(#!/bin/sh
# Test wrapper: the real journalctl, on the fixture's journal files or on the
# journal that the arguments name.
# One write per call, so a call killed at once leaves no partial record.
log=%1
unit=$(printf '\037')
record=
for argument in "$@"; do
    record="$record$argument$unit"
done
printf '%s\036\n' "$record" >> "$log"
exec %2 %3"$@"
)";

// Inside single quotes the shell treats every character literally but the quote itself, which has
// to close the string, appear escaped and open it again: it's becomes 'it'\''s'.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Longer values go in the binary form, which has no bound on a line.
constexpr int largeValue = 64 * 1024;

void appendField(QByteArray &out, const QByteArray &name, const QByteArray &value)
{
    if (!value.contains('\n') && value.size() <= largeValue) {
        out += name + '=' + value + '\n';
        return;
    }
    // Values with line feeds, and large ones, use the binary form: name,
    // line feed, 64-bit little-endian length, the bytes, line feed.
    out += name + '\n';
    char length[8];
    // The length counts the value alone, without the closing line feed: for "a", line feed, "b" it
    // is 3, written as the byte 3 and seven zero bytes.
    qToLittleEndian<quint64>(quint64(value.size()), length);
    out.append(length, 8);
    out += value + '\n';
}

} // namespace

// Stops at the first failure with the reason in `error`, so isValid() must be checked before the
// fixture is used.
JournalFixture::JournalFixture()
{
    if (!root.isValid()) {
        error = QStringLiteral("cannot create a temporary directory");
        return;
    }
    if (!QDir(root.path()).mkpath(QStringLiteral("journal"))
        || !QDir(root.path()).mkpath(QStringLiteral("bin"))
        || !QDir(root.path()).mkpath(QStringLiteral("plainbin"))) {
        error = QStringLiteral("cannot create the fixture directories");
        return;
    }
    if (!QFile::exists(QStringLiteral(TAVRIN_REAL_JOURNALCTL))
        || !QFile::exists(QStringLiteral(TAVRIN_JOURNAL_REMOTE))) {
        error = QStringLiteral("journalctl or systemd-journal-remote is missing");
        return;
    }
    const QString log = shellQuote(root.path() + QStringLiteral("/invocations.log"));
    const QString real = shellQuote(QStringLiteral(TAVRIN_REAL_JOURNALCTL));
    const QString own = QStringLiteral("-D ") + shellQuote(journalDirectory()) + QLatin1Char(' ');
    // The three-argument arg() fills the markers in a single pass, so a percent sign in a path is
    // not taken for another marker. The two scripts differ just in the -D option.
    const QList<QPair<QString, QString>> wrappers {
        { wrapperPath(), QString::fromLatin1(wrapperScript).arg(log, real, own) },
        { plainBinDirectory() + QStringLiteral("/journalctl"),
          QString::fromLatin1(wrapperScript).arg(log, real, QString()) },
    };
    for (const auto &script : wrappers) {
        QFile wrapper(script.first);
        if (!wrapper.open(QIODevice::WriteOnly)) {
            error = wrapper.errorString();
            return;
        }
        wrapper.write(script.second.toUtf8());
        wrapper.close();
        // The execute bits are what let a PATH search find and start the script.
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                               | QFileDevice::ExeOther);
    }
    // sshd's test account may be another user; let it reach the files.
    QFile::setPermissions(root.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

JournalFixture::~JournalFixture()
{
    // Without an install there is no saved value, and writing it back would empty PATH.
    if (pathInstalled)
        qputenv("PATH", savedPath);
}

QString JournalFixture::journalDirectory() const
{
    return root.path() + QStringLiteral("/journal");
}

QString JournalFixture::binDirectory() const
{
    return root.path() + QStringLiteral("/bin");
}

QString JournalFixture::plainBinDirectory() const
{
    return root.path() + QStringLiteral("/plainbin");
}

QString JournalFixture::journalFile() const
{
    return journalDirectory() + QStringLiteral("/fixture.journal");
}

QString JournalFixture::wrapperPath() const
{
    return binDirectory() + QStringLiteral("/journalctl");
}

// The number in hexadecimal, padded to 8 digits, followed by 24 fixed ones: boot 1 starts with
// 00000001, boot 26 with 0000001a. Different numbers therefore give different IDs of the full 32
// digits.
QByteArray JournalFixture::bootId(int n)
{
    return QByteArray::number(n, 16).rightJustified(8, '0')
        + QByteArray("5ca1ab1e0000000000000000").left(24);
}

JournalEntry JournalFixture::entry(int boot, int second, const QString &identifier, qint64 pid,
                                   const QByteArray &message, int priority)
{
    JournalEntry e;
    e.bootId = bootId(boot);
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // Boot 1 falls on the base day itself, hence the minus one: boot 2, second 5 is 2024-05-02
    // 10:00:05 UTC. A second count of 86400 or more runs into the next boot's day.
    e.realtimeUsec = (base.toSecsSinceEpoch() + qint64(boot - 1) * 86400 + second) * 1000000LL;
    e.identifier = identifier;
    e.pid = pid;
    e.message = message;
    e.priority = priority;
    return e;
}

QByteArray JournalFixture::exportFormat(const QVector<JournalEntry> &entries)
{
    QByteArray out;
    for (const JournalEntry &e : entries) {
        appendField(out, "__REALTIME_TIMESTAMP", QByteArray::number(e.realtimeUsec));
        // Monotonic time only orders entries within a boot; the realtime
        // stamp serves.
        appendField(out, "__MONOTONIC_TIMESTAMP", QByteArray::number(e.realtimeUsec));
        appendField(out, "_BOOT_ID", e.bootId);
        appendField(out, "_HOSTNAME", e.hostname);
        appendField(out, "PRIORITY", QByteArray::number(e.priority));
        if (!e.identifier.isEmpty())
            appendField(out, "SYSLOG_IDENTIFIER", e.identifier.toUtf8());
        if (e.pid != 0)
            appendField(out, "_PID", QByteArray::number(e.pid));
        if (!e.unit.isEmpty())
            appendField(out, "_SYSTEMD_UNIT", e.unit.toUtf8());
        appendField(out, "MESSAGE", e.message);
        for (const auto &field : e.fields)
            appendField(out, field.first, field.second);
        // An empty line ends an entry in the export format; without it the next entry's fields
        // would join this one.
        out += '\n';
    }
    return out;
}

bool JournalFixture::appendForFollowers(const QVector<JournalEntry> &entries)
{
    // The nudge is copied from the last entry, so an empty list has nothing to copy and counts as
    // a failure.
    if (entries.isEmpty() || !append(entries))
        return false;
    // The copy keeps the boot ID, host name, unit and further fields, so a follower filtered by
    // one of these gets the nudge too. It goes out in a second append, as a write of its own.
    JournalEntry nudge = entries.last();
    nudge.realtimeUsec += 1000000;
    nudge.priority = 7;
    nudge.identifier = QStringLiteral("nudge");
    nudge.pid = 1;
    nudge.message = "nudge for followers";
    return append({ nudge });
}

bool JournalFixture::append(const QVector<JournalEntry> &entries)
{
    return appendTo(journalFile(), entries);
}

// Blocks until the remote process has ended, so on true the entries have been handed over
// completely. After any failure `error` stays set, and later calls return false without starting a
// process.
bool JournalFixture::appendTo(const QString &path, const QVector<JournalEntry> &entries)
{
    if (!isValid())
        return false;
    QProcess remote;
    // Merged so that the messages the process writes to standard error end up in the error text
    // below.
    remote.setProcessChannelMode(QProcess::MergedChannels);
    remote.start(QStringLiteral(TAVRIN_JOURNAL_REMOTE),
                 { QStringLiteral("--output=") + path, QStringLiteral("-") });
    if (!remote.waitForStarted(10000)) {
        error = QStringLiteral("systemd-journal-remote did not start: ") + remote.errorString();
        return false;
    }
    remote.write(exportFormat(entries));
    // The process reads standard input, named by "-", until its end; without closing the channel
    // it would wait for more and the call below would time out.
    remote.closeWriteChannel();
    if (!remote.waitForFinished(60000) || remote.exitCode() != 0) {
        error = QStringLiteral("systemd-journal-remote failed: ")
            + QString::fromLocal8Bit(remote.readAll());
        return false;
    }
    // Repeated after each append, as the call may just have created the file. Other accounts need
    // the read permission.
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
    return true;
}

void JournalFixture::installOnPath()
{
    putFirstOnPath(binDirectory());
}

void JournalFixture::installPlainOnPath()
{
    putFirstOnPath(plainBinDirectory());
}

void JournalFixture::putFirstOnPath(const QString &directory)
{
    // Saves PATH on the first install alone. Changing from one wrapper to the other then replaces
    // the directory in front instead of stacking both, and the destructor gets back the value from
    // before the first.
    if (!pathInstalled) {
        savedPath = qgetenv("PATH");
        pathInstalled = true;
    }
    qputenv("PATH", QFile::encodeName(directory) + ':' + savedPath);
}

int JournalFixture::readyFollowers() const
{
    return readyFollowers(journalDirectory());
}

// Searches /proc for processes whose command line and open descriptors both fit. A process that
// ends during the scan, or whose files may not be read, is passed over, so callers should poll
// until the count is reached.
int JournalFixture::readyFollowers(const QString &directory)
{
    const QByteArray wanted = QFile::encodeName(directory);
    int ready = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // The kernel separates the arguments with zero bytes. The directory must match one
        // argument exactly, as in the wrapper's "-D" followed by the path; "--directory=" joined
        // to the path would not match. A wrapper still running as a shell has /bin/sh as its first
        // argument and does not count yet.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.isEmpty() || !arguments.first().endsWith("journalctl")
            || !arguments.contains(wanted) || !arguments.contains("-f"))
            continue;
        const QString fds = QStringLiteral("/proc/") + entry + QStringLiteral("/fd");
        // QDir::System is needed because the links of inotify descriptors lead to no existing
        // file, and QDir lists broken links just with that flag.
        const QStringList descriptors = QDir(fds).entryList(QDir::Files | QDir::System);
        for (const QString &fd : descriptors) {
            // The link reads "anon_inode:inotify".
            if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd)
                    .contains(QLatin1String("inotify"))) {
                ++ready;
                // One match is enough: a process with several inotify descriptors still counts
                // once.
                break;
            }
        }
    }
    return ready;
}

QList<QStringList> JournalFixture::invocations() const
{
    QList<QStringList> calls = allInvocations();
    // A new kind of side query needs its own test here, or it shows up among the calls that tests
    // compare.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QStringList &call) {
                                   return isUnitListing(call) || isMachineListing(call)
                                       || isCountListing(call) || isHeaderListing(call)
                                       || isSlicePlanning(call);
                               }),
                calls.end());
    return calls;
}

QList<QStringList> JournalFixture::slicePlannings() const
{
    QList<QStringList> calls = allInvocations();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QStringList &call) { return !isSlicePlanning(call); }),
                calls.end());
    return calls;
}

// True for "-F _BOOT_ID", for "--header", and for "--list-boots" together with "-o json". A boot
// list without JSON output is not planning and stays in invocations().
bool JournalFixture::isSlicePlanning(const QStringList &arguments)
{
    const int field = arguments.indexOf(QLatin1String("-F"));
    // value() gives an empty string past the end, so a trailing "-F" without a field name is
    // simply no match.
    if (field >= 0 && arguments.value(field + 1) == QLatin1String("_BOOT_ID"))
        return true;
    if (arguments.contains(QLatin1String("--header")))
        return true;
    const int output = arguments.indexOf(QLatin1String("-o"));
    return arguments.contains(QLatin1String("--list-boots")) && output >= 0
        && arguments.value(output + 1) == QLatin1String("json");
}

QList<QStringList> JournalFixture::machineListings() const
{
    QList<QStringList> calls = allInvocations();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QStringList &call) { return !isMachineListing(call); }),
                calls.end());
    return calls;
}

bool JournalFixture::isMachineListing(const QStringList &arguments)
{
    const int field = arguments.indexOf(QLatin1String("-F"));
    return field >= 0 && arguments.value(field + 1) == QLatin1String("_HOSTNAME");
}

QList<QStringList> JournalFixture::countListings() const
{
    QList<QStringList> calls = allInvocations();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QStringList &call) { return !isCountListing(call); }),
                calls.end());
    return calls;
}

bool JournalFixture::isCountListing(const QStringList &arguments)
{
    // Compares the whole argument: a list with further fields after PRIORITY does not count.
    return arguments.contains(QLatin1String("--output-fields=PRIORITY"));
}

bool JournalFixture::isHeaderListing(const QStringList &arguments)
{
    return arguments.contains(QLatin1String("--header"));
}

QList<QStringList> JournalFixture::unitListings() const
{
    QList<QStringList> calls = allInvocations();
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const QStringList &call) { return !isUnitListing(call); }),
                calls.end());
    return calls;
}

bool JournalFixture::isUnitListing(const QStringList &arguments)
{
    const int field = arguments.indexOf(QLatin1String("-F"));
    return field >= 0 && arguments.value(field + 1) == QLatin1String("_SYSTEMD_UNIT");
}

// Calls come in the order in which the wrappers appended them. A missing log means that none ran
// since the start or since clearInvocations(), and gives an empty list.
QList<QStringList> JournalFixture::allInvocations() const
{
    QList<QStringList> calls;
    QFile log(root.path() + QStringLiteral("/invocations.log"));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    const QByteArray all = log.readAll();
    for (const QByteArray &record : all.split('\036')) {
        QByteArray body = record;
        // The line feed after each 036 lands at the front of the next piece. For a single call "-b
        // -n" the split gives the two arguments with their separators, then a lone line feed,
        // which is emptied here and skipped below.
        if (body.startsWith('\n'))
            body.remove(0, 1);
        if (body.isEmpty())
            continue;
        QStringList arguments;
        const QList<QByteArray> parts = body.split('\037');
        // Two arguments give three parts, the last one empty, and the loop takes the first two. An
        // empty argument in the middle is kept as an empty string.
        for (int i = 0; i + 1 < parts.size(); ++i) // the last part follows the final separator
            arguments << QString::fromUtf8(parts.at(i));
        calls << arguments;
    }
    return calls;
}

void JournalFixture::clearInvocations()
{
    // The wrappers open the log for appending, which creates it again at the next call.
    QFile::remove(root.path() + QStringLiteral("/invocations.log"));
}
