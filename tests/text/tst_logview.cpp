/*
 * Drives a LogView on screen with synthetic key, mouse, wheel and context menu events, then reads
 * the result back through its public state, the clipboard, grabbed pixels and its accessibility
 * interface. Most tests feed it text from numbered(), which names the line's number in each line,
 * so an expected selection or copy is built by calling numbered() again. The helpers turn a text
 * position into a point and send events straight to the viewport. Since these lines fit the width,
 * a line is one row there, and line numbers, rows and scroll bar values can be compared directly.
 * One journal is shared by the tests, the view is not.
 */
#include "journalfixture.h"
#include "text/logview.h"
#include "viewertesting.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace viewertest;

namespace {

// Lines that wrap nowhere at the test's width, numbered.
QString numbered(int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("May 01 10:00:00 host app[1]: line %1 word").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// `at` is in the coordinates of `widget`, so callers pass the viewport together with points from
// pointOf(). Nothing here turns two quick presses into a double click: callers send press,
// release, MouseButtonDblClick and release themselves, in the order Qt delivers them.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt reports the buttons still held after the event: none for a release, the left one for a
    // press, a double click or a move. A move without it would not be a drag.
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    // Delivery is synchronous, so the view has handled the event when this returns and callers can
    // read its state in the next statement. The event may live on the stack for the same reason.
    QApplication::sendEvent(widget, &event);
}

int countPixels(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only exact matches count. Smoothed glyph edges are blends of two colours and are
            // left out, which is why the tests ask for a minimum of text pixels, not an exact
            // number.
            if (image.pixelColor(x, y) == colour)
                ++count;
        }
    }
    return count;
}

QImage grabbed(LogView *view)
{
    // Grabbing the viewport leaves out the scroll bars, so x and y are those of cursorRect().
    // RGB32 has no transparency: each pixel reads as an opaque colour that can equal a plain
    // QColor.
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The journal view on its own: its text, scrolling by keys, wheel and bar,
// following the end, selecting with the mouse and the keyboard, copying,
// the context menu, its colours and what a screen reader gets.
class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each test function and, where there is a _data
    // function, around each of its rows. No row sees the scroll position, selection or current
    // line of the one before.
    void init();
    void cleanup();

    void holdsJournalOutput();
    void scrollsByKeys_data();
    void scrollsByKeys();
    void currentLineByKeys_data();
    void currentLineByKeys();
    void currentLineKeptInSight();
    void currentLineFramed();
    void scrollingLeavesTheCurrentLine();
    void wheelScrollsRows();
    void followsEndUntilScrolledUp();
    void returnsToPlace_data();
    void returnsToPlace();
    void mouseSelects_data();
    void mouseSelects();
    void selectAllAndCopy();
    void contextMenu();
    void doubleClickReportsLine();
    void selectsWholeCharacters_data();
    void selectsWholeCharacters();
    void longLinesBreakAnywhere();
    void paletteColours_data();
    void paletteColours();
    void attributeFormats();
    void accessibleText();
    void clearForgetsEverything();

private:
    // The pointer does not own the view and is good only between init() and cleanup().
    LogView *view() const { return logView.get(); }
    QPoint pointOf(LineStore::Position position) const;

    // Filled once in initTestCase() and only read afterwards, by the tests that need real journal
    // output.
    JournalFixture journal;
    std::unique_ptr<LogView> logView;
};

void TestLogView::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none of them runs on an empty
    // journal.
    QVERIFY2(journal.append(standardEntries()), qPrintable(journal.errorString()));
}

void TestLogView::init()
{
    logView = std::make_unique<LogView>();
    // The size is part of the tests' premises: wide enough that a line of numbered() stays on one
    // row, low enough that 500 lines need scrolling, with more than three of them in sight.
    logView->resize(600, 300);
    logView->show();
    // The tests read rectangles, visible line counts and pixels right away, so the window has to
    // be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(logView.get()));
}

void TestLogView::cleanup()
{
    // The view is a top-level window itself and has to go before the loop looks for visible ones.
    // What the loop then finds was left open by the test, such as a context menu.
    logView.reset();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets)
        QVERIFY2(!widget->isVisible(), widget->metaObject()->className());
}

QPoint TestLogView::pointOf(LineStore::Position position) const
{
    // The left edge of the character in the middle of its row, so that a click there lands on the
    // boundary before it. The position must be in sight: out of sight there is no rectangle to
    // take a point from.
    const QRect at = view()->cursorRect(position);
    return QPoint(at.left(), at.center().y());
}

