/*
 * Tests the boot table of a MainWindow by clicking and typing as a user would, then reading the
 * table, the boxes and the arguments journalctl was called with. journalctl is either the
 * fixture's, working on a journal made in initTestCase, or a shell script that setScript puts
 * before it on PATH. init builds a new window for each test and cleanup destroys it and puts the
 * fixture back. Modal dialogs block the click that opens them, so a ModalAnswer is set up before
 * that click and does its work from inside the dialog.
 */
#include "app/mainwindow.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "shellscript.h"
#include "stallmeter.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <QDirIterator>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace viewertest;

namespace {

// One row of the boot table: its five cells, or none for an empty row.
using Rows = QList<QStringList>;

// Split at blanks, each line has ten fields: number, ID, then weekday, date, time and zone of the
// first entry and the same four of the last. The lines run from the oldest boot to the current
// one, while the table shows them the other way round, so %1 ends up in the bottom row.
const QString tenFields
    = QStringLiteral("-2 %1 Wed 2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 UTC\n"
                     "-1 %2 Thu 2024-05-02 10:00:00 UTC Thu 2024-05-02 10:01:00 UTC\n"
                     " 0 %3 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC\n");

QString bootId(int n)
{
    return QString::fromLatin1(JournalFixture::bootId(n));
}

} // namespace

// The boot table from journalctl's list of boots, the click rules of the
// realtime box, and what each way of opening the viewer hands it.
class TestBootList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs a test once for each row of its _data slot, with init before and cleanup after
    // every one of these runs, so no row sees the window of another.
    void listsBoots_data();
    void listsBoots();
    void listsBootsOfRealJournal_data();
    void listsBootsOfRealJournal();
    void emptyOutputShowsError();
    void failedListingSaysWhy_data();
    void failedListingSaysWhy();
    void hangingListingCanBeCancelled();
    void listingAgainBuildsFreshModel();
    void refreshListsAgainAndDropsCounts();
    void clickArmsRealtimeForCurrentBoot_data();
    void clickArmsRealtimeForCurrentBoot();
    void keyboardSelectionLeavesBoxes();
    void launches_data();
    void launches();
    void nothingToOpen_data();
    void nothingToOpen();

private:
    void setOutput(const QString &output);
    void setScript(const QByteArray &body);
    void listBoots();
    QRect rowRect(int row) const;
    void clickRow(int row);
    void doubleClick(QPoint position);

    // Stands in for the user's home and configuration folders, so that the tests neither read nor
    // change real settings.
    QTemporaryDir home;
    // Holds the journalctl script with the files it reads or writes. It lasts for the whole run,
    // so tests that wait for a file written by their script first remove the one an earlier run
    // may have left.
    QTemporaryDir fakeBin;
    JournalFixture fixture;
    std::unique_ptr<MainWindow> window;
    // This pointer and those below are looked up anew in init; between cleanup and the next init
    // they point to deleted widgets.
    QTableView *table = nullptr; // owned by the window
    QCheckBox *realtimeBox = nullptr; // owned by the window
    QCheckBox *reverseBox = nullptr; // owned by the window
    QPushButton *listButton = nullptr; // owned by the window
    QPushButton *showButton = nullptr; // owned by the window
};

void TestBootList::initTestCase()
{
    QVERIFY(home.isValid());
    QVERIFY(fakeBin.isValid());
    // Both variables must be set before the first MainWindow is built in init.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    // One more entry for boot 3, at 1000 seconds after its start: 10:00:00 plus 16 minutes and 40
    // seconds is the last entry of 10:16:40 that listsBootsOfRealJournal expects.
    QVERIFY2(
        fixture.append({ JournalFixture::entry(3, 1000, QStringLiteral("app"), 9, "late", 3) }),
        qPrintable(fixture.errorString()));
    fixture.installOnPath();
}

