#include "accessibilitylistener.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "text/accessibletextchanges.h"
#include "text/heldtext.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// Entries with words, non-ASCII text and messages of several lines.
QVector<JournalEntry> wordyEntries()
{
    QVector<JournalEntry> entries = standardEntries();
    entries << JournalFixture::entry(3, 180, QStringLiteral("app"), 302,
                                     "first line of three\nsecond, with \xe2\x82\xac and "
                                     "\xf0\x9f\x98\x80\nthird. Last sentence here.",
                                     3)
            << JournalFixture::entry(3, 240, QStringLiteral("kernel"), 0,
                                     "wlan0: authenticated; \xc3\xa9t\xc3\xa9 d\xc3\xa9j\xc3\xa0",
                                     2);
    return entries;
}

// `count` entries of `lines` lines each, numbered.
QVector<JournalEntry> manyLineEntries(int count, int lines)
{
    QVector<JournalEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray message = "entry " + QByteArray::number(i);
        for (int line = 1; line < lines; ++line)
            message += "\n  continued " + QByteArray::number(line) + " of entry "
                + QByteArray::number(i);
        entries << JournalFixture::entry(1, i, QStringLiteral("app"), 100, message, 3);
    }
    return entries;
}

QAccessibleTextInterface *textOf(LogView *view)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    return accessible ? accessible->textInterface() : nullptr;
}

} // namespace

// What a screen reader reads of the journal in the viewer: the whole text
// that journalctl printed, any range of it, its characters, words and lines
// by offset, the caret on the current line and the selection; and, while a
// large journal loads, a few events that together tell exactly the text that
// arrived.
class TestAccessibleText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void wholeText();
    void boundaries_data();
    void boundaries();
    void caretAndSelection();
    void loadTold();

private:
    // Opens the viewer of the whole journal of `journal` and waits for its
    // end.
    std::unique_ptr<ShowBootLog> openViewer(JournalFixture *journal, int timeoutMs = 30000);

    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestAccessibleText::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(wordyEntries()), qPrintable(fixture.errorString()));
    connection.reset(new Connection(&processParent));
}

void TestAccessibleText::cleanup()
{
    connection->close();
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
}

std::unique_ptr<ShowBootLog> TestAccessibleText::openViewer(JournalFixture *journal, int timeoutMs)
{
    journal->installOnPath();
    QueryEndWatch end(connection.get());
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    viewer->show();
    if (!QTest::qWaitForWindowExposed(viewer.get()) || !end.wait(timeoutMs))
        return nullptr;
    return viewer;
}

void TestAccessibleText::wholeText()
{
    const auto viewer = openViewer(&fixture);
    QVERIFY(viewer);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    // The real journalctl's output for what the viewer asked it.
    QVERIFY(!fixture.invocations().isEmpty());
    const QString expected = shownAs(journalOutput(fixture, fixture.invocations().last()));
    QVERIFY(expected.contains(QString::fromUtf8("\xf0\x9f\x98\x80")));
    QCOMPARE(viewText(viewer.get()), expected);
    QAccessibleTextInterface *text = textOf(view);
    QVERIFY(text);

    QCOMPARE(text->characterCount(), expected.size());
    QCOMPARE(text->text(0, text->characterCount()), expected);
    // Ranges anywhere: within a line, across lines, ending on a line feed,
    // cut through a surrogate pair, empty, reversed and beyond the end.
    const int emoji = expected.indexOf(QString::fromUtf8("\xf0\x9f\x98\x80"));
    QVERIFY(emoji > 0);
    const QList<QPair<int, int>> ranges = {
        { 0, 5 },
        { 10, 300 },
        { expected.indexOf(QLatin1Char('\n')) - 3, expected.indexOf(QLatin1Char('\n')) + 1 },
        { emoji - 4, emoji + 1 },
        { emoji + 1, emoji + 6 },
        { 40, 40 },
        { expected.size() - 7, expected.size() },
        { expected.size() - 3, expected.size() + 50 },
        { 30, 20 },
    };
    for (const auto &[start, end] : ranges) {
        const QString wanted = end <= start ? QString() : expected.mid(start, end - start);
        QCOMPARE(text->text(start, end), wanted);
    }
    // The view scrolled to its end, offsets stay those of the whole text.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(text->text(0, 30), expected.left(30));
    // A place on the screen and back.
    const int lastLine = expected.lastIndexOf(QLatin1Char('\n')) + 1;
    const QRect rect = text->characterRect(lastLine + 2);
    QVERIFY(rect.isValid());
    QCOMPARE(text->offsetAtPoint(rect.center()), lastLine + 2);
}

