/*
 * Builds the journal entries and query filters that slice-reading tests share. All times derive
 * from the fixed epoch(), so the data is the same on each run. largeBoots() and collector() fill
 * their entries through usecAt() and entryAt(), and applyFilters() counts its days from the same
 * epoch(), which lets a test cut the data at known places.
 */
#include "slicejournals.h"

#include "journal/journalquery.h"

#include <QTest>

namespace slicejournals {

QDateTime epoch()
{
    return QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
}

qint64 usecAt(int day, int second)
{
    // usecAt(1, 30) is 2 May 2024, 10:00:30 UTC.
    return (epoch().toSecsSinceEpoch() + qint64(day) * 86400 + second) * 1000000LL;
}

JournalEntry entryAt(const QByteArray &bootId, qint64 usec, const QString &identifier,
                     const QByteArray &message, int priority, const QByteArray &host)
{
    JournalEntry e;
    e.bootId = bootId;
    e.realtimeUsec = usec;
    e.identifier = identifier;
    // Ties the pid to the priority, so priorities 0 to 7 show as pids 100 to 107.
    e.pid = 100 + priority;
    e.message = message;
    e.priority = priority;
    e.hostname = host;
    return e;
}

QVector<JournalEntry> largeBoots()
{
    QVector<JournalEntry> entries;
    // With 2600 entries a boot, this filler alone makes about 3 MB of message text in each.
    const QByteArray filler(1150, 'x');
    for (int boot = 1; boot <= 6; ++boot) {
        for (int i = 0; i < 2600; ++i) {
            const QByteArray message = "boot " + QByteArray::number(boot) + " entry "
                + QByteArray::number(i) + ' ' + filler;
            // One entry a second makes a boot last under 44 minutes, and boots start a day apart,
            // so they never overlap.
            entries << entryAt(JournalFixture::bootId(boot), usecAt(boot, i), QStringLiteral("app"),
                               message, i % 8, boot == 2 || boot == 4 ? "beta" : "alpha");
        }
    }
    return entries;
}

QVector<QPair<QString, QVector<JournalEntry>>> collector()
{
    QVector<QPair<QString, QVector<JournalEntry>>> files;
    for (int machine = 1; machine <= 3; ++machine) {
        QVector<JournalEntry> entries;
        const QByteArray host = "machine" + QByteArray::number(machine);
        for (int boot = 1; boot <= 2; ++boot) {
            // Gives ids 11 and 12 for the first machine up to 31 and 32 for the third, so no two
            // machines share a boot.
            const QByteArray id = JournalFixture::bootId(machine * 10 + boot);
            for (int i = 0; i < 25; ++i)
                entries << entryAt(id, usecAt(boot, i * 3 + machine), QStringLiteral("app"),
                                   host + " boot " + QByteArray::number(boot) + " entry "
                                       + QByteArray::number(i),
                                   i % 8, host);
        }
        files << qMakePair(QStringLiteral("remote-%1.journal").arg(QString::fromLatin1(host)),
                           entries);
    }
    return files;
}

void applyFilters(JournalQuery *query, const QString &filters)
{
    const QStringList words = filters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // Cuts at the first "=", so a value may hold further ones. A word without any, such as
        // "r", stays whole, as indexOf() gives -1.
        const QString value = word.mid(word.indexOf(QLatin1Char('=')) + 1);
        if (word.startsWith(QLatin1String("p=")))
            query->setPriority(value.toInt());
        else if (word.startsWith(QLatin1String("t=")))
            query->setIdentifiers(value.split(QLatin1Char(',')));
        else if (word.startsWith(QLatin1String("u=")))
            query->setUnits(value.split(QLatin1Char(',')));
        else if (word.startsWith(QLatin1String("m=")))
            query->setMachines(value.split(QLatin1Char(',')));
        else if (word.startsWith(QLatin1String("g=")))
            query->setMessageFilter(QString(value).replace(QLatin1Char('_'), QLatin1Char(' ')),
                                    false);
        else if (word.startsWith(QLatin1String("hide=")))
            query->setMessageFilter(QString(value).replace(QLatin1Char('_'), QLatin1Char(' ')),
                                    true);
        else if (word == QLatin1String("r"))
            query->setReversed(true);
        else if (word == QLatin1String("colour"))
            query->setColoured(true);
        else if (word == QLatin1String("follow"))
            query->setFollow(true);
        else if (word.startsWith(QLatin1String("since=")))
            query->setSince(epoch().addDays(value.toInt()));
        else if (word.startsWith(QLatin1String("until=")))
            query->setUntil(epoch().addDays(value.toInt()));
        else
            QFAIL(qPrintable(QStringLiteral("unknown filter ") + word));
    }
}

} // namespace slicejournals