void TestBootList::init()
{
    window.reset(new MainWindow);
    table = window->findChild<QTableView *>(QStringLiteral("tableView"));
    realtimeBox = window->findChild<QCheckBox *>(QStringLiteral("realtimeCheckBox"));
    reverseBox = window->findChild<QCheckBox *>(QStringLiteral("reverseCheckBox"));
    listButton = window->findChild<QPushButton *>(QStringLiteral("listBootsButton"));
    showButton = window->findChild<QPushButton *>(QStringLiteral("showBootLogButton"));
    // The tests use these pointers without checking them again. When a check in init fails, Qt
    // Test does not run the test itself.
    QVERIFY(table && realtimeBox && reverseBox && listButton && showButton);
    window->show();
    // Shortcuts and key presses reach their widgets only in an active window, so the tests with
    // Ctrl+B, Ctrl+L or F5 depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestBootList::cleanup()
{
    // The window goes first, so that a widget still visible below is one that the test left open,
    // such as a message box. Its class name is then the failure message.
    window.reset();
    fixture.installOnPath();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

// Puts a journalctl first on PATH that prints `output`, for line layouts
// that this machine's journalctl does not write.
void TestBootList::setOutput(const QString &output)
{
    // The output goes through a file and cat, so quotes, dollar signs and line ends in it reach
    // the window unchanged, without any escaping for the shell.
    QFile data(fakeBin.filePath(QStringLiteral("output")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write(output.toUtf8());
    data.close();
    setScript("cat '" + QFile::encodeName(data.fileName()) + "'");
}

// Puts a journalctl first on PATH that runs the shell script `body`.
void TestBootList::setScript(const QByteArray &body)
{
    QVERIFY(writeShellScript(fakeBin.filePath(QStringLiteral("journalctl")), body + "\n"));
    // The fixture goes on PATH first and fakeBin in front of it, so the script is found before the
    // fixture's journalctl.
    fixture.installOnPath();
    qputenv("PATH", QFile::encodeName(fakeBin.path()) + ':' + qgetenv("PATH"));
}

void TestBootList::listBoots()
{
    listButton->click();
}

QRect TestBootList::rowRect(int row) const
{
    // The index is valid for an empty row too, as the model counts the row even without items in
    // it. That lets the tests click on such rows.
    return table->visualRect(table->model()->index(row, 1));
}

void TestBootList::clickRow(int row)
{
    // An item view gets its mouse events through its viewport, and visualRect gives viewport
    // coordinates, so the click goes there and not to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowRect(row).center());
}

// As the user's mouse makes it: a click, then the second press arriving as
// a double click.
void TestBootList::doubleClick(QPoint position)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, position);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, position);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, position);
}

void TestBootList::listsBoots_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<Rows>("rows");

    // IDs from the oldest boot to the current one, to match the order of the lines; the expected
    // rows run from the current boot down. Day, date and time are those of the first entry: for
    // boot -2 that is 10:00:00, not 10:06:00.
    const QString a = bootId(1), b = bootId(2), c = bootId(3);
    const Rows three = {
        { QStringLiteral("0"), c, QStringLiteral("Fri"), QStringLiteral("2024-05-03"),
          QStringLiteral("10:00:00") },
        { QStringLiteral("-1"), b, QStringLiteral("Thu"), QStringLiteral("2024-05-02"),
          QStringLiteral("10:00:00") },
        { QStringLiteral("-2"), a, QStringLiteral("Wed"), QStringLiteral("2024-05-01"),
          QStringLiteral("10:00:00") },
    };
    QTest::newRow("ten fields, systemd 252 and later") << tenFields.arg(a, b, c) << three;
    // The dash joins the first zone and the second weekday into one field, "UTC—Wed", which leaves
    // nine fields where the other layout has ten.
    QTest::newRow("nine fields, older systemd")
        << QStringLiteral("-2 %1 Wed 2024-05-01 10:00:00 UTC\u2014Wed 2024-05-01 10:06:00 UTC\n"
                          "-1 %2 Thu 2024-05-02 10:00:00 UTC\u2014Thu 2024-05-02 10:01:00 UTC\n"
                          " 0 %3 Fri 2024-05-03 10:00:00 UTC\u2014Fri 2024-05-03 10:02:00 UTC\n")
               .arg(a, b, c)
        << three;
    // The last line is the current boot, so a parser that needed a closing line feed would lose
    // the top row.
    QTest::newRow("both layouts, no final line feed")
        << QStringLiteral("-2 %1 Wed 2024-05-01 10:00:00 UTC\u2014Wed 2024-05-01 10:06:00 UTC\n"
                          "-1 %2 Thu 2024-05-02 10:00:00 UTC Thu 2024-05-02 10:01:00 UTC\n"
                          " 0 %3 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC")
               .arg(a, b, c)
        << three;
    QTest::newRow("leading and repeated blanks, empty lines")
        << QStringLiteral("\n   -2   %1  Wed 2024-05-01  10:00:00 UTC Wed 2024-05-01 10:06:00 "
                          "UTC  \n\n  -1 %2 Thu  2024-05-02 10:00:00   UTC Thu 2024-05-02 "
                          "10:01:00 UTC\n    0 %3 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 "
                          "10:02:00 UTC\n\n")
               .arg(a, b, c)
        << three;
    // The heading has seven fields and comes before the oldest boot, so its place would be below
    // the bottom row; no row is made for it.
    QTest::newRow("heading line dropped without an empty row")
        << QStringLiteral("IDX BOOT ID FIRST ENTRY LAST ENTRY\n") + tenFields.arg(a, b, c) << three;
    // The word "extra" makes eleven fields, which fits neither layout. This line lies between two
    // good ones, so its row stays in the table without cells and boot -2 remains in row 2.
    QTest::newRow("odd line between leaves an empty row")
        << QStringLiteral("-2 %1 Wed 2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 UTC\n"
                          "-1 %2 Thu 2024-05-02 10:00:00 UTC Thu 2024-05-02 10:01:00 UTC extra\n"
                          " 0 %3 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC\n")
               .arg(a, b, c)
        << Rows { three.at(0), QStringList(), three.at(2) };
    // The first line ends after the second date, with eight fields. As no good line comes before
    // it in the output, it leaves no empty row and boot 0 is alone in the table.
    QTest::newRow("eight fields skipped")
        << QStringLiteral("-1 %1 Thu 2024-05-02 10:00:00 UTC Thu 2024-05-02\n"
                          " 0 %2 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC\n")
               .arg(b, c)
        << Rows { three.at(0) };
    // Two lines are skipped, yet one row is expected, not two and not none. Output that is wholly
    // empty is a different case, which emptyOutputShowsError covers.
    QTest::newRow("all lines skipped: one empty row")
        << QStringLiteral("No journal files were found.\nanother line\n") << Rows { QStringList() };
}

