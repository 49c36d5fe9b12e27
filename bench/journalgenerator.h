#pragma once

#include <QByteArray>
#include <QString>

// Big journals for the benchmarks: real journal files, written by
// systemd-journal-remote from systemd's export format, with a mix of
// identifiers, priorities, lengths, multi-line and non-ASCII messages like
// that of a busy desktop or server. The same size always gives the same
// entries, so journals are cached between runs, keyed by size and by
// generatorVersion.
namespace journalgenerator {

// Raised whenever the entries a size produces change, so that no stale cache
// is measured.
constexpr int generatorVersion = 1;

// Boots in every journal; the last one is the "current" boot that a
// followed viewer shows.
constexpr int bootCount = 10;

// Where cached journals live: $BENCH_CACHE, else
// ${XDG_CACHE_HOME:-~/.cache}/tavrin-bench.
QString cacheRoot();

// The cache directory of a journal of `entries` entries (it may not exist).
QString journalDirectory(const QString &root, qint64 entries);

// Makes sure the journal of `entries` entries is in the cache, generating it
// if needed (progress goes to stderr). Returns its directory, or an empty
// string with the reason in `error`.
QString ensureJournal(const QString &root, qint64 entries, QString *error);

// A server's journal as one journald writes it: `entries` entries in
// `boots` boots, one after the other, all of one sequence-number source,
// in files rotated as they fill. Its directory, generated if needed.
QString serverDirectory(const QString &root, qint64 entries, int boots);
QString ensureServerJournal(const QString &root, qint64 entries, int boots, QString *error);

// A journal collector's folder, as systemd-journal-remote fills
// /var/log/journal/remote: `machines` machines of `entriesPerMachine`
// entries each, one file per machine (remote-HOST.journal), each machine
// with its own host name (collectorHost()), machine ID and boots, their
// entries interleaved in time.
constexpr int collectorBootsPerMachine = 2;
QByteArray collectorHost(int machine);
QString collectorDirectory(const QString &root, int machines, qint64 entriesPerMachine);
QString ensureCollector(const QString &root, int machines, qint64 entriesPerMachine,
                        QString *error);

// The export-format text of one entry of the current boot, later than every
// generated entry, with priority 3 and `marker` in its message: what the
// follow benchmark appends. `index` orders several of them.
QByteArray followEntry(qint64 entries, int index, const QByteArray &marker);

// Writes `exportText` into the new journal file `path` through
// systemd-journal-remote.
bool writeJournalFile(const QString &path, const QByteArray &exportText, QString *error);

} // namespace journalgenerator
