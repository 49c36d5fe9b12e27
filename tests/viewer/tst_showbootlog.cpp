/*
 * Runs ShowBootLog against generated journals and checks the command line it builds, the call that
 * reaches journalctl and the text that ends up in the view. One local connection serves nearly all
 * tests, so each has to let a query be recorded or end before it starts the next. waitForCall(),
 * waitForQueryEnd() and waitForOutput() do this waiting, and cleanup() closes what still runs.
 * Some tests emit the connection's data signal themselves to hand the viewer exact pieces.
 */
#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "sshserver.h"
#include "viewer/filterrow.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace viewertest;

// The viewer's query building and restarts, what it does with the output
// (counter, identifiers), follow mode and its end, all through the real local
// connection and the real journalctl on generated journal files.
class TestShowBootLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void quoteArgumentSplitsBack_data();
    void quoteArgumentSplitsBack();
    void splitIdentifiers_data();
    void splitIdentifiers();
    void form();
    void formTexts_data();
    void formTexts();
    void acceptedIdentifiersShownAsTyped();
    void header_data();
    void header();
    void commandLine_data();
    void commandLine();
    void restartOnEachControl_data();
    void restartOnEachControl();
    void timeBoundKeepsValueWhileOff();
    void timeBoundsInAsciiDigitsInAnyLocale();
    void acceptIdentifiers_data();
    void acceptIdentifiers();
    void hostileIdentifiersReachJournalctlAsOneArgument();
    void clearForgetsIdentifiers();
    void identifiersCollectedFromOutput();
    void completionByPrefix();
    void completerPickAcceptsEntry();
    void counterOfRealOutput_data();
    void counterOfRealOutput();
    void counterIgnoresWrapping();
    void counterOfPieces_data();
    void counterOfPieces();
    void counterAtQueryStart();
    void viewStaysAtTop();
    void followModeShowsAppendedEntries();
    void closedViewerStopsItsCommand();
    void remoteViewer();

private:
    std::unique_ptr<ShowBootLog> makeViewer(bool completeJournal, bool realtime, bool reverse,
                                            const QString &boot);
    // False after a timeout, with the last recorded and the expected call written as a warning.
    bool waitForCall(const QStringList &arguments, int timeoutMs = 15000);
    bool waitForQueryEnd();
    bool waitForOutput(const ShowBootLog *viewer);
    // Empty as long as no call has been recorded.
    QStringList lastCall() const;

    // Serves as HOME, which keeps the settings of the user who runs the tests out of them.
    QTemporaryDir home;
    JournalFixture fixture;
    // Parent object for the connection. Members are destroyed from the last to the first, so the
    // connection goes before it.
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestShowBootLog::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before a connection or a viewer exists, so that nothing has looked at the real home
    // directory by then.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    // From here on a journalctl found through PATH is the fixture's wrapper, which records its
    // arguments.
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestShowBootLog::cleanup()
{
    // The connection is shared, so a command still running would send its output to the next
    // test's viewer.
    connection->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    // Menus are exempt from the check; other windows left visible count as a failure.
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

void TestShowBootLog::acceptedIdentifiersShownAsTyped()
{
    // An identifier that looks like markup is shown as the characters typed.
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    box->setText(QStringLiteral("<b>x</b>"));
    QTest::keyClick(box, Qt::Key_Return);
    auto *label = child<QLabel>(viewer.get(), "acceptedIdentifierLabel");
    // Both checks are needed: text() gives back the typed characters in either format, and only
    // the format tells that they are not read as markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QStringLiteral("<b>x</b>  "));
}

std::unique_ptr<ShowBootLog> TestShowBootLog::makeViewer(bool completeJournal, bool realtime,
                                                         bool reverse, const QString &boot)
{
    // Cleared before construction, since the constructor already starts a query whose record the
    // test will wait for.
    fixture.clearInvocations();
    return std::make_unique<ShowBootLog>(nullptr, completeJournal, realtime, reverse, boot,
                                         connection.get());
}

QStringList TestShowBootLog::lastCall() const
{
    // Reads the records anew, so that polling sees calls that arrived in the meantime.
    const QList<QStringList> calls = fixture.invocations();
    return calls.isEmpty() ? QStringList() : calls.last();
}

// A query has reached journalctl once the wrapper has recorded it; only then
// may the next query kill it without cutting the record short. A query that
// does not follow has recorded itself once it has ended, which also tells
// its record from an identical one of the query before.
bool TestShowBootLog::waitForCall(const QStringList &arguments, int timeoutMs)
{
    if (!arguments.contains(QLatin1String("-f")) && !waitForQueryEnd())
        return false;
    // The whole list is compared. Polling also covers a followed query, which does not end and so
    // was not waited for above.
    const bool arrived = QTest::qWaitFor([&] { return lastCall() == arguments; }, timeoutMs);
    if (!arrived)
        qWarning() << "last call" << lastCall() << "expected" << arguments;
    return arrived;
}

bool TestShowBootLog::waitForQueryEnd()
{
    // Processes events while it waits, without which the end of the command would go unnoticed.
    return QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000);
}

// The output of an ended query reaches the view a little after its end;
// then the view shows exactly what journalctl prints for the command line.
bool TestShowBootLog::waitForOutput(const ShowBootLog *viewer)
{
    if (!waitForQueryEnd())
        return false;
    // The viewer's own command line is the source of the arguments. Splitting undoes its quoting,
    // and mid(1) drops the word "journalctl".
    const QString expected
        = shownAs(journalOutput(fixture, QProcess::splitCommand(viewer->commandLine()).mid(1)));
    const bool shown = QTest::qWaitFor([&] { return viewText(viewer) == expected; }, 15000);
    // Both texts are written out, because the caller's failed check would only report false.
    if (!shown)
        qWarning() << "view" << viewText(viewer) << "expected" << expected;
    return shown;
}

void TestShowBootLog::quoteArgumentSplitsBack_data()
{
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << QStringLiteral("sshd");
    QTest::newRow("double quote inside") << QStringLiteral("a\"b");
    QTest::newRow("lone double quote") << QStringLiteral("\"");
    QTest::newRow("two double quotes") << QStringLiteral("\"\"");
    // QProcess::splitCommand reads three quotes in a row as one literal quote, so runs of
    // different lengths are easily mixed up. That is why one to four quotes each have a row.
    QTest::newRow("three double quotes") << QStringLiteral("\"\"\"");
    QTest::newRow("four double quotes") << QStringLiteral("\"\"\"\"");
    QTest::newRow("leading quote") << QStringLiteral("\"x");
    QTest::newRow("trailing quote") << QStringLiteral("x\"");
    QTest::newRow("quote pairs around text") << QStringLiteral("\"\"a\"\"");
    QTest::newRow("leading dash") << QStringLiteral("-r");
    QTest::newRow("long option") << QStringLiteral("--vacuum-size=1");
    // A backslash means nothing special to splitCommand, so it has to come back exactly as often
    // as it went in.
    QTest::newRow("backslashes") << QStringLiteral("a\\b\\\\c\\");
    QTest::newRow("backslash before quote") << QStringLiteral("a\\\"b");
    QTest::newRow("single quotes") << QStringLiteral("'x'");
    QTest::newRow("shell syntax") << QStringLiteral("$(id);`id`|&>");
    QTest::newRow("non-ASCII") << QStringLiteral("d\u00e6mon\u65e5\u672c");
    // Typed words cannot hold a blank, but the quoting function has to keep one inside an
    // argument.
    QTest::newRow("blank inside") << QStringLiteral("a b");
}

void TestShowBootLog::quoteArgumentSplitsBack()
{
    QFETCH(QString, word);
    const QString quoted = JournalSource::quoteArgument(word);
    // Before, between and after other arguments, as in a command line.
    const QString command = QStringLiteral("journalctl -t ") + quoted + QStringLiteral(" -t ")
        + quoted + QStringLiteral(" -r");
    // The final -r shows that the quoting closes again: an open quote would pull it into the word
    // before it.
    const QStringList expected
        = { QStringLiteral("journalctl"), QStringLiteral("-t"), word, QStringLiteral("-t"), word,
            QStringLiteral("-r") };
    QCOMPARE(QProcess::splitCommand(command), expected);
}

