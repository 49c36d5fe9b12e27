#pragma once

#include "journalfixture.h"

#include <QByteArray>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVector>

class JournalQuery;

// Journals and filters shared by the tests that read a journal in slices,
// locally and over SSH.
namespace slicejournals {

// The first boot's day, at 10:00 UTC.
QDateTime epoch();
// Microseconds since 1970 of `second` seconds into day `day` after epoch().
qint64 usecAt(int day, int second);
JournalEntry entryAt(const QByteArray &bootId, qint64 usec, const QString &identifier,
                     const QByteArray &message, int priority, const QByteArray &host = "alpha");

// Six boots of one machine, each printing more than a joined run reads
// ahead of its taker (two pipes' worth), so that where the head is when
// the plan comes is where its taker is; boots 2 and 4 of another host name.
QVector<JournalEntry> largeBoots();
// A collector's folder: three machines, two boots each, in time together.
QVector<QPair<QString, QVector<JournalEntry>>> collector();

// Sets the filters `filters` names on `query`, words apart: p=N, t=A,B,
// u=A,B, m=A,B, g=TEXT and hide=TEXT (underscores for blanks), r, colour,
// follow, since=DAYS and until=DAYS after epoch(). An unknown word fails
// the test.
void applyFilters(JournalQuery *query, const QString &filters);

} // namespace slicejournals
