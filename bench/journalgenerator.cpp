/*
 * Builds synthetic systemd journals for benchmarks and keeps them in a cache directory. The ensure
 * functions return a finished directory if its completion mark exists; otherwise they build one
 * under a temporary name, mark it and rename it into place. Generators for one boot, one server or
 * one machine draw programs, priorities and messages from a seeded Random and append them as
 * journal export text. feedJournalRemote pulls that text in blocks and pipes it into
 * systemd-journal-remote, which writes the file. Boots and collector machines run on threads with
 * their own random state and error slot. followEntry and writeJournalFile provide later entries
 * for the journal of ensureJournal.
 */
#include "journalgenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVector>
#include <QtEndian>

#include <cstdio>
#include <thread>
#include <vector>

namespace journalgenerator {

namespace {

// A small fast generator with a fixed sequence for a seed (splitmix64), so
// a size always yields the same journal.
class Random
{
public:
    explicit Random(quint64 seed)
        : state(seed)
    { }
    // Each call steps the state by an odd constant, wrapping at 64 bits, and scrambles a copy of
    // it. One draw more or less shifts all later draws, so reordering draws changes the data that
    // follows. Directories already cached keep the old data until generatorVersion, which is part
    // of their names, changes.
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < bound
    int below(int bound) { return int(next() % quint64(bound)); }
    // Both ends are included: between(40, 120) calls below(81), gets 0 to 80 and returns 40 to
    // 120. low must not exceed high, because below() needs a positive bound.
    int between(int low, int high) { return low + below(high - low + 1); }
    // The chance is in percent, resolved to a thousandth of one: 0.05 becomes 50 out of 100000, or
    // one draw in 2000 on average. Anything under 0.001 is cut to 0 and never comes true.
    bool percent(double chance) { return (next() % 100000) < quint64(chance * 1000); }

private:
    quint64 state;
};

// One row is drawn per entry, by weight, and turned into fields by appendEntry or
// appendServerEntry. The strings are literals and the table is constant, so worker threads can
// read it at the same time.
struct Source
{
    // Need not match comm or unit: "postfix/smtpd" runs as "smtpd" in "postfix@-.service".
    // messageText chooses its opening by this name.
    const char *identifier;
    // At most 15 bytes, since Linux cuts a process name there; hence "systemd-resolve" for
    // systemd-resolved. Empty in the rows without a process number, where it is not written.
    const char *comm;
    const char *unit;
    // Relative share, not a percentage. The generators add up the column themselves, so a weight
    // can change without touching the others.
    int weight;
    bool hasPid; // the kernel and the audit subsystem log without one
    // Written only when hasPid is set. appendEntry uses it for the group as well;
    // appendServerEntry writes the user alone.
    int uid;
    const char *transport;
    int facility;
};

// Several dozen programs of a busy machine, some with '-', '.', '@' or '/'
// in their identifier; weights roughly as on a desktop that also runs
// services.
const Source sources[] = {
    { "kernel", "", "", 90, false, 0, "kernel", 0 },
    { "audit", "", "", 12, false, 0, "audit", 13 },
    { "systemd", "systemd", "init.scope", 80, true, 0, "journal", 3 },
    { "systemd-journald", "systemd-journal", "systemd-journald.service", 8, true, 0, "driver", 3 },
    { "systemd-logind", "systemd-logind", "systemd-logind.service", 14, true, 0, "journal", 4 },
    { "systemd-udevd", "systemd-udevd", "systemd-udevd.service", 10, true, 0, "journal", 3 },
    { "systemd-resolved", "systemd-resolve", "systemd-resolved.service", 16, true, 101, "journal",
      3 },
    { "systemd-networkd", "systemd-network", "systemd-networkd.service", 9, true, 100, "journal",
      3 },
    { "systemd-timesyncd", "systemd-timesyn", "systemd-timesyncd.service", 4, true, 102, "journal",
      3 },
    { "systemd-tmpfiles", "systemd-tmpfile", "systemd-tmpfiles-clean.service", 3, true, 0,
      "journal", 3 },
    { "sshd", "sshd", "ssh.service", 40, true, 0, "syslog", 10 },
    { "sudo", "sudo", "session-3.scope", 12, true, 0, "syslog", 10 },
    { "CRON", "cron", "cron.service", 22, true, 0, "syslog", 9 },
    { "cron", "cron", "cron.service", 5, true, 0, "syslog", 9 },
    { "anacron", "anacron", "anacron.service", 3, true, 0, "syslog", 9 },
    { "NetworkManager", "NetworkManager", "NetworkManager.service", 45, true, 0, "syslog", 3 },
    { "wpa_supplicant", "wpa_supplicant", "wpa_supplicant.service", 18, true, 0, "syslog", 3 },
    { "dbus-daemon", "dbus-daemon", "dbus.service", 25, true, 104, "syslog", 3 },
    { "polkitd", "polkitd", "polkit.service", 8, true, 998, "syslog", 10 },
    { "rtkit-daemon", "rtkit-daemon", "rtkit-daemon.service", 5, true, 0, "syslog", 3 },
    { "avahi-daemon", "avahi-daemon", "avahi-daemon.service", 9, true, 107, "syslog", 3 },
    { "bluetoothd", "bluetoothd", "bluetooth.service", 7, true, 0, "syslog", 3 },
    { "cupsd", "cupsd", "cups.service", 4, true, 0, "syslog", 3 },
    { "chronyd", "chronyd", "chrony.service", 5, true, 108, "syslog", 3 },
    { "dockerd", "dockerd", "docker.service", 30, true, 0, "stdout", 3 },
    { "containerd", "containerd", "containerd.service", 24, true, 0, "stdout", 3 },
    { "kubelet", "kubelet", "kubelet.service", 35, true, 0, "stdout", 3 },
    { "nginx", "nginx", "nginx.service", 20, true, 33, "syslog", 3 },
    { "postgres", "postgres", "postgresql@15-main.service", 18, true, 110, "syslog", 3 },
    { "mysqld", "mysqld", "mariadb.service", 6, true, 111, "syslog", 3 },
    { "postfix/smtpd", "smtpd", "postfix@-.service", 10, true, 112, "syslog", 2 },
    { "gnome-shell", "gnome-shell", "user@1000.service", 35, true, 1000, "journal", 3 },
    { "gdm-password]", "gdm-session-wor", "session-2.scope", 3, true, 0, "syslog", 10 },
    { "org.gnome.Shell.desktop", "gnome-shell", "user@1000.service", 15, true, 1000, "stdout", 3 },
    { "org.freedesktop.thumbnails.Thumbnailer1", "tumblerd", "user@1000.service", 4, true, 1000,
      "stdout", 3 },
    { "xdg-desktop-portal-gnome", "xdg-desktop-por", "user@1000.service", 6, true, 1000, "journal",
      3 },
    { "pipewire", "pipewire", "user@1000.service", 8, true, 1000, "journal", 3 },
    { "wireplumber", "wireplumber", "user@1000.service", 8, true, 1000, "journal", 3 },
    { "pipewire-pulse", "pipewire-pulse", "user@1000.service", 4, true, 1000, "journal", 3 },
    { "tracker-miner-fs-3", "tracker-miner-f", "user@1000.service", 6, true, 1000, "journal", 3 },
    { "getty@tty1", "agetty", "getty@tty1.service", 2, true, 0, "syslog", 10 },
    { "systemd-fsck@dev-sda1", "systemd-fsck", "systemd-fsck@dev-sda1.service", 1, true, 0,
      "journal", 3 },
    { "user@1000", "systemd", "user@1000.service", 12, true, 1000, "journal", 3 },
    { "python3.11", "python3", "backup.service", 6, true, 0, "stdout", 3 },
    { "snapd", "snapd", "snapd.service", 7, true, 0, "journal", 3 },
    { "packagekitd", "packagekitd", "packagekit.service", 5, true, 0, "syslog", 3 },
    { "udisksd", "udisksd", "udisks2.service", 5, true, 0, "syslog", 3 },
    { "fwupd", "fwupd", "fwupd.service", 3, true, 0, "journal", 3 },
    { "ModemManager", "ModemManager", "ModemManager.service", 3, true, 0, "syslog", 3 },
    { "accounts-daemon", "accounts-daemon", "accounts-daemon.service", 3, true, 0, "syslog", 3 },
    { "smartd", "smartd", "smartmontools.service", 2, true, 0, "syslog", 3 },
};
// Counted from the table, so a new row needs no edit here. followEntry picks its row by position,
// however, so a row inserted near the top would change which program it uses.
constexpr int sourceCount = int(sizeof(sources) / sizeof(sources[0]));

// Priorities 0-7 as a busy journal has them: mostly info and debug, a few
// percent errors, rare emergencies.
const int priorityWeights[8] = { 1, 3, 10, 60, 110, 130, 546, 140 };

// Plain ASCII without blanks or line feeds: messageText cuts its text at a byte count, which would
// split a multi-byte character, and a line feed would push the message into the binary form of
// appendField.
const char *const words[] = {
    "connection",  "from",         "port",           "session",      "opened",      "closed",
    "for",         "user",         "root",           "started",      "stopped",     "finished",
    "failed",      "with",         "result",         "code",         "exited",      "status",
    "device",      "link",         "carrier",        "lost",         "gained",      "address",
    "lease",       "renewed",      "request",        "response",     "timeout",     "after",
    "seconds",     "retrying",     "mounted",        "filesystem",   "checking",    "clean",
    "block",       "inode",        "queue",          "worker",       "job",         "unit",
    "service",     "reloading",    "configuration",  "changed",      "state",       "activating",
    "deactivated", "successfully", "consumed",       "CPU",          "time",        "memory",
    "peak",        "volume",       "channel",        "stream",       "buffer",      "underrun",
    "packet",      "dropped",      "interface",      "entered",      "promiscuous", "mode",
    "container",   "image",        "pulled",         "layer",        "pod",         "sandbox",
    "probe",       "readiness",    "liveness",       "GET",          "POST",        "HTTP/1.1",
    "upstream",    "client",       "server",         "query",        "statement",   "duration",
    "checkpoint",  "complete",     "wrote",          "buffers",      "WAL",         "file",
    "removed",     "recycled",     "thumbnail",      "cache",        "portal",      "window",
    "focus",       "monitor",      "display",        "output",       "mode",        "refresh",
    "rate",        "scale",        "pointer",        "keyboard",     "layout",      "policy",
    "denied",      "allowed",      "authentication", "token",        "key",         "fingerprint",
    "accepted",    "publickey",    "invalid",        "disconnected", "preauth",
};
constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));