void TestShowBootLog::splitIdentifiers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("one") << QStringLiteral("sshd") << QStringList { QStringLiteral("sshd") };
    QTest::newRow("two") << QStringLiteral("sshd cron")
                         << QStringList { QStringLiteral("sshd"), QStringLiteral("cron") };
    QTest::newRow("surrounding and repeated blanks")
        << QStringLiteral("  sshd   cron ")
        << QStringList { QStringLiteral("sshd"), QStringLiteral("cron") };
    // Both count as separators, the no-break space U+00A0 included, although it is not an ASCII
    // blank.
    QTest::newRow("tab and no-break space")
        << QStringLiteral("a\tb\u00a0c")
        << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    QTest::newRow("empty") << QString() << QStringList();
    // Blanks alone give an empty list, not a list with an empty word.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringList();
}

void TestShowBootLog::splitIdentifiers()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    // The order is compared too, so the words have to stay as they were typed.
    QCOMPARE(FilterRow::splitWords(text), words);
}

void TestShowBootLog::form()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    QCOMPARE(viewer->objectName(), QStringLiteral("ShowBootLog"));
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Tavrin: Show journal entries"));
    QCOMPARE(viewer->windowModality(), Qt::WindowModal);
    QCOMPARE(viewer->size(), QSize(1164, 632));
    QVERIFY(!viewer->windowIcon().isNull());

    auto *slider = child<QSlider>(viewer.get(), "horizontalSlider");
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 7);
    // Priority 3 is what the query uses until the slider is moved; other tests count on this start
    // value.
    QCOMPARE(slider->value(), 3);
    QCOMPARE(slider->pageStep(), 1);
    QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
    // The seconds in the format are the literal text 00, which agrees with the bounds in the
    // query, where the seconds read 00 as well.
    QCOMPARE(child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->displayFormat(),
             QStringLiteral("yyyy-MM-dd hh:mm:00"));
    // The bounds start switched off; ticking the box beside an edit enables it.
    QVERIFY(!child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->isEnabled());
    QVERIFY(!child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit")->isEnabled());
    QVERIFY(child<QCheckBox>(viewer.get(), "ignoreCaseCheckBox")->isChecked());
    QVERIFY(!child<QCheckBox>(viewer.get(), "useRegexpCheckBox")->isChecked());
    // The log view takes no typing: it only shows journalctl's output.
    auto *log = child<LogView>(viewer.get(), "plainTextEdit");
    // Taken before the keys are sent. A typed word, Backspace and Delete must leave the text as it
    // was.
    const QString shown = log->toPlainText();
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Delete);
    QCOMPARE(log->toPlainText(), shown);
    // The counter sets its number in bold by markup, so this label, unlike the one with the
    // identifiers, needs rich text.
    QCOMPARE(child<QLabel>(viewer.get(), "numberOfEntriesLabel")->textFormat(), Qt::RichText);
    // The buttons take the focus, by Tab and by click, so that the
    // keyboard reaches them.
    for (const char *name :
         { "filterButton", "clearButton", "exportButton", "exportSelectionButton", "closeButton" })
        QCOMPARE(child<QPushButton>(viewer.get(), name)->focusPolicy(), Qt::StrongFocus);
    QVERIFY(!child<QPushButton>(viewer.get(), "exportButton")->icon().isNull());

    viewer->show();
    // isVisible() on a child is true only when its window is shown as well, so the checks below
    // wait for the window.
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QVERIFY(!child<QWidget>(viewer.get(), "findBox")->isVisible());
    // Nothing is selected yet, so the button for exporting a selection is hidden and the one for
    // the whole journal shows.
    QVERIFY(!child<QWidget>(viewer.get(), "exportSelectionButton")->isVisible());
    QVERIFY(child<QWidget>(viewer.get(), "exportButton")->isVisible());
    // The since bound starts a minute before the until bound.
    const QDateTime since = child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->dateTime();
    const QDateTime until = child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit")->dateTime();
    // One second is allowed either way, so that the comparison does not hang on the exact moment
    // at which each bound was filled in.
    QVERIFY(qAbs(since.secsTo(until) - 60) <= 1);
    // Escape with nothing else to do (no find running, no list open, no
    // filter or find box focused) closes the viewer.
    child<QWidget>(viewer.get(), "plainTextEdit")->setFocus();
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    QVERIFY(!viewer->isVisible());
}

void TestShowBootLog::formTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Pairs of a widget's object name and its expected text. The name also becomes the name of the
    // row, so a failure tells which widget it was.
    const QList<QPair<const char *, QString>> texts = {
        { "label", QStringLiteral("Showing journal of boot #-2") },
        { "label_10", QStringLiteral("Date / Time") },
        { "sinceCheckBox", QStringLiteral("--since") },
        { "untilCheckBox", QStringLiteral("--until") },
        { "label_12",
          QStringLiteral(
              "Filter by syslog identifiers   (separate multiple identifiers by a space)") },
        { "acceptedIdentifierLabel", QString() },
        { "filterButton", QStringLiteral("Filter") },
        { "clearButton", QStringLiteral("Clear") },
        { "label_11", QStringLiteral("Priority") },
        { "label_8", QStringLiteral("emergency (0)") },
        { "label_7", QStringLiteral("alert (1)") },
        { "label_6", QStringLiteral("critical (2)") },
        { "label_5", QStringLiteral("error (3)") },
        { "label_4", QStringLiteral("warning (4)") },
        { "label_3", QStringLiteral("notice (5)") },
        { "label_2", QStringLiteral("info (6)") },
        { "label_9", QStringLiteral("debug (7)") },
        { "findLabel", QStringLiteral("Find:") },
        { "ignoreCaseCheckBox", QStringLiteral("Ignore case") },
        { "useRegexpCheckBox", QStringLiteral("Use regular expressions") },
        { "findStatusLabel", QString() },
        { "numberOfEntriesLabel", QStringLiteral("Showing <b>0</b> lines") },
        { "exportButton", QStringLiteral("Export the filtered journal") },
        { "exportSelectionButton", QStringLiteral("Export Selection") },
        { "closeButton", QStringLiteral("Close") },
    };
    for (const auto &entry : texts)
        QTest::newRow(entry.first) << QString::fromLatin1(entry.first) << entry.second;
}

void TestShowBootLog::formTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    // Before any output: the counter still shows the form's own text.
    ShowBootLog viewer(nullptr);
    auto *widget = viewer.findChild<QWidget *>(name);
    QVERIFY(widget);
    // The heading is the one text that depends on the viewer: the form's own wording gives way to
    // the boot once a viewer is built for one. Both are compared.
    if (name == QLatin1String("label")) {
        QCOMPARE(qobject_cast<QLabel *>(widget)->text(), QStringLiteral("Journal:  Boot #"));
        auto shown = makeViewer(false, false, false, QStringLiteral("-2"));
        QCOMPARE(child<QLabel>(shown.get(), "label")->text(), text);
        // Lets the query of the second viewer end before that viewer is destroyed.
        QVERIFY(waitForQueryEnd());
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        QCOMPARE(button->text(), text);
    } else {
        // A widget of another kind would otherwise pass without having its text compared.
        QFAIL("neither a label nor a button");
    }
}

void TestShowBootLog::header_data()
{
    QTest::addColumn<bool>("completeJournal");
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<QString>("header");
    // Following is asked for as well, but the complete journal takes precedence and the heading
    // does not mention it.
    QTest::newRow("complete journal")
        << true << true << QString() << QStringLiteral("Complete systemd journal");
    QTest::newRow("current boot")
        << false << true << QString()
        << QStringLiteral("Showing journal of the current boot  (realtime following enabled)");
    QTest::newRow("followed boot, whatever its number")
        << false << true << QStringLiteral("-1")
        << QStringLiteral("Showing journal of the current boot  (realtime following enabled)");
    QTest::newRow("selected boot")
        << false << false << QStringLiteral("-2") << QStringLiteral("Showing journal of boot #-2");
}

