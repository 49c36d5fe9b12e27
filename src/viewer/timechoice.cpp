/*
 * Offers a choice of journalctl's recent times and writes the viewer's time bounds into a query.
 * Picking an entry emits chosen, with true when the two date edits count again. A boot's first and
 * last times fill the edits and are also kept as they came; applyTo hands those kept times over
 * until they are forgotten, and reads the edits from then on.
 */
#include "viewer/timechoice.h"

#include "desktop/formlayout.h"
#include "journal/journalquery.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QSignalBlocker>

TimeChoice::TimeChoice(QWidget *header, QWidget *firstBound, QDateTimeEdit *since,
                       QDateTimeEdit *until, QWidget *window)
    : QObject(window)
    , since(since)
    , until(until)
{
    choice = new QComboBox(window);
    choice->setObjectName(QStringLiteral("timeChoiceComboBox"));
    // This entry has to stay at index 0: isRecent and the signal below tell a recent time from
    // plain bounds by the index alone.
    choice->addItem(tr("Bounds as ticked"), int(JournalQuery::Recent::None));
    choice->addItem(tr("last 15 minutes"), int(JournalQuery::Recent::Last15Minutes));
    choice->addItem(tr("last hour"), int(JournalQuery::Recent::LastHour));
    choice->addItem(tr("last 24 hours"), int(JournalQuery::Recent::Last24Hours));
    choice->addItem(tr("today"), int(JournalQuery::Recent::Today));
    choice->setToolTip(tr("journalctl's own time counted back from now, instead of --since "
                          "and --until"));
    // Beside the header, which names the time chosen: the bounds' row is
    // as wide as the two columns of filters allow, and the header's row has
    // room to spare without costing the log a row.
    FormLayout::putBeside(header, choice);
    FormLayout::tabBefore(choice, firstBound);
    connect(choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { emit chosen(index <= 0); });
}

void TimeChoice::setBootTimes(const QDateTime &firstEntry, const QDateTime &lastEntry)
{
    bootFirstEntry = firstEntry;
    bootLastEntry = lastEntry;
    // A change signal sent from here would pass for the user's own edit. An invalid time leaves
    // its edit as it was and clears its flag, so applyTo falls back to the edit's date.
    const QSignalBlocker blockSince(since);
    const QSignalBlocker blockUntil(until);
    sinceFromBoot = firstEntry.isValid();
    untilFromBoot = lastEntry.isValid();
    if (sinceFromBoot)
        since->setDateTime(firstEntry);
    if (untilFromBoot)
        until->setDateTime(lastEntry);
}

void TimeChoice::applyTo(JournalQuery *query, bool sinceTicked, bool untilTicked) const
{
    if (sinceTicked) {
        if (sinceFromBoot)
            query->setSince(bootFirstEntry, JournalQuery::Precision::Second);
        else
            query->setSince(since->dateTime());
    }
    if (untilTicked) {
        if (untilFromBoot)
            query->setUntil(bootLastEntry, JournalQuery::Precision::Second);
        else
            query->setUntil(until->dateTime());
    }
    // Set whatever the ticks say; with the first entry chosen this passes None.
    query->setRecent(JournalQuery::Recent(choice->currentData().toInt()));
}

bool TimeChoice::isRecent() const
{
    return choice->currentIndex() > 0;
}

QString TimeChoice::recentName() const
{
    return isRecent() ? choice->currentText() : QString();
}
