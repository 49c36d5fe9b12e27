/*
 * Drives the find box of a whole ShowBootLog window with key presses and mouse clicks and checks
 * selection, status label, scroll position and buttons. All tests share one Connection, while each
 * gets a new viewer for a boot that gives no output; the test then emits the log lines itself, so
 * line and column numbers are known. Searches end through the event loop, so most tests go through
 * a helper that waits for the result, and the tests of stopping a search act before that loop
 * runs. The connection has to be at rest before lines are handed in and when a test ends.
 */
#include "journalfixture.h"
#include "run/connection.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// The expected columns count from 0 in these lines. "May 01 10:00:00 host " takes 21 characters
// and "sshd[1]: " 9 more, so the first alpha starts at column 30; "app[3]: " takes 8, so ALPHA
// starts at 29, three at 35 and the last alpha at 41. Changing a prefix shifts the hits in
// find_data().
const QStringList lines = {
    QStringLiteral("May 01 10:00:00 host sshd[1]: alpha one"),
    QStringLiteral("May 01 10:00:01 host cron[2]: Beta (two)"),
    QStringLiteral("May 01 10:00:02 host app[3]: ALPHA three alpha"),
    QStringLiteral("May 01 10:00:03 host app[4]: \u00c9chec caf\u00e9"),
};

// Where a match is expected: line and column of its start, and its text.
struct Hit
{
    // Counted from 0; -1 means that nothing is found, and the other two fields are then not looked
    // at.
    int line;
    int column;
    QString text;
};

} // namespace

// Lets the test table carry these types in a column and QFETCH read them back. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Hit)
Q_DECLARE_METATYPE(QList<Hit>)

// Find in the shown text, the Export Selection button that follows the
// selection, and the Escape key's three cases.
class TestFind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void find_data();
    void find();
    void invalidRegExpMovesNothing();
    void matchFarBelowComesIntoView();
    void ctrlFShowsBoxAndFocus();
    void selectionShowsExportButton();
    void newQuerySearchesFromTheTop();
    void escape_data();
    void escape();
    void escapeStopsSearch();
    void newQueryStopsSearch();

private:
    // Runs one complete search: sets text and options, presses Return and comes back once the
    // search has ended. Tests that need a search still running send the key themselves.
    void press(const QString &text, bool ignoreCase, bool regexp);
    // Looked up by object name on each call, because init() replaces the viewer and a kept pointer
    // would dangle.
    LogView *view() const { return child<LogView>(viewer.get(), "plainTextEdit"); }
    QLabel *status() const { return child<QLabel>(viewer.get(), "findStatusLabel"); }

    // Members are destroyed from the last to the first, so the viewer goes before the connection
    // it was given, and the connection before the object handed to its constructor. Keep this
    // order.
    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ShowBootLog> viewer;
};