void TestShowBootLog::header()
{
    QFETCH(bool, completeJournal);
    QFETCH(bool, realtime);
    QFETCH(QString, boot);
    QFETCH(QString, header);
    // The heading is set on construction, so it can be read without waiting for the query.
    auto viewer = makeViewer(completeJournal, realtime, false, boot);
    QCOMPARE(child<QLabel>(viewer.get(), "label")->text(), header);
}

void TestShowBootLog::commandLine_data()
{
    QTest::addColumn<bool>("completeJournal");
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QDateTime>("since");
    QTest::addColumn<QDateTime>("until");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("command");

    // An invalid time stands for a bound that the test leaves off.
    const QDateTime none;
    // The 59 seconds must not reach the command: the bound is expected as 10:01:00, cut down and
    // not rounded up.
    const QDateTime may1(QDate(2024, 5, 1), QTime(10, 1, 59));
    const QDateTime may2(QDate(2024, 5, 2), QTime(8, 30));
    QTest::newRow("complete journal") << true << false << false << QString() << 3 << none << none
                                      << QString() << QStringLiteral("journalctl -a -p 3");
    // Has the same result as the row before, although following is switched on.
    QTest::newRow("complete journal is never followed")
        << true << true << false << QString() << 3 << none << none << QString()
        << QStringLiteral("journalctl -a -p 3");
    // The blank after -b belongs to the expected string, because the boot number that would follow
    // is empty. Splitting drops it, so journalctl gets a bare -b, which means the current boot.
    QTest::newRow("current boot followed")
        << false << true << false << QString() << 3 << none << none << QString()
        << QStringLiteral("journalctl -f --no-tail -p 3 -b ");
    QTest::newRow("boot -2 with priority 5")
        << false << false << false << QStringLiteral("-2") << 5 << none << none << QString()
        << QStringLiteral("journalctl -a -p 5 -b -2");
    // The lowest priority must not be taken for one that is not set.
    QTest::newRow("priority 0") << false << false << false << QStringLiteral("-2") << 0 << none
                                << none << QString() << QStringLiteral("journalctl -a -p 0 -b -2");
    QTest::newRow("priority 7") << false << false << false << QStringLiteral("-2") << 7 << none
                                << none << QString() << QStringLiteral("journalctl -a -p 7 -b -2");
    QTest::newRow("since, seconds read 00")
        << false << false << false << QStringLiteral("-2") << 7 << may1 << none << QString()
        << QStringLiteral("journalctl -a -p 7 -b -2 --since \"2024-05-01 10:01:00\"");
    QTest::newRow("since and until")
        << true << false << false << QString() << 7 << may1 << may2 << QString()
        << QStringLiteral("journalctl -a -p 7 --since \"2024-05-01 10:01:00\" --until "
                          "\"2024-05-02 08:30:00\"");
    QTest::newRow("reverse") << false << false << true << QStringLiteral("-1") << 3 << none << none
                             << QString() << QStringLiteral("journalctl -a -p 3 -b -1 -r");
    QTest::newRow("identifier") << false << false << false << QStringLiteral("-2") << 7 << none
                                << none << QStringLiteral("sshd")
                                << QStringLiteral("journalctl -a -p 7 -b -2 -t \"sshd\"");
    // Fixes the order of the parts: priority, boot, since, until, reverse and then the
    // identifiers.
    QTest::newRow("everything, in order")
        << false << false << true << QStringLiteral("-2") << 5 << may1 << may2
        << QStringLiteral("app")
        << QStringLiteral("journalctl -a -p 5 -b -2 --since \"2024-05-01 10:01:00\" --until "
                          "\"2024-05-02 08:30:00\" -r -t \"app\"");
}

void TestShowBootLog::commandLine()
{
    QFETCH(bool, completeJournal);
    QFETCH(bool, realtime);
    QFETCH(bool, reverse);
    QFETCH(QString, boot);
    QFETCH(int, priority);
    QFETCH(QDateTime, since);
    QFETCH(QDateTime, until);
    QFETCH(QString, identifier);
    QFETCH(QString, command);

    auto viewer = makeViewer(completeJournal, realtime, reverse, boot);
    // Each change below starts a new query, and that one may stop its predecessor. Waiting for the
    // record after each step keeps the records whole.
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));

    // Setting the value the slider already has would emit no signal and change nothing.
    if (priority != 3) {
        child<QSlider>(viewer.get(), "horizontalSlider")->setValue(priority);
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    }
    if (since.isValid()) {
        // The time is set while the bound is still off; ticking the box afterwards brings it into
        // the query.
        child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->setDateTime(since);
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        child<QCheckBox>(viewer.get(), "sinceCheckBox")->click();
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    }
    if (until.isValid()) {
        child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit")->setDateTime(until);
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        child<QCheckBox>(viewer.get(), "untilCheckBox")->click();
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    }
    if (!identifier.isEmpty()) {
        auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
        box->setText(identifier);
        QTest::keyClick(box, Qt::Key_Return);
        // An accepted identifier leaves the box empty, ready for the next one.
        QCOMPARE(box->text(), QString());
    }

    // Compares the exact text with its quotes and blanks, while the check of the call compares the
    // split arguments.
    QCOMPARE(viewer->commandLine(), command);
    const QStringList arguments = QProcess::splitCommand(command).mid(1);
    QVERIFY(waitForCall(arguments));
    // A followed query does not end, so there is no finished output to compare. The complete
    // journal is not followed even with realtime set.
    if (!realtime || completeJournal) {
        // Every line of the query's output shows once, in order.
        QVERIFY(waitForQueryEnd());
        QTRY_COMPARE(viewText(viewer.get()), shownAs(journalOutput(fixture, arguments)));
    }
}

void TestShowBootLog::restartOnEachControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("arguments");
    const QString since = QStringLiteral("2024-05-01 10:02:00");
    const QString until = QStringLiteral("2024-05-01 10:05:00");
    // What the preparation in restartOnEachControl() leads to; the rows add to it or go back to
    // it.
    const QStringList base = { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7"),
                               QStringLiteral("-b"), QStringLiteral("-2") };
    QTest::newRow("since ticked") << QStringLiteral("since ticked")
                                  << base + QStringList { QStringLiteral("--since"), since };
    // The preparation sets 10:02, and one step up in the minutes gives 10:03.
    QTest::newRow("since changed while on")
        << QStringLiteral("since changed while on")
        << base + QStringList { QStringLiteral("--since"), QStringLiteral("2024-05-01 10:03:00") };
    QTest::newRow("since unticked") << QStringLiteral("since unticked") << base;
    QTest::newRow("until ticked") << QStringLiteral("until ticked")
                                  << base + QStringList { QStringLiteral("--until"), until };
    // From the prepared 10:05 one step down gives 10:04.
    QTest::newRow("until changed while on")
        << QStringLiteral("until changed while on")
        << base + QStringList { QStringLiteral("--until"), QStringLiteral("2024-05-01 10:04:00") };
    // One key press moves the slider from the prepared 7 to 6.
    QTest::newRow("slider step by keyboard")
        << QStringLiteral("slider by keyboard")
        << QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("6"),
                         QStringLiteral("-b"), QStringLiteral("-2") };
    QTest::newRow("slider moved") << QStringLiteral("slider moved")
                                  << QStringList { QStringLiteral("-a"), QStringLiteral("-p"),
                                                   QStringLiteral("2"), QStringLiteral("-b"),
                                                   QStringLiteral("-2") };
    QTest::newRow("Return in identifier box")
        << QStringLiteral("identifier return")
        << base + QStringList { QStringLiteral("-t"), QStringLiteral("cron") };
    QTest::newRow("filter button")
        << QStringLiteral("filter button")
        << base + QStringList { QStringLiteral("-t"), QStringLiteral("cron") };
    QTest::newRow("clear button") << QStringLiteral("clear button") << base;
    QTest::newRow("escape in identifier box") << QStringLiteral("escape") << base;
}

