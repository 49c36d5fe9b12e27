/*
 * Drives the main window and the viewer as a user would, on journals written for the purpose, and
 * compares what they show with the journalctl arguments the fixture recorded. A test makes a
 * folder, picks it in the file dialog, then lists boots, asks for the disk usage or opens the
 * viewer. Those actions open modal windows that block the caller, so a ModalAnswer is set up
 * before each of them and does its work from inside the dialog. The fixture, the optional SSH
 * server and the two-machine folder are shared by the tests, while configuration and recorded
 * calls start afresh for each.
 */
#include "app/mainwindow.h"
#include "desktop/elidinglabel.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "shellscript.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace viewertest;

namespace {

// Stands between the program's name and the journal's in the expected titles and headings.
const QString dash = QStringLiteral(" \u2014 ");

// The process id is 40 plus the boot number, so the viewer's text tells the boots apart: boot 1
// logs as app[41], boot 2 as app[42], boot 3 as app[43].
JournalEntry machineEntry(const QByteArray &host, int boot, int second, const QByteArray &message)
{
    JournalEntry entry
        = JournalFixture::entry(boot, second, QStringLiteral("app"), 40 + boot, message, 3);
    entry.hostname = host;
    return entry;
}

// Chooses `paths` in the file dialog that opens: one folder or file, or
// several files of one folder by their names.
ModalAnswer::Action choose(const QStringList &paths)
{
    // Captures the list by value, because the action runs later, when the dialog is open.
    return [paths](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            // Closing whatever else came up lets the blocked caller go on; openFolder() then fails
            // on the class name.
            w->close();
            return;
        }
        // A single path that is a file takes the other branch, so one journal file can be chosen
        // too. The list must not be empty.
        if (paths.size() == 1 && QFileInfo(paths.first()).isDir()) {
            // A folder dialog with no name typed chooses the folder it shows.
            dialog->setDirectory(paths.first());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->clear();
        } else {
            // The dialog is set to the folder of the first path alone, and the rest are given by
            // bare name. Each name is quoted, as in "remote-alpha.journal" "remote-beta.journal",
            // which is how QFileDialog tells several names apart and keeps blanks inside one.
            dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
            QStringList names;
            for (const QString &path : paths)
                names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(names.join(QLatin1Char(' ')));
        }
        // QFileDialog makes accept() protected; calling it by name through the meta-object still
        // reaches it.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

QStringList tableRow(QAbstractItemModel *model, int row)
{
    // Takes as many cells as the model has columns, which is 8 without the machine column and 9
    // with it. Callers that poll use value(5), which gives an empty string if the cell is not
    // there.
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells;
}

// What the viewer showed once its query had ended.
struct ViewerSeen
{
    // Stays false if no window came or it was not a ShowBootLog.
    bool opened = false;
    // False if the wait ran out; the fields below then hold what was on show at that moment.
    bool ended = false;
    QString title;
    QString header;
    QString text;
    QString notice;
};

} // namespace

// The main window and the viewer on a journal folder or journal files, on
// this machine and on a host reached through a real sshd: every command of
// the source names it, the windows say which journal they show, a folder of
// several machines labels its boots, and journalctl's complaints about the
// files reach the user.
class TestJournalFolders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the first and last of these four once, and init() and cleanup() around each
    // test and each data row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void folderForEveryCommand();
    void longNameKeepsTheWindowsWidth();
    void filesOfSeveralMachines();
    void systemJournalAgain();
    void bootsLeftOutAreTold();
    void failuresInJournalctlsWords_data();
    void failuresInJournalctlsWords();
    void remoteFolderOfSavedConnection();
    void remoteFolderThatIsMissing();

private:
    QString makeFolder(const QString &name);
    void openFolder(MainWindow &window, const QString &folder);
    ViewerSeen showCompleteJournal(MainWindow &window);
    QString diskUsage(MainWindow &window);
    QString listBootsFailure(MainWindow &window);
    void writeStore(const QString &folder);
    QAction *savedEntry(MainWindow &window, const QString &text);

