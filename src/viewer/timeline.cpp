/*
 * Counts log lines by time and paints the counts as a vertical strip of stacked bars that can be
 * clicked. Lines come in through addLine in the order of their numbers, or are read back from the
 * store by catchUp when some were missed or the clock was replaced. Both ways end in count, which
 * asks the clock for a line's time and files it in the bins. Painting and lineAt group the bins
 * into columns by the same arithmetic, so a click lands on the bar drawn there. `counted` ties it
 * together: it is the number of the next line to count.
 */
#include "viewer/timeline.h"

#include "desktop/statuscolour.h"
#include "journal/lineclock.h"
#include "journal/linepriority.h"
#include "journal/sgrdecoder.h"
#include "journal/shortline.h"
#include "text/linestore.h"
#include "text/sgrpalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// Lines counted from the store in one turn of the event loop.
constexpr qint64 catchUpSlice = 20000;
// How often the strip is drawn at most while lines arrive.
constexpr int updateIntervalMs = 200;
// The thinnest a bar of the strip is drawn, in pixels.
constexpr int columnPixels = 3;

// Levels 0 to 3 are problems and 4 is a warning; 5 and above, like an unknown priority (negative),
// count among the rest.
TimelineCounts::Priority priorityOf(quint8 mark)
{
    const int priority = LinePriority::priority(mark);
    if (priority < 0)
        return TimelineCounts::Other;
    if (priority <= 3)
        return TimelineCounts::Problem;
    if (priority == 4)
        return TimelineCounts::Warning;
    return TimelineCounts::Other;
}

} // namespace

Timeline::Timeline(const LineStore *store, QWidget *parent)
    : QWidget(parent)
    , store(store)
    , catchUpTimer(new QTimer(this))
    , updateTimer(new QTimer(this))
{
    updateTimer->setSingleShot(true);
    updateTimer->setInterval(updateIntervalMs);
    connect(updateTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    // An interval of 0 fires once per turn of the event loop and repeats, so catchUp runs slice
    // after slice until it stops the timer itself.
    catchUpTimer->setInterval(0);
    connect(catchUpTimer, &QTimer::timeout, this, &Timeline::catchUp);
    clock = std::make_unique<LineClock>(QString(), QString(), reversed);
    // The width is held at the hint while the height takes what the layout gives, so the strip
    // does not force the log to grow.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    setToolTip(tr("Where in time the lines lie: errors, warnings and the rest. Click to go "
                  "there."));
}

// Defined here, where LineClock is a complete type, as the unique_ptr needs in order to delete it.
Timeline::~Timeline() = default;

// A narrow strip beside the log: the log keeps its height.
QSize Timeline::sizeHint() const
{
    return { fontMetrics().averageCharWidth() * 5, 400 };
}

QSize Timeline::minimumSizeHint() const
{
    return { fontMetrics().averageCharWidth() * 5, 50 };
}

// The host's answers outlive the restart, so a later query reads its times with them from the
// first line. The clock is made anew because it depends on the lines it has read before.
void Timeline::restart(bool newestFirst)
{
    reversed = newestFirst;
    bins.clear();
    counted = 0;
    entryPriority = TimelineCounts::Other;
    visibleFirst = visibleLast = -1;
    catchUpTimer->stop();
    // Until the host has answered, lines are read with C's month names in
    // this year: the answers seldom change that, and counting the lines
    // again from the store costs more than counting them as they come.
    clock = std::make_unique<LineClock>(monthAnswer, headerAnswer, reversed);
    update();
}

// Where the answers change nothing, the clock and the counts so far are kept. Otherwise the first
// slice is counted at once and the timer takes the rest: 50000 lines end at 20000, 40000 and
// 50000.
void Timeline::setClock(const QString &monthNames, const QString &header)
{
    monthAnswer = monthNames;
    headerAnswer = header;
    clockKnown = true;
    if (LineClock::readsAsUnanswered(monthAnswer, headerAnswer))
        return;
    clock = std::make_unique<LineClock>(monthAnswer, headerAnswer, reversed);
    // What the store took in before is counted anew with the clock.
    bins.clear();
    // From here addLine turns new lines away until catchUp has reached them, which keeps the
    // clock's reading in order.
    counted = 0;
    entryPriority = TimelineCounts::Other;
    catchUp();
}

