#include "viewer/timechoice.h"

#include "desktop/formlayout.h"
#include "journal/journalquery.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QSignalBlocker>

TimeChoice::TimeChoice(QDateTimeEdit *since, QDateTimeEdit *until, QWidget *window)
    : QObject(window)
    , since(since)
    , until(until)
{
    choice = new QComboBox(window);
    choice->setObjectName(QStringLiteral("timeChoiceComboBox"));
    choice->addItem(tr("Bounds as ticked"), int(JournalQuery::Recent::None));
    choice->addItem(tr("last 15 minutes"), int(JournalQuery::Recent::Last15Minutes));
    choice->addItem(tr("last hour"), int(JournalQuery::Recent::LastHour));
    choice->addItem(tr("last 24 hours"), int(JournalQuery::Recent::Last24Hours));
    choice->addItem(tr("today"), int(JournalQuery::Recent::Today));
    choice->setToolTip(tr("journalctl's own time counted back from now, instead of --since "
                          "and --until"));
    // First in the bounds' row, in the room of the gap between the two
    // bounds: the row's width is the viewer's narrowest.
    if (QBoxLayout *boundsRow = FormLayout::holding(until)) {
        const int gap = boundsRow->indexOf(since) + 1;
        if (gap > 0 && gap < boundsRow->count() && boundsRow->itemAt(gap)->spacerItem())
            delete boundsRow->takeAt(gap);
        boundsRow->insertWidget(0, choice);
    }
    connect(choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { emit chosen(index <= 0); });
}

void TimeChoice::setBootTimes(const QDateTime &firstEntry, const QDateTime &lastEntry)
{
    bootFirstEntry = firstEntry;
    bootLastEntry = lastEntry;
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