// Works in three phases: bring the viewer into a known state, operate the single control named by
// the row, then check the command line, the call and the view. The state before is recorded so
// that the control can be shown to have made a difference.
void TestShowBootLog::restartOnEachControl()
{
    QFETCH(QString, control);
    QFETCH(QStringList, arguments);

    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    viewer->show();
    // Key presses and focus need an active window, which takes a moment after show().
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
    auto *slider = child<QSlider>(viewer.get(), "horizontalSlider");
    auto *sinceBox = child<QCheckBox>(viewer.get(), "sinceCheckBox");
    auto *sinceEdit = child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit");
    auto *untilBox = child<QCheckBox>(viewer.get(), "untilCheckBox");
    auto *untilEdit = child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit");
    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    // Waits for the record of the call and for its output in the view, so that the next step
    // cannot cut off a query halfway.
    const auto settle = [&] {
        return waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1))
            && waitForOutput(viewer.get());
    };

    // Preparation: everything of boot -2, bounds set but off.
    slider->setValue(7);
    QVERIFY(settle());
    // Both bounds get a value while they are off. The command line stays the same, and a query
    // that may follow is still given time to settle.
    sinceEdit->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 2)));
    QVERIFY(settle());
    untilEdit->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 5)));
    QVERIFY(settle());
    // Changing or unticking a bound needs it switched on first, while clear and escape need an
    // accepted identifier that they can remove.
    if (control == QLatin1String("since changed while on")
        || control == QLatin1String("since unticked")) {
        sinceBox->click();
        QVERIFY(settle());
    } else if (control == QLatin1String("until changed while on")) {
        untilBox->click();
        QVERIFY(settle());
    } else if (control == QLatin1String("clear button") || control == QLatin1String("escape")) {
        identifiers->setText(QStringLiteral("cron"));
        QTest::keyClick(identifiers, Qt::Key_Return);
        QVERIFY(settle());
        // Makes sure the identifier is in the query, or clearing it would prove nothing.
        QVERIFY(viewer->commandLine().contains(QLatin1String("-t")));
    }
    // The text before the change; it may not be empty, as the view is expected to differ from it
    // later.
    const QString before = viewText(viewer.get());
    QVERIFY(!before.isEmpty());
    // Counted after the preparation, so a higher number later can only come from the control under
    // test.
    const int callsBefore = fixture.invocations().size();

    if (control == QLatin1String("since ticked") || control == QLatin1String("since unticked")) {
        sinceBox->click();
        // The edit is enabled and disabled along with its box.
        QCOMPARE(sinceEdit->isEnabled(), control == QLatin1String("since ticked"));
    } else if (control == QLatin1String("since changed while on")) {
        sinceEdit->setFocus();
        // An arrow key steps the current section only, so the minutes are chosen first.
        sinceEdit->setCurrentSection(QDateTimeEdit::MinuteSection);
        QTest::keyClick(sinceEdit, Qt::Key_Up);
    } else if (control == QLatin1String("until ticked")) {
        untilBox->click();
        QVERIFY(untilEdit->isEnabled());
    } else if (control == QLatin1String("until changed while on")) {
        untilEdit->setFocus();
        untilEdit->setCurrentSection(QDateTimeEdit::MinuteSection);
        QTest::keyClick(untilEdit, Qt::Key_Down);
    } else if (control == QLatin1String("slider by keyboard")) {
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Left);
    } else if (control == QLatin1String("slider moved")) {
        // A drag reports the position and then the new value.
        slider->setSliderDown(true);
        slider->setSliderPosition(2);
        slider->setSliderDown(false);
    } else if (control == QLatin1String("identifier return")) {
        identifiers->setText(QStringLiteral("cron"));
        QTest::keyClick(identifiers, Qt::Key_Return);
    } else if (control == QLatin1String("filter button")) {
        identifiers->setText(QStringLiteral("cron"));
        child<QPushButton>(viewer.get(), "filterButton")->click();
    } else if (control == QLatin1String("clear button")) {
        child<QPushButton>(viewer.get(), "clearButton")->click();
    } else if (control == QLatin1String("escape")) {
        identifiers->setFocus();
        // The key has to arrive in the box: pressed elsewhere in the window, Escape would close
        // the viewer.
        QTRY_VERIFY(identifiers->hasFocus());
        QTest::keyClick(identifiers, Qt::Key_Escape);
    } else {
        // Guards against a row whose name matches none of the branches above, which would
        // otherwise test nothing.
        QFAIL("unknown control");
    }

    // The command line follows the control at once, with no wait for the query itself.
    QCOMPARE(QProcess::splitCommand(viewer->commandLine()).mid(1), arguments);
    // A slider drag and the Filter button start the query twice in a row; the
    // wrapper killed by the second start may leave a cut record, so only the
    // output tells which query ran.
    if (control != QLatin1String("slider moved") && control != QLatin1String("filter button"))
        QVERIFY(waitForCall(arguments));
    // The rising number of calls shows that a new query ran, which the arguments alone cannot tell
    // where a record may be cut short.
    QVERIFY(QTest::qWaitFor([&] { return fixture.invocations().size() > callsBefore; }));
    QVERIFY(waitForQueryEnd());
    QTRY_COMPARE(viewText(viewer.get()), shownAs(journalOutput(fixture, arguments)));
    const QString after = viewText(viewer.get());
    // Each row is chosen so that its control changes which entries are shown; the same text would
    // mean that the view still holds the old query.
    QVERIFY(after != before);
    // The controls that accept or clear identifiers leave the box empty; the others do not touch
    // it.
    if (control == QLatin1String("filter button") || control == QLatin1String("identifier return")
        || control == QLatin1String("clear button") || control == QLatin1String("escape"))
        QCOMPARE(identifiers->text(), QString());
    viewer->close();
}

// Ticks, unticks and ticks the box again: the bound leaves the command line and comes back with
// the same time.
void TestShowBootLog::timeBoundKeepsValueWhileOff()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    auto *box = child<QCheckBox>(viewer.get(), "sinceCheckBox");
    auto *edit = child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit");
    const QDateTime value(QDate(2024, 5, 1), QTime(10, 2));
    edit->setDateTime(value);
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(viewer->commandLine().contains(QLatin1String("--since \"2024-05-01 10:02:00\"")));
    // Switched off, the bound is gone from the command line, but the disabled edit keeps its
    // value.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!viewer->commandLine().contains(QLatin1String("--since")));
    box->click();
    QCOMPARE(edit->dateTime(), value);
    QVERIFY(viewer->commandLine().contains(QLatin1String("--since \"2024-05-01 10:02:00\"")));
    // The clicks above followed each other without waiting; this lets the last query be recorded
    // before the viewer goes.
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
}