void TestLogView::holdsJournalOutput()
{
    const QString output = journalOutput(journal, { QStringLiteral("-a") });
    const QStringList lines = shownAs(output).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 10);
    // Three lines at a time, without a line feed at the end of a piece: 11 lines would go in as 3,
    // 3, 3 and 2. The text matches below only if the view joins the pieces with line feeds itself.
    for (int i = 0; i < lines.size(); i += 3)
        view()->appendText(lines.mid(i, 3).join(QLatin1Char('\n')));
    QCOMPARE(view()->toPlainText(), shownAs(output));
    QCOMPARE(view()->lineCount(), qint64(lines.size()));
    // Typing, deleting and pasting change nothing: the view only shows.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(view(), QStringLiteral("typed"));
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab })
        QTest::keyClick(view(), key);
    // Both common paste shortcuts are tried, with text on the clipboard by now, so that a paste
    // would show in the comparison.
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view(), Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(view()->toPlainText(), shownAs(output));
    QCOMPARE(view()->lineCount(), qint64(lines.size()));
    // Nothing is selected, and the view stands at the top.
    QVERIFY(cursorAtStart(view()));
    // Following the end was not switched on, so the appends had to leave the view where it was,
    // and none of the keys above may scroll it.
    QCOMPARE(view()->verticalScrollBar()->value(), 0);
    QCOMPARE(view()->positionAt(QPoint(5, 5)).line, qint64(0));
}

void TestLogView::scrollsByKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("startAtEnd");
    // Up and Down move the current line; the view stays while it is in
    // sight (currentLineByKeys).
    QTest::newRow("Down: the view stays") << int(Qt::Key_Down) << 0 << "stays" << false;
    QTest::newRow("Up: the view stays") << int(Qt::Key_Up) << 0 << "stays" << true;
    QTest::newRow("Page Down: a page") << int(Qt::Key_PageDown) << 0 << "page" << false;
    QTest::newRow("Page Up: a page back") << int(Qt::Key_PageUp) << 0 << "page back" << true;
    QTest::newRow("End: the end") << int(Qt::Key_End) << 0 << "end" << false;
    QTest::newRow("Ctrl+End: the end")
        << int(Qt::Key_End) << int(Qt::ControlModifier) << "end" << false;
    QTest::newRow("Home: the top") << int(Qt::Key_Home) << 0 << "top" << true;
    QTest::newRow("Ctrl+Home: the top")
        << int(Qt::Key_Home) << int(Qt::ControlModifier) << "top" << true;
}

void TestLogView::scrollsByKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);
    QFETCH(bool, startAtEnd);

    view()->appendText(numbered(0, 500));
    QScrollBar *bar = view()->verticalScrollBar();
    // Enough range that a page from either end is a full page and is not cut short by the other
    // end.
    QVERIFY(bar->maximum() > 100);
    if (startAtEnd)
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // Taken after the jump to the end, as the page back is measured from there.
    const qint64 before = view()->firstVisibleLine();
    const qint64 shown = view()->visibleLineCount();
    QVERIFY(shown > 3);

    QTest::keyClick(view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const qint64 after = view()->firstVisibleLine();
    // A page may keep up to three lines of the old one in sight but has to keep at least one. With
    // 20 lines shown, Page Down from 0 must arrive at 17 to 19, and Page Up from 480 at 461 to
    // 463. A word not named in these branches is treated as "top".
    if (expected == QLatin1String("stays"))
        QCOMPARE(after, before);
    else if (expected == QLatin1String("page"))
        QVERIFY2(
            after >= before + shown - 3 && after < before + shown,
            qPrintable(QStringLiteral("%1 after %2, %3 shown").arg(after).arg(before).arg(shown)));
    else if (expected == QLatin1String("page back"))
        QVERIFY2(
            after <= before - shown + 3 && after > before - shown,
            qPrintable(QStringLiteral("%1 after %2, %3 shown").arg(after).arg(before).arg(shown)));
    else if (expected == QLatin1String("end"))
        QVERIFY(view()->isAtEnd());
    else
        QCOMPARE(after, qint64(0));
    QCOMPARE(bar->value(), int(after));
    QCOMPARE(view()->positionAt(QPoint(5, 5)).line, after);
    if (expected == QLatin1String("end"))
        QCOMPARE(view()->positionAt(QPoint(5, view()->viewport()->height() - 3)).line, qint64(499));
}

void TestLogView::currentLineByKeys_data()
{
    // Keys pressed from the top ("S+" Shift, "C+" Ctrl), the current line
    // after them, and the lines selected (first, last; -1 for none).
    QTest::addColumn<QStringList>("keys");
    // The values -1 and -2 are no lines. They stand for a page down from the top and a page up
    // from the end, whose size depends on how many lines fit, so the test works the line out while
    // it runs.
    QTest::addColumn<qint64>("current");
    QTest::addColumn<int>("firstSelected");
    QTest::addColumn<int>("lastSelected");
    QTest::newRow("Down twice") << QStringList { "Down", "Down" } << qint64(2) << -1 << -1;
    QTest::newRow("Down, Up") << QStringList { "Down", "Down", "Up" } << qint64(1) << -1 << -1;
    QTest::newRow("Up at the top stays") << QStringList { "Up" } << qint64(0) << -1 << -1;
    QTest::newRow("Shift+Down: whole lines")
        << QStringList { "S+Down", "S+Down" } << qint64(2) << 0 << 2;
    QTest::newRow("Shift+Up back over the anchor")
        << QStringList { "Down", "Down", "Down", "S+Up", "S+Up" } << qint64(1) << 1 << 3;
    QTest::newRow("Shift+Down, then Down drops the selection")
        << QStringList { "S+Down", "Down" } << qint64(2) << -1 << -1;
    QTest::newRow("Ctrl+End") << QStringList { "C+End" } << qint64(499) << -1 << -1;
    QTest::newRow("Ctrl+End, Shift+Ctrl+Home: everything")
        << QStringList { "C+End", "SC+Home" } << qint64(0) << 0 << 499;
    QTest::newRow("Shift+Page Down") << QStringList { "S+PgDown" } << qint64(-1) << 0 << -1;
    QTest::newRow("Page Down, Page Up: back")
        << QStringList { "PgDown", "PgUp" } << qint64(0) << -1 << -1;
    QTest::newRow("Ctrl+End, Shift+Page Up: a page of lines")
        << QStringList { "C+End", "S+PgUp" } << qint64(-2) << -2 << 499;
    QTest::newRow("Down, Shift+Ctrl+End: to the end")
        << QStringList { "Down", "SC+End" } << qint64(499) << 1 << 499;
}

