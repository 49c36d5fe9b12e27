#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The measurements of the big-journal benchmark that run the real viewer.
// Each runs in a process of its own, started by the benchmark's driver, so
// that its peak memory is its own; it prints one line
//
//     BENCHRESULT key=value key=value ...
//
// on standard output and returns the process's exit code.
namespace bigjournalcases {

// Options of a case, from its command-line arguments of the form
// --name=value.
using Options = QMap<QString, QString>;
Options parseOptions(const QStringList &arguments);

// Opens the viewer on the complete journal (default priority 3), waits for
// the whole output, then moves the priority slider to 7 and waits again;
// optionally searches the loaded text for something it does not hold.
// Options: mode (local or remote), port and key (remote), expect3 and
// expect7 (the lines of the two outputs), find (1 to search).
int runLoad(const Options &options);

// Opens a followed viewer of the current boot, waits until journalctl
// watches the journal, then makes entries appear one after the other and
// measures how long each takes to show. Options: mode, port, key, expect
// (lines of the initial output), entries (the journal's size), journal (the
// directory journalctl reads), staging (a directory on the same file
// system), appends.
int runFollow(const Options &options);

} // namespace bigjournalcases
