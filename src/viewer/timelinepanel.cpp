/*
 * Joins a Timeline widget to the log: the line ingestion feeds it, a click on it scrolls the log,
 * and the log's scroll bar reports which lines are in sight. The constructor does this wiring and
 * puts the check box into the button row. Later, askClock runs two side commands and hands their
 * outputs to the timeline in one call.
 */
#include "viewer/timelinepanel.h"

#include "desktop/formlayout.h"
#include "desktop/rememberedstate.h"
#include "journal/journalquery.h"
#include "run/connection.h"
#include "run/journalsource.h"
#include "run/sidecommand.h"
#include "text/logview.h"
#include "viewer/lineingestion.h"
#include "viewer/timeline.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDebug>
#include <QPair>
#include <QScrollBar>

#include <memory>

namespace {

// The most the month names and the journal's header may take: a header says
// about 1.5 KB a journal file.
constexpr int clockOutputLimit = 1024 * 1024;

} // namespace

TimelinePanel::TimelinePanel(LogView *view, LineIngestion *ingestion, QWidget *buttonAnchor,
                             QWidget *window)
    : QObject(window)
    , view(view)
{
    timeline = new Timeline(&view->store(), window);
    timeline->setObjectName(QStringLiteral("timeline"));
    // Beside the log, by its scroll bar: the log keeps its height.
    FormLayout::putBeside(view, timeline);
    ingestion->setTimeline(timeline);
    connect(timeline, &Timeline::lineChosen, this, [view](qint64 line) {
        view->ensureVisible({ line, 0 }, { line, 0 });
    });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &TimelinePanel::showSight);
    shownBox = new QCheckBox(tr("Timeline"), window);
    shownBox->setObjectName(QStringLiteral("timelineCheckBox"));
    shownBox->setFocusPolicy(Qt::TabFocus);
    shownBox->setChecked(true);
    // In the row of the buttons, which has room to spare.
    if (QBoxLayout *buttonRow = FormLayout::holding(buttonAnchor))
        buttonRow->insertWidget(buttonRow->indexOf(buttonAnchor), shownBox);
    FormLayout::tabInRow(shownBox);
    connect(shownBox, &QCheckBox::toggled, timeline, &QWidget::setVisible);
}

void TimelinePanel::restoreShown(const QString &key)
{
    RememberedState::keep(shownBox, key);
    // toggled fires only on a change, so a restored state that equals the current one would not
    // reach the timeline through the signal.
    timeline->setVisible(shownBox->isChecked());
}

void TimelinePanel::restart(bool reversed)
{
    timeline->restart(reversed);
}

void TimelinePanel::showSight()
{
    const qint64 first = view->firstVisibleLine();
    timeline->setVisibleLines(first, first + std::max<qint64>(1, view->visibleLineCount()) - 1);
}

void TimelinePanel::askClock(Connection *connection, const JournalSource &source)
{
    // The commands finish after this method has returned, in either order, so the lambdas share
    // ownership of the answers and the count. Each answer pointer points into the pair that its
    // lambda keeps alive.
    auto answers = std::make_shared<QPair<QString, QString>>();
    auto pending = std::make_shared<int>(2);
    const auto ask = [this, connection, answers, pending](const QString &command, QString *answer) {
        SideCommand *side
            = connection->runBeside(command, this, SideCommand::defaultLimitMs, clockOutputLimit);
        connect(side, &SideCommand::finished, this, [this, side, answers, pending, answer] {
            if (side->status().failed())
                qDebug().noquote()
                    << "The timeline's" << side->command() << "failed:" << side->status().notice();
            else
                *answer = side->output();
            // Reached after a failure too, with that answer left empty, so pending still falls
            // from 2 to 0 and the clock is set once.
            side->deleteLater();
            if (--*pending == 0)
                timeline->setClock(answers->first, answers->second);
        });
    };
    ask(QStringLiteral("locale abmon"), &answers->first);
    ask(JournalQuery(source).headerCommand(), &answers->second);
}