// Non-ASCII words that a real journal carries: user names, file names,
// translated messages, symbols.
const char *const foreignWords[] = {
    "Gr\xc3\xb6\xc3\x9f"
    "e",
    "caf\xc3\xa9",
    "\xc3\xa9t\xc3\xa9",
    "na\xc3\xafve",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
    "\xe2\x9c\x93",
    "\xe2\x82\xac"
    "42",
    "\xce\xb1\xce\xb2\xce\xb3",
    "\xf0\x9f\x93\xa6",
    "J\xc3\xbcrgen",
    "Dokumente/Pr\xc3\xa4sentation.odp",
};
// Two of the literals above are split in the middle because a \x escape swallows every hex digit
// after it; a directly following "e" or "42" would be read as part of the byte. The compiler joins
// the halves again.
constexpr int foreignCount = int(sizeof(foreignWords) / sizeof(foreignWords[0]));

// 2024-01-01 00:00:00 UTC; boot n starts n days later.
constexpr qint64 firstBootUsec = 1704067200LL * 1000000LL;
// Also the distance between the starts of two boots. The step calculations fill only 23 of the 24
// hours, which leaves a gap before the next boot begins.
constexpr qint64 dayUsec = 86400LL * 1000000LL;
// Monotonic time of the first entry of a boot: the kernel's first words.
constexpr qint64 bootStartMonotonicUsec = 1500000;
// Read by several threads at once, which is fine as long as nobody changes it: copies of a
// QByteArray share the data and count their references atomically.
const QByteArray hostName = "benchhost";
// An ID is 32 hex digits. Other IDs built in this namespace keep that length by joining 8 digits
// that vary with 24 that are fixed.
const QByteArray machineId = "4b1d5ca1ab1e4b1d5ca1ab1e4b1d5ca1";