void TestAccessibleText::boundaries_data()
{
    QTest::addColumn<int>("boundary");
    QTest::newRow("characters") << int(QAccessible::CharBoundary);
    QTest::newRow("words") << int(QAccessible::WordBoundary);
    QTest::newRow("sentences") << int(QAccessible::SentenceBoundary);
    QTest::newRow("lines") << int(QAccessible::LineBoundary);
    QTest::newRow("paragraphs") << int(QAccessible::ParagraphBoundary);
    QTest::newRow("no boundary") << int(QAccessible::NoBoundary);
}

void TestAccessibleText::boundaries()
{
    QFETCH(int, boundary);
    const auto type = QAccessible::TextBoundaryType(boundary);
    const auto viewer = openViewer(&fixture);
    QVERIFY(viewer);
    QAccessibleTextInterface *text = textOf(child<LogView>(viewer.get(), "plainTextEdit"));
    QVERIFY(text);
    // The journal's text held whole and read by Qt's own rules: what the
    // view's text interface must answer without holding its text whole.
    const HeldText whole(viewText(viewer.get()));
    const QAccessibleTextInterface &reference = whole;

    // Every offset of the text, ends included: the same parts as Qt finds
    // in the text held whole.
    const bool endless = type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary;
    for (int offset = -1; offset <= whole.characterCount(); ++offset) {
        const bool atEnd = offset == -1 || offset == whole.characterCount();
        for (int side = 0; side < 3; ++side) {
            int start = -2;
            int end = -2;
            int wantedStart = -2;
            int wantedEnd = -2;
            QString got;
            QString wanted;
            if (side == 0) {
                got = text->textBeforeOffset(offset, type, &start, &end);
                wanted = reference.QAccessibleTextInterface::textBeforeOffset(
                    offset, type, &wantedStart, &wantedEnd);
            } else if (side == 1 && atEnd && endless) {
                // Qt's own search would never end here: there is no part.
                got = text->textAtOffset(offset, type, &start, &end);
                wantedStart = wantedEnd = -1;
            } else if (side == 1) {
                got = text->textAtOffset(offset, type, &start, &end);
                wanted = reference.QAccessibleTextInterface::textAtOffset(offset, type,
                                                                          &wantedStart, &wantedEnd);
            } else {
                got = text->textAfterOffset(offset, type, &start, &end);
                wanted = reference.QAccessibleTextInterface::textAfterOffset(
                    offset, type, &wantedStart, &wantedEnd);
            }
            const QString where = QStringLiteral("offset %1, %2")
                                      .arg(offset)
                                      .arg(QStringList { "before", "at", "after" }.at(side));
            QVERIFY2(got == wanted,
                     qPrintable(where + QStringLiteral(": \"%1\" for \"%2\"").arg(got, wanted)));
            QVERIFY2(start == wantedStart && end == wantedEnd,
                     qPrintable(where
                                + QStringLiteral(": %1-%2 for %3-%4")
                                      .arg(start)
                                      .arg(end)
                                      .arg(wantedStart)
                                      .arg(wantedEnd)));
        }
    }
}

