#include "text/logview.h"

#include "text/accessibletextchanges.h"
#include "text/linelayout.h"
#include "text/logviewaccessible.h"
#include "text/textscan.h"
#include "text/visibletext.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

// Room between the text and the view's left and right edges, and above it.
constexpr int sideMargin = 4;
constexpr int topMargin = 2;

// What the lines laid out and kept for painting may take: many screens'
// worth of ordinary lines, so that scrolling back and forth lays out
// nothing twice, or a few lines of megabytes. Lines of megabytes brought
// into sight one after another are laid out again and again under a much
// smaller bound; the end layouts a followed load leaves behind are
// forgotten piece by piece instead (appendText).
constexpr qint64 layoutBytesKept = 32 * 1024 * 1024;

bool isWordCharacter(uint c)
{
    return QChar::isLetterOrNumber(c) || c == '_' || QChar::isMark(c);
}

// The code point that begins at `column`, or the one that ends there.
uint codePointAt(const QString &text, int column)
{
    const QChar c = text.at(column);
    if (c.isHighSurrogate() && column + 1 < text.size() && text.at(column + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(column + 1));
    return c.unicode();
}
uint codePointBefore(const QString &text, int column)
{
    const QChar c = text.at(column - 1);
    if (c.isLowSurrogate() && column >= 2 && text.at(column - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(column - 2), c);
    return c.unicode();
}
int codeUnits(uint c)
{
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

// The grapheme cluster boundary at or before `column` (`forward` false) or
// at or after it. The finder looks at a few code units around the column
// only: a cluster is seldom longer, and a finder over a line of megabytes
// would cost what the line costs.
int clusterBoundary(const QString &text, int column, bool forward)
{
    constexpr int reach = 64;
    int from = std::max(0, column - reach);
    int to = std::min(int(text.size()), column + reach);
    // The window does not cut a surrogate pair.
    if (from > 0 && text.at(from).isLowSurrogate())
        --from;
    if (to < text.size() && text.at(to).isLowSurrogate())
        ++to;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    finder.setPosition(column - from);
    if (finder.isAtBoundary())
        return column;
    const int found = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (found < 0)
        return forward ? to : from;
    return from + found;
}

} // namespace

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , scrollTimer(new QTimer(this))
    , tripleClickTimer(new QTimer(this))
    , packTimer(new QTimer(this))
    , textChanges(new AccessibleTextChanges(this, &lines))
{
    LogViewAccessible::installFactory();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &LogView::barActionTriggered);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, &LogView::barValueChanged);
    scrollTimer->setInterval(50);
    connect(scrollTimer, &QTimer::timeout, this, &LogView::autoScroll);
    tripleClickTimer->setSingleShot(true);
    connect(tripleClickTimer, &QTimer::timeout, this, [this] {
        const qint64 line = std::exchange(doubleClickedLine, -1);
        if (line >= 0)
            emit lineDoubleClicked(line);
    });
    packTimer->setSingleShot(true);
    packTimer->setInterval(250);
    // Output has paused: what is packed by now is taken in, and once all
    // is, the memory the load used on its way is given back.
    connect(packTimer, &QTimer::timeout, this, [this] {
        if (lines.adoptPacked())
            packTimer->start();
        else
            LineStore::releaseFreeMemory();
    });
    updateScrollBar();
}

LogView::~LogView() = default;

qint64 LogView::appendText(QStringView piece, quint8 attributes)
{
    std::vector<int> ends;
    TextScan::lineEnds(piece, &ends);
    return appendText(piece, ends, attributes);
}

qint64 LogView::appendText(QStringView piece, const std::vector<int> &lineEnds, quint8 attributes)
{
    // Only new lines that come into sight need painting: the last line in
    // sight before is the test.
    const bool inSight
        = lines.isEmpty() || stickToEnd || top.line + visibleLineCount() >= lines.lineCount();
    const qint64 first = lines.append(piece, lineEnds, attributes);
    textChanges->appended();
    // The chunks packed after the last piece are taken in a little later.
    packTimer->start();
    endKnown = false;
    if (stickToEnd)
        top = endTop();
    const bool placeMoved = placePending && moveToPendingPlace();
    // The last lines before these were laid out to find where the screen
    // at the end began; out of sight now, the layouts would only take room
    // until pushed out, and a load leaves them behind every piece.
    for (qint64 line = std::max<qint64>(0, first - fullRows()); line < first; ++line) {
        if (!mayBeInSight(line))
            forgetLayout(line);
    }
    updateScrollBar();
    if (inSight || placeMoved)
        viewport()->update();
    return first;
}