void TestLogView::currentLineByKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(qint64, current);
    QFETCH(int, firstSelected);
    QFETCH(int, lastSelected);

    view()->appendText(numbered(0, 500));
    const qint64 shown = view()->visibleLineCount();
    for (const QString &key : qAsConst(keys)) {
        Qt::KeyboardModifiers modifiers;
        QString name = key;
        // The prefix may hold several letters: "SC+End" splits into "SC" and "End", and each
        // letter found adds its modifier. A name without a plus is pressed alone.
        if (key.contains(QLatin1Char('+'))) {
            const QString prefix = key.section(QLatin1Char('+'), 0, 0);
            name = key.section(QLatin1Char('+'), 1);
            if (prefix.contains(QLatin1Char('S')))
                modifiers |= Qt::ShiftModifier;
            if (prefix.contains(QLatin1Char('C')))
                modifiers |= Qt::ControlModifier;
        }
        // The last branch takes any name not listed, so a new key name in the table needs a branch
        // here or it is pressed as Page Down.
        const Qt::Key code = name == QLatin1String("Down") ? Qt::Key_Down
            : name == QLatin1String("Up")                  ? Qt::Key_Up
            : name == QLatin1String("End")                 ? Qt::Key_End
            : name == QLatin1String("Home")                ? Qt::Key_Home
            : name == QLatin1String("PgUp")                ? Qt::Key_PageUp
                                                           : Qt::Key_PageDown;
        QTest::keyClick(view(), code, modifiers);
    }
    // A page down takes the current line a page further, with the view.
    if (current == -1) {
        current = view()->firstVisibleLine();
        QVERIFY(current >= shown - 3 && current < shown);
        lastSelected = int(current);
    }
    // A page up from the end, a page back.
    if (current == -2) {
        // Here the view is asked for its line, and the range check is what tests it: with 20 lines
        // shown it must lie between 480 and 482.
        current = view()->currentLine();
        QVERIFY2(current <= 499 - shown + 3 && current > 499 - shown,
                 qPrintable(QStringLiteral("%1, %2 shown").arg(current).arg(shown)));
        // Must come before the test for firstSelected < 0 below, which would take the -2 for
        // "nothing selected".
        firstSelected = int(current);
    }
    QCOMPARE(view()->currentLine(), current);
    // In sight, whole.
    const QRect place = view()->cursorRect({ current, 0 });
    QVERIFY(!place.isNull());
    // QRect::bottom() is the last pixel row inside the rectangle, so it has to be less than the
    // height. A line cut by the lower edge fails.
    QVERIFY(place.bottom() < view()->viewport()->height());

    // Emptied so that the text found afterwards can only come from this Ctrl+C, not from an
    // earlier row or test.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    const QStringList all = numbered(0, 500).split(QLatin1Char('\n'));
    if (firstSelected < 0) {
        QVERIFY(!view()->hasSelection());
        // Ctrl+C without a selection copies the current line.
        QCOMPARE(QGuiApplication::clipboard()->text(), all.at(int(current)));
    } else {
        const QString lines
            = all.mid(firstSelected, lastSelected - firstSelected + 1).join(QLatin1Char('\n'));
        QCOMPARE(view()->selectedText(), lines);
        QCOMPARE(QGuiApplication::clipboard()->text(), lines);
    }
}

void TestLogView::currentLineKeptInSight()
{
    // Down past the bottom scrolls as little as brings the line in sight.
    view()->appendText(numbered(0, 500));
    qint64 presses = 0;
    while (view()->firstVisibleLine() == 0 && presses < 200) {
        QTest::keyClick(view(), Qt::Key_Down);
        ++presses;
    }
    QCOMPARE(view()->firstVisibleLine(), qint64(1));
    QCOMPARE(view()->currentLine(), presses);
    const QRect place = view()->cursorRect({ presses, 0 });
    QVERIFY(!place.isNull() && place.bottom() < view()->viewport()->height());
    // Up to the top line scrolls nothing; one more brings line 0 back.
    while (view()->currentLine() > 1)
        QTest::keyClick(view(), Qt::Key_Up);
    QCOMPARE(view()->firstVisibleLine(), qint64(1));
    QTest::keyClick(view(), Qt::Key_Up);
    QCOMPARE(view()->firstVisibleLine(), qint64(0));
    QCOMPARE(view()->currentLine(), qint64(0));
}

