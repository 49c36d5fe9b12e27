/*
 * Drives the viewer window against journals written by a fixture, opens the log's context menu
 * with a synthetic mouse event and triggers its actions by their text. initTestCase fills two
 * places: the fixture's own journal, and a folder with one journal file for alpha and one for
 * beta; each test reads one of them. openMenu brings up the menu, entry looks an action up in it,
 * and lastQuery reads back the recorded arguments, so a filter is checked by the command it causes
 * as well as by the text shown.
 */
#include "journalfixture.h"
#include "run/connection.h"
#include "run/journalsource.h"
#include "viewertesting.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

JournalEntry machineEntry(const QString &host, int second, const QString &identifier,
                          const QByteArray &message)
{
    JournalEntry entry = JournalFixture::entry(1, second, identifier, 7, message, 3);
    // Replaces the host name set by the fixture, so that entries in one folder can come from
    // different machines.
    entry.hostname = host.toUtf8();
    return entry;
}

} // namespace

// The log's context menu on a line: the line copied, and the line's
// identifier and machine accepted into their filter rows as typed ones
// would be, which restarts the query with them.
class TestViewerLineMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void filtersFromALine_data();
    void filtersFromALine();
    void oneMachineOffersNoMachineFilter();

private:
    // The entries of the menu for the line of the view that holds `text`,
    // opened with the mouse on it; the menu is left open.
    QMenu *openMenu(ShowBootLog *viewer, const QString &text);
    static QAction *entry(QMenu *menu, const QString &text);
    QStringList lastQuery() const;

    QTemporaryDir work;
    JournalFixture fixture;
    // The folder with the journals of both machines, set in initTestCase and passed to the
    // connection as its source.
    QString collector;
};

void TestViewerLineMenu::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.append({ JournalFixture::entry(1, 0, QStringLiteral("solo"), 7, "alone", 3) }));
    collector = work.filePath(QStringLiteral("remote"));
    QVERIFY(QDir().mkpath(collector));
    QVERIFY2(fixture.appendTo(
                 collector + QStringLiteral("/remote-alpha.journal"),
                 { machineEntry(QStringLiteral("alpha"), 1, QStringLiteral("cron"), "alpha job") }),
             qPrintable(fixture.errorString()));
    // The two-line message gives the view a continuation line. Both "job" entries are cron's, so a
    // filter on sshd must remove them.
    QVERIFY2(fixture.appendTo(
                 collector + QStringLiteral("/remote-beta.journal"),
                 { machineEntry(QStringLiteral("beta"), 2, QStringLiteral("sshd"),
                                "beta first\nbeta second"),
                   machineEntry(QStringLiteral("beta"), 3, QStringLiteral("cron"), "beta job") }),
             qPrintable(fixture.errorString()));
}

// A failed check returns from its test before menu->close() is reached; the menu left open would
// be the active popup that the next openMenu finds.
void TestViewerLineMenu::cleanup()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets) {
        if (qobject_cast<QMenu *>(w))
            w->close();
    }
}

// Returns null when no line holds the text or no menu appears in time, so callers must check the
// result or retry.
QMenu *TestViewerLineMenu::openMenu(ShowBootLog *viewer, const QString &text)
{
    auto *view = child<LogView>(viewer, "plainTextEdit");
    qint64 line = -1;
    // The search runs on after a hit, so the last line that contains the text is used.
    for (qint64 i = 0; i < view->lineCount(); ++i) {
        if (view->store().lineText(i).contains(text))
            line = i;
    }
    if (line < 0)
        return nullptr;
    // Scrolls first: the click position is taken from the cursor's rectangle, which has to lie
    // within the viewport.
    view->ensureVisible({ line, 0 }, { line, 0 });
    const QRect place = view->cursorRect({ line, 2 });
    QContextMenuEvent event(QContextMenuEvent::Mouse, place.center(),
                            view->viewport()->mapToGlobal(place.center()));
    QApplication::sendEvent(view->viewport(), &event);
    QMenu *menu = nullptr;
    if (!QTest::qWaitFor([&menu] {
            return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr;
        }))
        return nullptr;
    return menu;
}