void TestShowBootLog::timeBoundsInAsciiDigitsInAnyLocale()
{
    // The system locale is read once per process, so the viewer is built in
    // a copy of this test started in a locale with digits of its own.
    const char *childVariable = "TAVRIN_TEST_LOCALE_CHILD";
    const QDateTime since(QDate(2024, 5, 1), QTime(10, 2));
    const QDateTime until(QDate(2024, 5, 1), QTime(10, 5));
    // The variable tells the copy from the first process. The copy does its work and returns in
    // this branch, so it does not start another copy.
    if (qEnvironmentVariableIsSet(childVariable)) {
        // The steps are the same as in any locale; only the digits that the system locale would
        // write differ.
        auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
        child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
        child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->setDateTime(since);
        child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit")->setDateTime(until);
        child<QCheckBox>(viewer.get(), "sinceCheckBox")->click();
        child<QCheckBox>(viewer.get(), "untilCheckBox")->click();
        // Two marked lines on standard output carry the results to the first process, which looks
        // for exactly these labels.
        std::printf("locale year: %s\ncommand: %s\n",
                    since.toString(QStringLiteral("yyyy")).toUtf8().constData(),
                    viewer->commandLine().toUtf8().constData());
        // Flushed at once so that the lines are not held in a buffer of their own while the test
        // log writes to the same stream.
        std::fflush(stdout);
        // journalctl takes the bounds: the view shows what they select.
        const QStringList arguments = QProcess::splitCommand(viewer->commandLine()).mid(1);
        QVERIFY(waitForCall(arguments));
        QVERIFY(waitForQueryEnd());
        const QString output = journalOutput(fixture, arguments);
        // The selected time range has to contain a known entry, or an empty output would compare
        // equal to an empty view.
        QVERIFY2(output.contains(QLatin1String("app[300]: value foo[12]")), qPrintable(output));
        QTRY_COMPARE(viewText(viewer.get()), shownAs(output));
        return;
    }

    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL takes precedence over the other locale variables, whatever the environment has set.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("mr_IN.UTF-8"));
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    copy.setProcessEnvironment(environment);
    // The function name as argument limits the copy to this one test.
    copy.start(QCoreApplication::applicationFilePath(),
               { QStringLiteral("timeBoundsInAsciiDigitsInAnyLocale") });
    // Longer than the waits inside the copy, so that a failure there is reported by the copy
    // itself.
    QVERIFY(copy.waitForFinished(120000));
    const QString output = QString::fromUtf8(copy.readAllStandardOutput());
    // The locale took hold: it writes the year in digits of its own.
    const QString year = output.section(QLatin1String("locale year: "), 1).section('\n', 0, 0);
    // If the year came out as 2024, the locale had no effect and the check of the command would
    // prove nothing.
    QVERIFY2(!year.isEmpty() && year != QLatin1String("2024"), qPrintable(output));
    // The whole line is compared, so the bounds have to be in ASCII digits and the other arguments
    // unchanged.
    QVERIFY2(output.contains(QStringLiteral("command: journalctl -a -p 7 -b -2 --since \"%1\" "
                                            "--until \"%2\"\n")
                                 .arg(QLatin1String("2024-05-01 10:02:00"),
                                      QLatin1String("2024-05-01 10:05:00"))),
             qPrintable(output));
    // Its verdict, not its exit code: a leak checker may add its own.
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit
                 && output.contains(QLatin1String(
                     "PASS   : TestShowBootLog::timeBoundsInAsciiDigitsInAnyLocale()")),
             qPrintable(output + QString::fromUtf8(copy.readAllStandardError())));
}

void TestShowBootLog::acceptIdentifiers_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("accepted");
    QTest::newRow("one") << QStringList { QStringLiteral("sshd") }
                         << QStringList { QStringLiteral("sshd") };
    // The accepted lists are written in sorted order, since the test sorts what it finds and
    // leaves the order of the -t options open.
    QTest::newRow("two words in one entry")
        << QStringList { QStringLiteral("sshd cron") }
        << QStringList { QStringLiteral("cron"), QStringLiteral("sshd") };
    QTest::newRow("two entries") << QStringList { QStringLiteral("sshd"), QStringLiteral("app") }
                                 << QStringList { QStringLiteral("app"), QStringLiteral("sshd") };
    // The second entry is the same word between blanks; it is trimmed and then dropped as a
    // duplicate.
    QTest::newRow("accepted twice")
        << QStringList { QStringLiteral("sshd"), QStringLiteral(" sshd ") }
        << QStringList { QStringLiteral("sshd") };
    QTest::newRow("empty") << QStringList { QString() } << QStringList();
    QTest::newRow("blanks only") << QStringList { QStringLiteral("   ") } << QStringList();
    // Blanks alone add nothing, but they must not remove what was accepted before.
    QTest::newRow("blanks after one")
        << QStringList { QStringLiteral("cron"), QStringLiteral("  ") }
        << QStringList { QStringLiteral("cron") };
}

void TestShowBootLog::acceptIdentifiers()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, accepted);

    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
    // The slider's query has to be recorded first, as the counting in the loop starts from the
    // calls made so far.
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));

    for (const QString &text : typed) {
        // An entry that adds nothing repeats the same arguments, so only the number of calls shows
        // that the query ran again.
        const int callsBefore = fixture.invocations().size();
        box->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->text(), QString());
        // Every acceptance restarts the query, also one that adds nothing.
        QVERIFY(QTest::qWaitFor([&] { return fixture.invocations().size() > callsBefore; }));
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    }

    const QStringList call = lastCall();
    const QStringList base = { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7"),
                               QStringLiteral("-b"), QStringLiteral("-2") };
    QCOMPARE(call.mid(0, base.size()), base);
    QStringList values;
    // Behind the five fixed arguments the rest has to come in pairs of -t and a value.
    for (int i = base.size(); i < call.size(); i += 2) {
        QCOMPARE(call.at(i), QStringLiteral("-t"));
        // An odd number of arguments would otherwise read past the end of the list.
        QVERIFY2(i + 1 < call.size(), "-t without a value");
        values << call.at(i + 1);
    }
    values.sort();
    QCOMPARE(values, accepted);

    // The label lists each accepted identifier followed by two blanks.
    const QString label = child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text();
    QStringList labelled = label.split(QStringLiteral("  "), Qt::SkipEmptyParts);
    labelled.sort();
    QCOMPARE(labelled, accepted);
    // Splitting above skips empty parts and so hides extra blanks; the length does not. For cron
    // and sshd it has to be 8 letters and 2 * 2 blanks, 12 in all.
    QCOMPARE(label.size(), accepted.join(QString()).size() + 2 * accepted.size());

    QVERIFY(waitForQueryEnd());
    // The call is read back from the record, so the view is compared with what really ran.
    QTRY_COMPARE(viewText(viewer.get()), shownAs(journalOutput(fixture, call)));
}

void TestShowBootLog::hostileIdentifiersReachJournalctlAsOneArgument()
{
    // None of the words holds a blank, because a blank would split it in the box. The set mixes
    // quotes, backslashes, options, shell syntax and non-ASCII letters, and ends with sshd, the
    // one that has entries.
    const QStringList words = {
        QStringLiteral("a\"b"),       QStringLiteral("\""),
        QStringLiteral("\"\""),       QStringLiteral("\"\"\""),
        QStringLiteral("x\""),        QStringLiteral("\"x"),
        QStringLiteral("-r"),         QStringLiteral("--vacuum-size=1"),
        QStringLiteral("a\\b\\"),     QStringLiteral("\\\"q"),
        QStringLiteral("'single'"),   QStringLiteral("$(touch${IFS}owned)"),
        QStringLiteral("d\u00e6mon"), QStringLiteral("\u65e5\u672c"),
        QStringLiteral("sshd"),
    };
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    // Joined by blanks, the words are accepted together in one step.
    box->setText(words.join(QLatin1Char(' ')));
    QTest::keyClick(box, Qt::Key_Return);

    const QStringList call = QProcess::splitCommand(viewer->commandLine()).mid(1);
    QVERIFY(waitForCall(call));
    const QStringList base = { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                               QStringLiteral("-b"), QStringLiteral("-2") };
    QCOMPARE(call.mid(0, base.size()), base);
    // Five fixed arguments and a pair for each of the 15 words make 35. A word that fell apart or
    // swallowed its neighbour would change the number.
    QCOMPARE(call.size(), base.size() + 2 * words.size());
    QStringList values;
    for (int i = base.size(); i < call.size(); i += 2) {
        QCOMPARE(call.at(i), QStringLiteral("-t"));
        values << call.at(i + 1);
    }
    // Both lists are sorted, since the order of the identifiers in the query does not matter here.
    QStringList expected = words;
    expected.sort();
    values.sort();
    QCOMPARE(values, expected);
    // None of the words was taken as an option: journalctl filtered and
    // found the sshd entry of priority 3.
    QVERIFY(waitForQueryEnd());
    QTRY_VERIFY(viewText(viewer.get()).contains(QLatin1String("Accepted key for alice")));
    // The file would exist in the working directory if a shell had run the command in one of the
    // words.
    QVERIFY(!QFile::exists(QStringLiteral("owned")));
}