void TestFind::initTestCase()
{
    QVERIFY(home.isValid());
    // Home and configuration point into the temporary directory before the first connection and
    // viewer exist, so settings found through these variables do not come from the user's own.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestFind::init()
{
    // A boot the journal lacks gives no output, so the view holds exactly
    // the lines handed in here.
    viewer.reset(
        new ShowBootLog(nullptr, false, false, false, QStringLiteral("99"), connection.get()));
    // The lines may be handed in only after the viewer's own query has ended; otherwise that run
    // could still be under way while the test plays its output.
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
    emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
    // Guards the premise of the column numbers: the view holds these four lines and no others.
    QCOMPARE(viewText(viewer.get()), lines.join(QLatin1Char('\n')));
    viewer->show();
    // Key presses and focus checks need an active window.
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
}

void TestFind::cleanup()
{
    // The viewer goes first, so the checks below see what it leaves behind: no running process on
    // the shared connection and no visible window, such as a forgotten dialog, that could take the
    // focus from the next test.
    viewer.reset();
    QVERIFY(!connection->isRunning());
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestFind::press(const QString &text, bool ignoreCase, bool regexp)
{
    // The options are set on each call, so nothing carries over from an earlier search but the
    // selection and cursor in the view, from which the next search goes on.
    auto *edit = child<QLineEdit>(viewer.get(), "findLineEdit");
    edit->setText(text);
    child<QCheckBox>(viewer.get(), "ignoreCaseCheckBox")->setChecked(ignoreCase);
    child<QCheckBox>(viewer.get(), "useRegexpCheckBox")->setChecked(regexp);
    QTest::keyClick(edit, Qt::Key_Return);
    // The search runs on other threads; its result shows when it is done.
    QTRY_VERIFY(!viewer->isSearching());
}

void TestFind::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("regexp");
    // One entry per Return press: the selection it gives and the status.
    QTest::addColumn<QList<Hit>>("hits");
    // Has to be as long as hits, since find() reads both lists with the same index.
    QTest::addColumn<QStringList>("statuses");

    const QString wrapped = QStringLiteral("Search started from the beginning");
    QTest::newRow("ignoring case, next match, wrap")
        << QStringLiteral("alpha") << true << false
        << QList<Hit> { { 0, 30, QStringLiteral("alpha") },
                        { 2, 29, QStringLiteral("ALPHA") },
                        { 2, 41, QStringLiteral("alpha") },
                        { 0, 30, QStringLiteral("alpha") } }
        << QStringList { QString(), QString(), QString(), wrapped };
    // The single match is found again by wrapping, so the second press gives the same selection
    // with the wrap remark.
    QTest::newRow("case-sensitive")
        << QStringLiteral("ALPHA") << false << false
        << QList<Hit> { { 2, 29, QStringLiteral("ALPHA") }, { 2, 29, QStringLiteral("ALPHA") } }
        << QStringList { QString(), wrapped };
    QTest::newRow("case-sensitive, only other case")
        << QStringLiteral("beta") << false << false << QList<Hit> { { -1, 0, QString() } }
        << QStringList { QStringLiteral("Not found") };
    QTest::newRow("nowhere") << QStringLiteral("gamma") << true << false
                             << QList<Hit> { { -1, 0, QString() } }
                             << QStringList { QStringLiteral("Not found") };
    QTest::newRow("empty text") << QString() << true << false << QList<Hit> { { -1, 0, QString() } }
                                << QStringList { QStringLiteral("Not found") };
    // An empty expression could match at every position, yet it has to count as not found, just
    // like empty plain text.
    QTest::newRow("empty regular expression")
        << QString() << true << true << QList<Hit> { { -1, 0, QString() } }
        << QStringList { QStringLiteral("Not found") };
    QTest::newRow("regular expression")
        << QStringLiteral("(one|three)\\b") << true << true
        << QList<Hit> { { 0, 36, QStringLiteral("one") }, { 2, 35, QStringLiteral("three") } }
        << QStringList { QString(), QString() };
    QTest::newRow("regular expression, case-sensitive")
        << QStringLiteral("[A-Z]{5}") << false << true
        << QList<Hit> { { 2, 29, QStringLiteral("ALPHA") } } << QStringList { QString() };
    QTest::newRow("parenthesis searched literally without regexp")
        << QStringLiteral("(two") << true << false
        << QList<Hit> { { 1, 35, QStringLiteral("(two") } } << QStringList { QString() };
    // The capitals are swapped against the line in both words, accented letters included, so a
    // case folding limited to ASCII would miss it.
    QTest::newRow("ignoring case beyond ASCII")
        << QStringLiteral("\u00e9CHEC CAF\u00c9") << true << false
        << QList<Hit> { { 3, 29, QStringLiteral("\u00c9chec caf\u00e9") } }
        << QStringList { QString() };
    QTest::newRow("case-sensitive beyond ASCII")
        << QStringLiteral("\u00e9chec") << false << false << QList<Hit> { { -1, 0, QString() } }
        << QStringList { QStringLiteral("Not found") };
    QTest::newRow("no match across a line break")
        << QStringLiteral("one\nMay") << true << false << QList<Hit> { { -1, 0, QString() } }
        << QStringList { QStringLiteral("Not found") };
}

void TestFind::find()
{
    QFETCH(QString, text);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, regexp);
    QFETCH(QList<Hit>, hits);
    QFETCH(QStringList, statuses);

    // Each round is one more Return press with unchanged text and options, so a hit depends on
    // where the round before left the cursor.
    for (int i = 0; i < hits.size(); ++i) {
        press(text, ignoreCase, regexp);
        const Hit &hit = hits.at(i);
        QCOMPARE(status()->text(), statuses.at(i));
        // A failed search leaves the cursor at the start of the text and shows its status in the
        // warning colour.
        if (hit.line < 0) {
            QVERIFY(cursorAtStart(view()));
            QVERIFY(showsWarning(status()));
        } else {
            QCOMPARE(view()->selectedText(), hit.text);
            QCOMPARE(view()->selectionStart().line, qint64(hit.line));
            QCOMPARE(view()->selectionEnd().line, qint64(hit.line));
            QCOMPARE(view()->selectionStart().column, hit.column);
            // The cursor rests at the end of the match, so the next search starts behind it and
            // does not find the same place again.
            QCOMPARE(view()->cursorPosition(), view()->selectionEnd());
            QVERIFY(showsPlainRemark(status()));
        }
    }
}