// The whole text must match. Null means the menu doesn't offer the action, which the tests also
// use to prove its absence.
QAction *TestViewerLineMenu::entry(QMenu *menu, const QString &text)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList TestViewerLineMenu::lastQuery() const
{
    const QList<QStringList> calls = fixture.invocations();
    // An empty list before the first call lets a retried comparison go on waiting.
    return calls.isEmpty() ? QStringList() : calls.last();
}

void TestViewerLineMenu::filtersFromALine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("copied");
    QTest::newRow("an entry's first line") << "beta first"
                                           << "sshd[7]: beta first";
    // The filters are the entry's; the copy is the line's own.
    QTest::newRow("a continuation line") << "beta second"
                                         << "beta second";
}

void TestViewerLineMenu::filtersFromALine()
{
    QFETCH(QString, line);
    QFETCH(QString, copied);
    fixture.installPlainOnPath();
    Connection connection(nullptr);
    connection.setJournalSource(JournalSource::folder(collector));
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.resize(900, 600);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // "beta job" has the latest time of the three entries, so the others are in the view once it
    // is there.
    QTRY_VERIFY(viewText(&viewer).contains(QLatin1String("beta job")));
    // The machines of the folder are asked for at once.
    QTRY_VERIFY(!fixture.machineListings().isEmpty());

    QMenu *menu = nullptr;
    // The machine's action depends on a listing that arrives on its own time, so the menu is
    // reopened until it offers beta. The null check comes first because entry uses the menu.
    QTRY_VERIFY((menu = openMenu(&viewer, line)) != nullptr
                && entry(menu, QStringLiteral("Show only beta")));
    QAction *copy = entry(menu, QStringLiteral("Copy line"));
    QVERIFY(copy);
    copy->trigger();
    menu->close();
    // Only the end is compared, as a first line also carries its time and host before "sshd[7]:
    // beta first".
    QVERIFY(QApplication::clipboard()->text().endsWith(copied));
    QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 0);

    menu = openMenu(&viewer, line);
    QVERIFY(menu);
    QAction *identifier = entry(menu, QStringLiteral("Show only sshd"));
    QVERIFY(identifier);
    identifier->trigger();
    menu->close();
    const QStringList all = { QStringLiteral("-D"), collector, QStringLiteral("-a"),
                              QStringLiteral("-p"), QStringLiteral("3") };
    // Each accepted filter adds to the arguments before it: first "-t sshd", then "_HOSTNAME=beta"
    // behind that.
    const QStringList bySshd = all + QStringList { QStringLiteral("-t"), QStringLiteral("sshd") };
    QTRY_COMPARE(lastQuery(), bySshd);
    QCOMPARE(child<QLabel>(&viewer, "acceptedIdentifierLabel")->text(), QStringLiteral("sshd  "));
    // The recorded call shows only that the query was started; this waits until its output has
    // replaced the old lines.
    QTRY_VERIFY(viewText(&viewer).contains(line) && !viewText(&viewer).contains("job"));

    // Accepted, the identifier is not offered again; the machine is.
    menu = openMenu(&viewer, line);
    QVERIFY(menu);
    QVERIFY(!entry(menu, QStringLiteral("Show only sshd")));
    QAction *machine = entry(menu, QStringLiteral("Show only beta"));
    QVERIFY(machine);
    machine->trigger();
    menu->close();
    const QStringList onBeta = bySshd + QStringList { QStringLiteral("_HOSTNAME=beta") };
    QTRY_COMPARE(lastQuery(), onBeta);
    QCOMPARE(child<QLabel>(&viewer, "acceptedMachineLabel")->text(), QStringLiteral("beta  "));
    viewer.close();
}

void TestViewerLineMenu::oneMachineOffersNoMachineFilter()
{
    fixture.installOnPath();
    Connection connection(nullptr);
    ShowBootLog viewer(nullptr, true, false, false, QString(), &connection);
    viewer.resize(900, 600);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTRY_VERIFY(viewText(&viewer).contains(QLatin1String("alone")));
    QMenu *menu = openMenu(&viewer, QStringLiteral("alone"));
    QVERIFY(menu);
    // Finding solo proves that the menu is filled, so the missing machine action below isn't just
    // an empty menu.
    QVERIFY(entry(menu, QStringLiteral("Show only solo")));
    QVERIFY(!entry(menu, QStringLiteral("Show only testhost")));
    menu->close();
    viewer.close();
}

QTEST_MAIN(TestViewerLineMenu)
#include "tst_viewerlinemenu.moc"