void TestShowBootLog::clearForgetsIdentifiers()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    box->setText(QStringLiteral("sshd cron"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(viewer->commandLine().contains(QLatin1String("-t \"sshd\"")));
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));

    // This text is typed but not accepted; the button has to empty the box as well as the accepted
    // list.
    box->setText(QStringLiteral("typed"));
    child<QPushButton>(viewer.get(), "clearButton")->click();
    QCOMPARE(box->text(), QString());
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text(), QString());
    // With the identifiers gone, the command line is the one the viewer started with.
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b -2"));
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));

    // The same after updateBootLog(false) directly.
    box->setText(QStringLiteral("app"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    // The argument false makes the viewer drop the accepted identifiers before it starts the
    // query.
    viewer->updateBootLog(false);
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b -2"));
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text(), QString());
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
}

// The completion list is filled from the output shown, survives a change of filter and is emptied
// by Clear. The steps depend on each other: the slider stands at 0 when Clear is pressed, so the
// list after it is short.
void TestShowBootLog::identifiersCollectedFromOutput()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    // The identifiers are taken from the output, so the list is complete only once all of it has
    // arrived.
    QVERIFY(waitForOutput(viewer.get()));

    QCompleter *completer = child<QLineEdit>(viewer.get(), "identifiersLineEdit")->completer();
    QVERIFY(completer);
    // Sorted here, so the comparison does not depend on the order in which the completer keeps
    // them.
    const auto offered = [completer] {
        QStringList list;
        for (int row = 0; row < completer->model()->rowCount(); ++row)
            list << completer->model()->index(row, 0).data().toString();
        list.sort();
        return list;
    };
    // The identifier field of every entry, with or without a process
    // number, hyphen and all; nothing from message text that looks like one
    // ("value foo[12]: bar").
    const QStringList expected
        = { QStringLiteral("app"), QStringLiteral("cron"), QStringLiteral("kernel"),
            QStringLiteral("sshd"), QStringLiteral("systemd-logind") };
    QCOMPARE(offered(), expected);

    // Another filter keeps what was seen, although the output now lacks it.
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(0);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForOutput(viewer.get()));
    QVERIFY(!viewText(viewer.get()).contains(QLatin1String("sshd")));
    QCOMPARE(offered(), expected);

    // Clear forgets them; the new output brings back what it shows.
    child<QPushButton>(viewer.get(), "clearButton")->click();
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForOutput(viewer.get()));
    // The query still runs with priority 0, and app is the one identifier in its output.
    QCOMPARE(offered(), QStringList { QStringLiteral("app") });
}

void TestShowBootLog::completionByPrefix()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForOutput(viewer.get()));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));

    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    QCompleter *completer = box->completer();
    QCOMPARE(completer->completionMode(), QCompleter::PopupCompletion);
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);

    box->setFocus();
    // Typed in capitals to show that case does not matter. Two letters single out sshd, as
    // systemd-logind also begins with an s.
    QTest::keyClicks(box, QStringLiteral("SS"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("sshd"));

    // The other prefixes are set on the completer directly, without typing, so the box keeps its
    // text.
    completer->setCompletionPrefix(QStringLiteral("c"));
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("cron"));
    completer->setCompletionPrefix(QStringLiteral("x"));
    QCOMPARE(completer->completionCount(), 0);
    // The list is a window of its own and would still be visible in cleanup().
    completer->popup()->hide();
    viewer->close();
}

void TestShowBootLog::completerPickAcceptsEntry()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("-2"));
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForOutput(viewer.get()));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));

    auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    QCompleter *completer = box->completer();
    box->setFocus();
    // The list opens only for typed text, and these letters leave sshd as its single entry.
    QTest::keyClicks(box, QStringLiteral("ss"));
    QTRY_VERIFY(completer->popup()->isVisible());
    QAbstractItemView *popup = completer->popup();
    const QModelIndex first = popup->model()->index(0, 0);
    QCOMPARE(first.data().toString(), QStringLiteral("sshd"));
    // QCompleter::activated has overloads, so the one with the text has to be named. The spy is
    // set before the click so as not to miss the signal.
    QSignalSpy activated(completer, QOverload<const QString &>::of(&QCompleter::activated));
    // Picking with the mouse writes the entry, which is then accepted as a
    // filter; the box ends empty.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(first).center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first().first().toString(), QStringLiteral("sshd"));
    // Waits, because the entry may be accepted only after the signal has been handled. No Return
    // was pressed: the pick alone sets the filter.
    QTRY_COMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 7 -b -2 -t \"sshd\""));
    QCOMPARE(box->text(), QString());
    QCOMPARE(child<QLabel>(viewer.get(), "acceptedIdentifierLabel")->text(),
             QStringLiteral("sshd  "));
    QVERIFY(waitForOutput(viewer.get()));
    viewer->close();
}

void TestShowBootLog::counterOfRealOutput_data()
{
    QTest::addColumn<QString>("boot");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("boot -2, all priorities") << QStringLiteral("-2") << 7 << QString();
    QTest::newRow("boot -2, errors") << QStringLiteral("-2") << 3 << QString();
    QTest::newRow("boot -1") << QStringLiteral("-1") << 7 << QString();
    // An identifier nobody used makes journalctl print its marker line in place of entries.
    QTest::newRow("no entries") << QStringLiteral("-2") << 7 << QStringLiteral("nosuchident");
}

void TestShowBootLog::counterOfRealOutput()
{
    QFETCH(QString, boot);
    QFETCH(int, priority);
    QFETCH(QString, identifier);

    auto viewer = makeViewer(false, false, false, boot);
    // Where the value is 3 already, nothing changes and the wait below finds the first query.
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(priority);
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    if (!identifier.isEmpty()) {
        auto *box = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
        box->setText(identifier);
        QTest::keyClick(box, Qt::Key_Return);
    }
    const QStringList arguments = QProcess::splitCommand(viewer->commandLine()).mid(1);
    QVERIFY(waitForCall(arguments));
    QVERIFY(waitForOutput(viewer.get()));

    const QString output = journalOutput(fixture, arguments);
    // Every line ends with a newline, so counting newlines below counts lines.
    QVERIFY(output.endsWith(QLatin1Char('\n')));
    QCOMPARE(viewText(viewer.get()), shownAs(output));
    // The counter shows its final figures shortly after the last piece.
    auto *label = child<QLabel>(viewer.get(), "numberOfEntriesLabel");
    // The marker is shown in the view, but it is no entry and counts neither as a line nor as
    // bytes.
    if (output == QLatin1String("-- No entries --\n")) {
        QTRY_COMPARE(label->text(), QStringLiteral("Showing <b>0</b> lines (0 bytes)"));
    } else {
        // The bytes are those of the output in UTF-8 with its newlines, not the number of
        // characters.
        QTRY_COMPARE(label->text(),
                     QStringLiteral("Showing <b>%1</b> lines (%2 bytes)")
                         .arg(output.count(QLatin1Char('\n')))
                         .arg(output.toUtf8().size()));
    }
}

