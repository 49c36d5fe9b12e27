#include "text/accessibletextchanges.h"

#include "text/linestore.h"

#include <QAccessible>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Removed text is told as spaces, as Qt's own text widgets do: a screen
// reader needs its length, and building the text of a large store only to
// say it is gone would cost what the store holds. Told in pieces of this
// many units, so that the placeholder stays small.
constexpr qint64 removedPiece = 4 * 1024 * 1024;

} // namespace

AccessibleTextChanges::AccessibleTextChanges(QObject *target, const LineStore *store)
    : QObject(target)
    , target(target)
    , store(store)
    , timer(new QTimer(this))
{
    timer->setSingleShot(true);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, &AccessibleTextChanges::flush);
}

AccessibleTextChanges::~AccessibleTextChanges() = default;

void AccessibleTextChanges::appended()
{
    // Not restarted while it runs: a steady stream is told every interval,
    // not once it pauses.
    if (!timer->isActive())
        timer->start();
}

void AccessibleTextChanges::flush()
{
    timer->stop();
    const qint64 units = store->unitCount();
    if (units <= told)
        return;
    const qint64 from = std::exchange(told, units);
    if (!QAccessible::isActive())
        return;
    // Offsets of assistive technology are ints: text beyond is not told.
    if (units > std::numeric_limits<int>::max()) {
        qDebug() << "Text beyond" << std::numeric_limits<int>::max()
                 << "units is not told to assistive technology";
        return;
    }
    const LineStore::Position start = store->positionOf(from);
    const LineStore::Position end = store->positionOf(units);
    QAccessibleTextInsertEvent event(target, int(from),
                                     store->text(start.line, start.column, end.line, end.column));
    QAccessible::updateAccessibility(&event);
}

void AccessibleTextChanges::aboutToClear()
{
    timer->stop();
    qint64 gone = std::exchange(told, 0);
    if (gone == 0 || !QAccessible::isActive())
        return;
    gone = std::min<qint64>(gone, std::numeric_limits<int>::max());
    const QString spaces(int(std::min(gone, removedPiece)), QLatin1Char(' '));
    while (gone > 0) {
        const qint64 piece = std::min(gone, removedPiece);
        QAccessibleTextRemoveEvent event(target, 0,
                                         piece == spaces.size() ? spaces : spaces.left(int(piece)));
        QAccessible::updateAccessibility(&event);
        gone -= piece;
    }
}