void TestLogView::currentLineFramed()
{
    // The frame is drawn in the text's colour: here one the glyphs' edges
    // never blend to.
    const QColor frame(255, 0, 0);
    QPalette palette = view()->palette();
    // Both groups are set because the window may or may not be the active one when it is drawn.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, frame);
    }
    view()->setPalette(palette);
    view()->appendText(numbered(0, 20));
    // Pixels of the frame's colour at the left edge, in each line's rows.
    auto framedLines = [&]() {
        const QImage image = grabbed(view());
        QList<qint64> lines;
        for (qint64 line = 0; line < 6; ++line) {
            const QRect rows = view()->cursorRect({ line, 0 });
            int count = 0;
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                count += image.pixelColor(0, y) == frame ? 1 : 0;
            // Only the pixel column x = 0 is read, where the frame's left side runs down the whole
            // row. Two pixels may be missing: a row 16 pixels high needs 14 of them.
            if (count >= rows.height() - 2)
                lines << line;
        }
        return lines;
    };
    // A widget has the focus only while its window is active, so the window is activated and
    // waited for before the focus is set.
    view()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view()));
    view()->setFocus();
    QTRY_VERIFY(view()->hasFocus());
    QTest::keyClick(view(), Qt::Key_Down);
    QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(framedLines(), QList<qint64>({ 2 }));
    QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(framedLines(), QList<qint64>({ 3 }));
    // A scroll leaves it where it is.
    view()->verticalScrollBar()->setValue(1);
    QCOMPARE(view()->currentLine(), qint64(3));
    view()->verticalScrollBar()->setValue(0);
    QCOMPARE(framedLines(), QList<qint64>({ 3 }));
    // Without the focus no frame shows.
    view()->clearFocus();
    QTRY_VERIFY(!view()->hasFocus());
    QCOMPARE(framedLines(), QList<qint64>());
}

void TestLogView::scrollingLeavesTheCurrentLine()
{
    view()->appendText(numbered(0, 500));
    QTest::keyClick(view(), Qt::Key_Down);
    view()->verticalScrollBar()->setValue(200);
    QCOMPARE(view()->currentLine(), qint64(1));
    view()->appendText(numbered(500, 10));
    QCOMPARE(view()->currentLine(), qint64(1));
    // Out of sight, Down takes the first line in sight, Up the last.
    QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(view()->currentLine(), qint64(200));
    QCOMPARE(view()->firstVisibleLine(), qint64(200));
    view()->verticalScrollBar()->setValue(0);
    QTest::keyClick(view(), Qt::Key_Up);
    QCOMPARE(view()->firstVisibleLine(), qint64(0));
    const qint64 last = view()->currentLine();
    QVERIFY(last >= view()->visibleLineCount() - 2 && last < view()->visibleLineCount());
    const QRect place = view()->cursorRect({ last, 0 });
    QVERIFY(!place.isNull() && place.bottom() < view()->viewport()->height());
}

void TestLogView::wheelScrollsRows()
{
    view()->appendText(numbered(0, 500));
    const QPoint at = view()->viewport()->rect().center();
    // An angle of 120 is one notch of a common wheel, and a negative one scrolls down. The pixel
    // delta is left empty, so the view has to go by the angle.
    QWheelEvent down(at, view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &down);
    QCOMPARE(view()->firstVisibleLine(), qint64(QApplication::wheelScrollLines()));
    QWheelEvent up(at, view()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &up);
    QCOMPARE(view()->firstVisibleLine(), qint64(0));
    QCOMPARE(view()->verticalScrollBar()->value(), 0);
}

void TestLogView::followsEndUntilScrolledUp()
{
    view()->setFollowsEnd(true);
    view()->appendText(numbered(0, 200));
    QVERIFY(view()->isAtEnd());
    QCOMPARE(view()->verticalScrollBar()->value(), view()->verticalScrollBar()->maximum());
    view()->appendText(numbered(200, 50));
    QVERIFY(view()->isAtEnd());
    QCOMPARE(view()->positionAt(QPoint(5, view()->viewport()->height() - 3)).line, qint64(249));

    // Scrolled up, the view stays where it is while lines arrive.
    QTest::keyClick(view(), Qt::Key_PageUp);
    // Page Up alone has to switch following off, without a call to setFollowsEnd().
    QVERIFY(!view()->followsEnd());
    const qint64 top = view()->firstVisibleLine();
    view()->appendText(numbered(250, 50));
    QCOMPARE(view()->firstVisibleLine(), top);
    QVERIFY(!view()->isAtEnd());

    // Back at the end by the scroll bar, it follows again.
    view()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QVERIFY(view()->followsEnd());
    view()->appendText(numbered(300, 50));
    QVERIFY(view()->isAtEnd());
    QCOMPARE(view()->positionAt(QPoint(5, view()->viewport()->height() - 3)).line, qint64(349));

    // Without following, the view keeps its top.
    view()->setFollowsEnd(false);
    QTest::keyClick(view(), Qt::Key_Home);
    view()->appendText(numbered(350, 50));
    QCOMPARE(view()->firstVisibleLine(), qint64(0));
}