void TestAccessibleText::caretAndSelection()
{
    const auto viewer = openViewer(&fixture);
    QVERIFY(viewer);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    QAccessibleTextInterface *text = textOf(view);
    QVERIFY(text);
    const QString all = viewText(viewer.get());
    const QStringList lines = all.split(QLatin1Char('\n'));
    auto lineStart = [&](int line) {
        int offset = 0;
        for (int i = 0; i < line; ++i)
            offset += lines.at(i).size() + 1;
        return offset;
    };

    // The caret is on the current line, which the keys move.
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(text->cursorPosition(), 0);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentLine(), qint64(3));
    QCOMPARE(text->cursorPosition(), lineStart(3));
    QCOMPARE(text->selectionCount(), 0);

    // Shift+Down selects whole lines: the selection's offsets hold the text
    // that Ctrl+C copies.
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.startsWith(lines.at(3)));
    QCOMPARE(text->text(start, end), copied);
    QCOMPARE(start, lineStart(3));

    // A selection made through the interface is the view's, to the copy.
    const int from = lineStart(7) + 4;
    text->setSelection(0, from, from + 9);
    QCOMPARE(view->selectedText(), all.mid(from, 9));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), all.mid(from, 9));
    text->setCursorPosition(lineStart(lines.size() - 1) + 3);
    QCOMPARE(view->currentLine(), qint64(lines.size() - 1));
    QCOMPARE(text->selectionCount(), 0);
}

void TestAccessibleText::loadTold()
{
    // A million lines, as journalctl prints entries of many lines.
    JournalFixture large;
    QVERIFY2(large.append(manyLineEntries(25000, 40)), qPrintable(large.errorString()));
    AccessibilityListener listener;
    QVERIFY2(listener.isValid(), "built without Qt's private headers (qtbase5-private-dev)");

    QElapsedTimer clock;
    clock.start();
    const auto viewer = openViewer(&large, 120000);
    QVERIFY(viewer);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    QCOMPARE(view->lineCount(), qint64(25000 * 40));
    const QString expected = viewText(viewer.get());
    QString told;
    QTRY_VERIFY2(listener.toldText(view, &told) && told.size() == expected.size(),
                 qPrintable(QStringLiteral("%1 of %2 told in %3 events")
                                .arg(told.size())
                                .arg(expected.size())
                                .arg(listener.textEvents(view).size())));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(told, expected);
    QCOMPARE(textOf(view)->characterCount(), expected.size());

    // A few events for the whole load: at most one an interval and one for
    // what came last.
    int inserted = 0;
    for (const auto &event : listener.textEvents(view))
        inserted += event.type == QAccessible::TextInserted ? 1 : 0;
    qDebug() << inserted << "text-inserted events for" << view->lineCount() << "lines in" << elapsed
             << "ms";
    QVERIFY2(inserted <= elapsed / AccessibleTextChanges::interval + 2,
             qPrintable(QStringLiteral("%1 events in %2 ms").arg(inserted).arg(elapsed)));
    QVERIFY(inserted < 1000);

    // Loaded anew, what was told is removed first, then the new text told.
    const int before = listener.textEvents(view).size();
    QueryEndWatch end(connection.get());
    QTest::mouseClick(child<QPushButton>(viewer.get(), "filterButton"), Qt::LeftButton);
    QVERIFY(end.wait(120000));
    const QVector<AccessibilityListener::TextEvent> later = listener.textEvents(view).mid(before);
    QVERIFY(!later.isEmpty());
    QCOMPARE(later.first().type, QAccessible::TextRemoved);
    QCOMPARE(later.first().position, 0);
    int removed = 0;
    for (const auto &event : later)
        removed += event.type == QAccessible::TextRemoved ? event.length : 0;
    QCOMPARE(removed, expected.size());
    QTRY_VERIFY(listener.toldText(view, &told) && told.size() == expected.size());
    QCOMPARE(told, viewText(viewer.get()));
}

QTEST_MAIN(TestAccessibleText)
#include "tst_accessibletext.moc"
