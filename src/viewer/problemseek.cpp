#include "viewer/problemseek.h"

#include "desktop/formlayout.h"
#include "desktop/statuscolour.h"
#include "journal/linepriority.h"
#include "text/linestore.h"
#include "text/logview.h"
#include "viewer/findbar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QShortcut>

#include <algorithm>

namespace {

// Warnings and worse, errors and worse.
constexpr int warning = 4;
constexpr int error = 3;

} // namespace

ProblemSeek::ProblemSeek(LogView *view, QLabel *counter, QWidget *window)
    : QObject(window)
    , view(view)
{
    status = new QLabel(window);
    status->setObjectName(QStringLiteral("problemStatusLabel"));
    status->setTextFormat(Qt::PlainText);
    status->setVisible(false);
    if (QBoxLayout *counterRow = FormLayout::holding(counter))
        counterRow->insertWidget(counterRow->indexOf(counter), status);

    const struct
    {
        QKeySequence key;
        int priority;
        Direction direction;
    } keys[] = {
        { QKeySequence(Qt::Key_F8), warning, Direction::Forward },
        { QKeySequence(Qt::SHIFT | Qt::Key_F8), warning, Direction::Backward },
        { QKeySequence(Qt::CTRL | Qt::Key_F8), error, Direction::Forward },
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F8), error, Direction::Backward },
    };
    for (const auto &key : keys) {
        auto *shortcut = new QShortcut(key.key, window);
        shortcut->setContext(Qt::WindowShortcut);
        const int priority = key.priority;
        const Direction direction = key.direction;
        connect(shortcut, &QShortcut::activated, this,
                [this, priority, direction] { seek(priority, direction); });
    }
}

ProblemSeek::Found ProblemSeek::find(const LineStore &store, qint64 from, int priority,
                                     Direction direction)
{
    // Only an entry's first line is a place to go to: from a further line
    // of an entry, forward is past the entry and backward is its first
    // line. The marks are a byte a line, so even millions of lines are
    // looked through in a few milliseconds.
    const qint64 count = store.lineCount();
    const auto at = [&](qint64 line) {
        return LinePriority::startsEntryAtMost(store.lineMark(line), priority);
    };
    Found found;
    if (count == 0)
        return found;
    from = std::clamp<qint64>(from, 0, count - 1);
    if (direction == Direction::Forward) {
        for (qint64 line = from + 1; line < count; ++line) {
            if (at(line))
                return { line, false };
        }
        for (qint64 line = 0; line <= from; ++line) {
            if (at(line))
                return { line, true };
        }
    } else {
        for (qint64 line = from - 1; line >= 0; --line) {
            if (at(line))
                return { line, false };
        }
        for (qint64 line = count - 1; line >= from; --line) {
            if (at(line))
                return { line, true };
        }
    }
    return found;
}

bool ProblemSeek::seek(int priority, Direction direction)
{
    const Found found = find(view->store(), view->currentLine(), priority, direction);
    if (found.line < 0) {
        status->setText(priority <= error ? tr("No errors in the view")
                                          : tr("No warnings or errors in the view"));
        StatusColour::apply(status, StatusColour::Kind::Warning);
        status->setVisible(true);
        return false;
    }
    status->setText(found.wrapped ? FindBar::wrapNotice(direction) : QString());
    StatusColour::apply(status, StatusColour::Kind::Normal);
    status->setVisible(found.wrapped);
    // In the log, which then shows the current line's frame, and where Up
    // and Down go on from it.
    view->setFocus(Qt::ShortcutFocusReason);
    view->setCurrentLine(found.line);
    return true;
}

void ProblemSeek::restart()
{
    status->clear();
    status->setVisible(false);
}