void TestLogView::returnsToPlace_data()
{
    QTest::addColumn<bool>("following");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<qint64>("expectedTop"); // -1: at the end
    QTest::newRow("reached as lines arrive") << false << QString() << qint64(120);
    QTest::newRow("reached while the view followed the end") << true << QString() << qint64(120);
    // Home takes the view to the top; Down then moves the current line only.
    QTest::newRow("given up when the user scrolls") << false << "key" << qint64(0);
    // After clear() the 200 lines appended still include an index 120, so a remembered place could
    // be reached. A top of 0 shows that clearing dropped it.
    QTest::newRow("given up when the view is cleared") << false << "clear" << qint64(0);
}

void TestLogView::returnsToPlace()
{
    QFETCH(bool, following);
    QFETCH(QString, interruption);
    QFETCH(qint64, expectedTop);

    // Set before the first append, so that in the following row the view is at the end when
    // returnToPlace() takes over and has to switch following off.
    view()->setFollowsEnd(following);
    view()->appendText(numbered(0, 50));
    view()->returnToPlace(120, 0);
    QVERIFY(!view()->followsEnd());
    // As near as the lines so far allow: at their end.
    QVERIFY(view()->isAtEnd());
    QVERIFY(view()->firstVisibleLine() > 0);
    if (interruption == QLatin1String("key")) {
        QTest::keyClick(view(), Qt::Key_Home);
        QTest::keyClick(view(), Qt::Key_Down);
    } else if (interruption == QLatin1String("clear")) {
        view()->clear();
    }
    view()->appendText(numbered(50, 100));
    view()->appendText(numbered(150, 100));
    QCOMPARE(view()->firstVisibleLine(), expectedTop);
    QCOMPARE(view()->verticalScrollBar()->value(), int(expectedTop));
    // Once there, it stays like any place the user chose.
    view()->appendText(numbered(250, 50));
    QCOMPARE(view()->firstVisibleLine(), expectedTop);
}

void TestLogView::mouseSelects_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("selected");
    const QString twoLines = QStringLiteral("app[1]: line 1 word\nMay 01");
    QTest::newRow("drag over two lines") << "drag" << twoLines;
    QTest::newRow("double click: a word") << "double" << QStringLiteral("line");
    QTest::newRow("triple click: the line")
        << "triple" << QStringLiteral("May 01 10:00:00 host app[1]: line 1 word");
    QTest::newRow("shift click extends") << "shift" << twoLines;
}

void TestLogView::mouseSelects()
{
    QFETCH(QString, how);
    QFETCH(QString, selected);

    view()->appendText(numbered(0, 20));
    // Created after the text is in, so that it counts only what the mouse does.
    QSignalSpy changes(view(), &LogView::selectionChanged);
    QWidget *viewport = view()->viewport();
    const int word = int(QStringLiteral("May 01 10:00:00 host ").size());
    const QPoint start = pointOf({ 1, word });
    const QPoint end = pointOf({ 2, 6 });
    if (how == QLatin1String("drag")) {
        sendMouse(viewport, QEvent::MouseButtonPress, start);
        sendMouse(viewport, QEvent::MouseMove, (start + end) / 2);
        sendMouse(viewport, QEvent::MouseMove, end);
        sendMouse(viewport, QEvent::MouseButtonRelease, end);
    } else if (how == QLatin1String("shift")) {
        sendMouse(viewport, QEvent::MouseButtonPress, start);
        sendMouse(viewport, QEvent::MouseButtonRelease, start);
        // Shift on the second press keeps the first click as the anchor, so two clicks must give
        // the same text as the drag.
        sendMouse(viewport, QEvent::MouseButtonPress, end, Qt::ShiftModifier);
        sendMouse(viewport, QEvent::MouseButtonRelease, end, Qt::ShiftModifier);
    } else {
        // "app[1]: " takes 8 columns after `word`, so "line" covers columns 29 to 32 and word + 10
        // = 31 is its "n". The two pixels to the right put the point inside the character and off
        // its edge.
        const QPoint inWord = pointOf({ 1, word + 10 }) + QPoint(2, 0);
        sendMouse(viewport, QEvent::MouseButtonPress, inWord);
        sendMouse(viewport, QEvent::MouseButtonRelease, inWord);
        sendMouse(viewport, QEvent::MouseButtonDblClick, inWord);
        sendMouse(viewport, QEvent::MouseButtonRelease, inWord);
        if (how == QLatin1String("triple")) {
            // A plain press soon after the double click, at the same point, is what makes it a
            // triple click. Qt has no event type of its own for that.
            sendMouse(viewport, QEvent::MouseButtonPress, inWord);
            sendMouse(viewport, QEvent::MouseButtonRelease, inWord);
        }
    }
    QCOMPARE(view()->selectedText(), selected);
    QVERIFY(changes.count() > 0);

    // A click without a drag leaves nothing selected.
    changes.clear();
    // In the "double" row this press follows at once, but at another place, so it must not be
    // taken for the third click of a triple one.
    sendMouse(viewport, QEvent::MouseButtonPress, QPoint(5, 5));
    sendMouse(viewport, QEvent::MouseButtonRelease, QPoint(5, 5));
    QVERIFY(!view()->hasSelection());
    // Dropping the selection is told once for press and release together, not once for each.
    QCOMPARE(changes.count(), 1);
}