// Boot 3 gives "be9c0003" followed by the 24 fixed digits. The first part starts with a nonzero
// digit, so it stays 8 digits long without padding.
QByteArray bootId(int boot)
{
    return QByteArray::number(0xbe9c0000 + boot, 16) + QByteArray("5ca1ab1e0000000000000000");
}

// The last boot takes what the division leaves over. With 10 entries and a bootCount of 4, the
// boots would hold 2, 2, 2 and 4, so the sum is the requested number.
qint64 entriesInBoot(qint64 entries, int boot)
{
    const qint64 base = entries / bootCount;
    return boot < bootCount - 1 ? base : entries - base * (bootCount - 1);
}

// Spacing of entries within a boot, so that a boot of any size fits in a
// day.
qint64 stepUsec(qint64 entries)
{
    // The lower bound of 1 avoids a division by zero when there are fewer entries than boots. With
    // 100000 entries per boot, 23 hours are 82800000000 microseconds, so the step is 828000. The
    // floor of 1000 applies above 82.8 million entries per boot.
    const qint64 perBoot = qMax<qint64>(1, entries / bootCount);
    return qMax<qint64>(1000, (dayUsec - 3600LL * 1000000LL) / perBoot);
}

// Chooses between the two forms of the journal export format. The text form ends at the first line
// feed, so a value containing one would be cut there and its rest read as another field.
void appendField(QByteArray &out, const char *name, const QByteArray &value)
{
    if (!value.contains('\n')) {
        out += name;
        out += '=';
        out += value;
        out += '\n';
        return;
    }
    // A value with line feeds takes the binary form: name, line feed,
    // 64-bit little-endian length, the bytes, line feed.
    out += name;
    out += '\n';
    // The length counts the value alone, not the line feed after it. For "a\nb" the bytes are the
    // name, a line feed, 03 and seven zero bytes, then "a\nb" and a line feed.
    char length[8];
    qToLittleEndian<quint64>(quint64(value.size()), length);
    out.append(length, 8);
    out += value;
    out += '\n';
}

void appendField(QByteArray &out, const char *name, qint64 value)
{
    appendField(out, name, QByteArray::number(value));
}

int pickWeighted(Random &random, const int *weights, int count, int total)
{
    // Walks the weights and subtracts each one passed. With priorityWeights a roll of 14 becomes
    // 13, 10 and 0, and 0 is below 60, so the result is index 3. total has to be the sum of the
    // weights, or the shares shift.
    int roll = random.below(total);
    for (int i = 0; i < count; ++i) {
        if (roll < weights[i])
            return i;
        roll -= weights[i];
    }
    // Not reached while total is the exact sum, as the callers compute it; a larger total would
    // land its surplus on the last entry.
    return count - 1;
}

// A message of roughly `length` bytes: an opening that depends on the
// program, then ordinary words, numbers, paths and addresses.
QByteArray messageText(Random &random, const Source &source, int length)
{
    // The result has exactly `length` bytes: the loop fills to at least that size and truncate()
    // cuts the rest, possibly within a word or within a long opening.
    QByteArray text;
    text.reserve(length + 40);
    // An opening in the manner of the program, now and then.
    const QByteArray identifier(source.identifier);
    // One message in three gets an opening. The order of the tests matters: sshd first, then the
    // sources without a process number, then names starting with "systemd" or "user@"; everything
    // else falls through to the path.
    if (random.below(3) == 0) {
        if (identifier == "sshd") {
            text = "Accepted publickey for user" + QByteArray::number(random.between(1, 40))
                + " from 192.168." + QByteArray::number(random.below(256)) + '.'
                + QByteArray::number(random.below(256)) + " port "
                + QByteArray::number(random.between(30000, 65000)) + " ssh2:";
        } else if (!source.hasPid) {
            text = '[' + QByteArray::number(random.below(99999)) + '.'
                + QByteArray::number(random.below(1000000)).rightJustified(6, '0') + "] eth0:";
        } else if (identifier.startsWith("systemd") || identifier.startsWith("user@")) {
            text = QByteArray(source.unit) + ": Consumed " + QByteArray::number(random.below(900))
                + '.' + QByteArray::number(random.below(1000)) + "s CPU time,";
        } else {
            text = "/var/lib/" + QByteArray(source.comm) + '/'
                + QByteArray::number(random.next() & 0xffffffffffULL, 16) + ":";
        }
    }
    while (text.size() < length) {
        if (!text.isEmpty())
            text += ' ';
        // Of 20 kinds, one is a decimal number and one a hex number, so about nine in ten tokens
        // come from the word list. The varying numbers keep messages from repeating.
        const int kind = random.below(20);
        if (kind == 0)
            text += QByteArray::number(random.below(100000));
        else if (kind == 1)
            text += "0x" + QByteArray::number(random.next() & 0xffffffULL, 16);
        else
            text += words[random.below(wordCount)];
    }
    text.truncate(length);
    // A final blank would be trimmed by some readers; end on a letter.
    if (text.endsWith(' '))
        text[text.size() - 1] = '.';
    return text;
}

