/*
 * Sends real key events to a viewer and checks the selection, the focus and the visible windows
 * that result. The journal and the Connection are set up once, while init builds a new viewer for
 * each test and data row and fills it with three fixed lines by emitting the connection's signal
 * itself. That makes the match positions known in advance. The viewers share the one connection,
 * so the old viewer has to be gone before the next is built; cleanup sees to that, and tabChain
 * does so itself when it needs a followed journal.
 */
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewerrows.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// Columns count from 0. In the first line the time takes 16 characters, "host " 5 and "sshd[1]: "
// 9, so "alpha" starts at 30. In the third, "app[3]: " is one shorter, which puts "ALPHA" at 29
// and the last "alpha" 12 further on, at 41. Changing a line moves the positions expected below.
const QStringList lines = {
    QStringLiteral("May 01 10:00:00 host sshd[1]: alpha one"),
    QStringLiteral("May 01 10:00:01 host cron[2]: Beta (two)"),
    QStringLiteral("May 01 10:00:02 host app[3]: ALPHA three alpha"),
};

// A key pressed and the match it selects: line and column of its start.
struct Step
{
    QString key; // "Return", "Shift+Return", "F3", "Shift+F3"
    int line;
    int column;
    // The text expected beside the find box after this step, empty unless the search wrapped
    // around.
    QString status;
};

} // namespace

// Lets the steps travel through a QtTest data column. The macro specializes a Qt template and so
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

// The viewer worked from the keyboard: find forward and backward by Return
// and F3, Ctrl+S and Ctrl+W, and a Tab chain that follows the form.
class TestViewerKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findKeys_data();
    void findKeys();
    void f3WithNothingTypedOpensTheBox();
    void findStartsAtTheCurrentLine();
    void ctrlSExports();
    void ctrlWCloses();
    void tabChain_data();
    void tabChain();

private:
    // Looked up anew at each call, because the viewer behind it is replaced for every row and once
    // more inside tabChain.
    LogView *view() const { return child<LogView>(viewer.get(), "plainTextEdit"); }

    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    // Declared before the viewer, so that it is destroyed after it: the viewer holds a plain
    // pointer to this connection.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ShowBootLog> viewer;
};

void TestViewerKeys::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestViewerKeys::init()
{
    // Boot 99 is not in the journal: the view holds the lines fed here.
    viewer.reset(
        new ShowBootLog(nullptr, false, false, false, QStringLiteral("99"), connection.get()));
    // The viewer starts its own query when it is built. That has to be over before lines are fed
    // in, or its output could mix with them.
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
    emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
    // Compared without waiting, as the signal is handled within the emit. It also shows that the
    // query for boot 99 left nothing in the view.
    QCOMPARE(viewText(viewer.get()), lines.join(QLatin1Char('\n')));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
}

void TestViewerKeys::cleanup()
{
    viewer.reset();
    // Destroying the viewer has to end its query too. A followed journal never ends by itself and
    // would go on into the next test.
    QVERIFY(!connection->isRunning());
}

void TestViewerKeys::findKeys_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const QString fromEnd = QStringLiteral("Search started from the end");
    const QString fromStart = QStringLiteral("Search started from the beginning");
    QTest::newRow("Return goes forward")
        << QList<Step> { { "Return", 0, 30, {} }, { "Return", 2, 29, {} } };
    QTest::newRow("Shift+Return goes back") << QList<Step> { { "Return", 0, 30, {} },
                                                             { "Return", 2, 29, {} },
                                                             { "Return", 2, 41, {} },
                                                             { "Shift+Return", 2, 29, {} },
                                                             { "Shift+Return", 0, 30, {} } };
    // Nothing lies before the start of the log, so the first step back wraps to the last match, at
    // column 41. The next one goes on to 29 without wrapping, and the message has to disappear.
    QTest::newRow("Shift+Return wraps to the end")
        << QList<Step> { { "Shift+Return", 2, 41, fromEnd }, { "Shift+Return", 2, 29, {} } };
    QTest::newRow("F3 and Shift+F3 from the log") << QList<Step> { { "F3", 0, 30, {} },
                                                                   { "F3", 2, 29, {} },
                                                                   { "Shift+F3", 0, 30, {} },
                                                                   { "Shift+F3", 2, 41, fromEnd },
                                                                   { "F3", 0, 30, fromStart } };
}

void TestViewerKeys::findKeys()
{
    QFETCH(QList<Step>, steps);
    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    auto *edit = child<QLineEdit>(viewer.get(), "findLineEdit");
    QVERIFY(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("alpha"));
    auto *status = child<QLabel>(viewer.get(), "findStatusLabel");
    // qAsConst keeps the range loop from detaching, and so copying, the shared list.
    for (const Step &step : qAsConst(steps)) {
        const bool shift = step.key.startsWith(QLatin1String("Shift"));
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        // F3 has to work while the log has the focus, Return while the find box has it, so each
        // key goes to its own widget.
        if (step.key.endsWith(QLatin1String("F3"))) {
            view()->setFocus();
            QTest::keyClick(view(), Qt::Key_F3, modifiers);
        } else {
            QTest::keyClick(edit, Qt::Key_Return, modifiers);
        }
        // The search may still be running when keyClick returns, and the selection is final only
        // once it is done.
        QTRY_VERIFY(!viewer->isSearching());
        QCOMPARE(view()->selectedText().compare(QLatin1String("alpha"), Qt::CaseInsensitive), 0);
        // The parentheses keep the preprocessor from taking the comma inside the braces for a
        // separator of macro arguments.
        QCOMPARE(view()->selectionStart(), (LineStore::Position { step.line, step.column }));
        QCOMPARE(status->text(), step.status);
    }
    // Return in the find box must not have set off anything that closes the window.
    QVERIFY(viewer->isVisible());
}