void LogView::returnToPlace(qint64 line, int row)
{
    pendingPlace = Top { std::max<qint64>(0, line), std::max(0, row) };
    placePending = true;
    setSticking(false);
    if (moveToPendingPlace()) {
        updateScrollBar();
        viewport()->update();
    }
}

bool LogView::moveToPendingPlace()
{
    const Top to = clampTop(pendingPlace);
    // Reached once nothing held it back: neither the end of the text nor
    // a line with fewer rows.
    if (!(to < pendingPlace) && !(pendingPlace < to))
        placePending = false;
    const bool moved = to.line != top.line || to.row != top.row;
    top = to;
    return moved;
}

void LogView::clear()
{
    const bool hadSelection = hasSelection();
    textChanges->aboutToClear();
    lines.clear();
    forgetLayouts();
    doubleClickedLine = -1;
    top = Top();
    placePending = false;
    anchor = cursor = Position();
    selecting = false;
    scrollTimer->stop();
    updateScrollBar();
    viewport()->update();
    if (hadSelection)
        emit selectionChanged();
}

void LogView::setLineAttributes(qint64 line, quint8 attributes)
{
    lines.setLineAttributes(line, attributes);
    forgetLayout(line);
    // Another format may wrap the line over more or fewer rows.
    endKnown = false;
    if (mayBeInSight(line))
        viewport()->update();
}

void LogView::setLineSpans(qint64 line, const QVector<LineStore::Span> &spans)
{
    lines.setLineSpans(line, spans);
    forgetLayout(line);
    // Another format may wrap the line over more or fewer rows.
    endKnown = false;
    if (mayBeInSight(line))
        viewport()->update();
}

void LogView::setAttributeFormat(quint8 attributes, const QTextCharFormat &format)
{
    attributeFormats[attributes] = format;
    hasAttributeFormat[attributes] = format.propertyCount() > 0;
    forgetLayouts();
    viewport()->update();
}

void LogView::setWordWrapMode(QTextOption::WrapMode mode)
{
    if (mode == wrapMode)
        return;
    wrapMode = mode;
    forgetLayouts();
    top = clampTop(top);
    updateScrollBar();
    viewport()->update();
}

bool LogView::mayBeInSight(qint64 line) const
{
    // Every line takes a row at least, and every row a pixel: most lines of
    // a load are told without the font's metrics.
    if (line < top.line || line - top.line > viewport()->height())
        return false;
    return line <= top.line + fullRows();
}

int LogView::rowHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int LogView::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * sideMargin);
}

int LogView::fullRows() const
{
    return std::max(1, (viewport()->height() - topMargin) / rowHeight());
}

void LogView::forgetLayouts()
{
    layouts.clear();
    layoutBytes = 0;
    // The fonts may have changed too.
    advances.clear();
    endKnown = false;
}