    // Kept for the whole run, so folders of different tests need different names.
    QTemporaryDir work;
    // Serves as XDG_CONFIG_HOME; writeStore() puts the saved connections here.
    QTemporaryDir config;
    std::unique_ptr<JournalFixture> fixture;
    // Null without an SSH test account; the remote tests then skip.
    std::unique_ptr<SshServer> server;
    // Blanks and what a shell would act on; a file dialog takes it as typed.
    const QString hostileName = QStringLiteral("rescued disk $(touch pwned) `id`; it's & | <b>");
    QString collector; // a folder of two machines, one file each
};

void TestJournalFolders::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(config.isValid());
    // Set before the first window is made, so that no test reads or writes the user's own
    // configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    fixture->installPlainOnPath();

    // Boots interleaved in time: alpha's first, beta's first, alpha's second.
    collector = makeFolder(hostileName);
    // The boot number orders the boots in time: 1 and 3 are alpha's, 2 is beta's. Listed newest
    // first they become 0 (alpha), -1 (beta) and -2 (alpha), which the tests on this folder rely
    // on.
    QVERIFY(fixture->appendTo(
        collector + QStringLiteral("/remote-alpha.journal"),
        { machineEntry("alpha", 1, 0, "alpha one"), machineEntry("alpha", 3, 0, "alpha three") }));
    QVERIFY(fixture->appendTo(collector + QStringLiteral("/remote-beta.journal"),
                              { machineEntry("beta", 2, 0, "beta two") }));

    if (!SshTestAccount::isActive())
        return;
    // The host finds its commands in the fixture's directory, so calls made over SSH are recorded
    // in the same list as local ones.
    server = std::make_unique<SshServer>(fixture->plainBinDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
}

void TestJournalFolders::init()
{
    // Removes a store left by writeStore(), whose connection would otherwise turn up in the next
    // test's menu. The folder is made again because writeStore() opens its file without creating
    // the path.
    QDir(config.path()).removeRecursively();
    QDir().mkpath(config.path());
    if (server)
        QVERIFY(server->makeOnlyKnownHost());
    fixture->installPlainOnPath();
    // Tests compare the recorded calls exactly or by position, so those of an earlier test must
    // not be among them.
    fixture->clearInvocations();
}