void TestLogView::selectAllAndCopy()
{
    const QString output = shownAs(journalOutput(journal, { QStringLiteral("-a") }));
    view()->appendText(output);
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view()->selectedText(), output);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), output);

    // A part of two lines is copied with a line feed between them.
    view()->setSelection({ 0, 4 }, { 1, 3 });
    view()->copy();
    const QStringList lines = output.split(QLatin1Char('\n'));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             lines.at(0).mid(4) + QLatin1Char('\n') + lines.at(1).left(3));
}

void TestLogView::contextMenu()
{
    view()->appendText(numbered(0, 20));
    // A value that is no line, so that a signal that never came is noticed.
    qint64 menuLine = -2;
    // The handler writes to locals by reference, so no menu may open once this function has
    // returned. The view goes in cleanup() right after.
    connect(view(), &LogView::contextMenuAboutToShow, this, [&](QMenu *menu, qint64 line) {
        menuLine = line;
        menu->addAction(QStringLiteral("Added by the caller"));
    });
    const QPoint at = pointOf({ 3, 2 });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view()->viewport(), &event);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QCOMPARE(menuLine, qint64(3));
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions)
        texts << action->text();
    // The signal comes after the view's own entries are in the menu, so what the caller adds
    // stands last.
    QCOMPARE(texts,
             QStringList({ QStringLiteral("&Copy"), QStringLiteral("Select All"),
                           QStringLiteral("Added by the caller") }));
    // Nothing is selected yet, so there is nothing to copy.
    QVERIFY(!actions.at(0)->isEnabled());
    // Triggering the action does not close the menu, so it is closed explicitly. One left open
    // would fail the check in cleanup().
    actions.at(1)->trigger();
    menu->close();
    QCOMPARE(view()->selectedText(), numbered(0, 20));
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void TestLogView::doubleClickReportsLine()
{
    view()->appendText(numbered(0, 20));
    QSignalSpy lines(view(), &LogView::lineDoubleClicked);
    const QPoint at = pointOf({ 4, 3 });
    sendMouse(view()->viewport(), QEvent::MouseButtonPress, at);
    sendMouse(view()->viewport(), QEvent::MouseButtonRelease, at);
    sendMouse(view()->viewport(), QEvent::MouseButtonDblClick, at);
    sendMouse(view()->viewport(), QEvent::MouseButtonRelease, at);
    // Told once no third click came.
    QTRY_COMPARE(lines.count(), 1);
    // The signal's first argument is the line under the mouse.
    QCOMPARE(lines.at(0).at(0).toLongLong(), qint64(4));

    // A triple click selects the line and tells no double click.
    lines.clear();
    const QPoint other = pointOf({ 6, 3 });
    // Waits until the last click is too old to count, or the next press would continue the earlier
    // sequence instead of starting a new one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    sendMouse(view()->viewport(), QEvent::MouseButtonPress, other);
    sendMouse(view()->viewport(), QEvent::MouseButtonRelease, other);
    sendMouse(view()->viewport(), QEvent::MouseButtonDblClick, other);
    sendMouse(view()->viewport(), QEvent::MouseButtonRelease, other);
    sendMouse(view()->viewport(), QEvent::MouseButtonPress, other);
    sendMouse(view()->viewport(), QEvent::MouseButtonRelease, other);
    QCOMPARE(view()->selectedText(), numbered(6, 1));
    // The signal comes with a delay, so a count taken at once would be 0 even if one were still to
    // come. Only after the interval does 0 mean that the third click held it back.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QCOMPARE(lines.count(), 0);
}

void TestLogView::selectsWholeCharacters_data()
{
    QTest::addColumn<QString>("word");
    // Code units of the word's first character, where the clicks go.
    QTest::addColumn<int>("firstUnits");
    QTest::newRow("é, one code point") << QStringLiteral("caf\u00E9") << 1;
    // Each accent is a code unit of its own after its "e": the word has five units and three
    // characters, and its first character takes two.
    QTest::newRow("e and a combining accent") << QStringLiteral("e\u0301t\u0065\u0301") << 2;
    QTest::newRow("two CJK characters") << QStringLiteral("\u4E2D\u6587") << 1;
    QTest::newRow("an emoji beyond the BMP") << QString::fromUcs4(U"\U0001F600") << 2;
    QTest::newRow("two CJK characters beyond the BMP")
        << QString::fromUcs4(U"\U00020000\U00020001") << 2;
    // Two code points of two units each make one character on screen. A boundary after two units
    // would cut the flag in half.
    QTest::newRow("a flag, two regional indicators")
        << QString::fromUcs4(U"\U0001F1E9\U0001F1EA") << 4;
}

