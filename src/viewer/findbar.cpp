/*
 * Turns the box's text and options into a query, runs it on a snapshot of the view and shows the
 * outcome as a selection and a status text. Typed text, F3 and Shift+Return pass through
 * findTyped() to one of the find() overloads and on to start(); the result comes back in done().
 * The view's selection is the only memory of where the last match was, so moving it moves the
 * start of the next find. finished() follows a result, a stop and a refused expression alike.
 */
#include "viewer/findbar.h"

#include "desktop/statuscolour.h"
#include "text/logview.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QShortcut>
#include <QTimer>

FindBar::FindBar(QWidget *bar, QLineEdit *textBox, QCheckBox *ignoreCase, QCheckBox *useRegexp,
                 QLabel *status, LogView *view, QObject *parent)
    : QObject(parent)
    , bar(bar)
    , textBox(textBox)
    , ignoreCase(ignoreCase)
    , useRegexp(useRegexp)
    , status(status)
    , view(view)
    , search(new StoreSearch(this))
    , progressTimer(new QTimer(this))
{
    connect(search, &StoreSearch::finished, this, &FindBar::done);
    // The first tick comes after progressDelayMs, 500; each tick then sets 100, so a short find
    // shows no progress at all.
    connect(progressTimer, &QTimer::timeout, this, [this] {
        progressTimer->setInterval(progressIntervalMs);
        // Here this-> is needed: the plain name would mean the constructor's parameter, which the
        // lambda does not capture.
        StatusColour::apply(this->status, StatusColour::Kind::Normal);
        this->status->setText(
            tr("Searching\u2026 %1 %  (Esc stops)").arg(int(search->progress() * 100)));
    });
    textBox->installEventFilter(this);
    for (const Direction way : { Direction::Forward, Direction::Backward }) {
        const QKeySequence key(way == Direction::Forward ? QKeySequence(Qt::Key_F3)
                                                         : QKeySequence(Qt::SHIFT | Qt::Key_F3));
        // Owned by the window rather than the bar, so that the keys also work while the bar is
        // hidden. The bar must already be in its window here.
        auto *shortcut = new QShortcut(key, bar->window());
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, way] { findAgain(way); });
    }
}

FindBar::~FindBar() = default;

void FindBar::open()
{
    bar->show();
    textBox->setFocus();
}

void FindBar::close()
{
    bar->hide();
}

bool FindBar::hasFocus() const
{
    return textBox->hasFocus() || useRegexp->hasFocus() || ignoreCase->hasFocus();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the box is the viewer's; Shift+Return finds backward.
    if (watched == textBox && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() & Qt::ShiftModifier) {
            findTyped(Direction::Backward);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A hidden bar that still holds text is shown and searched in the same keystroke; an empty box is
// only opened.
void FindBar::findAgain(Direction way)
{
    if (textBox->text().isEmpty() || bar->isHidden())
        open();
    if (!textBox->text().isEmpty())
        findTyped(way);
}

void FindBar::findTyped(Direction way)
{
    status->setText(QString());
    StatusColour::apply(status, StatusColour::Kind::Normal);

    const bool anyCase = ignoreCase->isChecked();
    const QTextDocument::FindFlags flags
        = anyCase ? QTextDocument::FindFlags() : QTextDocument::FindCaseSensitively;

    if (useRegexp->isChecked()) {
        const QRegExp expression(textBox->text(), anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive,
                                 QRegExp::RegExp);
        find(expression, flags, way);
    } else {
        find(textBox->text(), flags, way);
    }
}

void FindBar::find(const QRegExp &expression, QTextDocument::FindFlags flags, Direction way)
{
    StoreSearch::Query query;
    query.text = expression.pattern();
    query.sensitivity
        = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    query.regularExpression = true;
    // The pattern passes to the search as plain text, so both QRegExp and StoreSearch must accept
    // it. No search starts here, yet finished() is emitted so that a listener hears of the end.
    if (!expression.isValid() || !StoreSearch::isValid(query)) {
        status->setText(tr("Invalid RegExp!"));
        StatusColour::apply(status, StatusColour::Kind::Warning);
        emit finished();
        return;
    }
    start(query, way);
}

void FindBar::find(const QString &text, QTextDocument::FindFlags flags, Direction way)
{
    StoreSearch::Query query;
    query.text = text;
    query.sensitivity
        = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    start(query, way);
}

bool FindBar::isSearching() const
{
    return search->isRunning();
}

bool FindBar::stop()
{
    if (!search->isRunning())
        return false;
    halt();
    status->setText(tr("Search stopped"));
    StatusColour::apply(status, StatusColour::Kind::Normal);
    emit finished();
    return true;
}

void FindBar::abandon()
{
    if (!search->isRunning())
        return;
    halt();
    status->clear();
    emit finished();
}

void FindBar::start(const StoreSearch::Query &query, Direction way)
{
    // From the end of the selection, which is where the last match ended;
    // backward from its start.
    direction = way;
    const bool backward = way == Direction::Backward;
    search->start(view->snapshot(), backward ? view->selectionStart() : view->selectionEnd(), query,
                  way);
    // Starting with the delay also undoes the 100 ms interval that the ticks of an earlier find
    // may have left.
    progressTimer->start(progressDelayMs);
}

QString FindBar::wrapNotice(Direction direction)
{
    return direction == Direction::Backward ? tr("Search started from the end")
                                            : tr("Search started from the beginning");
}

// Leaves the status and finished() to the callers: stop() writes a text, abandon() clears it.
void FindBar::halt()
{
    search->cancel();
    progressTimer->stop();
}

void FindBar::done(const StoreSearch::Result &result)
{
    // Stopped first, or a later tick would write the progress over the result.
    progressTimer->stop();
    if (result.found) {
        status->setText(result.wrapped ? wrapNotice(direction) : QString());
        StatusColour::apply(status, StatusColour::Kind::Normal);
        // The new selection is also where the next find starts: at its end going forward, at its
        // start going backward.
        view->setSelection(result.start, result.end);
        view->ensureVisible(result.start, result.end);
        // The user went to the match: the view stays there while more
        // output arrives, unless the match lies at the end.
        view->setFollowsEnd(view->isAtEnd());
    } else {
        view->setCursorPosition(LineStore::Position());
        status->setText(tr("Not found"));
        StatusColour::apply(status, StatusColour::Kind::Warning);
    }
    emit finished();
}