QByteArray messageFor(Random &random, const Source &source)
{
    // Lengths 40-500 bytes, most of them short.
    const int bucket = random.below(100);
    // About 70 in 100 messages have 40 to 120 bytes, 25 have up to 300 and 5 up to 500. Multi-line
    // splitting and inserted foreign words can move the final size a little.
    const int length = bucket < 70 ? random.between(40, 120)
        : bucket < 95              ? random.between(121, 300)
                                   : random.between(301, 500);
    QByteArray text;
    if (random.percent(1.0)) {
        // A multi-line message, like a backtrace or a dumped configuration.
        const int lines = random.between(2, 6);
        // Divides the length among the lines, with 20 bytes as the least. A length of 100 over 3
        // lines gives 33 each. The prefix "\n    at " takes 8 bytes, hence the `each - 8` below,
        // which stays at 12 or more because of this floor.
        const int each = qMax(20, length / lines);
        text = messageText(random, source, each);
        for (int i = 1; i < lines; ++i)
            text += "\n    at " + messageText(random, source, each - 8);
    } else {
        text = messageText(random, source, length);
    }
    // Has to come after messageText has cut the text, so that no multi-byte character is split.
    // The word goes in at the first blank after a random position, or at the end if no blank
    // follows.
    if (random.percent(3.0)) {
        // Non-ASCII somewhere inside, and so a few more bytes.
        const int at = text.indexOf(' ', random.below(qMax(1, text.size() - 1)));
        const QByteArray word = QByteArray(" ") + foreignWords[random.below(foreignCount)];
        if (at > 0)
            text.insert(at, word);
        else
            text += word;
    }
    return text;
}

// Who wrote an entry: the benchmark's one machine, or one of a collector's.
struct Machine
{
    QByteArray host = hostName;
    QByteArray id = machineId;
    // Takes part in the boot IDs through bootIdOf and, in generateMachine, in the host name,
    // machine ID, seed and clock skew.
    int number = -1; // -1 for the one machine; its boot IDs differ from a collector's

    // A collector's machine number fills the digits above the boot: machine 2, boot 3 gives
    // "c0110023". Each machine has 16 values, so boots from 16 on would run into the IDs of the
    // next machine.
    QByteArray bootIdOf(int boot) const
    {
        if (number < 0)
            return bootId(boot);
        return QByteArray::number(0xc0110000 + number * 16 + boot, 16)
            + QByteArray("5ca1ab1e0000000000000000");
    }
};

// Writes one complete entry in export form. Monotonic time counts from the start of a boot, so it
// has meaning only together with the _BOOT_ID written here. Without a machine argument the entry
// belongs to the single benchmark host.
void appendEntry(QByteArray &out, int boot, qint64 realtime, qint64 monotonic, const Source &s,
                 qint64 pid, int priority, const QByteArray &message,
                 const Machine &machine = Machine())
{
    appendField(out, "__REALTIME_TIMESTAMP", realtime);
    appendField(out, "__MONOTONIC_TIMESTAMP", monotonic);
    appendField(out, "_BOOT_ID", machine.bootIdOf(boot));
    appendField(out, "_MACHINE_ID", machine.id);
    appendField(out, "_HOSTNAME", machine.host);
    appendField(out, "_TRANSPORT", QByteArray(s.transport));
    appendField(out, "PRIORITY", priority);
    appendField(out, "SYSLOG_FACILITY", s.facility);
    appendField(out, "SYSLOG_IDENTIFIER", QByteArray(s.identifier));
    // Kernel and audit rows carry no process, so the whole group of process fields is left out
    // rather than written empty.
    if (s.hasPid) {
        appendField(out, "_PID", pid);
        appendField(out, "_UID", s.uid);
        appendField(out, "_GID", s.uid);
        appendField(out, "_COMM", QByteArray(s.comm));
        appendField(out, "_EXE", "/usr/bin/" + QByteArray(s.comm));
        appendField(out, "_SYSTEMD_UNIT", QByteArray(s.unit));
        appendField(out, "_SYSTEMD_CGROUP", "/system.slice/" + QByteArray(s.unit));
        appendField(out, "_SOURCE_REALTIME_TIMESTAMP", realtime - 17);
    }
    appendField(out, "MESSAGE", message);
    // An empty line ends an entry in the export format. Without it, the fields of the next entry
    // would be read as part of this one.
    out += '\n';
}

