/*
 * Builds command texts through JournalSource and parses their output; nothing is run here, so the
 * caller runs a text and hands what it printed to names().
 */
#include "bootmachines.h"

#include "journalsource.h"

QString BootMachines::hostsCommand(const JournalSource &source)
{
    return source.command(QStringLiteral("-F _HOSTNAME"));
}

QString BootMachines::bootsCommand(const JournalSource &source)
{
    return source.command(QStringLiteral("-F _BOOT_ID"));
}

QString BootMachines::machineCommand(const JournalSource &source, const QString &bootId)
{
    return source.command(QStringLiteral("-q -b ") + JournalSource::quoteArgument(bootId)
                          + QStringLiteral(" -n 1 -o cat --output-fields=_HOSTNAME"));
}

QStringList BootMachines::names(const QString &output)
{
    QStringList found;
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        // The first occurrence fixes the order: lines b, a, empty, b give the list b, a.
        if (!name.isEmpty() && !found.contains(name))
            found << name;
    }
    return found;
}
