/*
 * Couples a checkable button, the Space key and the view's following of its end. The button's
 * checked state decides: Space and a return to the end only change the button, whose toggled()
 * signal runs setPaused(). Nothing here listens for new lines, so the owner has to call
 * showArrived() as they come.
 */
#include "viewer/followpause.h"

#include "desktop/formlayout.h"
#include "text/logview.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

FollowPause::FollowPause(LogView *view, QLabel *counter, QWidget *window)
    : QObject(window)
    , view(view)
{
    button = new QPushButton(tr("Pause"), window);
    button->setObjectName(QStringLiteral("pauseButton"));
    button->setCheckable(true);
    // A click leaves the focus in the log, where Space must keep reaching the shortcut below.
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(tr("Stop the view where it is while new lines keep arriving (Space)"));
    button->setVisible(false);
    if (QBoxLayout *counterRow = FormLayout::holding(counter))
        counterRow->insertWidget(counterRow->indexOf(counter), button);
    FormLayout::tabInRow(button);
    connect(button, &QPushButton::toggled, this, &FollowPause::setPaused);
    arrivedLabel = new QLabel(window);
    arrivedLabel->setObjectName(QStringLiteral("newLinesLabel"));
    arrivedLabel->setTextFormat(Qt::PlainText);
    arrivedLabel->setVisible(false);
    if (QBoxLayout *logColumn = FormLayout::holding(view))
        logColumn->insertWidget(logColumn->indexOf(view) + 1, arrivedLabel);
    // Space pauses and resumes while the log has the focus.
    auto *pauseKey = new QShortcut(QKeySequence(Qt::Key_Space), view);
    // Only while the view itself has the focus, so that a blank typed in a box stays a blank.
    pauseKey->setContext(Qt::WidgetShortcut);
    connect(pauseKey, &QShortcut::activated, this, [this] {
        if (button->isVisible())
            button->toggle();
    });
    // Back at the end, by End or by scrolling there, the view follows again.
    connect(view, &LogView::followsEndChanged, this, [this](bool follows) {
        if (follows && button->isChecked())
            button->setChecked(false);
    });
}

void FollowPause::restart(bool followed)
{
    {
        // With toggled() blocked, setPaused() does not run and the view's following is left alone;
        // the button's text must then be reset by hand.
        const QSignalBlocker blockPause(button);
        button->setChecked(false);
        button->setText(tr("Pause"));
    }
    // -1 stands for not paused, as 0 is a real count: a pause in an empty log.
    linesAtPause = -1;
    showArrived();
    button->setVisible(followed);
}

void FollowPause::showArrived()
{
    // Paused at 1000 lines with 1025 now, this gives 25. Zero or less hides the label.
    const qint64 arrived = linesAtPause < 0 ? 0 : view->lineCount() - linesAtPause;
    if (arrived > 0)
        arrivedLabel->setText(tr("%1 new lines below — End or Resume to follow").arg(arrived));
    arrivedLabel->setVisible(arrived > 0);
}

void FollowPause::setPaused(bool paused)
{
    button->setText(paused ? tr("Resume") : tr("Pause"));
    linesAtPause = paused ? view->lineCount() : -1;
    // Unpaused, the view goes to the end and follows it again.
    view->setFollowsEnd(!paused);
    showArrived();
}