// Feeds the export text that `produce` writes, block by block, into
// systemd-journal-remote writing `path`. `produce` is called until it returns
// false.
template<class Producer>
bool feedJournalRemote(const QString &path, Producer produce, QString *error)
{
    // Created inside the function, so the process object belongs to the thread that uses it. The
    // waitFor calls do the reading and writing themselves, so a plain std::thread without an event
    // loop is enough.
    QProcess remote;
    // Its report ("Finishing after writing N entries") is shown only when
    // it fails.
    remote.setProcessChannelMode(QProcess::MergedChannels);
    // The macro must expand to a string literal, as QStringLiteral requires one. The argument "-"
    // makes the program read the entries from standard input.
    remote.start(QStringLiteral(TAVRIN_JOURNAL_REMOTE),
                 { QStringLiteral("--output=") + path, QStringLiteral("-") });
    if (!remote.waitForStarted(10000)) {
        *error = QStringLiteral("systemd-journal-remote did not start: ") + remote.errorString();
        return false;
    }
    // A failed journal-remote is ended at once rather than waited for; its
    // own words say why.
    const auto fail = [&](const QString &what) {
        // Taken before kill(), because ending the process sets an error of its own and would hide
        // the first one. The wait after kill() collects the remaining output before readAll().
        const QString reason = remote.errorString();
        remote.kill();
        remote.waitForFinished(5000);
        *error = QStringLiteral("systemd-journal-remote ") + what + QStringLiteral(": ") + reason
            + QLatin1Char('\n') + QString::fromLocal8Bit(remote.readAll()).trimmed();
        return false;
    };
    QByteArray block;
    bool more = true;
    while (more) {
        block.clear();
        // The block is empty on each call and is written even when produce returns false, so the
        // final entries can come together with the end signal. A producer should therefore append
        // its data first and then say whether more follows.
        more = produce(block);
        if (remote.write(block) != block.size())
            return fail(QStringLiteral("could not be written to"));
        // Keep no more than one block buffered in this process.
        while (remote.bytesToWrite() > 0) {
            if (!remote.waitForBytesWritten(60000))
                return fail(QStringLiteral("stopped reading"));
        }
    }
    // Closing the pipe is the end of input for the program. Without it, the program would go on
    // waiting for entries and the wait below would run into its ten-minute limit.
    remote.closeWriteChannel();
    if (!remote.waitForFinished(600000))
        return fail(QStringLiteral("did not finish"));
    // exitCode() means something only after a normal exit, so both are checked. The program's
    // output is inserted last, so a percent sign in it is not taken for a placeholder.
    if (remote.exitStatus() != QProcess::NormalExit || remote.exitCode() != 0) {
        *error = QStringLiteral("systemd-journal-remote failed (exit code %1): %2")
                     .arg(remote.exitCode())
                     .arg(QString::fromLocal8Bit(remote.readAll()).trimmed());
        return false;
    }
    return true;
}

// Writes the boot `boot` of a journal of `entries` entries into `path`.
bool generateBoot(const QString &path, qint64 entries, int boot, QString *error)
{
    // pickWeighted wants a plain array of weights, so the column is copied out of the table and
    // summed along the way.
    int sourceWeights[sourceCount];
    int sourceTotal = 0;
    for (int i = 0; i < sourceCount; ++i) {
        sourceWeights[i] = sources[i].weight;
        sourceTotal += sources[i].weight;
    }
    int priorityTotal = 0;
    for (int weight : priorityWeights)
        priorityTotal += weight;

    // The seed depends on the boot as well as the size, so the boots of one journal do not repeat
    // each other, and a boot's data does not depend on the order in which the threads run.
    Random random(0x7a1b0000ULL + quint64(boot) * 7919ULL + quint64(entries));
    // Each program keeps its process number for a while, then restarts.
    QVector<qint64> pids(sourceCount);
    for (int i = 0; i < sourceCount; ++i)
        pids[i] = random.between(300, 4000000);

    const qint64 count = entriesInBoot(entries, boot);
    const qint64 step = stepUsec(entries);
    const qint64 bootStart = firstBootUsec + qint64(boot) * dayUsec;
    qint64 done = 0;
    return feedJournalRemote(
        path,
        [&](QByteArray &block) {
            // `done` lives outside the lambda and carries the position from call to call. A boot
            // of 10000 entries comes as blocks of 4000, 4000 and 2000, and the third call returns
            // false. Larger blocks would hold more text in memory per thread.
            const qint64 end = qMin(count, done + 4000);
            for (; done < end; ++done) {
                const int which = pickWeighted(random, sourceWeights, sourceCount, sourceTotal);
                const Source &source = sources[which];
                if (random.percent(0.05))
                    pids[which] = random.between(300, 4000000);
                const int priority = pickWeighted(random, priorityWeights, 8, priorityTotal);
                // The random part stays below step, so entry n lies between n * step and (n + 1) *
                // step and times rise strictly. With a step of 828000, entry 2 falls between
                // 1656000 and 2483999. The cap of 1000000 also keeps the value within int.
                const qint64 offset = done * step + random.below(int(qMin<qint64>(step, 1000000)));
                // Both clocks get the same offset, so wall time minus monotonic time is bootStart
                // for every entry of the boot.
                appendEntry(block, boot, bootStart + bootStartMonotonicUsec + offset,
                            bootStartMonotonicUsec + offset, source, pids[which], priority,
                            messageFor(random, source));
            }
            return done < count;
        },
        error);
}

