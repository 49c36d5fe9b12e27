/*
 * Runs a FindBar on a small window of real widgets and a LogView with three fixed lines, without
 * viewer or journal. A find is started either from what stands in the widgets or by a direct call
 * with text or expression and flags; it ends later through the event loop, which the tests follow
 * by counting the finished signal. They then compare the selection in the view with the text and
 * colour of the status label. Each test function builds its own window, so no selection or option
 * passes from one row to the next.
 */
#include "desktop/statuscolour.h"
#include "text/logview.h"
#include "viewer/findbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString text = QStringLiteral("May 01 10:00:00 host sshd[1]: alpha one\n"
                                    "May 01 10:00:01 host cron[2]: Beta (two)\n"
                                    "May 01 10:00:02 host app[3]: ALPHA three alpha");

// A bar's widgets and the view it searches, in a window of their own.
struct BarWindow
{
    // Builds the widgets first and the bar last, since the bar is handed all of them. The box
    // starts hidden and ignoring case starts switched on.
    BarWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        box = new QGroupBox(&window);
        auto *row = new QHBoxLayout(box);
        edit = new QLineEdit(box);
        ignoreCase = new QCheckBox(QStringLiteral("Ignore case"), box);
        ignoreCase->setChecked(true);
        useRegexp = new QCheckBox(QStringLiteral("Use regular expressions"), box);
        status = new QLabel(box);
        row->addWidget(edit);
        row->addWidget(ignoreCase);
        row->addWidget(useRegexp);
        row->addWidget(status);
        view = new LogView(&window);
        layout->addWidget(box);
        layout->addWidget(view);
        box->hide();
        view->appendText(text);
        bar = new FindBar(box, edit, ignoreCase, useRegexp, status, view, &window);
    }

    // Compares the label's text colour with the warning colour worked out from the window's
    // palette, so the check does not depend on a fixed colour or theme.
    bool warns() const
    {
        return status->palette().color(QPalette::WindowText)
            == StatusColour::warningColour(window.palette());
    }

    // Owns the widgets the pointers below refer to, directly or through the box, so they live as
    // long as this struct and are not deleted one by one.
    QWidget window;
    QGroupBox *box;
    QLineEdit *edit;
    QCheckBox *ignoreCase;
    QCheckBox *useRegexp;
    QLabel *status;
    LogView *view;
    FindBar *bar;
};

} // namespace

// The find bar on real widgets and a real view: what a find selects and
// says, in both its ways, and how a running find ends: by its result, by
// Escape, or because the text it searched is gone.
class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void findsTyped_data();
    void findsTyped();
    void findWithFlags_data();
    void findWithFlags();
    void openCloseKeepTheBar();
    void endsOfARunningFind_data();
    void endsOfARunningFind();
};

// A window left visible by one test could hold the focus that the next one waits for.
void TestFindBar::cleanup()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestFindBar::findsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("regexp");
    // How often the same find is repeated; only the state after the last one is compared with the
    // row.
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("selected"); // empty: nothing found
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("warning");

    const QString wrapped = QStringLiteral("Search started from the beginning");
    QTest::newRow("first match") << "alpha" << true << false << 1 << "alpha" << qint64(0)
                                 << QString() << false;
    QTest::newRow("next match, any case")
        << "alpha" << true << false << 2 << "ALPHA" << qint64(2) << QString() << false;
    QTest::newRow("case kept skips the capitals")
        << "alpha" << false << false << 2 << "alpha" << qint64(2) << QString() << false;
    // There is a single match, so the second press comes back to it and says so, without a
    // warning.
    QTest::newRow("past the last match wraps")
        << "beta" << true << false << 2 << "Beta" << qint64(1) << wrapped << false;
    QTest::newRow("regular expression")
        << "\\(t[a-z]+\\)" << true << true << 1 << "(two)" << qint64(1) << QString() << false;
    QTest::newRow("parenthesis taken literally without the box")
        << "(two" << true << false << 1 << "(two" << qint64(1) << QString() << false;
    // The same text as in the row above, now read as an expression with an unclosed group.
    QTest::newRow("unbalanced parenthesis")
        << "(two" << true << true << 1 << QString() << qint64(0) << "Invalid RegExp!" << true;
    QTest::newRow("nowhere") << "gamma" << true << false << 1 << QString() << qint64(0)
                             << "Not found" << true;
    QTest::newRow("empty text") << "" << true << true << 1 << QString() << qint64(0) << "Not found"
                                << true;
}

// Fills in the widgets and starts the find as typed, as often as the row says. Every find has to
// end with exactly one finished signal, including one for an invalid expression or an empty text.
void TestFindBar::findsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, regexp);
    QFETCH(int, presses);
    QFETCH(QString, selected);
    QFETCH(qint64, line);
    QFETCH(QString, status);
    QFETCH(bool, warning);

    BarWindow bar;
    bar.edit->setText(typed);
    bar.ignoreCase->setChecked(ignoreCase);
    bar.useRegexp->setChecked(regexp);
    QSignalSpy finished(bar.bar, &FindBar::finished);
    for (int i = 0; i < presses; ++i) {
        bar.bar->findTyped();
        // Waits for this find before starting the next, which has to go on from the selection this
        // one leaves.
        QTRY_COMPARE(finished.count(), i + 1);
        QVERIFY(!bar.bar->isSearching());
    }
    QCOMPARE(bar.view->selectedText(), selected);
    // With nothing found there is no selection to ask for a line, so the cursor has to be at the
    // start of the text.
    if (selected.isEmpty())
        QCOMPARE(bar.view->cursorPosition(), LineStore::Position());
    else
        QCOMPARE(bar.view->selectionStart().line, line);
    QCOMPARE(bar.status->text(), status);
    QCOMPARE(bar.warns(), warning);
}