void TestShowBootLog::counterIgnoresWrapping()
{
    // Each message is 410 characters long, more than fits on one row of a narrow view, while the
    // journal has just five lines.
    QVector<JournalEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries << JournalFixture::entry(4, i, QStringLiteral("wide"), 400 + i,
                                         QByteArray("long line ") + QByteArray(400, 'w'), 3);
    // A journal of its own, so that the number of lines does not depend on the entries the other
    // tests use.
    JournalFixture wideJournal;
    QVERIFY(wideJournal.append(entries));
    wideJournal.installOnPath();
    // Measured on the output of the same query, as the time and host in front of each message
    // count too.
    const int bytes
        = journalOutput(wideJournal,
                        { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                          QStringLiteral("-b"), QStringLiteral("0") })
              .toUtf8()
              .size();

    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    auto *label = child<QLabel>(&viewer, "numberOfEntriesLabel");
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QCOMPARE(view->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    // Narrow, wide and narrow again, so that the count is taken with different wrapping in the
    // same viewer.
    for (const int width : { 400, 1400, 700 }) {
        viewer.resize(width, 632);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        // The query is run again at each width, which also removes the extra line added in the
        // round before.
        viewer.updateBootLog(true);
        QVERIFY(waitForQueryEnd());
        QTRY_COMPARE(label->text(), QStringLiteral("Showing <b>5</b> lines (%1 bytes)").arg(bytes));
        // Once the view has laid the lines out, wrapped over several rows
        // where it is narrow, one more line counts as one.
        QTRY_VERIFY(laidOutRows(view) >= 5);
        // More than ten rows for five lines proves that the view wraps at this width; otherwise
        // the count would not be put to the test.
        if (width == 400)
            QTRY_VERIFY(laidOutRows(view) > 10);
        // Stands for one more line from journalctl. Its 8 characters and the newline make the 9
        // bytes expected below.
        emit connection->connectionDataAvailable(QStringLiteral("one more"));
        QTRY_COMPARE(label->text(),
                     QStringLiteral("Showing <b>6</b> lines (%1 bytes)").arg(bytes + 9));
        // Widening the window changes the rows but not the lines, so the label has to stay the
        // same.
        viewer.resize(width + 300, 632);
        QCOMPARE(label->text(), QStringLiteral("Showing <b>6</b> lines (%1 bytes)").arg(bytes + 9));
    }
    viewer.close();
}

void TestShowBootLog::counterOfPieces_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("label");
    // Each piece counts with one newline added at its end: "a\nb" makes 4 bytes and "c" 2,
    // together 6.
    QTest::newRow("local pieces") << QStringList { QStringLiteral("a\nb"), QStringLiteral("c") }
                                  << QStringLiteral("a\nb\nc")
                                  << QStringLiteral("Showing <b>3</b> lines (6 bytes)");
    // The first piece is empty but still a line, so the view has to begin with an empty line and
    // not with b.
    QTest::newRow("an empty first line")
        << QStringList { QString(), QStringLiteral("b") } << QStringLiteral("\nb")
        << QStringLiteral("Showing <b>2</b> lines (3 bytes)");
    QTest::newRow("empty lines first")
        << QStringList { QString(), QString(), QStringLiteral("c") } << QStringLiteral("\n\nc")
        << QStringLiteral("Showing <b>3</b> lines (4 bytes)");
    // The view's text is empty here just as before any output, and only the counter tells the two
    // apart.
    QTest::newRow("only an empty line") << QStringList { QString() } << QString()
                                        << QStringLiteral("Showing <b>1</b> lines (1 bytes)");
    QTest::newRow("an empty line between")
        << QStringList { QStringLiteral("a"), QString(), QStringLiteral("b") }
        << QStringLiteral("a\n\nb") << QStringLiteral("Showing <b>3</b> lines (5 bytes)");
    // In UTF-8 the accented letter takes 2 bytes, the ideograph 3 and the last sign 4. With three
    // ASCII letters, two blanks and the newline that makes 15.
    QTest::newRow("bytes, not characters")
        << QStringList { QStringLiteral("caf\u00e9 \u65e5 \U0001F600") }
        << QStringLiteral("caf\u00e9 \u65e5 \U0001F600")
        << QStringLiteral("Showing <b>1</b> lines (15 bytes)");
    // Alone, the marker means an empty result and is not counted.
    QTest::newRow("no-entries marker")
        << QStringList { QStringLiteral("-- No entries --") } << QStringLiteral("-- No entries --")
        << QStringLiteral("Showing <b>0</b> lines (0 bytes)");
    // Once another line follows, the marker counts like any line: 17 bytes with its newline and 2
    // for the x make 19.
    QTest::newRow("marker followed by more")
        << QStringList { QStringLiteral("-- No entries --"), QStringLiteral("x") }
        << QStringLiteral("-- No entries --\nx")
        << QStringLiteral("Showing <b>2</b> lines (19 bytes)");
    // The marker has its special meaning only as the first line.
    QTest::newRow("marker as a later line")
        << QStringList { QStringLiteral("x"), QStringLiteral("-- No entries --") }
        << QStringLiteral("x\n-- No entries --")
        << QStringLiteral("Showing <b>2</b> lines (19 bytes)");
    // The whole line has to be the marker; one that merely begins with it is an ordinary line of
    // 17 characters and a newline.
    QTest::newRow("longer than the marker") << QStringList { QStringLiteral("-- No entries --x") }
                                            << QStringLiteral("-- No entries --x")
                                            << QStringLiteral("Showing <b>1</b> lines (18 bytes)");
}

void TestShowBootLog::counterOfPieces()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, shown);
    QFETCH(QString, label);

    // A boot the journal lacks: journalctl writes only to its error channel,
    // so the view holds exactly the pieces handed in below.
    auto viewer = makeViewer(false, false, false, QStringLiteral("99"));
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForQueryEnd());
    // The starting point has to be empty, or the counts expected for the pieces would be wrong.
    QCOMPARE(viewText(viewer.get()), QString());
    // The viewer takes each signal as one piece of output, just as if the connection had read it
    // from journalctl.
    for (const QString &piece : pieces)
        emit connection->connectionDataAvailable(piece);
    // The text is there as soon as the signals have been handled, while the counter is refreshed a
    // little later and is waited for.
    QCOMPARE(viewText(viewer.get()), shown);
    QTRY_COMPARE(child<QLabel>(viewer.get(), "numberOfEntriesLabel")->text(), label);
}

// Each viewer lives in a block of its own. Both listen to the same connection, so the first has to
// be gone before pieces are sent to the second.
void TestShowBootLog::counterAtQueryStart()
{
    // Follow mode resets the counter at every query start.
    {
        auto viewer = makeViewer(false, true, false, QStringLiteral("99"));
        auto *counter = child<QLabel>(viewer.get(), "numberOfEntriesLabel");
        QCOMPARE(counter->text(), QStringLiteral("Showing <b>0</b> lines"));
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        // Even a followed query ends here, since the journal has no boot of that number.
        QVERIFY(waitForQueryEnd());
        emit connection->connectionDataAvailable(QStringLiteral("a\nb"));
        QTRY_COMPARE(counter->text(), QStringLiteral("Showing <b>2</b> lines (4 bytes)"));
        viewer->updateBootLog(true);
        // Compared without waiting: the counter and the view are reset within updateBootLog()
        // itself.
        QCOMPARE(counter->text(), QStringLiteral("Showing <b>0</b> lines"));
        QCOMPARE(viewText(viewer.get()), QString());
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        QVERIFY(waitForQueryEnd());
    }
    // Otherwise the counter waits for the first piece of the new query.
    {
        auto viewer = makeViewer(false, false, false, QStringLiteral("99"));
        auto *counter = child<QLabel>(viewer.get(), "numberOfEntriesLabel");
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        QVERIFY(waitForQueryEnd());
        emit connection->connectionDataAvailable(QStringLiteral("a\nb"));
        // A restart shows the final figures of the query before at once.
        viewer->updateBootLog(true);
        QCOMPARE(counter->text(), QStringLiteral("Showing <b>2</b> lines (4 bytes)"));
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        QVERIFY(waitForQueryEnd());
        emit connection->connectionDataAvailable(QStringLiteral("c"));
        // The new query counts from zero: one line of one character and its newline, with nothing
        // left over from the query before.
        QTRY_COMPARE(counter->text(), QStringLiteral("Showing <b>1</b> lines (2 bytes)"));
    }
}