// An entry as a server's journald stores it, with the fields that tell
// who wrote it but not the ones that would make every entry's fields
// unique (the source's time stamp), so that ten million of them fit in a
// few GiB.
void appendServerEntry(QByteArray &out, const QByteArray &boot, qint64 realtime, qint64 monotonic,
                       const Source &s, qint64 pid, int priority, const QByteArray &message)
{
    appendField(out, "__REALTIME_TIMESTAMP", realtime);
    appendField(out, "__MONOTONIC_TIMESTAMP", monotonic);
    appendField(out, "_BOOT_ID", boot);
    appendField(out, "_MACHINE_ID", machineId);
    appendField(out, "_HOSTNAME", "server");
    appendField(out, "_TRANSPORT", QByteArray(s.transport));
    appendField(out, "PRIORITY", priority);
    appendField(out, "SYSLOG_IDENTIFIER", QByteArray(s.identifier));
    if (s.hasPid) {
        appendField(out, "_PID", pid);
        appendField(out, "_UID", s.uid);
        appendField(out, "_COMM", QByteArray(s.comm));
        appendField(out, "_SYSTEMD_UNIT", QByteArray(s.unit));
    }
    appendField(out, "MESSAGE", message);
    out += '\n';
}

// Writes a server's journal of `entries` entries in `boots` boots into
// `path`, one boot after the other through one systemd-journal-remote, as
// one journald writes its files: one sequence-number source, the files
// rotated as they fill.
bool generateServer(const QString &path, qint64 entries, int boots, QString *error)
{
    int sourceWeights[sourceCount];
    int sourceTotal = 0;
    for (int i = 0; i < sourceCount; ++i) {
        sourceWeights[i] = sources[i].weight;
        sourceTotal += sources[i].weight;
    }
    int priorityTotal = 0;
    for (int weight : priorityWeights)
        priorityTotal += weight;
    // Entries and boots both enter the seed, so servers of different shape get different data.
    Random random(0x5e7e0000ULL + quint64(entries) * 31ULL + quint64(boots));
    QVector<qint64> pids(sourceCount);
    for (int i = 0; i < sourceCount; ++i)
        pids[i] = random.between(300, 4000000);

    // boots must be at least 1, since it divides here. The step follows the same rule as stepUsec,
    // but for the number of boots given by the caller instead of bootCount.
    const qint64 perBoot = qMax<qint64>(1, entries / boots);
    const qint64 step = qMax<qint64>(1000, (dayUsec - 3600LL * 1000000LL) / perBoot);
    qint64 done = 0;
    return feedJournalRemote(
        path,
        [&](QByteArray &block) {
            const qint64 end = qMin(entries, done + 4000);
            for (; done < end; ++done) {
                // The cap puts the remainder into the last boot. With 10 entries in 3 boots
                // perBoot is 3, and entry 9 would compute boot 3; it is held at boot 2, where
                // inBoot becomes 9 - 6 = 3.
                const int boot = int(qMin<qint64>(boots - 1, done / perBoot));
                const qint64 inBoot = done - qint64(boot) * perBoot;
                const int which = pickWeighted(random, sourceWeights, sourceCount, sourceTotal);
                const Source &source = sources[which];
                if (random.percent(0.05))
                    pids[which] = random.between(300, 4000000);
                const int priority = pickWeighted(random, priorityWeights, 8, priorityTotal);
                // step is at least 1000, so the random part is 0 to 999 microseconds and entries
                // stay in order.
                const qint64 offset = inBoot * step + random.below(int(qMin<qint64>(step, 1000)));
                const QByteArray id = QByteArray::number(0x5e7e0000 + boot, 16)
                    + QByteArray("5ca1ab1e0000000000000000");
                appendServerEntry(block, id,
                                  firstBootUsec + qint64(boot) * dayUsec + bootStartMonotonicUsec
                                      + offset,
                                  bootStartMonotonicUsec + offset, source, pids[which], priority,
                                  messageFor(random, source));
            }
            // Works because 4000 divides a million, so `done` hits each full million at the end of
            // a block. A block size that does not divide it would skip progress lines.
            if (done % 1000000 == 0)
                std::fprintf(stderr, "  %lld entries\n", static_cast<long long>(done));
            return done < entries;
        },
        error);
}

// Writes the whole journal of machine `number` of a collector: its boots one
// after the other, `entries` in all, as systemd-journal-remote stores what
// one machine uploads.
bool generateMachine(const QString &path, int number, qint64 entries, QString *error)
{
    int sourceWeights[sourceCount];
    int sourceTotal = 0;
    for (int i = 0; i < sourceCount; ++i) {
        sourceWeights[i] = sources[i].weight;
        sourceTotal += sources[i].weight;
    }
    int priorityTotal = 0;
    for (int weight : priorityWeights)
        priorityTotal += weight;

    Machine machine;
    machine.number = number;
    machine.host = collectorHost(number);
    machine.id
        = QByteArray::number(0xc011ec70 + number, 16) + QByteArray("4b1d5ca1ab1e4b1d5ca1ab1e");
    Random random(0xc0110000ULL + quint64(number) * 104729ULL + quint64(entries));
    QVector<qint64> pids(sourceCount);
    for (int i = 0; i < sourceCount; ++i)
        pids[i] = random.between(300, 4000000);

    const qint64 perBoot = qMax<qint64>(1, entries / collectorBootsPerMachine);
    const qint64 step = qMax<qint64>(1000, (dayUsec - 3600LL * 1000000LL) / perBoot);
    // The machines' clocks and boots are spread over the same days, so
    // their entries interleave in time as a collector's do.
    const qint64 skew = qint64(number) * 37LL * 1000000LL;
    int boot = 0;
    qint64 inBoot = 0;
    qint64 done = 0;
    return feedJournalRemote(
        path,
        [&](QByteArray &block) {
            const qint64 end = qMin(entries, done + 4000);
            for (; done < end; ++done, ++inBoot) {
                // Moves to the next boot once the current one is full, except in the last, which
                // takes the remainder. With 10 entries and 3 boots, the boots would hold 3, 3 and
                // 4. inBoot restarts at 0 because offsets count from the start of a boot.
                if (inBoot == perBoot && boot < collectorBootsPerMachine - 1) {
                    ++boot;
                    inBoot = 0;
                }
                const int which = pickWeighted(random, sourceWeights, sourceCount, sourceTotal);
                const Source &source = sources[which];
                if (random.percent(0.05))
                    pids[which] = random.between(300, 4000000);
                const int priority = pickWeighted(random, priorityWeights, 8, priorityTotal);
                const qint64 offset
                    = inBoot * step + random.below(int(qMin<qint64>(step, 1000000))) + skew;
                appendEntry(block, boot,
                            firstBootUsec + qint64(boot) * dayUsec + bootStartMonotonicUsec
                                + offset,
                            bootStartMonotonicUsec + offset, source, pids[which], priority,
                            messageFor(random, source), machine);
            }
            return done < entries;
        },
        error);
}