LineLayout *LogView::layoutOf(qint64 line) const
{
    auto found = layouts.find(line);
    if (found != layouts.end()) {
        found->second.used = ++layoutUse;
        return found->second.layout.get();
    }

    const QString text = VisibleText::shown(lines.lineText(line));
    const quint8 attributes = lines.lineAttributes(line);
    const QVector<LineStore::Span> spans = lines.lineSpans(line);
    QVector<QTextLayout::FormatRange> formats;
    if (hasAttributeFormat[attributes])
        formats.append({ 0, int(text.size()), attributeFormats[attributes] });
    for (const LineStore::Span &span : spans) {
        if (hasAttributeFormat[span.attributes])
            formats.append({ span.start, span.length, attributeFormats[span.attributes] });
    }
    auto layout = std::make_unique<LineLayout>(text, font(), wrapMode, textWidth(), rowHeight(),
                                               formats, &advances);
    const qint64 bytes = layout->bytes();
    if (layoutBytes + bytes > layoutBytesKept && !layouts.empty()) {
        // Drops the least recently used down to three quarters of the bound
        // at once, so that this runs rarely. No further: what is in sight
        // was used last, and must stay when a line of megabytes comes in
        // beside another.
        std::vector<std::pair<quint64, qint64>> byUse;
        byUse.reserve(layouts.size());
        for (const auto &laid : layouts)
            byUse.emplace_back(laid.second.used, laid.first);
        std::sort(byUse.begin(), byUse.end());
        for (const auto &[used, laidLine] : byUse) {
            if (layoutBytes + bytes <= layoutBytesKept / 4 * 3)
                break;
            auto it = layouts.find(laidLine);
            layoutBytes -= it->second.bytes;
            layouts.erase(it);
        }
    }
    LineLayout *result = layout.get();
    layoutBytes += bytes;
    layouts.emplace(line, Laid { std::move(layout), ++layoutUse, bytes });
    return result;
}

void LogView::forgetLayout(qint64 line)
{
    auto found = layouts.find(line);
    if (found == layouts.end())
        return;
    layoutBytes -= found->second.bytes;
    layouts.erase(found);
}

int LogView::rowCount(qint64 line) const
{
    return layoutOf(line)->rowCount();
}

int LogView::lineLength(qint64 line) const
{
    auto found = layouts.find(line);
    if (found != layouts.end())
        return found->second.layout->length();
    return lines.lineLength(line);
}

LogView::Position LogView::endOfText() const
{
    if (lines.isEmpty())
        return Position();
    const qint64 last = lines.lineCount() - 1;
    return Position { last, lineLength(last) };
}

LogView::Top LogView::moveRows(Top from, qint64 rows, qint64 *left) const
{
    if (lines.isEmpty()) {
        if (left)
            *left = rows;
        return Top();
    }
    Top at = from;
    while (rows > 0) {
        const int count = rowCount(at.line);
        if (at.row + rows < count) {
            at.row += int(rows);
            rows = 0;
            break;
        }
        if (at.line + 1 >= lines.lineCount()) {
            rows -= count - 1 - at.row;
            at.row = count - 1;
            break;
        }
        rows -= count - at.row;
        ++at.line;
        at.row = 0;
    }
    while (rows < 0) {
        if (at.row + rows >= 0) {
            at.row += int(rows);
            rows = 0;
            break;
        }
        if (at.line == 0) {
            rows += at.row;
            at.row = 0;
            break;
        }
        rows += at.row + 1;
        --at.line;
        at.row = rowCount(at.line) - 1;
    }
    if (left)
        *left = rows;
    return at;
}

LogView::Top LogView::endTop() const
{
    if (!endKnown) {
        if (lines.isEmpty()) {
            endCache = Top();
        } else {
            const qint64 last = lines.lineCount() - 1;
            endCache = moveRows(Top { last, rowCount(last) - 1 }, -(fullRows() - 1));
        }
        endKnown = true;
    }
    return endCache;
}

LogView::Top LogView::clampTop(Top at) const
{
    if (lines.isEmpty())
        return Top();
    at.line = std::clamp<qint64>(at.line, 0, lines.lineCount() - 1);
    at.row = std::clamp(at.row, 0, rowCount(at.line) - 1);
    const Top end = endTop();
    return end < at ? end : at;
}

bool LogView::isAtEnd() const
{
    return !(top < endTop());
}

void LogView::setFollowsEnd(bool follow)
{
    setSticking(follow);
    if (follow)
        scrollTo(endTop(), false);
}

void LogView::setSticking(bool follow)
{
    if (follow == stickToEnd)
        return;
    stickToEnd = follow;
    emit followsEndChanged(follow);
}

void LogView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    settingBar = true;
    const qint64 maximum = endTop().line;
    bar->setRange(0, int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(fullRows());
    bar->setSingleStep(1);
    bar->setValue(int(top.line));
    settingBar = false;
}