void TestBootList::listsBoots()
{
    QFETCH(QString, output);
    QFETCH(Rows, rows);
    setOutput(output);
    // A QPointer turns null when its model is deleted. The last check can therefore tell a deleted
    // model from one still in use, even if the new model were given the old one's address.
    QPointer<QStandardItemModel> before = bootModel;
    listBoots();

    QVERIFY(bootModel);
    QCOMPARE(table->model(), bootModel);
    QCOMPARE(bootModel->parent(), window.get());
    QCOMPARE(bootModel->columnCount(), 8);
    const QStringList headers
        = { QStringLiteral("Boot No."), QStringLiteral("Boot ID"), QStringLiteral("Day"),
            QStringLiteral("Date"),     QStringLiteral("Time"),    QStringLiteral("Last entry"),
            QStringLiteral("Errors"),   QStringLiteral("Warnings") };
    for (int column = 0; column < 8; ++column)
        QCOMPARE(bootModel->horizontalHeaderItem(column)->text(), headers.at(column));
    QCOMPARE(bootModel->rowCount(), rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        // Only the first five of the eight columns are compared; listsBootsOfRealJournal checks
        // the last entry and the two counts. An empty row must have no items at all, which is more
        // than items without text.
        for (int column = 0; column < 5; ++column) {
            const QStandardItem *item = bootModel->item(row, column);
            if (rows.at(row).isEmpty()) {
                QVERIFY2(!item, qPrintable(QStringLiteral("row %1 should be empty").arg(row)));
            } else {
                QVERIFY(item);
                QCOMPARE(item->text(), rows.at(row).at(column));
            }
        }
    }
    QVERIFY(!table->verticalHeader()->isVisible());
    // After a listing, both ways to start it are disabled and the log can be opened. The realtime
    // box stays disabled until a click on the current boot, as clickArmsRealtimeForCurrentBoot
    // shows.
    QVERIFY(!listButton->isEnabled());
    QVERIFY(!window->findChild<QAction *>(QStringLiteral("actionLoadBoots"))->isEnabled());
    QVERIFY(showButton->isEnabled());
    QVERIFY(reverseBox->isEnabled());
    QVERIFY(!realtimeBox->isEnabled());
    QVERIFY(!before || before != bootModel);
}

void TestBootList::listsBootsOfRealJournal_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("days");
    // journalctl names the days in English in every locale; the table in
    // the user's language.
    QTest::newRow("C") << "C" << QStringList { "Fri", "Thu", "Wed" };
    QTest::newRow("German") << "de_DE" << QStringList { "Fr.", "Do.", "Mi." };
    QTest::newRow("French") << "fr_FR" << QStringList { "ven.", "jeu.", "mer." };
}