void TestViewerKeys::f3WithNothingTypedOpensTheBox()
{
    auto *box = child<QGroupBox>(viewer.get(), "findBox");
    QVERIFY(!box->isVisible());
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_F3);
    QVERIFY(box->isVisible());
    QVERIFY(child<QLineEdit>(viewer.get(), "findLineEdit")->hasFocus());
    QVERIFY(!view()->hasSelection());
}

void TestViewerKeys::findStartsAtTheCurrentLine()
{
    QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(child<QLineEdit>(viewer.get(), "findLineEdit"), QStringLiteral("alpha"));
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Down);
    QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(view()->currentLine(), qint64(2));
    QTest::keyClick(view(), Qt::Key_F3);
    QTRY_VERIFY(!viewer->isSearching());
    QCOMPARE(view()->selectionStart(), (LineStore::Position { 2, 29 }));
    // Backward from the current line: the match before it.
    QTest::keyClick(view(), Qt::Key_Up);
    QTest::keyClick(view(), Qt::Key_Down);
    QCOMPARE(view()->currentLine(), qint64(2));
    QVERIFY(!view()->hasSelection());
    QTest::keyClick(view(), Qt::Key_F3, Qt::ShiftModifier);
    QTRY_VERIFY(!viewer->isSearching());
    QCOMPARE(view()->selectionStart(), (LineStore::Position { 0, 30 }));
}

void TestViewerKeys::ctrlSExports()
{
    // Must exist before the key press, since a modal dialog holds up keyClick until something
    // dismisses it. A window other than the file dialog is closed as well, so that the test fails
    // at the checks below and does not hang.
    ModalAnswer answer([](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w))
            QMetaObject::invokeMethod(dialog, "reject");
        else
            w->close();
    });
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QFileDialog"));
    QCOMPARE(answer.title(), QStringLiteral("Export filtered journal entries"));
    QVERIFY(viewer->isVisible());
}

void TestViewerKeys::ctrlWCloses()
{
    // From any box, as from the log.
    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    identifiers->setFocus();
    QTest::keyClick(identifiers, Qt::Key_W, Qt::ControlModifier);
    // Closing only hides the window. The object stays until cleanup, so it can still be asked.
    QVERIFY(!viewer->isVisible());
}

void TestViewerKeys::tabChain_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("findOpen");
    QTest::addColumn<bool>("followed");
    QTest::newRow("two columns") << 1400 << false << false;
    QTest::newRow("two columns, find open") << 1400 << true << false;
    QTest::newRow("one column") << 700 << false << false;
    QTest::newRow("followed, with its pause button") << 1400 << false << true;
}

void TestViewerKeys::tabChain()
{
    QFETCH(int, width);
    QFETCH(bool, findOpen);
    QFETCH(bool, followed);
    if (followed) {
        // Emptied first on purpose: reset(new ...) alone would build the second viewer while the
        // first still exists, with both on the same connection.
        viewer.reset();
        viewer.reset(new ShowBootLog(nullptr, false, true, false, QString(), connection.get()));
        viewer->show();
        QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
        QTRY_VERIFY(child<QWidget>(viewer.get(), "pauseButton")->isVisible());
    }
    viewerrows::showAt(viewer.get(), QSize(width, 580));
    if (findOpen)
        QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
    // The order is the same for both widths. The find controls come between the slider and the
    // log, and the pause button right before the export button.
    QStringList expected = { "timeChoiceComboBox",  "sinceCheckBox",        "untilCheckBox",
                             "identifiersLineEdit", "filterButton",         "clearButton",
                             "unitsLineEdit",       "unitFilterButton",     "unitClearButton",
                             "messageLineEdit",     "hideMatchingCheckBox", "machinesLineEdit",
                             "machineFilterButton", "machineClearButton",   "horizontalSlider" };
    if (findOpen)
        expected << QStringList { "findLineEdit", "ignoreCaseCheckBox", "useRegexpCheckBox" };
    expected << QStringList { "plainTextEdit", "colorsCheckBox", "fixedFontCheckBox" };
    if (followed)
        expected << QStringLiteral("pauseButton");
    expected << QStringList { "exportButton", "timelineCheckBox", "closeButton" };

    // Real Tab presses, from the first box round to it again.
    QWidget *first = child<QWidget>(viewer.get(), qPrintable(expected.first()));
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QStringList visited;
    QWidget *previous = nullptr;
    // One round more than there are names, to see the focus return to the first box. With 21 names
    // the loop runs 22 times, and the last round skips the position check, as the focus has jumped
    // back to the top.
    for (int i = 0; i < expected.size() + 1; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        visited << focus->objectName();
        if (previous && i < expected.size()) {
            // In reading order: further down, or further right on its row.
            const QRect before(previous->mapTo(viewer.get(), QPoint(0, 0)), previous->size());
            const QRect now(focus->mapTo(viewer.get(), QPoint(0, 0)), focus->size());
            // Two widgets share a row if their vertical extents overlap, even when their tops
            // differ. With 24 pixels of height, tops at 100 and 110 are one row, and tops at 100
            // and 130 are two.
            const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
            QVERIFY2(sameRow ? now.left() > before.left() : now.top() > before.top(),
                     qPrintable(focus->objectName()));
        }
        previous = focus;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QCOMPARE(visited, expected + QStringList { expected.first() });
    // Shift+Tab goes the same way back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The loop's last Tab moved on from the first box to the second, so one step back gives the
    // first and another wraps round to the last.
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.last());
}

QTEST_MAIN(TestViewerKeys)
#include "tst_viewerkeys.moc"
