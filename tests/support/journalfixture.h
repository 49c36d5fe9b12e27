#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// One entry of a generated journal.
struct JournalEntry
{
    QByteArray bootId; // 32 lower-case hex digits
    qint64 realtimeUsec = 0; // microseconds since the epoch
    int priority = 6;
    QString identifier; // SYSLOG_IDENTIFIER; left out when empty
    qint64 pid = 0; // _PID; left out when 0
    QByteArray message; // raw bytes: may hold line feeds, invalid UTF-8
    QByteArray hostname = "testhost";
    QString unit; // _SYSTEMD_UNIT; left out when empty
    // Further fields, in this order; a name may come more than once.
    QList<QPair<QByteArray, QByteArray>> fields;
};

// Writes real journal files from a description of boots and entries, by
// feeding systemd's journal export format to systemd-journal-remote, and
// offers a `journalctl` wrapper that reads only those files.
//
// The wrapper runs the real journalctl with -D and the fixture's journal
// directory, and records the arguments of every call (invocations()). Put
// it first on PATH with installOnPath(); the destructor restores PATH. A
// second, plain wrapper (installPlainOnPath()) records the calls too but
// hands journalctl its arguments alone, for commands that name their own
// journal folder or files.
class JournalFixture
{
public:
    JournalFixture();
    ~JournalFixture();

    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }

    QString journalDirectory() const;
    QString binDirectory() const;
    QString plainBinDirectory() const;
    QString journalFile() const;
    QString wrapperPath() const;

    // Appends the entries to the fixture's journal file (created by the
    // first call). Entries of one call should be in time order. A running
    // `journalctl -f` on the fixture sees entries appended later.
    bool append(const QVector<JournalEntry> &entries);
    // Appends the entries for a running `journalctl -f` to show, then one
    // more of the lowest priority (a debug entry "nudge for followers" one
    // second after the last): journalctl 252 sometimes prints the last entry
    // of an append only at the next write, so the entries a test waits for
    // must not be the last ones written. A view of priorities up to 6 never
    // shows the nudge; an unfiltered one may.
    bool appendForFollowers(const QVector<JournalEntry> &entries);
    // The same for the journal file `path` anywhere, as a journal collector
    // writes one file per machine.
    bool appendTo(const QString &path, const QVector<JournalEntry> &entries);

    void installOnPath();
    void installPlainOnPath();

    // The number of running `journalctl -f` processes on this fixture that
    // are ready to notice appended entries (they hold an inotify
    // descriptor). journalctl sets its watch up only after printing what is
    // there, so a test appends once this has reached the followers it
    // expects; an entry appended earlier may never be shown.
    int readyFollowers() const;
    // The same for the followers of any journal directory.
    static int readyFollowers(const QString &directory);

    // The arguments of each call of the wrapper so far, oldest first,
    // without the listings of the journal's units (-F _SYSTEMD_UNIT) and
    // machines (-F _HOSTNAME) that the viewer runs beside its query for the
    // completion of its unit and machine boxes, and without the questions
    // that plan a query of the complete journal (slicePlannings()).
    QList<QStringList> invocations() const;
    // The main window's counts of each listed boot's errors and warnings,
    // and the journal's header that the viewer asks for its timeline, are
    // left out too.
    // Those listings alone, and every call.
    QList<QStringList> unitListings() const;
    // The questions the viewer asks beside a query of the complete journal
    // to decide whether several journalctl may read it at once (see
    // SlicePlan): the boot list as JSON, the file headers, the boot IDs.
    // Also left out of invocations(); a list of boot IDs that the main
    // window asks for counts among them.
    QList<QStringList> slicePlannings() const;
    static bool isSlicePlanning(const QStringList &arguments);
    QList<QStringList> machineListings() const;
    QList<QStringList> countListings() const;
    QList<QStringList> allInvocations() const;
    static bool isUnitListing(const QStringList &arguments);
    static bool isMachineListing(const QStringList &arguments);
    static bool isCountListing(const QStringList &arguments);
    static bool isHeaderListing(const QStringList &arguments);
    void clearInvocations();

    // A deterministic boot ID for boot number n (n >= 1).
    static QByteArray bootId(int n);
    // A simple entry: boot n, `second` seconds after 2024-05-01 10:00:00 UTC
    // plus a day per boot.
    static JournalEntry entry(int boot, int second, const QString &identifier, qint64 pid,
                              const QByteArray &message, int priority = 6);
    // The export-format text of the entries, as fed to systemd-journal-remote.
    static QByteArray exportFormat(const QVector<JournalEntry> &entries);

private:
    void putFirstOnPath(const QString &directory);

    QTemporaryDir root;
    QString error;
    QByteArray savedPath;
    bool pathInstalled = false;
    int seqnum = 0;
};