void TestBootList::listsBootsOfRealJournal()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, days);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // A failed check returns from the test at once. The guard puts the default locale back on that
    // way out too, so that later tests do not run in German or French.
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    fixture.clearInvocations();
    window->findChild<QAction *>(QStringLiteral("actionLoadBoots"))->trigger();
    // Just the listing is expected here, although each boot's counts are looked up as well: those
    // calls are read through countListings, which must hold three at the end, one for each boot.
    QCOMPARE(fixture.invocations(),
             QList<QStringList> {
                 (QStringList { QStringLiteral("-q"), QStringLiteral("--list-boots") }) });
    QVERIFY(bootModel);
    QCOMPARE(bootModel->rowCount(), 3);
    const QStringList numbers = { QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("-2") };
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(bootModel->item(row, 0)->text(), numbers.at(row));
        // The fixture numbers its boots from the oldest, the table starts with the newest: row 0
        // is boot 3 of 2024-05-03, row 2 is boot 1 of 2024-05-01.
        QCOMPARE(bootModel->item(row, 1)->text(), bootId(3 - row));
        QCOMPARE(bootModel->item(row, 2)->text(), days.at(row));
        QCOMPARE(bootModel->item(row, 3)->text(), QStringLiteral("2024-05-0%1").arg(3 - row));
        QCOMPARE(bootModel->item(row, 4)->text(), QStringLiteral("10:00:00"));
    }
    // The last entry's time from the same listing, the counts asked for
    // beside: journalctl -b ID -p 0..3 and -p 4..4 of the fixture.
    const QStringList lastEntries
        = { QStringLiteral("2024-05-03 10:16:40"), QStringLiteral("2024-05-02 10:01:00"),
            QStringLiteral("2024-05-01 10:06:00") };
    const QStringList errors = { QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("3") };
    const QStringList warnings = { QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1") };
    // The last entry comes with the listing and must be there already. The counts come from
    // commands that finish later, so they are waited for.
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(bootModel->item(row, 5)->text(), lastEntries.at(row));
        QTRY_COMPARE(bootModel->item(row, 6)->text(), errors.at(row));
        QTRY_COMPARE(bootModel->item(row, 7)->text(), warnings.at(row));
    }
    QCOMPARE(fixture.countListings().size(), 3);
    // Ctrl+L does nothing once the boots are listed.
    fixture.clearInvocations();
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(fixture.invocations().isEmpty());
}

void TestBootList::emptyOutputShowsError()
{
    setOutput(QString());
    // The test compares both the model the table shows and bootModel with their values from
    // before, since a failed listing must replace neither of them.
    QAbstractItemModel *shownBefore = table->model();
    QStandardItemModel *modelBefore = bootModel;
    // The message box blocks listBoots until it is answered, so the answer has to be waiting
    // before the click.
    ModalAnswer answer(ModalAnswer::accept());
    listBoots();
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QMessageBox"));
    QCOMPARE(answer.title(), QStringLiteral("Error"));
    // journalctl said nothing: the box says what that means.
    QCOMPARE(answer.text(),
             QStringLiteral("No boots have been found :\njournalctl ended without error and listed "
                            "no boot: the journal holds no entries."));

    QCOMPARE(table->model(), shownBefore);
    QCOMPARE(bootModel, modelBefore);
    // The listing stays enabled, so the user can try again, while the controls that need a table
    // stay disabled.
    QVERIFY(listButton->isEnabled());
    QVERIFY(window->findChild<QAction *>(QStringLiteral("actionLoadBoots"))->isEnabled());
    QVERIFY(!showButton->isEnabled());
    QVERIFY(!reverseBox->isEnabled());
}

void TestBootList::failedListingSaysWhy_data()
{
    QTest::addColumn<QString>("setup"); // how journalctl fails
    // Compared as the start of the text, because what follows can differ between systems. The row
    // for the absent journalctl therefore ends at the colon, and a separate check makes sure that
    // a reason comes after it.
    QTest::addColumn<QString>("expected"); // what the box says after its first line

    QTest::newRow("error output and exit status")
        << "script"
        << "Failed to determine boots: Bad message\njournalctl ended with exit status 1.";
    QTest::newRow("journalctl not on PATH") << "missing"
                                            << "journalctl could not be started: ";
    QTest::newRow("journal files the user may not read")
        << "unreadable"
        << "No journal files were opened due to insufficient permissions.";
}