void TestJournalFolders::cleanup()
{
    // A modal window may need a few turns of the event loop to go away, hence the retry. After it
    // no top-level window may be visible, and one that is gets named by its class.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
    // The folder name holds $(touch pwned). Had a local shell expanded it, the file would be in
    // the current directory.
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

void TestJournalFolders::cleanupTestCase()
{
    // The server goes first, as it was given a directory that belongs to the fixture.
    server.reset();
    fixture.reset();
}

QString TestJournalFolders::makeFolder(const QString &name)
{
    // Parents are created as well, so a name may contain a slash. An empty string tells of
    // failure.
    const QString folder = work.filePath(name);
    if (!QDir().mkpath(folder))
        return QString();
    return folder;
}

void TestJournalFolders::openFolder(MainWindow &window, const QString &folder)
{
    // Must exist before trigger(), which returns only once the dialog has been closed.
    ModalAnswer answer(choose({ folder }));
    window.findChild<QAction *>(QStringLiteral("actionOpenJournalFolder"))->trigger();
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QFileDialog"));
}

ViewerSeen TestJournalFolders::showCompleteJournal(MainWindow &window)
{
    ViewerSeen seen;
    // Runs while trigger() below is still blocked, so the reference to the local result stays
    // valid. All texts are copied before the close button is clicked, since the viewer need not
    // outlive that.
    ModalAnswer answer([&seen](QWidget *w) {
        auto *viewer = qobject_cast<ShowBootLog *>(w);
        if (!viewer) {
            w->close();
            return;
        }
        seen.opened = true;
        auto *notice = child<QLabel>(viewer, "noticeLabel");
        // The query has ended when its counter shows bytes or a notice came.
        seen.ended = QTest::qWaitFor([&] {
            return !notice->text().isEmpty()
                || child<QLabel>(viewer, "numberOfEntriesLabel")->text().contains("bytes");
        });
        // Lets updates that are still queued reach the widgets before they are read.
        QTest::qWait(50);
        seen.title = viewer->windowTitle();
        seen.header = child<QLabel>(viewer, "label")->text();
        seen.text = viewText(viewer);
        seen.notice = notice->text();
        child<QPushButton>(viewer, "closeButton")->click();
    });
    window.findChild<QAction *>(QStringLiteral("actionShowCompleteJournal"))->trigger();
    return seen;
}

QString TestJournalFolders::diskUsage(MainWindow &window)
{
    // The box is accepted and its text handed back. Without a box the placeholder matches none of
    // the expected texts and shows up in the failure message.
    ModalAnswer answer(ModalAnswer::accept());
    window.findChild<QAction *>(QStringLiteral("actionSizeOfTheJournalOnTheDisk"))->trigger();
    return answer.fired() ? answer.text() : QStringLiteral("<no box>");
}

QString TestJournalFolders::listBootsFailure(MainWindow &window)
{
    // Listing boots brings a box when there are none to list. Tests that expect boots click the
    // button themselves and read the table.
    ModalAnswer answer(ModalAnswer::accept());
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    return answer.fired() ? answer.text() : QStringLiteral("<no box>");
}

void TestJournalFolders::folderForEveryCommand()
{
    // The hostile name sits one level down, so this folder is not the collector of the same name.
    const QString folder = makeFolder(QStringLiteral("one machine/") + hostileName);
    QVERIFY(fixture->appendTo(folder + QStringLiteral("/system.journal"),
                              { machineEntry("rescued", 1, 0, "first boot"),
                                machineEntry("rescued", 2, 0, "second boot") }));
    MainWindow window;
    window.show();
    openFolder(window, folder);

    const QString name = QStringLiteral("journal folder ") + folder;
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin") + dash + name);
    auto *label = window.findChild<QLabel *>(QStringLiteral("label"));
    QCOMPARE(label->text(), QStringLiteral("Tavrin") + dash + name);
    // As rich text the label would take the <b> in the folder's name for markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(window.findChild<QAction *>(QStringLiteral("actionUseSystemJournal"))->isEnabled());

    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QCOMPARE(table->model()->rowCount(), 2);
    // One machine: no column for it.
    QCOMPARE(table->model()->columnCount(), 8);
    // Without a machine column, index 5 is the last entry's time. With several machines "Machine"
    // stands there, as filesOfSeveralMachines() checks.
    QCOMPARE(table->model()->headerData(5, Qt::Horizontal).toString(),
             QStringLiteral("Last entry"));
    // The newest boot comes first: row 0 has offset 0 and the id of boot 2.
    QCOMPARE(tableRow(table->model(), 0).mid(0, 2),
             (QStringList { QStringLiteral("0"), QString(JournalFixture::bootId(2)) }));

    const QString usage = diskUsage(window);
    QVERIFY2(usage.startsWith(QStringLiteral("\nArchived and active journals take up ")),
             qPrintable(usage));

    const ViewerSeen seen = showCompleteJournal(window);
    QVERIFY(seen.opened && seen.ended);
    QCOMPARE(seen.title, QStringLiteral("Tavrin: Show journal entries") + dash + name);
    QCOMPARE(seen.header, QStringLiteral("Complete systemd journal") + dash + name);
    QVERIFY2(seen.text.contains(QStringLiteral("rescued app[41]: first boot")),
             qPrintable(seen.text));
    QVERIFY(seen.text.contains(QStringLiteral("rescued app[42]: second boot")));
    QVERIFY2(seen.notice.isEmpty(), qPrintable(seen.notice));

    // The folder is expected as one argument exactly as typed, with no quoting or escaping left in
    // it.
    const QStringList source { QStringLiteral("-D"), folder };
    // The machines of the boot list and of the viewer's machine box.
    QVERIFY(fixture->machineListings().contains(
        source + QStringList { QStringLiteral("-F"), QStringLiteral("_HOSTNAME") }));
    // The whole list is compared, in the order of the actions above, so an extra call fails as
    // much as one without the source. The machine queries are recorded apart and do not appear
    // here.
    QCOMPARE(
        fixture->invocations(),
        (QList<QStringList> {
            source + QStringList { QStringLiteral("--list-boots") },
            source + QStringList { QStringLiteral("--disk-usage") },
            source
                + QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3") },
        }));
}

void TestJournalFolders::longNameKeepsTheWindowsWidth()
{
    const QString folder = makeFolder(QStringLiteral("a folder whose name goes on and on ")
                                      + QString(120, QLatin1Char('x')));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Measured after the window is exposed, when it has its real size, and before the long name
    // arrives.
    const int width = window.width();
    const int leastWidth = window.minimumSizeHint().width();
    openFolder(window, folder);
    // The layout takes the new text in when it next runs.
    QCoreApplication::sendPostedEvents();

    // The label names the whole journal and shows what fits; the window
    // needs no more room than before and keeps its width.
    auto *label = window.findChild<ElidingLabel *>(QStringLiteral("label"));
    // The lookup asks for an ElidingLabel, so it gives null if the label is of another class.
    QVERIFY(label);
    QCOMPARE(label->text(),
             QStringLiteral("Tavrin") + dash + QStringLiteral("journal folder ") + folder);
    QCOMPARE(window.minimumSizeHint().width(), leastWidth);
    QCOMPARE(window.width(), width);
    // Both ends of the text survive, which means the middle is what was cut: the program's name
    // and the tail of the folder's name stay readable.
    QVERIFY(label->shownText().endsWith(QStringLiteral("xxx")));
    QVERIFY(label->shownText().startsWith(QStringLiteral("Tavrin")));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->width());
}