void TestLogView::selectsWholeCharacters()
{
    QFETCH(QString, word);
    QFETCH(int, firstUnits);

    const QString line
        = QStringLiteral("May 01 10:00:00 host app[1]: a ") + word + QStringLiteral(" b");
    view()->appendText(QStringLiteral("before\n") + line + QStringLiteral("\nafter"));
    // Column 31, after "May 01 10:00:00 host app[1]: a ". The word occurs nowhere earlier in the
    // line, so the first match is the right one.
    const int start = int(line.indexOf(word));
    const QRect left = view()->cursorRect({ 1, start });
    const QRect right = view()->cursorRect({ 1, start + firstUnits });
    // The first character needs a width of its own, or the points at a quarter and at three
    // quarters of it would be the same.
    QVERIFY(right.left() > left.left());
    QWidget *viewport = view()->viewport();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // On the left and on the right half of the first character.
    for (const int quarter : { 1, 3 }) {
        const QPoint at(left.left() + (right.left() - left.left()) * quarter / 4,
                        left.center().y());
        // With a character from x = 200 to 212 the clicks go to 203 and 209. The second is nearer
        // to the boundary behind the character, which for a single emoji is the end of the word,
        // and still has to select that word.
        sendMouse(viewport, QEvent::MouseButtonPress, at);
        sendMouse(viewport, QEvent::MouseButtonRelease, at);
        sendMouse(viewport, QEvent::MouseButtonDblClick, at);
        sendMouse(viewport, QEvent::MouseButtonRelease, at);
        QCOMPARE(view()->selectedText(), word);
        clipboard->clear();
        QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), word);

        // A third click selects the whole line.
        sendMouse(viewport, QEvent::MouseButtonPress, at);
        sendMouse(viewport, QEvent::MouseButtonRelease, at);
        QCOMPARE(view()->selectedText(), line);
        clipboard->clear();
        QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), line);
    }

    // Dragging by words from the word to the line's end keeps whole
    // characters too.
    const QPoint at((left.left() + right.left()) / 2, left.center().y());
    const QPoint end = view()->cursorRect({ 1, int(line.size()) }).center();
    sendMouse(viewport, QEvent::MouseButtonPress, at);
    sendMouse(viewport, QEvent::MouseButtonRelease, at);
    sendMouse(viewport, QEvent::MouseButtonDblClick, at);
    // Sent before the release that ends the double click: the button is still down, and this is
    // what makes the drag go by words.
    sendMouse(viewport, QEvent::MouseMove, end);
    sendMouse(viewport, QEvent::MouseButtonRelease, end);
    QCOMPARE(view()->selectedText(), word + QStringLiteral(" b"));
}

void TestLogView::longLinesBreakAnywhere()
{
    // Words of three letters and a blank: wrapped at word boundaries, every
    // row would start at a word.
    QString words;
    // Runs until the length is past the limit, not just at it, so the line surely counts as a long
    // one.
    while (words.size() <= LogView::longLineLength)
        words += QStringLiteral("abc ");
    view()->appendText(words.left(400) + QLatin1Char('\n') + words);
    QCOMPARE(view()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto rowStarts = [&](qint64 line) {
        QVector<int> starts;
        // Brings the line into sight first, as the rows are found by counting down from the
        // rectangle of its first character.
        view()->ensureVisible({ line, 0 }, { line, 0 });
        const QRect first = view()->cursorRect({ line, 0 });
        for (int row = 0; row < 4; ++row) {
            const LineStore::Position at
                = view()->positionAt(QPoint(2, first.center().y() + row * first.height()));
            if (at.line == line)
                starts << at.column;
        }
        return starts;
    };
    const QVector<int> shortStarts = rowStarts(0);
    QVERIFY(shortStarts.size() > 1);
    // Words start every four columns, at 0, 4, 8 and so on, so a row that starts at a word has a
    // remainder of 0.
    for (int start : shortStarts)
        QCOMPARE(start % 4, 0);
    QVERIFY(view()->rowCount(1) > 10);
    const QVector<int> longStarts = rowStarts(1);
    QVERIFY(longStarts.size() > 1);
    // One such row is enough: the first row starts at column 0 in any case. With 75 characters in
    // a row the second would start at column 75, remainder 3.
    QVERIFY(std::any_of(longStarts.begin(), longStarts.end(), [](int s) { return s % 4 != 0; }));
}

void TestLogView::paletteColours_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("highlight");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black) << QColor(0, 0, 200);
    QTest::newRow("dark") << QColor(30, 30, 30) << QColor(220, 220, 220) << QColor(200, 120, 0);
}

void TestLogView::paletteColours()
{
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    QFETCH(QColor, highlight);

    QPalette palette = view()->palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Highlight, highlight);
        // Highlighted text gets the base colour, not the text colour, so selected glyphs do not
        // add to the pixels of the text colour counted after the selection.
        palette.setColor(group, QPalette::HighlightedText, base);
    }
    view()->setPalette(palette);
    // Broad letters leave pixels of the pure text colour inside their strokes, which the exact
    // comparison in countPixels() needs.
    view()->appendText(QStringLiteral("MMMM WWWW ####\nsecond line"));
    QImage image = grabbed(view());
    QVERIFY(countPixels(image, base) > image.width() * image.height() / 2);
    QVERIFY(countPixels(image, text) > 20);
    // None before anything is selected, so the pixels found later come from the selection.
    QCOMPARE(countPixels(image, highlight), 0);

    // Columns 0 to 9 cover "MMMM WWWW". The "####" and the second line stay outside and keep the
    // text colour.
    view()->setSelection({ 0, 0 }, { 0, 9 });
    image = grabbed(view());
    QVERIFY(countPixels(image, highlight) > 50);
    // The rest of the text keeps its colour.
    QVERIFY(countPixels(image, text) > 10);
}