void TestBootList::failedListingSaysWhy()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);

    QTemporaryDir emptyBin;
    QTemporaryDir unreadable;
    // Put back right after the listing and before the checks, because a failed check returns at
    // once and would otherwise leave the changed PATH to the code that follows.
    const QByteArray savedPath = qgetenv("PATH");
    if (setup == QLatin1String("script")) {
        setScript("echo 'Failed to determine boots: Bad message' >&2\nexit 1");
    } else if (setup == QLatin1String("missing")) {
        QVERIFY(emptyBin.isValid());
        // PATH holds nothing but an empty folder now, so neither the fixture's journalctl nor the
        // system's can be found.
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
    } else {
        if (::geteuid() != 0)
            QSKIP("Needs root to run journalctl as another user");
        // The folder may be entered, its journal files are the owner's only.
        QVERIFY(unreadable.isValid());
        const QString journal = unreadable.filePath(QStringLiteral("journal"));
        QVERIFY(QDir().mkpath(journal));
        QDirIterator files(fixture.journalDirectory(), { QStringLiteral("*.journal") }, QDir::Files,
                           QDirIterator::Subdirectories);
        int copied = 0;
        while (files.hasNext()) {
            const QString source = files.next();
            // The files are gathered in one folder without their subfolders. QFile::copy does not
            // overwrite, so two files of the same name would fail the check below instead of going
            // unnoticed.
            const QString target = journal + QLatin1Char('/') + QFileInfo(source).fileName();
            QVERIFY(QFile::copy(source, target));
            QVERIFY(
                QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            ++copied;
        }
        // Without a copied file, journalctl would find an empty folder, and the test would no
        // longer be about permissions.
        QVERIFY(copied > 0);
        // Everyone may enter and list the folders. A QTemporaryDir is open to its owner only, so
        // without this the other user would fail at the folder before reaching the files.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(unreadable.path(), open));
        QVERIFY(QFile::setPermissions(journal, open));
        // Runs the real journalctl as nobody on the copied files. "$@" passes on the arguments the
        // window gave, so the listing is the same as usual apart from the user and the folder.
        setScript("exec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                  + QByteArray(TAVRIN_REAL_JOURNALCTL) + " -D '" + QFile::encodeName(journal)
                  + "' \"$@\"");
    }

    ModalAnswer answer(ModalAnswer::accept());
    listBoots();
    qputenv("PATH", savedPath);
    QVERIFY(answer.fired());
    QCOMPARE(answer.title(), QStringLiteral("Error"));
    const QString first = QStringLiteral("No boots have been found :\n");
    QVERIFY2(answer.text().startsWith(first + expected), qPrintable(answer.text()));
    // The reason is the system's, not a bare colon.
    QVERIFY(answer.text().size() > first.size() + 5);
    QVERIFY(!showButton->isEnabled());
}

void TestBootList::hangingListingCanBeCancelled()
{
    // journalctl may hang on a damaged journal; the window keeps turning,
    // and Cancel ends the wait and the command.
    const QString pidFile = fakeBin.filePath(QStringLiteral("hanging.pid"));
    QFile::remove(pidFile);
    // The shell writes its process number and then becomes sleep through exec, which keeps that
    // number. The file therefore names the very process that Cancel has to end.
    setScript("echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 300");

    StallMeter meter;

    QString boxLabel;
    std::unique_ptr<ModalAnswer> errorBox;
    // Runs inside the progress dialog. The second answer is created only here, so it can catch no
    // dialog but one that follows the cancelling. If another kind of dialog comes first, it is
    // accepted, so that the test fails instead of blocking.
    ModalAnswer cancel([&](QWidget *w) {
        auto *progress = qobject_cast<QProgressDialog *>(w);
        if (progress)
            boxLabel = progress->labelText();
        // Any box that came after the cancel would be a fault.
        errorBox = std::make_unique<ModalAnswer>(ModalAnswer::accept(), 2000);
        QPushButton *button = progress ? progress->findChild<QPushButton *>() : nullptr;
        if (button)
            button->click();
        else
            ModalAnswer::accept()(w);
    });
    QStandardItemModel *modelBefore = bootModel;
    listBoots();
    const qint64 longestGap = meter.longestMs();
    qInfo("longest event-loop gap while listing: %lld ms", longestGap);

    QVERIFY(cancel.fired());
    QCOMPARE(cancel.className(), QStringLiteral("QProgressDialog"));
    QCOMPARE(boxLabel, QStringLiteral("Listing the boots…"));
    QVERIFY(longestGap <= StallMeter::allowedMs);
    // Gives a late error box time to appear; after it, the second answer must exist and must not
    // have fired.
    QTest::qWait(300);
    QVERIFY(errorBox && !errorBox->fired());
    QCOMPARE(bootModel, modelBefore);

    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists in this sense, so the check at the end passes only once it has
    // been reaped.
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    // The child is gone (killed and reaped), not left behind.
    QTRY_VERIFY(::kill(pid, 0) != 0);
}

void TestBootList::listingAgainBuildsFreshModel()
{
    setOutput(tenFields.arg(bootId(1), bootId(2), bootId(3)));
    listBoots();
    QPointer<QStandardItemModel> first = bootModel;
    QCOMPARE(first->rowCount(), 3);
    // Row 2 has no counterpart in the next listing, which has a single row, so the selection of
    // the old table must not be carried over.
    table->selectRow(2);

    // A connect or disconnect enables the listing again.
    listButton->setEnabled(true);
    setOutput(QStringLiteral(" 0 %1 Sat 2024-05-04 10:00:00 UTC Sat 2024-05-04 10:00:00 UTC\n")
                  .arg(bootId(7)));
    listBoots();
    QVERIFY(bootModel != first);
    QCOMPARE(table->model(), bootModel);
    QCOMPARE(bootModel->rowCount(), 1);
    QCOMPARE(bootModel->item(0, 1)->text(), bootId(7));
    QVERIFY(table->selectionModel()->model() == bootModel);
    // The replaced model is gone.
    QVERIFY(first.isNull());
}