void TestJournalFolders::filesOfSeveralMachines()
{
    const QString alpha = collector + QStringLiteral("/remote-alpha.journal");
    const QString beta = collector + QStringLiteral("/remote-beta.journal");
    MainWindow window;
    window.show();
    {
        // The inner scope ends this answer before the boots are listed and the viewer gets an
        // answer of its own.
        ModalAnswer answer(choose({ alpha, beta }));
        window.findChild<QAction *>(QStringLiteral("actionOpenJournalFiles"))->trigger();
        QVERIFY(answer.fired());
    }
    const QString name = QStringLiteral("journal files ") + alpha + QStringLiteral(", ") + beta;
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin") + dash + name);

    // The boots of both machines in one sequence by time, each labelled
    // with its machine.
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 9);
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Machine"));
    const QStringList machines { QStringLiteral("alpha"), QStringLiteral("beta"),
                                 QStringLiteral("alpha") };
    // Row 0 is "0" with boot 3, row 1 is "-1" with boot 2, row 2 is "-2" with boot 1.
    for (int row = 0; row < 3; ++row) {
        const QStringList cells = tableRow(model, row);
        QCOMPARE(cells.at(0), QString::number(-row));
        QCOMPARE(cells.at(1), QString(JournalFixture::bootId(3 - row)));
        // Asked for beside, after the table is shown.
        QTRY_COMPARE(tableRow(model, row).at(5), machines.at(row));
    }

    // Boot -1 of the table is beta's, and so is what the viewer shows.
    fixture->clearInvocations();
    table->selectRow(1);
    QString shown;
    bool arrived = false;
    ModalAnswer answer([&shown, &arrived](QWidget *w) {
        auto *viewer = qobject_cast<ShowBootLog *>(w);
        if (viewer) {
            // Waits for beta's message inside the modal window, because the entries arrive while
            // the viewer is open.
            arrived = QTest::qWaitFor(
                [&] { return viewText(viewer).contains(QStringLiteral("beta two")); });
            shown = viewText(viewer);
        }
        // Done for whatever window came, or the click below would not return.
        w->close();
    });
    window.findChild<QPushButton *>(QStringLiteral("showBootLogButton"))->click();
    QVERIFY(answer.fired());
    QVERIFY(arrived);
    QVERIFY2(shown.contains(QStringLiteral("beta app[42]: beta two")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("alpha")));
    // journalctl reads the argument of --file as a glob pattern, so each path is expected in the
    // form literalGlob() gives it, while a folder after -D is plain. The row's offset follows -b.
    // value(0) yields an empty list if nothing was run.
    QCOMPARE(fixture->invocations().value(0),
             (QStringList { QStringLiteral("--file"), JournalSource::literalGlob(alpha),
                            QStringLiteral("--file"), JournalSource::literalGlob(beta),
                            QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                            QStringLiteral("-b"), QStringLiteral("-1") }));
}