void TestLogView::attributeFormats()
{
    view()->appendText(QStringLiteral("MMMM plain\nMMMM marked"));
    view()->setLineAttributes(1, 3);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    view()->setAttributeFormat(3, red);
    const QColor redColour(255, 0, 0);
    const QRect first = view()->cursorRect({ 0, 0 });
    const QRect second = view()->cursorRect({ 1, 0 });
    QImage image = grabbed(view());
    QCOMPARE(countPixels(image.copy(0, first.top(), image.width(), first.height()), redColour), 0);
    QVERIFY(countPixels(image.copy(0, second.top(), image.width(), second.height()), redColour)
            > 20);

    // A span draws in its own format within a line.
    view()->setLineSpans(0, { { 5, 5, 3 } });
    image = grabbed(view());
    const QImage row = image.copy(0, first.top(), image.width(), first.height());
    const int spanLeft = view()->cursorRect({ 0, 5 }).left();
    QCOMPARE(countPixels(row.copy(0, 0, spanLeft, row.height()), redColour), 0);
    QVERIFY(countPixels(row, redColour) > 10);
}

void TestLogView::accessibleText()
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view());
    QVERIFY(accessible);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QVERIFY(accessible->state().readOnly);
    // Empty, there is nothing to read anywhere.
    QCOMPARE(text->characterCount(), 0);
    QCOMPARE(text->text(0, 10), QString());
    for (const auto boundary : { QAccessible::CharBoundary, QAccessible::WordBoundary,
                                 QAccessible::LineBoundary, QAccessible::NoBoundary }) {
        int start = 0;
        int end = 0;
        // Offset 0 is also the end of an empty text, so there is no line to look in. The answer
        // must be an empty string for each kind of boundary.
        QCOMPARE(text->textAtOffset(0, boundary, &start, &end), QString());
        QCOMPARE(text->textBeforeOffset(0, boundary, &start, &end), QString());
        QCOMPARE(text->textAfterOffset(0, boundary, &start, &end), QString());
    }
    QCOMPARE(text->cursorPosition(), 0);

    view()->appendText(numbered(0, 500));

    // The whole text, not only the lines in sight.
    const qint64 shown = view()->visibleLineCount();
    // Fewer than 100 of the 500 lines fit, so the comparison below has to cover text that is not
    // on the screen.
    QVERIFY(shown > 3 && shown < 100);
    const QString expected = numbered(0, 500);
    // Line feeds count as characters: 10 lines of 40, 90 of 41 and 400 of 42 units with 499 line
    // feeds between them make 21389.
    QCOMPARE(text->characterCount(), expected.size());
    QCOMPARE(text->text(0, text->characterCount()), expected);

    // Scrolled, offsets stay those of the whole text.
    view()->verticalScrollBar()->setValue(100);
    QCOMPARE(view()->firstVisibleLine(), qint64(100));
    const int line100 = expected.indexOf(QStringLiteral("line 100 "));
    QCOMPARE(text->text(line100, line100 + 8), QStringLiteral("line 100"));

    // The selection, in offsets of that text.
    view()->setSelection({ 101, 2 }, { 101, 8 });
    // Starts at -1 so that values the interface did not fill in are noticed.
    int start = -1;
    int end = -1;
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), view()->selectedText());
    const int line100Start = expected.lastIndexOf(QLatin1Char('\n'), line100) + 1;
    text->setSelection(0, line100Start, line100Start + 6);
    QCOMPARE(view()->selectedText(), numbered(100, 1).left(6));
    // What the screen reader is told of a place on the screen.
    const QRect rect = text->characterRect(line100Start);
    QVERIFY(rect.isValid());
    // One pixel right of the edge and halfway down lies inside the character, so the way from
    // offset to screen and back must end at the same offset.
    QCOMPARE(text->offsetAtPoint(rect.topLeft() + QPoint(1, rect.height() / 2)), line100Start);
    // A place out of sight has none.
    QVERIFY(text->characterRect(0).isNull());
}

void TestLogView::clearForgetsEverything()
{
    view()->appendText(numbered(0, 300));
    // End moves the current line, which ends a selection: first.
    QTest::keyClick(view(), Qt::Key_End);
    view()->selectAll();
    // Created after selectAll(), so the one change counted is the selection lost in clear().
    QSignalSpy changes(view(), &LogView::selectionChanged);
    view()->clear();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(view()->lineCount(), qint64(0));
    QVERIFY(cursorAtStart(view()));
    QCOMPARE(view()->verticalScrollBar()->maximum(), 0);
    QCOMPARE(view()->toPlainText(), QString());
    view()->appendText(QStringLiteral("fresh"));
    QCOMPARE(view()->toPlainText(), QStringLiteral("fresh"));
    // The view stood at the end of 300 lines before clear(). Nothing of that place may be left for
    // the new text.
    QCOMPARE(view()->firstVisibleLine(), qint64(0));
}

// Widgets, the clipboard and popups need a QApplication, which this macro creates before it runs
// the tests.
QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