void TestBootList::refreshListsAgainAndDropsCounts()
{
    // Counts that never come: the listing answers, each look-up hangs and
    // leaves its process number.
    const QString pids = fakeBin.filePath(QStringLiteral("pids"));
    QFile::remove(pids);
    // A call with --list-boots prints the three boots; any other call adds its process number to
    // the file and hangs. The closing EOF has to start a line, which it does because tenFields
    // ends with a line feed.
    setScript("case \"$*\" in *--list-boots*) cat <<'EOF'\n"
              + tenFields.arg(bootId(1), bootId(2), bootId(3)).toUtf8() + "EOF\n;;\n*) echo $$ >> '"
              + QFile::encodeName(pids) + "'; exec sleep 60;; esac");
    const auto readPids = [&pids] {
        QFile file(pids);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    listBoots();
    QPointer<QStandardItemModel> first = bootModel;
    QVERIFY(first);
    QCOMPARE(first->item(0, 6)->text(), QStringLiteral("\u2026"));
    QCOMPARE(first->item(2, 7)->text(), QStringLiteral("\u2026"));
    // Three look-ups, one for each boot, write three lines. Splitting at the line feeds gives a
    // fourth, empty part after the last one, hence 4.
    QTRY_COMPARE(readPids().size(), 4);
    // Taken before F5, because the look-ups of the new listing add their own numbers to the same
    // file and go on hanging.
    const QList<QByteArray> hanging = readPids();

    // F5 lists anew, also with the listing button disabled; the hanging
    // look-ups go with the table they were for.
    QVERIFY(!listButton->isEnabled());
    auto *refresh = window->findChild<QAction *>(QStringLiteral("actionRefreshBoots"));
    QVERIFY(refresh);
    QCOMPARE(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    StallMeter stalls;
    QTest::keyClick(table, Qt::Key_F5);
    // The old model is deleted with its table, and the QPointer turns null. The new one must be
    // complete with its last entries although the new counts do not arrive either.
    QTRY_VERIFY(!first);
    QVERIFY(bootModel);
    QCOMPARE(bootModel->rowCount(), 3);
    QCOMPARE(bootModel->item(1, 5)->text(), QStringLiteral("2024-05-02 10:01:00"));
    for (const QByteArray &pid : hanging) {
        // The empty part after the last line feed has to be left out: it would give the path
        // "/proc/", which exists at all times, and the wait would fail.
        if (!pid.isEmpty())
            QTRY_VERIFY(!QFile::exists(QStringLiteral("/proc/") + pid));
    }
    QVERIFY2(stalls.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(stalls.longestMs())));
}

void TestBootList::clickArmsRealtimeForCurrentBoot_data()
{
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<bool>("uncheckRealtimeBeforeLastClick");
    QTest::addColumn<bool>("realtimeEnabled");
    QTest::addColumn<bool>("realtimeChecked");
    QTest::addColumn<bool>("reverseChecked");

    // Rows: 0 is boot "0", 1 is "-1", 2 is an empty row, 3 is "-3".
    QTest::newRow("current boot") << QList<int> { 0 } << false << true << true << false;
    // The reverse box is ticked before the first click. A click on boot 0 enables and ticks
    // realtime and unticks reverse; a click on boot -1 disables and unticks realtime but leaves
    // reverse alone. So "earlier" alone ends with reverse ticked, and "current, then earlier" with
    // it unticked by the first click.
    QTest::newRow("earlier boot") << QList<int> { 1 } << false << false << false << true;
    QTest::newRow("current, then earlier")
        << QList<int> { 0, 1 } << false << false << false << false;
    QTest::newRow("earlier, then current") << QList<int> { 1, 0 } << false << true << true << false;
    // The user's own unticking must last: a second click on the row that is already chosen does
    // not tick the realtime box again.
    QTest::newRow("same boot twice changes nothing")
        << QList<int> { 0, 0 } << true << true << false << false;
    QTest::newRow("empty row does nothing")
        << QList<int> { 0, 2 } << false << true << true << false;
}

void TestBootList::clickArmsRealtimeForCurrentBoot()
{
    QFETCH(QList<int>, clicks);
    QFETCH(bool, uncheckRealtimeBeforeLastClick);
    QFETCH(bool, realtimeEnabled);
    QFETCH(bool, realtimeChecked);
    QFETCH(bool, reverseChecked);

    // Rows count from the last line up, so the broken line, second in the output, becomes the
    // empty row 2 between boots -1 and -3.
    setOutput(QStringLiteral("-3 %1 Wed 2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 UTC\n"
                             "-2 broken line\n"
                             "-1 %2 Thu 2024-05-02 10:00:00 UTC Thu 2024-05-02 10:01:00 UTC\n"
                             " 0 %3 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC\n")
                  .arg(bootId(1), bootId(2), bootId(3)));
    listBoots();
    QCOMPARE(bootModel->rowCount(), 4);
    reverseBox->setChecked(true);

    for (int i = 0; i < clicks.size(); ++i) {
        if (i == clicks.size() - 1 && uncheckRealtimeBeforeLastClick)
            realtimeBox->setChecked(false);
        clickRow(clicks.at(i));
    }
    QCOMPARE(realtimeBox->isEnabled(), realtimeEnabled);
    QCOMPARE(realtimeBox->isChecked(), realtimeChecked);
    QCOMPARE(reverseBox->isChecked(), reverseChecked);
}

void TestBootList::keyboardSelectionLeavesBoxes()
{
    setOutput(tenFields.arg(bootId(1), bootId(2), bootId(3)));
    listBoots();
    // The click on boot -1 leaves realtime disabled, and the Up key then selects boot 0 in row 0.
    // The box stays as it was, because it follows clicks and not the selection.
    clickRow(1);
    QVERIFY(!realtimeBox->isEnabled());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Up);
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), 0);
    QVERIFY(!realtimeBox->isEnabled());
    QVERIFY(!realtimeBox->isChecked());
}