// The clock is asked about every line, also one that yields no time, since later years depend on
// it. A line without a time is left out of the bins but still moves `counted` on; otherwise the
// next line would look like a gap.
void Timeline::count(const ShortLine &line, qint64 number, quint8 mark)
{
    const qint64 second = clock->timeOf(line);
    // A continuation line counts with its entry, by the entry's priority.
    if (line.startsEntry())
        entryPriority = priorityOf(mark);
    if (second != LineClock::none)
        bins.add(second, line.continuesEntry() ? entryPriority : priorityOf(mark), number);
    counted = number + 1;
}

void Timeline::addLine(const ShortLine &line, qint64 number, quint8 mark)
{
    // The lines before are counted first, in order: the year of a line
    // depends on the lines before it.
    if (!clock || number != counted) {
        // A number beyond `counted` means lines were missed, and the store supplies them together
        // with this one. A smaller number was already counted from the store and is dropped, so
        // that it does not count twice.
        if (clock && !catchUpTimer->isActive() && number > counted)
            catchUpTimer->start();
        return;
    }
    count(line, number, mark);
    scheduleUpdate();
}

void Timeline::scheduleUpdate()
{
    // A running timer is not started again: that would put the drawing off for as long as lines
    // keep arriving.
    if (!updateTimer->isActive())
        updateTimer->start();
}

void Timeline::catchUp()
{
    const qint64 end = std::min(store->lineCount(), counted + catchUpSlice);
    for (qint64 number = counted; number < end; ++number) {
        const QString text = store->lineText(number);
        count(ShortLine(text), number, store->lineMark(number));
    }
    if (counted < store->lineCount())
        catchUpTimer->start();
    else
        catchUpTimer->stop();
    scheduleUpdate();
}

void Timeline::setVisibleLines(qint64 first, qint64 last)
{
    if (first == visibleFirst && last == visibleLast)
        return;
    visibleFirst = first;
    visibleLast = last;
    update();
}

int Timeline::columnCount() const
{
    // At least one column, even for a strip under 3 pixels high, because binsPerColumn divides by
    // this.
    return std::max(1, height() / columnPixels);
}

int Timeline::binsPerColumn() const
{
    if (bins.isEmpty())
        return 1;
    const int used = bins.lastBin() - bins.firstBin() + 1;
    const int columns = columnCount();
    // Rounded up so that the used bins fit the columns: 250 bins in 100 columns give (250 + 99) /
    // 100 = 3 bins each, which fill 84 columns.
    return (used + columns - 1) / columns;
}

qint64 Timeline::lineAt(int y) const
{
    if (bins.isEmpty())
        return -1;
    const int per = binsPerColumn();
    const int used = bins.lastBin() - bins.firstBin() + 1;
    const int shown = (used + per - 1) / per;
    // The height is scaled to the columns shown: at 300 pixels and 84 columns, y = 150 gives
    // column 42. The clamp serves a drag that leaves the strip above or below.
    const int column = std::clamp(int(qint64(y) * shown / std::max(1, height())), 0, shown - 1);
    // The column under the mouse, or the nearest one with lines.
    for (int distance = 0; distance < shown; ++distance) {
        // Searches outwards, 42, 41, 43, 40 and so on, so of two equally near columns the upper,
        // earlier one wins.
        for (int candidate : { column - distance, column + distance }) {
            if (candidate < 0 || candidate >= shown)
                continue;
            qint64 first = -1;
            const int from = bins.firstBin() + candidate * per;
            for (int bin = from; bin < std::min(from + per, bins.lastBin() + 1); ++bin) {
                const qint64 line = bins.firstLine(bin);
                // The smallest number is looked for, not the first bin's: with the newest entries
                // first, later bins hold the smaller line numbers.
                if (line >= 0 && (first < 0 || line < first))
                    first = line;
            }
            if (first >= 0)
                return first;
        }
    }
    return -1;
}

void Timeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    if (bins.isEmpty())
        return;
    const int per = binsPerColumn();
    const int used = bins.lastBin() - bins.firstBin() + 1;
    const int shown = (used + per - 1) / per;
    struct Column
    {
        int counts[TimelineCounts::Priorities] = {};
        qint64 first = -1;
        qint64 last = -1;
    };
    QVector<Column> columns(shown);
    // Starts at 1 because the bar widths are divided by it. The fullest column sets the scale for
    // the others.
    int highest = 1;
    for (int c = 0; c < shown; ++c) {
        Column &column = columns[c];
        const int from = bins.firstBin() + c * per;
        for (int bin = from; bin < std::min(from + per, bins.lastBin() + 1); ++bin) {
            for (int p = 0; p < TimelineCounts::Priorities; ++p)
                column.counts[p] += bins.count(bin, TimelineCounts::Priority(p));
            if (bins.firstLine(bin) >= 0) {
                column.first = column.first < 0 ? bins.firstLine(bin)
                                                : std::min(column.first, bins.firstLine(bin));
                column.last = std::max(column.last, bins.lastLine(bin));
            }
        }
        highest = std::max(highest, column.counts[0] + column.counts[1] + column.counts[2]);
    }

    // In the order of TimelineCounts::Priority, which indexes both this array and the counts.
    const QColor colours[TimelineCounts::Priorities] = {
        StatusColour::warningColour(pal),
        SgrPalette::format(SgrDecoder::priorityStyle(4), pal).foreground().color(),
        pal.color(QPalette::Mid),
    };
    // Oldest at the top, as the log runs; the bars grow from the left.
    const int across = width() - 2;
    int markFrom = -1;
    int markTo = -1;
    for (int c = 0; c < shown; ++c) {
        const int y0 = int(qint64(c) * height() / shown);
        // Leaves a pixel between bars where there is room, and keeps a bar at least one pixel
        // high: with 84 columns in 300 pixels the first runs from 0 to 2 and the second starts at
        // 3.
        const int y1 = std::max(y0 + 1, int(qint64(c + 1) * height() / shown) - 1);
        const Column &column = columns.at(c);
        // The column's range of lines overlaps the lines in sight. The mark spans from the first
        // such column to the last, including those in between.
        if (column.first >= 0 && visibleFirst >= 0 && column.first <= visibleLast
            && column.last >= visibleFirst) {
            if (markFrom < 0)
                markFrom = y0;
            markTo = y1;
        }
        int x = 1;
        // Errors first, where even one of them shows.
        for (int p = 0; p < TimelineCounts::Priorities; ++p) {
            const int n = column.counts[p];
            if (n == 0)
                continue;
            // A single error beside a column of 1000 lines would scale to 0 pixels; the minimum of
            // 2 keeps errors and warnings visible, and 1 does so for the rest.
            const int bar
                = std::max(p == TimelineCounts::Other ? 1 : 2, int(qint64(n) * across / highest));
            painter.fillRect(QRect(x, y0, bar, y1 - y0), colours[p]);
            x += bar;
        }
    }
    if (markFrom >= 0) {
        QColor mark = pal.color(QPalette::Highlight);
        // Painted over the bars, so it has to let them show through.
        mark.setAlpha(60);
        painter.fillRect(QRect(0, markFrom, width(), markTo - markFrom + 1), mark);
        painter.setPen(pal.color(QPalette::Highlight));
        painter.drawRect(QRect(0, markFrom, width() - 1, markTo - markFrom));
    }
}

void Timeline::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const qint64 line = lineAt(event->pos().y());
    if (line >= 0)
        emit lineChosen(line);
}

void Timeline::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no button of its own, so the held ones are asked.
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const qint64 line = lineAt(event->pos().y());
    if (line >= 0)
        emit lineChosen(line);
}