void LogView::scrollTo(Top to, bool byUser)
{
    to = clampTop(to);
    const bool moved = to.line != top.line || to.row != top.row;
    top = to;
    if (byUser) {
        setSticking(isAtEnd());
        placePending = false;
    }
    if (moved) {
        updateScrollBar();
        viewport()->update();
    }
}

void LogView::scrollByRows(qint64 rows)
{
    scrollTo(moveRows(top, rows), true);
}

void LogView::scrollToTop()
{
    scrollTo(Top(), true);
}

void LogView::scrollToEnd()
{
    scrollTo(endTop(), true);
}

void LogView::barActionTriggered(int action)
{
    // The bar has moved its slider for the action but not yet taken the
    // new value: the place is set here, by rows where the action steps, and
    // the slider put where that place is.
    QScrollBar *bar = verticalScrollBar();
    Top to;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        to = moveRows(top, 1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        to = moveRows(top, -1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        to = moveRows(top, std::max(1, fullRows() - 1));
        break;
    case QAbstractSlider::SliderPageStepSub:
        to = moveRows(top, -std::max(1, fullRows() - 1));
        break;
    case QAbstractSlider::SliderToMinimum:
        to = Top();
        break;
    case QAbstractSlider::SliderToMaximum:
        to = endTop();
        break;
    case QAbstractSlider::SliderMove:
        to = bar->sliderPosition() >= bar->maximum() ? endTop() : Top { bar->sliderPosition(), 0 };
        break;
    default:
        return;
    }
    to = clampTop(to);
    settingBar = true;
    bar->setSliderPosition(int(to.line));
    settingBar = false;
    top = to;
    setSticking(isAtEnd());
    placePending = false;
    viewport()->update();
}

void LogView::barValueChanged(int value)
{
    if (settingBar || value == top.line)
        return;
    // Set from outside, not through an action of the bar.
    placePending = false;
    const QScrollBar *bar = verticalScrollBar();
    top = value >= bar->maximum() ? endTop() : clampTop(Top { value, 0 });
    viewport()->update();
}

void LogView::scrollContentsBy(int, int)
{
    // Scrolling is done by barActionTriggered and barValueChanged; the
    // viewport is never moved as a picture.
}

qint64 LogView::visibleLineCount() const
{
    if (lines.isEmpty())
        return 0;
    const int height = viewport()->height() - topMargin;
    const int rowPixels = rowHeight();
    qint64 line = top.line;
    int y = -top.row * rowPixels;
    while (line < lines.lineCount() && y < height) {
        y += rowCount(line) * rowPixels;
        ++line;
    }
    return line - top.line;
}

void LogView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const QRect clip = event->rect();
    const int height = viewport()->height();
    const int rowPixels = rowHeight();

    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    const Position first = selectionStart();
    const Position last = selectionEnd();

    int y = topMargin - top.row * rowPixels;
    for (qint64 line = top.line; line < lines.lineCount() && y < height; ++line) {
        LineLayout *layout = layoutOf(line);
        const int rows = layout->rowCount();
        const int bottom = y + rows * rowPixels;
        if (bottom > clip.top() && y < clip.bottom() + 1) {
            QVector<QTextLayout::FormatRange> selections;
            if (hasSelection() && line >= first.line && line <= last.line) {
                const int length = layout->length();
                const int from = line == first.line ? first.column : 0;
                // A line break inside the selection shows as a selected blank.
                const int to = line == last.line ? last.column : length + 1;
                if (std::min(to, length) > from)
                    selections.append({ from, std::min(to, length) - from, selected });
                if (line != last.line && to > length) {
                    // The line break itself.
                    const qreal x = sideMargin + layout->rowWidth(rows - 1);
                    painter.fillRect(QRectF(x, y + (rows - 1) * rowPixels,
                                            fontMetrics().averageCharWidth(), rowPixels),
                                     colours.brush(QPalette::Highlight));
                }
            }
            layout->draw(&painter, QPointF(sideMargin, y), selections, clip);
            if (line == cursor.line && hasFocus()) {
                // The current line's frame, inside the rows it takes.
                painter.save();
                painter.setPen(QPen(colours.color(QPalette::Text), 1));
                painter.drawRect(QRect(0, y, viewport()->width() - 1, bottom - y - 1));
                painter.restore();
            }
        }
        y = bottom;
    }
}