void TestJournalFolders::systemJournalAgain()
{
    MainWindow window;
    window.show();
    openFolder(window, collector);
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Tavrin") + dash + QStringLiteral("journal folder ") + collector);
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QAbstractItemModel *boots
        = window.findChild<QTableView *>(QStringLiteral("tableView"))->model();
    QCOMPARE(boots->rowCount(), 3);
    // The machine names come after the rows. Waiting for the last row's name makes sure the list
    // is filled before the source is changed.
    QTRY_VERIFY(!tableRow(boots, 2).value(5).isEmpty());

    auto *useSystem = window.findChild<QAction *>(QStringLiteral("actionUseSystemJournal"));
    useSystem->trigger();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin"));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Tavrin"));
    // There is nothing to go back to while the system journal is in use.
    QVERIFY(!useSystem->isEnabled());
    // The folder's boots are gone; the system journal's may be listed.
    QCOMPARE(window.findChild<QTableView *>(QStringLiteral("tableView"))->model()->rowCount(), 0);
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->isEnabled());
    // With the list emptied no boot is selected, so there is none to show.
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("showBootLogButton"))->isEnabled());

    // Its commands are those of the system journal again; whatever this
    // machine's journal holds is not the test's concern.
    fixture->clearInvocations();
    // A box may or may not come, depending on this machine's journal, so fired() is not checked;
    // the answer is there to close one that would block the click.
    ModalAnswer anyBox(ModalAnswer::accept(), 5000);
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    // No -D or --file is left. The system journal's listing has -q, which the folder's listing in
    // folderForEveryCommand() does not.
    QCOMPARE(fixture->invocations().value(0),
             (QStringList { QStringLiteral("-q"), QStringLiteral("--list-boots") }));
}

void TestJournalFolders::bootsLeftOutAreTold()
{
    // Beta's boot lies inside the time of alpha's first one: journalctl
    // 252 steps from alpha's last entry of that boot to its next boot.
    const QString folder = makeFolder(QStringLiteral("overlapping"));
    // Alpha's boot 1 spans seconds 0 to 600, and its boot 3 comes later.
    QVERIFY(fixture->appendTo(folder + QStringLiteral("/remote-alpha.journal"),
                              { machineEntry("alpha", 1, 0, "alpha starts"),
                                machineEntry("alpha", 1, 600, "alpha ends"),
                                machineEntry("alpha", 3, 0, "alpha again") }));
    // Boot 2, in the time of alpha's boot 1.
    JournalEntry starts = machineEntry("beta", 1, 120, "beta starts");
    JournalEntry ends = machineEntry("beta", 1, 180, "beta ends");
    // Built as boot 1 to get its time, seconds 120 to 180 within alpha's 0 to 600, the entries
    // then receive the id of boot 2. With the old id they would count as alpha's boot and nothing
    // would be left out.
    starts.bootId = ends.bootId = JournalFixture::bootId(2);
    QVERIFY(fixture->appendTo(folder + QStringLiteral("/remote-beta.journal"), { starts, ends }));
    MainWindow window;
    window.show();
    openFolder(window, folder);
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QAbstractItemModel *model
        = window.findChild<QTableView *>(QStringLiteral("tableView"))->model();
    QCOMPARE(model->rowCount(), 2);
    // The machine column is there although both rows are alpha's: the journal holds two machines
    // even if the list shows one.
    QTRY_COMPARE(tableRow(model, 0).value(5), QStringLiteral("alpha"));
    QTRY_COMPARE(tableRow(model, 1).value(5), QStringLiteral("alpha"));
    // Three boots are in the files, alpha's 1 and 3 and beta's 2; the table has the first two.
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("journalctl lists 2 of the 3 boots of this journal's machines: it "
                            "leaves out boots that overlap in time with another machine's."));
    // It is about those boots only.
    window.findChild<QAction *>(QStringLiteral("actionUseSystemJournal"))->trigger();
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
}