// Puts the only match below 5000 filler lines, so it can be seen only if the search scrolls to it.
void TestFind::matchFarBelowComesIntoView()
{
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("May 01 10:01:00 host filler[9]: line %1").arg(i);
    many << QStringLiteral("May 01 10:02:00 host app[5]: the needle");
    emit connection->connectionDataAvailable(many.join(QLatin1Char('\n')));
    QTRY_VERIFY(view()->lineCount() > 5000);
    // The view still stands at the top after the append, so a later value above 0 comes from the
    // search.
    QCOMPARE(view()->verticalScrollBar()->value(), 0);

    press(QStringLiteral("NEEDLE"), true, false);
    QCOMPARE(view()->selectedText(), QStringLiteral("needle"));
    QVERIFY(view()->verticalScrollBar()->value() > 0);
    // Both ends of the match have to be inside the viewport, so a match that is only partly
    // scrolled in fails.
    QVERIFY(
        view()->viewport()->rect().contains(view()->cursorRect(view()->cursorPosition()).center()));
    QVERIFY(
        view()->viewport()->rect().contains(view()->cursorRect(view()->selectionStart()).center()));
}

// Selects Beta first, so there is a selection that the invalid expression could lose. A search
// that merely finds nothing does clear it, which makes the two failures differ.
void TestFind::invalidRegExpMovesNothing()
{
    press(QStringLiteral("Beta"), true, false);
    QVERIFY(view()->hasSelection());
    const LineStore::Position start = view()->selectionStart();
    const LineStore::Position end = view()->selectionEnd();
    // The same text is a good search without the regexp option; with it, the group is never
    // closed.
    press(QStringLiteral("(two"), true, true);
    QCOMPARE(status()->text(), QStringLiteral("Invalid RegExp!"));
    QVERIFY(showsWarning(status()));
    QCOMPARE(view()->selectionStart(), start);
    QCOMPARE(view()->selectionEnd(), end);
    // A new search clears the status and its warning colour.
    press(QStringLiteral("alpha"), true, false);
    QCOMPARE(status()->text(), QString());
    QVERIFY(showsPlainRemark(status()));
}

void TestFind::ctrlFShowsBoxAndFocus()
{
    auto *box = child<QGroupBox>(viewer.get(), "findBox");
    auto *edit = child<QLineEdit>(viewer.get(), "findLineEdit");
    // The find box starts hidden, and Ctrl+F sent to the viewer has to reveal it.
    QVERIFY(!box->isVisible());
    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(box->isVisible());
    // Focus can arrive through later events, so this waits instead of checking at once.
    QTRY_VERIFY(edit->hasFocus());
    // Ignore case is on when the viewer opens.
    QVERIFY(child<QCheckBox>(viewer.get(), "ignoreCaseCheckBox")->isChecked());
    QTest::keyClicks(edit, QStringLiteral("ALPHA"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE(view()->selectedText(), QStringLiteral("alpha"));
}

// Goes through the ways a selection comes and goes: a match shows the button, while a plain click
// and a failed search both remove the selection and hide it.
void TestFind::selectionShowsExportButton()
{
    auto *button = child<QPushButton>(viewer.get(), "exportSelectionButton");
    QVERIFY(!button->isVisible());
    press(QStringLiteral("two"), true, false);
    QVERIFY(button->isVisible());
    // A click into the text without dragging leaves nothing selected.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!view()->hasSelection());
    QVERIFY(!button->isVisible());
    press(QStringLiteral("two"), true, false);
    QVERIFY(button->isVisible());
    press(QStringLiteral("nowhere"), true, false);
    QVERIFY(!button->isVisible());
}

void TestFind::newQuerySearchesFromTheTop()
{
    press(QStringLiteral("alpha"), true, false);
    press(QStringLiteral("alpha"), true, false);
    QCOMPARE(view()->selectionStart().line, qint64(2));
    viewer->updateBootLog(true);
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
    // The repeated query for the missing boot gives no output either, so the same lines are handed
    // in again.
    emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
    press(QStringLiteral("alpha"), true, false);
    QCOMPARE(status()->text(), QString());
    QCOMPARE(view()->selectionStart().line, qint64(0));
}

void TestFind::escape_data()
{
    // Object name of the widget that has the focus when Escape is pressed.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("findBoxVisible");
    QTest::addColumn<bool>("identifiersKept");
    // With nothing else to do, Escape closes the viewer.
    QTest::addColumn<bool>("closes");
    // The find box is open in every row, so this one shows that the focus decides: the identifiers
    // go and the find box stays.
    QTest::newRow("identifier box: clears the identifiers")
        << QStringLiteral("identifiersLineEdit") << true << false << false;
    QTest::newRow("find text: hides the find box")
        << QStringLiteral("findLineEdit") << false << true << false;
    QTest::newRow("regexp box: hides the find box")
        << QStringLiteral("useRegexpCheckBox") << false << true << false;
    QTest::newRow("ignore-case box: hides the find box")
        << QStringLiteral("ignoreCaseCheckBox") << false << true << false;
    // Closing the viewer does not hide the find box on its own account, hence findBoxVisible stays
    // true.
    QTest::newRow("text view: closes the viewer")
        << QStringLiteral("plainTextEdit") << true << true << true;
    QTest::newRow("date edit: closes the viewer")
        << QStringLiteral("sinceDateTimeEdit") << true << true << true;
}

// Sets up everything Escape could act on, an accepted identifier and an open find box with text in
// it, then presses the key once in the row's widget and checks that just the expected part
// changed.
void TestFind::escape()
{
    QFETCH(QString, focus);
    QFETCH(bool, findBoxVisible);
    QFETCH(bool, identifiersKept);
    QFETCH(bool, closes);

    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    identifiers->setText(QStringLiteral("sshd"));
    QTest::keyClick(identifiers, Qt::Key_Return);
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text(),
             QStringLiteral("sshd  "));
    // Accepting an identifier may start a query; let it end before the keys that follow.
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));

    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    auto *findEdit = child<QLineEdit>(viewer.get(), "findLineEdit");
    findEdit->setText(QStringLiteral("kept"));
    auto *box = child<QGroupBox>(viewer.get(), "findBox");
    QVERIFY(box->isVisible());
    // The Since edit takes focus only while its bound is on.
    child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->setEnabled(true);

    QWidget *target = child<QWidget>(viewer.get(), focus.toLatin1().constData());
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Escape);

    QCOMPARE(viewer->isVisible(), !closes);
    // Asked relative to the viewer, since isVisible() is false for every child once the viewer
    // itself is closed.
    QCOMPARE(box->isVisibleTo(viewer.get()), findBoxVisible);
    QCOMPARE(findEdit->text(), QStringLiteral("kept"));
    // The identifier has to go from, or stay in, both the journalctl arguments and the label, so
    // the display and the query agree.
    QCOMPARE(viewer->commandLine().contains(QLatin1String("-t \"sshd\"")), identifiersKept);
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text().isEmpty(),
             !identifiersKept);
    if (!findBoxVisible) {
        // Ctrl+F brings the box back as it was.
        QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(box->isVisible());
        QCOMPARE(findEdit->text(), QStringLiteral("kept"));
    }
    // Clearing the identifiers may have started another query, and cleanup() demands a connection
    // at rest.
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
}