void LogView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    top = stickToEnd ? endTop() : clampTop(top);
    if (placePending)
        moveToPendingPlace();
    updateScrollBar();
}

void LogView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        top = stickToEnd ? endTop() : clampTop(top);
        if (placePending)
            moveToPendingPlace();
        updateScrollBar();
        viewport()->update();
    }
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool extend = modifiers & Qt::ShiftModifier;
    const Qt::KeyboardModifiers others = modifiers & ~Qt::ShiftModifier;
    if ((others != Qt::NoModifier && others != Qt::ControlModifier)
        || !moveByKey(event->key(), extend)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool LogView::moveByKey(int key, bool extend)
{
    const qint64 last = std::max<qint64>(0, lines.lineCount() - 1);
    const qint64 current = cursor.line;
    const bool inSight = lineInSight(current);
    const qint64 page = std::max(1, fullRows() - 1);
    switch (key) {
    // From out of sight, the current line comes back into it first.
    case Qt::Key_Up:
        moveCurrentLine(inSight ? current - 1 : lastWholeLine(), extend);
        return true;
    case Qt::Key_Down:
        moveCurrentLine(inSight ? current + 1 : top.line, extend);
        return true;
    // A page scrolls the view by a page, and the current line with it.
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const qint64 rows = key == Qt::Key_PageUp ? -page : page;
        const Top before = top;
        const QRect place = cursorRect({ current, 0 });
        scrollByRows(rows);
        qint64 target = current + rows;
        if (inSight && !place.isNull() && (before.line != top.line || before.row != top.row))
            target = positionAt(QPoint(1, place.center().y())).line;
        else if (!inSight)
            target = key == Qt::Key_PageUp ? top.line : lastWholeLine();
        moveCurrentLine(std::clamp<qint64>(target, 0, last), extend);
        return true;
    }
    // Home and End go to the ends of the text, with or without Ctrl; at
    // the end the view follows the text again.
    case Qt::Key_Home:
        moveCurrentLine(0, extend);
        scrollToTop();
        return true;
    case Qt::Key_End:
        moveCurrentLine(last, extend);
        scrollToEnd();
        return true;
    default:
        return false;
    }
}

void LogView::moveCurrentLine(qint64 line, bool extend)
{
    if (lines.isEmpty())
        return;
    line = std::clamp<qint64>(line, 0, lines.lineCount() - 1);
    if (!extend) {
        setCursorPosition({ line, 0 });
    } else {
        // Whole lines, from the anchor's to the current one.
        const qint64 from = anchor.line;
        if (line >= from)
            setSelection({ from, 0 }, { line, lineLength(line) });
        else
            setSelection({ from, lineLength(from) }, { line, 0 });
    }
    // As little scrolling as brings the whole line into sight.
    int x = 0;
    const qint64 row = rowInView({ line, 0 }, &x);
    const qint64 rows = std::min<qint64>(rowCount(line), fullRows());
    if (row < 0)
        scrollTo({ line, 0 }, true);
    else if (row + rows > fullRows())
        scrollTo(moveRows({ line, 0 }, -(fullRows() - rows)), true);
    viewport()->update();
}

qint64 LogView::lastWholeLine() const
{
    qint64 line = top.line + std::max<qint64>(1, visibleLineCount()) - 1;
    int x = 0;
    if (line > top.line && rowInView({ line, 0 }, &x) + rowCount(line) > fullRows())
        --line;
    return line;
}

bool LogView::lineInSight(qint64 line) const
{
    return line >= top.line && line < top.line + visibleLineCount();
}

