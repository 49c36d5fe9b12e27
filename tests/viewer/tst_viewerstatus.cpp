/*
 * Checks what a boot log window says about its query outside the log text: in a notice label, the
 * header and the line counter. Some tests let journalctl itself fail on a fixture journal; others
 * wait for the window's own query and then emit the connection's signals by hand, so that a silent
 * host needs no network. The windows share one Connection, which cleanup closes between tests.
 * Checks right after an emit do not wait, so they rely on the window handling the signal before
 * emit returns.
 */
#include "journalfixture.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace viewertest;

// The states column below holds a QList of this enum, and Qt makes such a list a metatype by
// itself only once its element type is one.
Q_DECLARE_METATYPE(CommandStatus::State)

namespace {

const QString followingHeader
    = QStringLiteral("Showing journal of the current boot  (realtime following enabled)");

// The command, host and limit are fixed here because the expected texts contain them:
// State::HostSilent must read "journal.example has not answered for 10 s."
CommandStatus status(CommandStatus::State state, const QString &errors = QString(), int code = 0,
                     const QString &reason = QString())
{
    CommandStatus result(state, QStringLiteral("journalctl"));
    result.setHost(QStringLiteral("journal.example"));
    result.setErrorOutput(errors);
    result.setExitCode(code);
    result.setReason(reason);
    result.setLimitSeconds(10);
    return result;
}

// What journalctl writes to its standard error for `arguments`.
QString journalErrors(const JournalFixture &fixture, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture.journalDirectory() } + arguments);
    // On a timeout the returned text is not empty, so it passes the caller's check for emptiness,
    // but the notice cannot start with it and the test fails there.
    if (!process.waitForFinished(30000))
        return QStringLiteral("<journalctl did not finish>");
    return QString::fromUtf8(process.readAllStandardError()).trimmed();
}

} // namespace

// What the viewer tells about its query beside the journal text: the notice
// with the command's error output and end, the header while the host is
// gone, and the counter's final figures at the end.
class TestViewerStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void noticeForm();
    void noticeShowsStatus_data();
    void noticeShowsStatus();
    void failingQueryTellsWhy_data();
    void failingQueryTellsWhy();
    void missingJournalctlTellsWhy();
    void headerWhileLinkDown_data();
    void headerWhileLinkDown();
    void counterFinalAtEnd();