// Selects Beta, then starts a search for alpha and stops it with Escape. The old selection has to
// survive both the stop and any late report from the search threads.
void TestFind::escapeStopsSearch()
{
    press(QStringLiteral("Beta"), true, false);
    const LineStore::Position start = view()->selectionStart();
    QVERIFY(view()->hasSelection());
    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    auto *edit = child<QLineEdit>(viewer.get(), "findLineEdit");
    QTRY_VERIFY(edit->hasFocus());
    edit->setText(QStringLiteral("alpha"));
    // The search's result comes through the event loop, so Escape, taken at
    // once, always finds it running.
    QTest::keyClick(edit, Qt::Key_Return);
    // No event loop may run between Return and this check, so do not use press() or a waiting
    // macro here.
    QVERIFY(viewer->isSearching());
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!viewer->isSearching());
    QCOMPARE(status()->text(), QStringLiteral("Search stopped"));
    // Escape stopped the search and did nothing else.
    QVERIFY(child<QGroupBox>(viewer.get(), "findBox")->isVisible());
    // Time for the stopped search's threads to end and report, which is
    // then ignored.
    QTest::qWait(50);
    QCOMPARE(view()->selectionStart(), start);
    QCOMPARE(view()->selectedText(), QStringLiteral("Beta"));
    QCOMPARE(status()->text(), QStringLiteral("Search stopped"));
    // The next Return searches again.
    press(QStringLiteral("alpha"), true, false);
    QCOMPARE(view()->selectionStart().line, qint64(2));
}

// Here the text is replaced while a search runs on it. The search ends without the "Search
// stopped" remark, which belongs to a stop by the user.
void TestFind::newQueryStopsSearch()
{
    auto *edit = child<QLineEdit>(viewer.get(), "findLineEdit");
    edit->setText(QStringLiteral("alpha"));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(viewer->isSearching());
    viewer->updateBootLog(true);
    QVERIFY(!viewer->isSearching());
    QCOMPARE(status()->text(), QString());
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
    // What the stopped search found in the old text selects nothing in the
    // new one.
    emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
    // Gives late reports time to arrive, so that the check below would notice one.
    QTest::qWait(50);
    QVERIFY(cursorAtStart(view()));
}

QTEST_MAIN(TestFind)
#include "tst_find.moc"