void LogView::wheelEvent(QWheelEvent *event)
{
    const int degrees = event->angleDelta().y();
    if (degrees == 0 || (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        event->ignore();
        return;
    }
    // Whole notches scroll QApplication::wheelScrollLines() rows each;
    // the fine steps of touch pads add up until they make a row.
    wheelRemainder += degrees * QApplication::wheelScrollLines();
    const int rows = wheelRemainder / 120;
    wheelRemainder -= rows * 120;
    if (rows != 0)
        scrollByRows(-rows);
    event->accept();
}

LogView::Position LogView::positionAt(const QPoint &point) const
{
    return placeAt(point, false);
}

LogView::Position LogView::placeAt(const QPoint &point, bool onCharacter) const
{
    if (lines.isEmpty())
        return Position();
    const int rowPixels = rowHeight();
    const int offset = point.y() - topMargin;
    const qint64 rowsDown
        = offset >= 0 ? offset / rowPixels : -((-offset + rowPixels - 1) / rowPixels);
    qint64 left = 0;
    const Top at = moveRows(top, rowsDown, &left);
    if (left > 0)
        return endOfText();
    if (left < 0)
        return Position();
    return Position { at.line,
                      layoutOf(at.line)->columnAt(at.row, point.x() - sideMargin, onCharacter) };
}

qint64 LogView::rowInView(Position position, int *x) const
{
    if (lines.isEmpty() || position.line < top.line)
        return -1;
    const qint64 shown = fullRows() + 1;
    qint64 rows = -top.row;
    qint64 line = top.line;
    for (; line < position.line; ++line) {
        rows += rowCount(line);
        if (rows > shown)
            return shown + 1;
    }
    const LineLayout *layout = layoutOf(position.line);
    *x = sideMargin + int(layout->xOf(position.column));
    return rows + layout->rowOf(position.column);
}

QRect LogView::cursorRect(Position position) const
{
    int x = 0;
    const qint64 row = rowInView(position, &x);
    const int rowPixels = rowHeight();
    if (row < 0 || row * rowPixels >= viewport()->height())
        return QRect();
    return QRect(x, topMargin + int(row) * rowPixels, 1, rowPixels);
}

void LogView::ensureVisible(Position from, Position to)
{
    if (lines.isEmpty())
        return;
    int x = 0;
    const qint64 visible = fullRows();
    const qint64 firstRow = rowInView(from, &x);
    const qint64 lastRow = rowInView(to, &x);
    if (firstRow >= 0 && lastRow < visible)
        return;
    // The range's first row in the middle of the view.
    const Top start { from.line, layoutOf(from.line)->rowOf(from.column) };
    scrollTo(moveRows(start, -(visible / 2)), true);
}

void LogView::setSelection(Position newAnchor, Position newCursor)
{
    const Position end = endOfText();
    auto clamp = [&](Position p) {
        if (lines.isEmpty() || p.line < 0)
            return Position();
        if (end < p)
            return end;
        p.column = std::clamp(p.column, 0, lineLength(p.line));
        return p;
    };
    newAnchor = clamp(newAnchor);
    newCursor = clamp(newCursor);
    const bool changed = std::min(newAnchor, newCursor) != selectionStart()
        || std::max(newAnchor, newCursor) != selectionEnd();
    const bool wasSelected = hasSelection();
    const bool moved = newAnchor != anchor || newCursor != cursor;
    anchor = newAnchor;
    cursor = newCursor;
    if (changed || wasSelected != hasSelection()) {
        viewport()->update();
        if (wasSelected || hasSelection())
            emit selectionChanged();
    }
    if (moved && QAccessible::isActive())
        LogViewAccessible::selectionChanged(this);
}

QString LogView::selectedText() const
{
    if (!hasSelection())
        return QString();
    const Position first = selectionStart();
    const Position last = selectionEnd();
    return lines.text(first.line, first.column, last.line, last.column);
}

void LogView::selectAll()
{
    setSelection(Position(), endOfText());
}

void LogView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(VisibleText::shown(selectedText()));
    else if (!lines.isEmpty())
        QGuiApplication::clipboard()->setText(VisibleText::shown(lines.lineText(cursor.line)));
}

// A word is a run of letters, digits, underscores and marks; any other
// grapheme cluster is a word of its own. Either way the ends are cluster
// boundaries, so that no emoji, flag or character beyond the BMP is cut.
LogView::Position LogView::wordStart(Position position) const
{
    const QString text = lines.lineText(position.line);
    int column = clusterBoundary(text, std::min(position.column, int(text.size())), false);
    if (column < text.size() && !isWordCharacter(codePointAt(text, column)))
        return Position { position.line, column };
    while (column > 0 && isWordCharacter(codePointBefore(text, column)))
        column -= codeUnits(codePointBefore(text, column));
    return Position { position.line, clusterBoundary(text, column, false) };
}