void TestJournalFolders::failuresInJournalctlsWords_data()
{
    // The test compares these values to decide what to prepare, so a changed one must be changed
    // there too.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // by journalctl, FILE standing for the path

    QTest::newRow("folder without journal files")
        << "empty folder" << QStringLiteral("No journal files were found.");
    QTest::newRow("truncated file in a folder")
        << "truncated in folder"
        << QStringLiteral("Journal file FILE is truncated, ignoring file.");
    QTest::newRow("truncated file")
        << "truncated file" << QStringLiteral("Failed to open files: No data available");
    // Here FILE becomes the folder itself, not a file in it.
    QTest::newRow("folder the user may not read")
        << "unreadable folder" << QStringLiteral("Failed to open FILE: Permission denied");
}

void TestJournalFolders::failuresInJournalctlsWords()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);

    // Each row gets its own folder, so damage done for one does not reach another.
    const QString folder = makeFolder(QStringLiteral("failure ") + kind);
    QVERIFY(!folder.isEmpty());
    QString file = folder + QStringLiteral("/remote-host.journal");
    // What the dialog is given; `file` is the path expected in journalctl's message. They differ
    // when a truncated file is met through its folder.
    QString chosen = folder;
    if (kind != QLatin1String("empty folder")) {
        QVERIFY(fixture->appendTo(file, { machineEntry("host", 1, 0, "lost") }));
        QFile journal(file);
        // Cuts the journal just written down to 4000 bytes.
        QVERIFY(journal.resize(4000));
    }
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir bin;
    if (kind == QLatin1String("truncated file")) {
        chosen = file;
    } else if (kind == QLatin1String("unreadable folder")) {
        file = folder;
        // Only the owner keeps access, so the other user that journalctl runs as below is refused.
        QVERIFY(QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        if (::geteuid() == 0) {
            // The folder's owner may read anything; journalctl runs as
            // another user.
            QVERIFY(writeShellScript(bin.filePath(QStringLiteral("journalctl")),
                                     "exec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                         + QByteArray(TAVRIN_REAL_JOURNALCTL) + " \"$@\"\n"));
            // Put in front, the script is found before the journalctl already on PATH, and other
            // programs are still found.
            qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
        } else {
            QVERIFY(QFile::setPermissions(folder, {}));
        }
    }
    // Done once `file` is settled. The match is case-sensitive, so the lower-case "files" in two
    // of the messages stays as it is.
    said.replace(QStringLiteral("FILE"), file);

    MainWindow window;
    window.show();
    if (kind == QLatin1String("truncated file")) {
        ModalAnswer answer(choose({ chosen }));
        window.findChild<QAction *>(QStringLiteral("actionOpenJournalFiles"))->trigger();
        QVERIFY(answer.fired());
    } else {
        openFolder(window, chosen);
    }

    // All three commands run while PATH and the permissions are still changed.
    const QString boots = listBootsFailure(window);
    const QString usage = diskUsage(window);
    const ViewerSeen seen = showCompleteJournal(window);
    // Restored ahead of the checks, because a failed QVERIFY returns at once. A folder without
    // permissions could also keep the temporary directory from being removed.
    qputenv("PATH", savedPath);
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The window's own heading comes first, then journalctl's words; in the other two places the
    // words may stand anywhere in the text.
    QVERIFY2(boots.startsWith(QStringLiteral("No boots have been found :\n") + said),
             qPrintable(boots));
    QVERIFY2(usage.contains(said), qPrintable(usage));
    QVERIFY(seen.opened && seen.ended);
    QVERIFY2(seen.notice.contains(said), qPrintable(seen.notice));
}