void TestFindBar::findWithFlags_data()
{
    QTest::addColumn<bool>("regexp");
    QTest::addColumn<bool>("caseSensitive");
    // Compared as a beginning and in any case; empty means that nothing may be selected.
    QTest::addColumn<QString>("selected");
    QTest::newRow("text, any case") << false << false << "alpha";
    QTest::newRow("text, case kept") << false << true << QString();
    QTest::newRow("expression, any case") << true << false << "alpha";
    QTest::newRow("expression, case kept") << true << true << QString();
}

// Checks the direct calls. The ignore-case box is set against the flag in every row, so a find
// that read the box would give the opposite result. "Alpha O" and "ALP[H]A T" each differ in case
// from the one place they could match, so they are found only when case is ignored.
void TestFindBar::findWithFlags()
{
    QFETCH(bool, regexp);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, selected);

    BarWindow bar;
    // The flags decide, not the options of the bar.
    bar.ignoreCase->setChecked(caseSensitive);
    const QTextDocument::FindFlags flags
        = caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    QSignalSpy finished(bar.bar, &FindBar::finished);
    // An expression carries its own case setting, which is kept in step with the flags here.
    if (regexp)
        bar.bar->find(QRegExp(QStringLiteral("ALP[H]A T"),
                              caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive),
                      flags);
    else
        bar.bar->find(QStringLiteral("Alpha O"), flags);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(bar.view->selectedText().isEmpty(), selected.isEmpty());
    if (!selected.isEmpty())
        QVERIFY(bar.view->selectedText().startsWith(selected, Qt::CaseInsensitive));
}

void TestFindBar::openCloseKeepTheBar()
{
    BarWindow bar;
    bar.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&bar.window));
    bar.view->setFocus();
    QTRY_VERIFY(bar.view->hasFocus());
    // Focus in the text view does not count as focus in the bar, while the edit and both check
    // boxes do.
    QVERIFY(!bar.bar->hasFocus());

    bar.bar->open();
    QVERIFY(bar.box->isVisible());
    QTRY_VERIFY(bar.edit->hasFocus());
    QVERIFY(bar.bar->hasFocus());
    bar.ignoreCase->setFocus();
    QTRY_VERIFY(bar.bar->hasFocus());
    bar.useRegexp->setFocus();
    QTRY_VERIFY(bar.bar->hasFocus());

    // Leaves a failed find behind, so closing and opening has a text, a status and a warning
    // colour to keep.
    bar.edit->setText(QStringLiteral("gamma"));
    bar.bar->findTyped();
    QTRY_COMPARE(bar.status->text(), QStringLiteral("Not found"));
    bar.bar->close();
    QVERIFY(!bar.box->isVisible());
    bar.bar->open();
    QCOMPARE(bar.edit->text(), QStringLiteral("gamma"));
    QCOMPARE(bar.status->text(), QStringLiteral("Not found"));
    QVERIFY(bar.warns());
    bar.window.close();
}

void TestFindBar::endsOfARunningFind_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("status");
    // Whether a find is still running when the row's action comes. Without one, the action has to
    // leave the earlier status alone.
    QTest::addColumn<bool>("ran");
    QTest::newRow("stopped by the user") << "stop"
                                         << "Search stopped" << true;
    // An abandoned find leaves an empty status, as its text is gone and there is nothing to tell
    // the user.
    QTest::newRow("abandoned with its text") << "abandon" << QString() << true;
    QTest::newRow("stop with no find running") << "stop idle"
                                               << "Not found" << false;
    QTest::newRow("abandon with no find running") << "abandon idle"
                                                  << "Not found" << false;
}

// Selects Beta with a finished find, then either starts a second find or lets a failing one end,
// and applies stop or abandon to that state.
void TestFindBar::endsOfARunningFind()
{
    QFETCH(QString, end);
    QFETCH(QString, status);
    QFETCH(bool, ran);

    BarWindow bar;
    QSignalSpy finished(bar.bar, &FindBar::finished);
    bar.bar->find(QStringLiteral("beta"), {});
    QTRY_COMPARE(finished.count(), 1);
    const QString found = bar.view->selectedText();
    QCOMPARE(found, QStringLiteral("Beta"));
    // The idle rows let a find for gamma end first. It clears the selection and leaves "Not
    // found", which stop and abandon must not touch.
    if (!ran) {
        bar.bar->find(QStringLiteral("gamma"), {});
        QTRY_COMPARE(finished.count(), 2);
        finished.clear();
    } else {
        // Counting starts again from 0, so the checks below see only the signals of the find now
        // started.
        finished.clear();
        // The result comes through the event loop, so the find still runs.
        bar.bar->find(QStringLiteral("alpha"), {});
        QVERIFY(bar.bar->isSearching());
    }

    // Matches "stop" as well as "stop idle"; the other rows abandon. stop() tells by its result
    // whether there was a find to end.
    if (end.startsWith(QLatin1String("stop")))
        QCOMPARE(bar.bar->stop(), ran);
    else
        bar.bar->abandon();
    QVERIFY(!bar.bar->isSearching());
    QCOMPARE(bar.status->text(), status);
    // Ending a running find gives one finished signal at once, and ending none gives no signal.
    QCOMPARE(finished.count(), ran ? 1 : 0);
    // Nothing the stopped find's threads still report selects anything.
    QTest::qWait(50);
    QCOMPARE(finished.count(), ran ? 1 : 0);
    // A find that was cut short leaves Beta selected, while in the idle rows the failed find for
    // gamma had already cleared it.
    QCOMPARE(bar.view->selectedText(), ran ? found : QString());
}

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
