#pragma once

#include <QString>
#include <QStringList>

class JournalSource;

// The machines behind the boots of a journal that holds several, such as a
// collector's folder of remote journals. journalctl lists the boots of all
// of them in one sequence, numbered by time across the machines, and takes
// no match with --list-boots; each boot's machine is therefore asked for
// with the boot's ID.
class BootMachines
{
public:
    BootMachines() = delete;

    // Lists the host names that the journal holds, one a line.
    static QString hostsCommand(const JournalSource &source);
    // Lists the IDs of all the boots that the journal holds, one a line.
    static QString bootsCommand(const JournalSource &source);
    // Prints the host name of the last entry of the boot `bootId`.
    static QString machineCommand(const JournalSource &source, const QString &bootId);
    // The host names or boot IDs in the output of these commands.
    static QStringList names(const QString &output);
};