private:
    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestViewerStatus::initTestCase()
{
    QVERIFY(home.isValid());
    // Both variables are set before the first window exists, so settings looked up under them come
    // from an empty temporary directory and not from the user's account.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestViewerStatus::cleanup()
{
    // QtTest runs this after each data row too. The windows are local to the tests and gone by
    // now, but the connection is shared, and a command still following the journal must not carry
    // over into the next row.
    connection->close();
    // A check that fails early in missingJournalctlTellsWhy returns before PATH is put back, so
    // the fixture is installed anew for whichever test comes next.
    fixture.installOnPath();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

void TestViewerStatus::noticeForm()
{
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("-2"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QVERIFY(notice);
    // Inside the viewer, not a window of its own.
    QVERIFY(!notice->isWindow());
    QCOMPARE(notice->window(), &viewer);
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QVERIFY(notice->wordWrap());
    QVERIFY(notice->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A query that succeeds has nothing to say.
    QTRY_COMPARE(
        viewText(&viewer),
        shownAs(journalOutput(fixture, QProcess::splitCommand(viewer.commandLine()).mid(1))));
    // Checked after the output has arrived, since a check straight after opening would pass before
    // a notice could appear.
    QVERIFY(!notice->isVisible());
    viewer.close();
}

void TestViewerStatus::noticeShowsStatus_data()
{
    using State = CommandStatus::State;
    QTest::addColumn<CommandStatus>("status");
    QTest::addColumn<QString>("shown"); // empty: the notice stays hidden
    // Compared only where a text is expected; false then also demands the look of a plain remark.
    // The value in the last row is therefore not looked at.
    QTest::addColumn<bool>("red");
    QTest::newRow("error output while running")
        << status(State::Running, QStringLiteral("Warning: journal file corrupted"))
        << QStringLiteral("Warning: journal file corrupted") << false;
    QTest::newRow("error output that looks like markup")
        << status(State::Running, QStringLiteral("<b>bold</b> &amp;"))
        << QStringLiteral("<b>bold</b> &amp;") << false;
    QTest::newRow("failed with error output")
        << status(State::Finished, QStringLiteral("Failed to open files"), 1)
        << QStringLiteral("Failed to open files\njournalctl ended with exit status 1.") << true;
    QTest::newRow("could not be started")
        << status(State::NotStarted, QString(), 0, QStringLiteral("No such file or directory"))
        << QStringLiteral("journalctl could not be started: No such file or directory") << true;
    QTest::newRow("host silent") << status(State::HostSilent)
                                 << QStringLiteral("journal.example has not answered for 10 s.")
                                 << true;
    QTest::newRow("connection lost")
        << status(State::ConnectionLost, QString(), 0, QStringLiteral("Socket error: reset"))
        << QStringLiteral("The connection to journal.example was lost. Socket error: reset")
        << true;
    // Exit code 0 with no error output yields an empty text, which must hide the label and not
    // leave a blank one.
    QTest::newRow("ended well") << status(State::Finished) << QString() << false;
}

void TestViewerStatus::noticeShowsStatus()
{
    // This variable hides the helper function of the same name, which is why the call further down
    // is written ::status.
    QFETCH(CommandStatus, status);
    QFETCH(QString, shown);
    QFETCH(bool, red);

    // The window follows the journal, so its own command keeps running and sends no end of its own
    // that would replace the status emitted below.
    ShowBootLog viewer(nullptr, false, true, false, QString(), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QTRY_VERIFY(!viewText(&viewer).isEmpty());
    const QString text = viewText(&viewer);

    emit connection->connectionStatusAvailable(status);
    // The first comparison ties the label to CommandStatus::notice(), the second fixes the
    // wording; the first alone would accept any change of the text.
    QCOMPARE(notice->text(), status.notice());
    QCOMPARE(notice->text(), shown);
    QCOMPARE(notice->isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(showsWarning(notice), red);
    if (!shown.isEmpty() && !red)
        QVERIFY(showsPlainRemark(notice));
    // The view holds journalctl's standard output and nothing else.
    QCOMPARE(viewText(&viewer), text);

    // A later status says what holds now; a new query starts with nothing.
    emit connection->connectionStatusAvailable(
        ::status(CommandStatus::State::Running, QStringLiteral("later")));
    QCOMPARE(notice->text(), QStringLiteral("later"));
    QVERIFY(notice->isVisible());
    viewer.updateBootLog(true);
    // No waiting here: updateBootLog has to clear the notice before it returns, not when the new
    // query's first output arrives.
    QVERIFY(!notice->isVisible());
    QCOMPARE(notice->text(), QString());
    viewer.close();
}

void TestViewerStatus::failingQueryTellsWhy_data()
{
    QTest::addColumn<QString>("boot");
    QTest::addColumn<bool>("realtime");
    QTest::newRow("boot not in the journal") << QStringLiteral("99") << false;
    QTest::newRow("followed boot not in the journal") << QStringLiteral("99") << true;
}

void TestViewerStatus::failingQueryTellsWhy()
{
    QFETCH(QString, boot);
    QFETCH(bool, realtime);

    ShowBootLog viewer(nullptr, false, realtime, false, boot, connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // Dropping the program name leaves the arguments the window used, so journalctl can be asked
    // again for its own wording and the test need not spell it out.
    const QStringList arguments = QProcess::splitCommand(viewer.commandLine()).mid(1);
    const QString reason = journalErrors(fixture, arguments);
    QVERIFY(!reason.isEmpty());

    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QTRY_VERIFY(notice->isVisible());
    // Error output can bring up the notice before the command's end is known, so the exit status
    // is waited for separately.
    QTRY_VERIFY2(notice->text().contains(QLatin1String("exit status")), qPrintable(notice->text()));
    QVERIFY2(notice->text().startsWith(reason), qPrintable(notice->text()));
    // The error output is told, not shown as journal text.
    QCOMPARE(viewText(&viewer), QString());
    if (realtime)
        QVERIFY(!child<QLabel>(&viewer, "label")->text().contains(QLatin1String("enabled")));

    viewer.close();
}

void TestViewerStatus::missingJournalctlTellsWhy()
{
    QTemporaryDir emptyBin;
    const QByteArray path = qgetenv("PATH");
    // An empty directory as the whole PATH makes the start itself fail, unlike a journalctl that
    // runs and ends with an error. It is set before the window is built, because building it
    // starts the query.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("-2"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QTRY_VERIFY(notice->isVisible());
    // PATH is put back only after the notice shows, when the failed start is over.
    qputenv("PATH", path);
    QVERIFY2(notice->text().contains(QLatin1String("journalctl")), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QLatin1String("could not be started")),
             qPrintable(notice->text()));
    QCOMPARE(viewText(&viewer), QString());

    // With journalctl back, the next query clears the notice.
    viewer.updateBootLog(true);
    QVERIFY(!notice->isVisible());
    QTRY_COMPARE(
        viewText(&viewer),
        shownAs(journalOutput(fixture, QProcess::splitCommand(viewer.commandLine()).mid(1))));
    QVERIFY(!notice->isVisible());
    viewer.close();
}

void TestViewerStatus::headerWhileLinkDown_data()
{
    using State = CommandStatus::State;
    QTest::addColumn<bool>("completeJournal");
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<QList<CommandStatus::State>>("states");
    QTest::addColumn<QStringList>("headers"); // after each state

    const QString paused = QStringLiteral(
        "Showing journal of the current boot  (following paused: the host does not answer)");
    const QString lost
        = QStringLiteral("Showing journal of the current boot  (following stopped: no connection)");
    const QString ended = QStringLiteral(
        "Showing journal of the current boot  (following stopped: journalctl ended)");
    QTest::newRow("followed: silent, answering again")
        << false << true << QList<State> { State::HostSilent, State::Running }
        << QStringList { paused, followingHeader };
    QTest::newRow("followed: silent, then lost")
        << false << true << QList<State> { State::HostSilent, State::ConnectionLost }
        << QStringList { paused, lost };
    QTest::newRow("followed: error output keeps following")
        << false << true << QList<State> { State::Running } << QStringList { followingHeader };
    QTest::newRow("followed: command ended")
        << false << true << QList<State> { State::Finished } << QStringList { ended };
    QTest::newRow("selected boot claims no following")
        << false << false << QList<State> { State::ConnectionLost }
        << QStringList { QStringLiteral("Showing journal of boot #0") };
    // Following is asked for here, yet the complete journal's header has no following part, so
    // neither state may add one.
    QTest::newRow("complete journal claims no following")
        << true << true << QList<State> { State::HostSilent, State::ConnectionLost }
        << QStringList { QStringLiteral("Complete systemd journal"),
                         QStringLiteral("Complete systemd journal") };
}

void TestViewerStatus::headerWhileLinkDown()
{
    QFETCH(bool, completeJournal);
    QFETCH(bool, realtime);
    QFETCH(QList<CommandStatus::State>, states);
    QFETCH(QStringList, headers);

    // A boot is named only when neither following nor the complete journal is asked for; the "0"
    // then appears in the header as boot #0.
    ShowBootLog viewer(nullptr, completeJournal, realtime, false,
                       realtime || completeJournal ? QString() : QStringLiteral("0"),
                       connection.get());
    auto *header = child<QLabel>(&viewer, "label");
    const QString initial = header->text();
    // The window is never shown in this test; its query starts with construction, so text arrives
    // all the same.
    QTRY_VERIFY(!viewText(&viewer).isEmpty());
    const QString text = viewText(&viewer);
    for (int i = 0; i < states.size(); ++i) {
        emit connection->connectionStatusAvailable(
            status(states.at(i),
                   states.at(i) == CommandStatus::State::Running ? QStringLiteral("a warning")
                                                                 : QString()));
        QCOMPARE(header->text(), headers.at(i));
    }
    QCOMPARE(viewText(&viewer), text);
    // A new query claims what it does until told otherwise.
    viewer.updateBootLog(true);
    QCOMPARE(header->text(), initial);
}

void TestViewerStatus::counterFinalAtEnd()
{
    // The watch is set up before the window, so the end of a query that fails quickly cannot be
    // missed. Waiting for it keeps the real command's end from mixing with the signals emitted
    // below.
    QueryEndWatch end(connection.get());
    // A boot the journal lacks gives no output; the pieces come from here.
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("99"), connection.get());
    QVERIFY(end.wait());
    auto *counter = child<QLabel>(&viewer, "numberOfEntriesLabel");
    QStringList lines;
    for (int piece = 0; piece < 50; ++piece) {
        const QString text = QStringLiteral("line %1").arg(piece);
        lines << text;
        emit connection->connectionDataAvailable(text);
    }
    // The end of the command shows the final figures at once.
    emit connection->connectionStatusAvailable(status(CommandStatus::State::Finished));
    // For these pieces the sum is 390 bytes: ten lines of 6 characters and forty of 7, each with a
    // line end, give 70 + 320.
    QCOMPARE(counter->text(),
             QStringLiteral("Showing <b>50</b> lines (%1 bytes)")
                 .arg((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8().size()));
    QCOMPARE(viewText(&viewer), lines.join(QLatin1Char('\n')));
}

QTEST_MAIN(TestViewerStatus)
#include "tst_viewerstatus.moc"