void TestBootList::launches_data()
{
    // launches() reads this text by its beginning or as a whole to choose both the preparation and
    // the way of opening, so a new row needs wording that fits its branches.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("arguments");

    const QString followed
        = QStringLiteral("Showing journal of the current boot  (realtime following enabled)");
    QTest::newRow("Show boot log on boot -1")
        << QStringLiteral("button -1") << QStringLiteral("Showing journal of boot #-1")
        << QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                         QStringLiteral("-b"), QStringLiteral("-1") };
    // The keyboard opens the current row as the button does.
    for (const char *key : { "return -1", "enter -1" })
        QTest::newRow(key) << QString::fromLatin1(key)
                           << QStringLiteral("Showing journal of boot #-1")
                           << QStringList { QStringLiteral("-a"), QStringLiteral("-p"),
                                            QStringLiteral("3"), QStringLiteral("-b"),
                                            QStringLiteral("-1") };
    QTest::newRow("Show boot log on boot -2, reverse")
        << QStringLiteral("button -2 reverse") << QStringLiteral("Showing journal of boot #-2")
        << QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                         QStringLiteral("-b"), QStringLiteral("-2"), QStringLiteral("-r") };
    // Without following, the current boot is opened as any other one: the header names its number,
    // and -a takes the place of -f and --no-tail.
    QTest::newRow("Show boot log on boot 0, follow unticked")
        << QStringLiteral("button 0 unticked") << QStringLiteral("Showing journal of boot #0")
        << QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                         QStringLiteral("-b"), QStringLiteral("0") };
    // The first click of the double click already makes boot 0 the chosen one and ticks the
    // realtime box, so the viewer opens with following on.
    QTest::newRow("double click on boot 0 coming from -1")
        << QStringLiteral("double click 0") << followed
        << QStringList { QStringLiteral("-f"), QStringLiteral("--no-tail"), QStringLiteral("-p"),
                         QStringLiteral("3"),  QStringLiteral("-b"),        QStringLiteral("0") };
    QTest::newRow("Show the current boot log")
        << QStringLiteral("current button") << followed
        << QStringList { QStringLiteral("-f"), QStringLiteral("--no-tail"), QStringLiteral("-p"),
                         QStringLiteral("3"), QStringLiteral("-b") };
    QTest::newRow("Ctrl+B") << QStringLiteral("ctrl+b") << followed
                            << QStringList { QStringLiteral("-f"), QStringLiteral("--no-tail"),
                                             QStringLiteral("-p"), QStringLiteral("3"),
                                             QStringLiteral("-b") };
    QTest::newRow("Ctrl+A, the complete journal")
        << QStringLiteral("ctrl+a") << QStringLiteral("Complete systemd journal")
        << QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3") };
}