LogView::Position LogView::wordEnd(Position position) const
{
    const QString text = lines.lineText(position.line);
    int column = clusterBoundary(text, std::min(position.column, int(text.size())), false);
    if (column < text.size() && !isWordCharacter(codePointAt(text, column)))
        return Position { position.line, clusterBoundary(text, column + 1, true) };
    while (column < text.size() && isWordCharacter(codePointAt(text, column)))
        column += codeUnits(codePointAt(text, column));
    return Position { position.line, clusterBoundary(text, column, true) };
}

void LogView::selectTo(Position position)
{
    switch (selectingBy) {
    case Unit::Character:
        setSelection(anchor, position);
        break;
    case Unit::Word:
        if (position < unitStart)
            setSelection(unitEnd, wordStart(position));
        else
            setSelection(unitStart, std::max(unitEnd, wordEnd(position)));
        break;
    case Unit::Line:
        if (position < unitStart)
            setSelection(unitEnd, Position { position.line, 0 });
        else
            setSelection(unitStart, Position { position.line, lineLength(position.line) });
        break;
    }
}

void LogView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Position at = positionAt(event->pos());
    mousePoint = event->pos();
    selecting = true;
    if (tripleClickTimer->isActive()
        && (event->pos() - doubleClickPoint).manhattanLength()
            < QApplication::startDragDistance()) {
        tripleClickTimer->stop();
        doubleClickedLine = -1;
        selectingBy = Unit::Line;
        unitStart = Position { at.line, 0 };
        unitEnd = Position { at.line, lineLength(at.line) };
        setSelection(unitStart, unitEnd);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        selectingBy = Unit::Character;
        setSelection(anchor, at);
    } else {
        selectingBy = Unit::Character;
        setSelection(at, at);
    }
    event->accept();
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word of the character under the mouse, not of the nearest place
    // between two.
    const Position at = placeAt(event->pos(), true);
    selecting = true;
    selectingBy = Unit::Word;
    unitStart = wordStart(at);
    unitEnd = wordEnd(at);
    setSelection(unitStart, unitEnd);
    doubleClickPoint = event->pos();
    tripleClickTimer->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    event->accept();
    doubleClickedLine = lines.isEmpty() ? -1 : at.line;
}

void LogView::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    mousePoint = event->pos();
    selectTo(positionAt(mousePoint));
    const bool outside = mousePoint.y() < 0 || mousePoint.y() >= viewport()->height();
    if (outside && !scrollTimer->isActive())
        scrollTimer->start();
    else if (!outside)
        scrollTimer->stop();
    event->accept();
}

void LogView::autoScroll()
{
    if (!selecting) {
        scrollTimer->stop();
        return;
    }
    const int rowPixels = rowHeight();
    if (mousePoint.y() < 0)
        scrollByRows(-(1 + (-mousePoint.y()) / rowPixels));
    else if (mousePoint.y() >= viewport()->height())
        scrollByRows(1 + (mousePoint.y() - viewport()->height()) / rowPixels);
    selectTo(positionAt(mousePoint));
}

void LogView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting = false;
    scrollTimer->stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(VisibleText::shown(selectedText()), QClipboard::Selection);
    event->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent *event)
{
    // The mouse's menu comes through the viewport, in its coordinates; the
    // keyboard's reaches the view itself.
    const QPoint point = event->reason() == QContextMenuEvent::Keyboard
        ? viewport()->mapFrom(this, event->pos())
        : event->pos();
    qint64 line = -1;
    if (!lines.isEmpty()) {
        const Position at = positionAt(point);
        const QRect lastRow = cursorRect(endOfText());
        if (lastRow.isNull() || point.y() < lastRow.bottom())
            line = at.line;
    }
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(tr("&Copy"), this, &LogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction *selectAllAction = menu->addAction(tr("Select All"), this, &LogView::selectAll);
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!lines.isEmpty());
    emit contextMenuAboutToShow(menu, line);
    menu->popup(event->globalPos());
    event->accept();
}