void TestJournalFolders::writeStore(const QString &folder)
{
    // Replaces the whole store with one connection named "collector". Needs the server, and is
    // called before the window is made.
    QFile file(config.path() + QStringLiteral("/tavrin"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QJsonObject entry { { "hostname", SshServer::host() },
                        { "port", int(server->port()) },
                        { "username", SshTestAccount::userName() },
                        { "keyfile", server->plainKey() },
                        { "useKeyfile", true },
                        { "journalFolder", folder } };
    file.write(
        QJsonDocument(QJsonObject { { "connections", QJsonObject { { "collector", entry } } } })
            .toJson());
}

QAction *TestJournalFolders::savedEntry(MainWindow &window, const QString &text)
{
    // The whole text must match; null if no entry has it.
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuRemote"))->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void TestJournalFolders::remoteFolderOfSavedConnection()
{
    if (!server)
        QSKIP(qPrintable("SSH tests need a test account: " + SshTestAccount::unavailableReason()));
    writeStore(collector);
    MainWindow window;
    window.show();
    QAction *entry = savedEntry(window, QStringLiteral("collector"));
    QVERIFY(entry);
    {
        // Connecting should ask nothing: init() made the server a known host and the store names a
        // key file. A dialog that came anyway would be rejected, so the test fails and does not
        // hang.
        ModalAnswer unexpected(ModalAnswer::reject(), 3000);
        entry->trigger();
        QVERIFY(!unexpected.fired());
    }

    const QString host = SshServer::host();
    // The title has the short form "host: folder"; the label puts the host after the program's
    // name and spells out "journal folder".
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Tavrin") + dash + host + QStringLiteral(": ") + collector);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("label"))->text(),
             QStringLiteral("Tavrin @ ") + host + dash + QStringLiteral("journal folder ")
                 + collector);

    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    QCOMPARE(table->model()->rowCount(), 3);
    // Row 1 is offset -1, beta's only boot, just as with the same files on this machine.
    QTRY_COMPARE(tableRow(table->model(), 1).value(5), QStringLiteral("beta"));
    QVERIFY(
        diskUsage(window).startsWith(QStringLiteral("\nArchived and active journals take up ")));

    const ViewerSeen seen = showCompleteJournal(window);
    const QString name = host + QStringLiteral(": ") + collector;
    QCOMPARE(seen.title, QStringLiteral("Tavrin: Show journal entries") + dash + name);
    QCOMPARE(seen.header, QStringLiteral("Complete systemd journal") + dash + name);
    QVERIFY2(seen.text.contains(QStringLiteral("beta app[42]: beta two")), qPrintable(seen.text));
    QVERIFY(seen.text.contains(QStringLiteral("alpha app[43]: alpha three")));

    const QList<QStringList> calls = fixture->invocations();
    QVERIFY(!calls.isEmpty());
    // Whatever commands were run, each must begin with the folder, also after its name has passed
    // through the shell on the host.
    for (const QStringList &call : calls)
        QCOMPARE(call.mid(0, 2), (QStringList { QStringLiteral("-D"), collector }));
    // A command sent over SSH starts in the account's home directory, so that is where an expanded
    // $(touch pwned) would leave its file.
    QVERIFY(!QFile::exists(SshTestAccount::homeDirectory() + QStringLiteral("/pwned")));

    // The host's own journal, and a local folder, which leaves the host.
    window.findChild<QAction *>(QStringLiteral("actionUseSystemJournal"))->trigger();
    // Leaving the folder keeps the connection: the host stays in the title.
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin") + dash + host);
    openFolder(window, collector);
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Tavrin") + dash + QStringLiteral("journal folder ") + collector);
    // The disconnect action is disabled once the local folder is open, which shows that the host
    // was left.
    QVERIFY(!window.findChild<QAction *>(QStringLiteral("actionDisconnect_from_current_host"))
                 ->isEnabled());
}

void TestJournalFolders::remoteFolderThatIsMissing()
{
    if (!server)
        QSKIP(qPrintable("SSH tests need a test account: " + SshTestAccount::unavailableReason()));
    // Only the path is put together; the folder is not created.
    const QString missing = work.filePath(QStringLiteral("not there"));
    writeStore(missing);
    MainWindow window;
    window.show();
    savedEntry(window, QStringLiteral("collector"))->trigger();
    const QString boots = listBootsFailure(window);
    // The same heading as for a local failure, followed by what journalctl said on the host, with
    // the path unchanged.
    QVERIFY2(boots.startsWith(QStringLiteral("No boots have been found :\nFailed to open ")
                              + missing + QStringLiteral(": No such file or directory")),
             qPrintable(boots));
}

TAVRIN_SSH_TEST_MAIN(TestJournalFolders)
#include "tst_journalfolders.moc"