void TestBootList::launches()
{
    QFETCH(QString, how);
    QFETCH(QString, header);
    QFETCH(QStringList, arguments);

    const bool byKey
        = how.startsWith(QLatin1String("return")) || how.startsWith(QLatin1String("enter"));
    // These ways open a row of the table and need the boots listed first. The button for the
    // current boot, Ctrl+B and Ctrl+A are tried on a window without any listing.
    if (how.startsWith(QLatin1String("button")) || how.startsWith(QLatin1String("double"))
        || byKey) {
        listBoots();
        QCOMPARE(bootModel->rowCount(), 3);
    }
    if (how == QLatin1String("button -1") || byKey) {
        clickRow(1);
    } else if (how == QLatin1String("button -2 reverse")) {
        // Row 2 is boot -2. A click on an earlier boot does not touch the reverse box, so the tick
        // is set by hand and adds the final -r.
        clickRow(2);
        reverseBox->setChecked(true);
    } else if (how == QLatin1String("button 0 unticked")) {
        clickRow(0);
        QVERIFY(realtimeBox->isChecked());
        realtimeBox->setChecked(false);
    } else if (how == QLatin1String("double click 0")) {
        clickRow(1);
        QVERIFY(!realtimeBox->isChecked());
    }
    // Forgets the listing, so that the comparison at the end sees the viewer's query alone.
    fixture.clearInvocations();

    QString seenHeader;
    QString seenText;
    bool reachedJournalctl = false;
    // The viewer exists only while the click that opened it is blocked, so its header and text are
    // copied here and compared later. Any other dialog is closed and leaves these values empty,
    // which fails the checks below.
    ModalAnswer answer([&](QWidget *w) {
        auto *viewer = qobject_cast<ShowBootLog *>(w);
        if (!viewer) {
            w->close();
            return;
        }
        seenHeader = child<QLabel>(viewer, "label")->text();
        // Wait until the query has reached journalctl and shown its output.
        reachedJournalctl = QTest::qWaitFor(
            [&] { return !fixture.invocations().isEmpty() && !viewText(viewer).isEmpty(); });
        seenText = viewText(viewer);
        // Ends the modal run; only then does the click or key press below return.
        child<QPushButton>(viewer, "closeButton")->click();
    });

    if (how.startsWith(QLatin1String("button")))
        showButton->click();
    else if (byKey)
        QTest::keyClick(table,
                        how.startsWith(QLatin1String("enter")) ? Qt::Key_Enter : Qt::Key_Return);
    else if (how == QLatin1String("double click 0"))
        doubleClick(rowRect(0).center());
    else if (how == QLatin1String("current button"))
        window->findChild<QPushButton *>(QStringLiteral("showCurrentBootLogButton"))->click();
    else if (how == QLatin1String("ctrl+b"))
        QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    else if (how == QLatin1String("ctrl+a"))
        QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);

    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("ShowBootLog"));
    QVERIFY(reachedJournalctl);
    QCOMPARE(seenHeader, header);
    QCOMPARE(fixture.invocations(), QList<QStringList> { arguments });
    // The entry belongs to boot 0. It must be shown once for the current boot and for the complete
    // journal, and not at all for boots -1 and -2.
    QCOMPARE(
        seenText.count(QLatin1String("current boot failure")),
        arguments.contains(QLatin1String("-2")) || arguments.contains(QLatin1String("-1")) ? 0 : 1);
    // The viewer is gone once its modal run has returned.
    QVERIFY(window->findChildren<ShowBootLog *>().isEmpty());
    // A viewer without a parent would not be among the window's children, so the top-level widgets
    // are searched as well.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY(!qobject_cast<ShowBootLog *>(w));
}

void TestBootList::nothingToOpen_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("no row selected") << -1;
    QTest::newRow("empty row selected") << 1;
}

void TestBootList::nothingToOpen()
{
    QFETCH(int, row);
    // The middle line has two fields and becomes the empty row 1, which can be selected but names
    // no boot.
    setOutput(QStringLiteral("-2 %1 Wed 2024-05-01 10:00:00 UTC Wed 2024-05-01 10:06:00 UTC\n"
                             "-1 broken\n"
                             " 0 %2 Fri 2024-05-03 10:00:00 UTC Fri 2024-05-03 10:02:00 UTC\n")
                  .arg(bootId(1), bootId(3)));
    listBoots();
    QCOMPARE(bootModel->rowCount(), 3);
    if (row >= 0)
        table->selectRow(row);
    // The script has done its listing. From here on the fixture's journalctl is in place, which
    // records its calls, so a query started by mistake would show up below.
    fixture.installOnPath();
    fixture.clearInvocations();
    // A viewer would block the click until the answer closes it.
    ModalAnswer answer(ModalAnswer::close());
    showButton->click();
    // With a row, the double click goes to its middle; without one, to a point 5 pixels from the
    // left and the bottom edge of the viewport. Neither this nor the button may open a viewer or
    // start a query.
    doubleClick(row >= 0 ? rowRect(row).center() : QPoint(5, table->viewport()->height() - 5));
    QVERIFY(!answer.fired());
    QVERIFY(fixture.invocations().isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBootList)
#include "tst_bootlist.moc"