// True means that nothing is left at the path, including when nothing was there to begin with.
bool removeTree(const QString &path)
{
    return !QFileInfo::exists(path) || QDir(path).removeRecursively();
}

} // namespace

QString cacheRoot()
{
    // BENCH_CACHE is taken as the root itself, with a relative path resolved against the current
    // directory. The other two choices get a subdirectory of their own, as they are shared with
    // other programs. An empty variable counts as unset.
    const QString explicitRoot = qEnvironmentVariable("BENCH_CACHE");
    if (!explicitRoot.isEmpty())
        return QDir(explicitRoot).absolutePath();
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/tavrin-bench");
}

// The version and the size in the name keep journals of different content apart, so one of another
// size or version is never reused by mistake.
QString journalDirectory(const QString &root, qint64 entries)
{
    return root + QStringLiteral("/journal-v%1-%2").arg(generatorVersion).arg(entries);
}

// Returns the directory, or an empty string with the reason in *error. error must point to a
// string, since the failure paths write to it unchecked.
QString ensureJournal(const QString &root, qint64 entries, QString *error)
{
    const QString directory = journalDirectory(root, entries);
    // The directory appears under its final name only when complete.
    if (QFileInfo::exists(directory + QStringLiteral("/complete")))
        return directory;
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("cannot create the cache directory ") + root;
        return QString();
    }
    // The process number keeps two benchmark runs from writing into the same directory. It sits
    // next to the final one, so the later rename only changes a name within one parent.
    const QString building
        = directory + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
    if (!removeTree(building) || !QDir().mkpath(building)) {
        *error = QStringLiteral("cannot create ") + building;
        return QString();
    }

    std::fprintf(stderr, "Generating a journal of %lld entries in %s ...\n",
                 static_cast<long long>(entries), qPrintable(directory));
    QElapsedTimer clock;
    clock.start();
    // One file per boot, as archived journal files are; written in parallel
    // because systemd-journal-remote takes most of the time.
    std::vector<QString> errors(bootCount);
    std::vector<std::thread> workers;
    // The loop changes `boot`, so each thread takes a copy; the rest is captured by reference,
    // which holds because all threads are joined before the function returns. errors already has
    // its full size, and each thread writes only its own element, so no lock is needed. File names
    // are padded, as in "boot-03.journal".
    for (int boot = 0; boot < bootCount; ++boot) {
        workers.emplace_back([&, boot] {
            const QString file
                = building + QStringLiteral("/boot-%1.journal").arg(boot, 2, 10, QLatin1Char('0'));
            generateBoot(file, entries, boot, &errors[size_t(boot)]);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    // The workers' return values are dropped; an empty string stands for success, which works
    // because feedJournalRemote writes a message on every failure. If several boots fail, the
    // lowest-numbered one is reported.
    for (const QString &message : errors) {
        if (!message.isEmpty()) {
            *error = message;
            removeTree(building);
            return QString();
        }
    }
    // Written last, after all boots have succeeded. The check at the top looks only for this
    // file's existence; the number inside is not read back here.
    QFile complete(building + QStringLiteral("/complete"));
    if (!complete.open(QIODevice::WriteOnly)
        || complete.write(QByteArray::number(entries) + '\n') < 0) {
        *error = QStringLiteral("cannot write ") + complete.fileName();
        return QString();
    }
    complete.close();
    // The rename needs a free name, so whatever stands there is removed first, such as a directory
    // without its mark.
    removeTree(directory);
    if (!QDir().rename(building, directory)) {
        *error = QStringLiteral("cannot rename %1 to %2").arg(building, directory);
        return QString();
    }
    std::fprintf(stderr, "Generated in %.1f s\n", clock.elapsed() / 1000.0);
    return directory;
}

// Entries come before boots in this name, as in "1000000x5"; collectorDirectory puts the machines
// first.
QString serverDirectory(const QString &root, qint64 entries, int boots)
{
    return root + QStringLiteral("/server-v%1-%2x%3").arg(generatorVersion).arg(entries).arg(boots);
}

QString ensureServerJournal(const QString &root, qint64 entries, int boots, QString *error)
{
    const QString directory = serverDirectory(root, entries, boots);
    if (QFileInfo::exists(directory + QStringLiteral("/.complete")))
        return directory;
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("cannot create the cache directory ") + root;
        return QString();
    }
    const QString building
        = directory + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
    if (!removeTree(building) || !QDir().mkpath(building)) {
        *error = QStringLiteral("cannot create ") + building;
        return QString();
    }
    std::fprintf(stderr, "Generating a server journal of %lld entries in %d boots in %s ...\n",
                 static_cast<long long>(entries), boots, qPrintable(directory));
    QElapsedTimer clock;
    clock.start();
    // Runs on the calling thread with a single process, unlike the boots of ensureJournal, so
    // there is one error string to pass straight through.
    if (!generateServer(building + QStringLiteral("/system.journal"), entries, boots, error)) {
        removeTree(building);
        return QString();
    }
    // A hidden mark, so that the folder holds nothing but journal files.
    QFile complete(building + QStringLiteral("/.complete"));
    if (!complete.open(QIODevice::WriteOnly)
        || complete.write(QByteArray::number(entries) + '\n') < 0) {
        *error = QStringLiteral("cannot write ") + complete.fileName();
        return QString();
    }
    complete.close();
    removeTree(directory);
    if (!QDir().rename(building, directory)) {
        *error = QStringLiteral("cannot rename %1 to %2").arg(building, directory);
        return QString();
    }
    std::fprintf(stderr, "Generated in %.1f s\n", clock.elapsed() / 1000.0);
    return directory;
}

// Machine 3 is "host03"; from 100 on the name simply grows, as padding does not cut. The same name
// goes into the entries and the file name, which keeps the two matched.
QByteArray collectorHost(int machine)
{
    return "host" + QByteArray::number(machine).rightJustified(2, '0');
}

QString collectorDirectory(const QString &root, int machines, qint64 entriesPerMachine)
{
    return root
        + QStringLiteral("/collector-v%1-%2x%3")
              .arg(generatorVersion)
              .arg(machines)
              .arg(entriesPerMachine);
}

QString ensureCollector(const QString &root, int machines, qint64 entriesPerMachine, QString *error)
{
    const QString directory = collectorDirectory(root, machines, entriesPerMachine);
    if (QFileInfo::exists(directory + QStringLiteral("/.complete")))
        return directory;
    if (!QDir().mkpath(root)) {
        *error = QStringLiteral("cannot create the cache directory ") + root;
        return QString();
    }
    const QString building
        = directory + QStringLiteral(".part-%1").arg(QCoreApplication::applicationPid());
    if (!removeTree(building) || !QDir().mkpath(building)) {
        *error = QStringLiteral("cannot create ") + building;
        return QString();
    }
    std::fprintf(stderr, "Generating a collector of %d machines of %lld entries in %s ...\n",
                 machines, static_cast<long long>(entriesPerMachine), qPrintable(directory));
    QElapsedTimer clock;
    clock.start();
    // One slot, one thread and one systemd-journal-remote process per machine, all running at
    // once, so the load grows with the number of machines.
    std::vector<QString> errors(static_cast<size_t>(machines));
    std::vector<std::thread> workers;
    for (int machine = 0; machine < machines; ++machine) {
        workers.emplace_back([&, machine] {
            // The file name systemd-journal-remote gives a machine's journal.
            const QString file = building + QStringLiteral("/remote-")
                + QString::fromLatin1(collectorHost(machine)) + QStringLiteral(".journal");
            generateMachine(file, machine, entriesPerMachine, &errors[size_t(machine)]);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (const QString &message : errors) {
        if (!message.isEmpty()) {
            *error = message;
            removeTree(building);
            return QString();
        }
    }
    // A hidden mark, so that the folder holds nothing but journal files
    // for journalctl to look at.
    QFile complete(building + QStringLiteral("/.complete"));
    if (!complete.open(QIODevice::WriteOnly)
        || complete.write(QByteArray::number(machines * entriesPerMachine) + '\n') < 0) {
        *error = QStringLiteral("cannot write ") + complete.fileName();
        return QString();
    }
    complete.close();
    removeTree(directory);
    if (!QDir().rename(building, directory)) {
        *error = QStringLiteral("cannot rename %1 to %2").arg(building, directory);
        return QString();
    }
    std::fprintf(stderr, "Generated in %.1f s\n", clock.elapsed() / 1000.0);
    return directory;
}

// Builds export text only; writeJournalFile turns it into a file. `entries` has to be the size
// used with ensureJournal, because the boot ID and the time are derived from it and would
// otherwise not continue that journal.
QByteArray followEntry(qint64 entries, int index, const QByteArray &marker)
{
    const int boot = bootCount - 1;
    // An hour after the last generated entry, a second apart.
    const qint64 offset = entriesInBoot(entries, boot) * stepUsec(entries) + 3600LL * 1000000LL
        + qint64(index) * 1000000LL;
    // Chosen by position in the table; the process number and priority 3 in the call below are
    // fixed, so that only the time and the marker differ between follow entries.
    const Source &source = sources[10]; // sshd
    QByteArray out;
    appendEntry(out, boot, firstBootUsec + qint64(boot) * dayUsec + bootStartMonotonicUsec + offset,
                bootStartMonotonicUsec + offset, source, 4242, 3,
                "follow benchmark " + marker + " appended");
    return out;
}

bool writeJournalFile(const QString &path, const QByteArray &exportText, QString *error)
{
    bool sent = false;
    // Needs one call of the producer: feedJournalRemote writes the block before it looks at the
    // result, so returning false at once still sends the whole text.
    return feedJournalRemote(
        path,
        [&](QByteArray &block) {
            if (!sent)
                block = exportText;
            sent = true;
            return false;
        },
        error);
}

} // namespace journalgenerator