// Output is put in after what is there, yet the view must not scroll along with it. Three pieces
// are sent because the first fills an empty view, while the later ones are added to existing text.
void TestShowBootLog::viewStaysAtTop()
{
    auto viewer = makeViewer(false, false, false, QStringLiteral("99"));
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
    QVERIFY(waitForQueryEnd());
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    for (int piece = 0; piece < 3; ++piece) {
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("piece %1 line %2").arg(piece).arg(i);
        emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
        // Checked after each piece, as text inserted through the cursor could move it along.
        QVERIFY(cursorAtStart(view));
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }
    // The view has to be higher than its window; without a range to scroll, the value 0 would say
    // nothing.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    viewer->close();
}

void TestShowBootLog::followModeShowsAppendedEntries()
{
    // A journal of its own, because the test appends to it and the shared one has to stay as it is
    // for the others.
    JournalFixture live;
    QVERIFY(live.append({ JournalFixture::entry(1, 0, QStringLiteral("sshd"), 10, "first", 3) }));
    live.installOnPath();

    ShowBootLog viewer(nullptr, false, true, false, QString(), connection.get());
    QTRY_COMPARE(live.invocations().size(), 1);
    // Following replaces -a by -f, and --no-tail makes journalctl print the older entries before
    // it waits for new ones.
    QCOMPARE(live.invocations().last(),
             (QStringList { QStringLiteral("-f"), QStringLiteral("--no-tail"), QStringLiteral("-p"),
                            QStringLiteral("3"), QStringLiteral("-b") }));
    QTRY_VERIFY(viewText(&viewer).contains(QLatin1String("sshd[10]: first")));
    // The query goes on after its first output, unlike the queries without -f.
    QVERIFY(connection->isRunning());
    // Entries are appended only once the fixture reports one follower as ready, so that they
    // arrive as new ones.
    QTRY_COMPARE(live.readyFollowers(), 1);

    // The middle entry has priority 6 and lies outside -p 3, so journalctl must leave it out while
    // it passes on its neighbours.
    QVERIFY(live.appendForFollowers(
        { JournalFixture::entry(1, 30, QStringLiteral("cron"), 11, "second", 2),
          JournalFixture::entry(1, 31, QStringLiteral("cron"), 11, "hidden", 6),
          JournalFixture::entry(1, 32, QStringLiteral("app"), 12, "third", 3) }));
    // The last entry is the one waited for: when it shows, the entries before it have been dealt
    // with.
    QTRY_VERIFY_WITH_TIMEOUT(viewText(&viewer).contains(QLatin1String("app[12]: third")), 20000);
    const QString text = viewText(&viewer);
    // Exactly once, so following has not printed the older entries a second time.
    QCOMPARE(text.count(QLatin1String("first")), 1);
    QVERIFY(text.contains(QLatin1String("cron[11]: second")));
    QVERIFY(!text.contains(QLatin1String("hidden")));
    // Three lines have two newlines between them, as the view's text ends without one.
    QCOMPARE(text.count(QLatin1Char('\n')), 2);
    QTRY_VERIFY(child<QLabel>(&viewer, "numberOfEntriesLabel")
                    ->text()
                    .startsWith(QLatin1String("Showing <b>3</b> lines (")));
    // The identifiers of the appended entries join the completion list.
    QTRY_COMPARE(child<QLineEdit>(&viewer, "identifiersLineEdit")->completer()->model()->rowCount(),
                 3);
    QVERIFY(connection->isRunning());
    // Puts the shared fixture's wrapper back on PATH, where the other tests expect it.
    fixture.installOnPath();
}

void TestShowBootLog::closedViewerStopsItsCommand()
{
    {
        auto viewer = makeViewer(false, true, false, QStringLiteral("0"));
        QVERIFY(waitForCall(QProcess::splitCommand(viewer->commandLine()).mid(1)));
        // The followed query has to be running and producing output before the viewer goes, or
        // there would be nothing to stop.
        QTRY_VERIFY(viewText(viewer.get()).contains(QLatin1String("current boot")));
        QVERIFY(connection->isRunning());
    }
    // Checked without waiting: the command has to be stopped by the time the viewer's destructor
    // returns.
    QVERIFY(!connection->isRunning());
}

void TestShowBootLog::remoteViewer()
{
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    // The host's journalctl is the fixture's wrapper, first on the sessions'
    // PATH.
    SshServer server(fixture.binDirectory());
    QVERIFY2(server.isValid(), qPrintable(server.errorString()));
    QVERIFY(QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh")));
    {
        // The block closes the file, which writes it out before the connection reads it.
        QFile knownHosts(SshTestAccount::knownHostsFile());
        QVERIFY(knownHosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // With the server's key on record there is no reason to ask about an unknown host.
        knownHosts.write(server.knownHostsLine(server.hostPublicKey()));
    }
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), server.port(),
                                   SshTestAccount::userName(), server.plainKey(), true);
    std::unique_ptr<Connection> remote;
    {
        // The connection has to come about without any dialog. One that opens is rejected, and
        // fired() then tells of it below.
        ModalAnswer unexpected(ModalAnswer::reject());
        try {
            remote = std::make_unique<Connection>(nullptr, &settings);
        } catch (Error *error) {
            // The caught error belongs to this code. The pointer stays null, and the check after
            // the block reports the failure.
            delete error;
        }
        QVERIFY(!unexpected.fired());
    }
    QVERIFY(remote && remote->isRemote());
    const int timeout = 20000;
    // The words by which the followed command is recognised among the host's processes.
    const QStringList followed = { QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                                   fixture.journalDirectory(), QStringLiteral("-f") };

    {
        ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("-2"), remote.get());
        auto *label = child<QLabel>(&viewer, "numberOfEntriesLabel");
        // Each restart replaces the query before or after it started on the
        // host; the view shows the last one's output once, nothing older.
        for (const int priority : { 7, 5, 0 }) {
            child<QSlider>(&viewer, "horizontalSlider")->setValue(priority);
            // The expected text comes from a local run on the same journal, so the way over SSH
            // must not change a character.
            const QString output
                = journalOutput(fixture, QProcess::splitCommand(viewer.commandLine()).mid(1));
            QVERIFY(output.endsWith(QLatin1Char('\n')));
            // The timeout is longer than for local queries, as each one has to be started on the
            // host first.
            QTRY_COMPARE_WITH_TIMEOUT(viewText(&viewer), shownAs(output), timeout);
            QTRY_COMPARE_WITH_TIMEOUT(label->text(),
                                      QStringLiteral("Showing <b>%1</b> lines (%2 bytes)")
                                          .arg(output.count(QLatin1Char('\n')))
                                          .arg(output.toUtf8().size()),
                                      timeout);
        }
        // Remote output arrives in whole lines too, so the marker is known.
        auto *box = child<QLineEdit>(&viewer, "identifiersLineEdit");
        box->setText(QStringLiteral("nosuchident"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(viewText(&viewer), QStringLiteral("-- No entries --"), timeout);
        QCOMPARE(label->text(), QStringLiteral("Showing <b>0</b> lines (0 bytes)"));
    }

    // A followed query runs on the host until its viewer is closed.
    {
        // Following through the remote connection, in a block that ends the viewer while its
        // command is still running.
        ShowBootLog viewer(nullptr, false, true, false, QString(), remote.get());
        QTRY_VERIFY_WITH_TIMEOUT(viewText(&viewer).contains(QLatin1String("current boot login")),
                                 timeout);
        // Exactly one: the process has to be there before its end can be checked.
        QTRY_COMPARE(SshServer::countProcesses(followed), 1);
    }
    // The end has to travel to the host, so unlike the local case this check waits for the process
    // to go.
    QTRY_COMPARE_WITH_TIMEOUT(SshServer::countProcesses(followed), 0, timeout);
}

TAVRIN_SSH_TEST_MAIN(TestShowBootLog)
#include "tst_showbootlog.moc"
