/*
 * Builds a fresh MainWindow in nearly every test, finds its children by object name, and compares
 * texts, enabled states, menus and message boxes with fixed expectations. initTestCase() first
 * points the configuration at a temporary directory, because the window reads its store from
 * there. The disk usage tests put their own journalctl on PATH and install a ModalAnswer before
 * they trigger the action, as the box must be answered while the action still runs. The *_data()
 * functions feed rows to the test of the same name, and each row runs that test once. The text
 * helpers of AboutDialog are called directly, without a window.
 */
#include "app/aboutdialog.h"
#include "app/mainwindow.h"
#include "buildinfo.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "shellscript.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QResource>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

// The main window's start state, its shortcuts and the small features that
// need no boot list: disk usage and the About dialog.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startState();
    void actions_data();
    void actions();
    void menus();
    void ctrlQQuits();
    void checkBoxesExcludeEachOther_data();
    void checkBoxesExcludeEachOther();
    void diskUsageShowsCommandOutput();
    void diskUsageBox_data();
    void diskUsageBox();
    void versionText_data();
    void versionText();
    void creditsLink();
    void aboutDialog();
    void resources();

private:
    // Lives as long as the test object and is deleted with it, so both environment variables stay
    // valid for every test.
    QTemporaryDir home;
};

void TestMainWindow::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none of them runs against the
    // real home directory.
    QVERIFY(home.isValid());
    // The window reads the saved-connections store from the configuration
    // directory; keep it away from the real one.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Nothing here creates the "config" subdirectory, so the first window starts without a store.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
}

void TestMainWindow::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()
                || std::all_of(QApplication::topLevelWidgets().cbegin(),
                               QApplication::topLevelWidgets().cend(),
                               [](QWidget *w) { return !w->isVisible(); }));
}

void TestMainWindow::startState()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Tavrin"));
    // The window is never shown in this test, so this is the size its constructor leaves, before a
    // window manager could change it.
    QCOMPARE(window.size(), QSize(700, 634));
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    QVERIFY(!window.windowIcon().isNull());

    auto *table = window.findChild<QTableView *>("tableView");
    // The model must exist before any boots are listed; the next line would otherwise dereference
    // a null pointer.
    QVERIFY(table->model());
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    // Together with SingleSelection this means that a click anywhere in a row selects that whole
    // row and no other.
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);

    // Serves push buttons and check boxes alike. The name is the object name for the lookup and
    // also the failure message, and the text is UTF-8.
    struct Expected
    {
        const char *name;
        const char *text;
        bool enabled;
    };
    // Only "Show boot log" starts disabled, since the table has no row that could be selected yet.
    const Expected buttons[] = {
        { "showCurrentBootLogButton", "Show the current boot log", true },
        { "listBootsButton", "List all available boots", true },
        { "showBootLogButton", "Show boot log", false },
    };
    for (const Expected &b : buttons) {
        auto *button = window.findChild<QPushButton *>(b.name);
        // Ends the test with the name of the missing button instead of crashing on the null
        // pointer below.
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.text));
        QCOMPARE(button->isEnabled(), b.enabled);
    }
    const Expected boxes[] = {
        { "realtimeCheckBox", "Follow the journal in realtime", false },
        { "reverseCheckBox", "Reverse output (latest message on top)", false },
    };
    for (const Expected &b : boxes) {
        auto *box = window.findChild<QCheckBox *>(b.name);
        QVERIFY2(box, b.name);
        QCOMPARE(box->text(), QString::fromUtf8(b.text));
        QCOMPARE(box->isEnabled(), b.enabled);
        // Both boxes start unchecked as well as disabled, which is why
        // checkBoxesExcludeEachOther() has to enable them itself.
        QVERIFY(!box->isChecked());
    }
}

// The name is an object name. The text holds the mnemonic ampersand, as QAction::text() returns it
// unstripped. An empty shortcut expects an action without one, because an empty string makes an
// empty key sequence.
void TestMainWindow::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("list boots") << "actionLoadBoots"
                                << "&List all available boots"
                                << "Ctrl+L" << true;
    QTest::newRow("about") << "actionAbout"
                           << "&About"
                           << "" << true;
    QTest::newRow("complete journal") << "actionShowCompleteJournal"
                                      << "&Show the complete journal"
                                      << "Ctrl+A" << true;
    QTest::newRow("journal folder") << "actionOpenJournalFolder"
                                    << "Open a journal folder…"
                                    << "" << true;
    QTest::newRow("journal files") << "actionOpenJournalFiles"
                                   << "Open journal files…"
                                   << "" << true;
    // Disabled at the start because the window already reads the system journal, so there is
    // nothing to switch back to.
    QTest::newRow("system journal, in use already") << "actionUseSystemJournal"
                                                    << "Use the system journal"
                                                    << "" << false;
    QTest::newRow("disk usage") << "actionSizeOfTheJournalOnTheDisk"
                                << "Size &of the journal on the disk"
                                << "" << true;
    // Ctrl+Q still closes the window, as ctrlQQuits() checks; the key just must not be attached to
    // this action.
    QTest::newRow("quit has no shortcut of its own") << "actionQuit"
                                                     << "&Quit"
                                                     << "" << true;
    QTest::newRow("current boot") << "actionShowCurrentBootLog"
                                  << "Show the &current boot log"
                                  << "Ctrl+B" << true;
    QTest::newRow("new connection") << "actionOpen_a_new_SSH_connection"
                                    << "Open a new SSH connection"
                                    << "" << true;
    // Needs a connected host, and a new window has none.
    QTest::newRow("disconnect") << "actionDisconnect_from_current_host"
                                << "Disconnect from current host"
                                << "" << false;
    QTest::newRow("edit connections") << "actionEdit_saved_connections"
                                      << "Edit saved connections"
                                      << "" << true;
    // This entry is a heading inside the menu: an action that is disabled so that it cannot be
    // chosen.
    QTest::newRow("saved connections heading") << "actionYour_last_connections"
                                               << "Your saved connections:"
                                               << "" << false;
}

void TestMainWindow::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, enabled);

    // Each row gets its own window, so no row can see a state that an earlier one left behind.
    MainWindow window;
    auto *action = window.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->isEnabled(), enabled);
    // The heading is told from the entries around it by its font, so only this row checks one.
    if (name == QLatin1String("actionYour_last_connections")) {
        QVERIFY(action->font().bold());
        QCOMPARE(action->font().pointSize(), 11);
    }
}

void TestMainWindow::menus()
{
    MainWindow window;
    const QList<QAction *> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&journalctl"));
    QCOMPARE(menus.at(1)->text(), QStringLiteral("Remote"));
    QCOMPARE(menus.at(2)->text(), QStringLiteral("He&lp"));

    // Turns a menu into a list of object names with "-" for each separator, so that one comparison
    // covers content, order and grouping. An action without a name would show up as an empty
    // string.
    auto names = [](QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return list;
    };
    // The menu opens with a separator, hence the leading "-". A new, moved or removed action must
    // be matched here.
    QCOMPARE(
        names(menus.at(0)->menu()),
        (QStringList { "-", "actionShowCurrentBootLog", "actionLoadBoots", "actionRefreshBoots",
                       "actionShowCompleteJournal", "-", "actionOpenJournalFolder",
                       "actionOpenJournalFiles", "actionUseSystemJournal", "-",
                       "actionSizeOfTheJournalOnTheDisk", "-", "actionQuit" }));
    QCOMPARE(menus.at(1)->menu()->objectName(), QStringLiteral("menuRemote"));
    const QStringList remote = names(menus.at(1)->menu());
    // Only the first six entries are fixed. What comes after the heading is left open, because the
    // saved connections are entries without object names in this same menu.
    QCOMPARE(remote.mid(0, 6),
             (QStringList { "actionOpen_a_new_SSH_connection", "actionDisconnect_from_current_host",
                            "actionConnect_again", "actionEdit_saved_connections", "-",
                            "actionYour_last_connections" }));
    // The object name of the Help menu is unrelated to its title; lookups by name have to use this
    // one.
    QCOMPARE(menus.at(2)->menu()->objectName(), QStringLiteral("menuOK"));
    QCOMPARE(names(menus.at(2)->menu()), QStringList { "actionAbout" });
}

void TestMainWindow::ctrlQQuits()
{
    MainWindow window;
    window.show();
    // Shortcuts are matched against the active window, so the key press would go unheard if the
    // window were merely visible.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    // Polls while the event loop runs, so the window may also close a little after the key event.
    // What is checked is that it is hidden, not that the program ends.
    QTRY_VERIFY(!window.isVisible());
}

// The first two columns are the state before the click, "clicked" names the box that gets it, and
// the last two are the state after. In the first row reverse is on and realtime is clicked, so
// realtime must end on and reverse off. The two "unchecking" rows make sure that clearing one box
// does not set the other.
void TestMainWindow::checkBoxesExcludeEachOther_data()
{
    QTest::addColumn<bool>("realtimeBefore");
    QTest::addColumn<bool>("reverseBefore");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<bool>("realtimeAfter");
    QTest::addColumn<bool>("reverseAfter");

    QTest::newRow("checking realtime unchecks reverse")
        << false << true << "realtimeCheckBox" << true << false;
    QTest::newRow("checking reverse unchecks realtime")
        << true << false << "reverseCheckBox" << false << true;
    QTest::newRow("unchecking realtime checks nothing")
        << true << false << "realtimeCheckBox" << false << false;
    QTest::newRow("unchecking reverse checks nothing")
        << false << true << "reverseCheckBox" << false << false;
    QTest::newRow("checking realtime alone")
        << false << false << "realtimeCheckBox" << true << false;
}

void TestMainWindow::checkBoxesExcludeEachOther()
{
    QFETCH(bool, realtimeBefore);
    QFETCH(bool, reverseBefore);
    QFETCH(QString, clicked);
    QFETCH(bool, realtimeAfter);
    QFETCH(bool, reverseAfter);

    MainWindow window;
    auto *realtime = window.findChild<QCheckBox *>("realtimeCheckBox");
    auto *reverse = window.findChild<QCheckBox *>("reverseCheckBox");
    // The boxes start disabled, and a disabled widget ignores mouse clicks. Enabling them by hand
    // saves the test from needing a boot list.
    realtime->setEnabled(true);
    reverse->setEnabled(true);
    // Set the start state without the slots' help.
    realtime->blockSignals(true);
    reverse->blockSignals(true);
    realtime->setChecked(realtimeBefore);
    reverse->setChecked(reverseBefore);
    // The signals must be back before the click, or the clicked box would change alone and the
    // other would keep its start state.
    realtime->blockSignals(false);
    reverse->blockSignals(false);

    window.show();
    QTest::mouseClick(window.findChild<QCheckBox *>(clicked), Qt::LeftButton);
    QCOMPARE(realtime->isChecked(), realtimeAfter);
    QCOMPARE(reverse->isChecked(), reverseAfter);
}

// Gets the expected text by running the real journalctl on the fixture's journal, then lets the
// window find the fixture's command on PATH and compares the two. This way the test does not
// depend on the exact size or wording that the installed version prints.
void TestMainWindow::diskUsageShowsCommandOutput()
{
    JournalFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append({ JournalFixture::entry(1, 0, "sshd", 10, "hello") }),
             qPrintable(fixture.errorString()));
    fixture.installOnPath();

    QProcess real;
    real.start(TAVRIN_REAL_JOURNALCTL, { "-D", fixture.journalDirectory(), "--disk-usage" });
    QVERIFY(real.waitForFinished());
    const QString expected = QString::fromUtf8(real.readAllStandardOutput());
    // Guards the expectation itself: without it, an empty output from a failed command could be
    // compared with an equally empty box.
    QVERIFY(expected.contains("take up"));

    MainWindow window;
    QString icon;
    // Must be in place before trigger(), which does not come back until the box is closed. The
    // handler notes the icon while the box is open and then accepts it. A widget that is no
    // message box counts as "other".
    ModalAnswer answer([&icon](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        icon = box && box->icon() == QMessageBox::Information ? "information" : "other";
        ModalAnswer::accept()(w);
    });
    window.findChild<QAction *>("actionSizeOfTheJournalOnTheDisk")->trigger();
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("QMessageBox"));
    QCOMPARE(icon, QStringLiteral("information"));
    // The box shows a line feed followed by the output as it came, including the line end that
    // journalctl prints last.
    QCOMPARE(answer.text(), QLatin1Char('\n') + expected);
    // Exactly one call with this single argument: the window adds no directory of its own when it
    // reads the system journal.
    QCOMPARE(fixture.invocations(), QList<QStringList> { { "--disk-usage" } });
}

void TestMainWindow::diskUsageBox_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected"); // the box's text after its line feed
    // True when the box must carry the warning icon; false accepts any other icon.
    QTest::addColumn<bool>("warning");

    // The script prints to the error stream and exits with 1, so the box must show the error text,
    // then a line with the exit status, under a warning icon.
    QTest::newRow("error output instead of a size")
        << QByteArray("echo 'Failed to open /var/log/journal: Permission denied' >&2; exit 1")
        << "Failed to open /var/log/journal: Permission denied\njournalctl ended with exit status "
           "1."
        << true;
    // Another host's output must not turn into headings, links or images.
    QTest::newRow("markup in the output stays text")
        << QByteArray("echo '<h1>Archived</h1> and <img src=\"/etc/x.png\"> take up 8.0M'")
        << "<h1>Archived</h1> and <img src=\"/etc/x.png\"> take up 8.0M\n"
        << false;
}

void TestMainWindow::diskUsageBox()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    QFETCH(bool, warning);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QVERIFY(writeShellScript(bin.filePath(QStringLiteral("journalctl")), script));
    const QByteArray savedPath = qgetenv("PATH");
    // The new directory comes first so that its journalctl is found before an installed one; the
    // old entries stay behind it for other programs.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);

    MainWindow window;
    // Both start as false, so a modal widget that is not a message box fails the check of the text
    // format.
    bool plain = false;
    bool warned = false;
    ModalAnswer answer([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            // With automatic detection Qt would render the markup of the second row as rich text;
            // the explicit plain format keeps the tags visible as characters.
            plain = box->textFormat() == Qt::PlainText;
            warned = box->icon() == QMessageBox::Warning;
        }
        ModalAnswer::accept()(w);
    });
    window.findChild<QAction *>("actionSizeOfTheJournalOnTheDisk")->trigger();
    // Restored before the first check, because a failing QVERIFY returns at once and would leave
    // later tests with a PATH into a deleted directory.
    qputenv("PATH", savedPath);
    QVERIFY(answer.fired());
    QCOMPARE(answer.text(), QLatin1Char('\n') + expected);
    QVERIFY(plain);
    QCOMPARE(warned, warning);
}

// Seven zeros mean that the commit is unknown, and then only the version is shown. Any other
// commit follows in brackets after two spaces.
void TestMainWindow::versionText_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no known commit") << "0000000"
                                     << "v0.6";
    QTest::newRow("a commit") << "1a2b3c4"
                              << "v0.6  (git commit: 1a2b3c4)";
}

void TestMainWindow::versionText()
{
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QCOMPARE(AboutDialog::versionText(QStringLiteral("0.6"), commit), expected);
}

void TestMainWindow::creditsLink()
{
    // An empty address must give the names without any link, not a link that leads nowhere.
    const QString plain = AboutDialog::creditsText(QString());
    QVERIFY(plain.contains("Developed by"));
    QVERIFY(plain.contains("Contributions by"));
    QVERIFY(plain.contains("The Tavrin developers"));
    QVERIFY(plain.contains("Tavrin contributors"));
    QVERIFY(!plain.contains("href"));

    // The address goes into HTML, so its ampersand has to be escaped: "a&b" must appear as
    // "a&amp;b". The link occurs twice in the text.
    const QString linked = AboutDialog::creditsText(QStringLiteral("https://example.org/a&b"));
    QCOMPARE(linked.count("href=\"https://example.org/a&amp;b\""), 2);
}

void TestMainWindow::aboutDialog()
{
    MainWindow window;
    window.show();
    QAction *about = window.findChild<QAction *>("actionAbout");
    // The dialog is not modal, so trigger() returns while it is open and no ModalAnswer is needed.
    about->trigger();
    QList<AboutDialog *> dialogs = window.findChildren<AboutDialog *>();
    QCOMPARE(dialogs.size(), 1);
    AboutDialog *dialog = dialogs.first();
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("About Tavrin"));
    QCOMPARE(dialog->size(), QSize(688, 483));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QCOMPARE(dialog->findChild<QLabel *>("versionLabel")->text(),
             AboutDialog::versionText(TAVRIN_VERSION, TAVRIN_COMMIT));
    // Seven characters is also the length of the all-zero value that versionText() treats as
    // unknown; a commit of another length would not fit that scheme.
    QVERIFY(QString(TAVRIN_COMMIT).size() == 7);

    // Asked again while it is open: the same window, brought to the front.
    window.activateWindow();
    // The main window has to be active first, otherwise the check below could pass just because
    // the dialog had never lost the focus.
    QTRY_VERIFY(window.isActiveWindow());
    about->trigger();
    // Compares pointers, so it fails both when a second dialog was made and when the first was
    // replaced by a new one.
    QCOMPARE(window.findChildren<AboutDialog *>(), dialogs);
    QTRY_VERIFY(dialog->isActiveWindow());

    // Closing hides the dialog; the main window still owns it, and asking
    // again shows it again.
    QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton"), Qt::LeftButton);
    // The dialog is hidden but not deleted, so the pointer stays valid for the steps below.
    QVERIFY(!dialog->isVisible());
    QCOMPARE(window.findChildren<AboutDialog *>(), dialogs);
    about->trigger();
    QVERIFY(dialog->isVisible());
    QCOMPARE(window.findChildren<AboutDialog *>(), dialogs);
    window.close();
}

void TestMainWindow::resources()
{
    // The XPM is text and must be stored compressed, while the PNG is compressed by its own format
    // and must be stored as it is.
    QResource xpm(QStringLiteral(":/ui/icon.xpm"));
    QVERIFY(xpm.isValid());
    QVERIFY(xpm.compressionAlgorithm() != QResource::NoCompression);
    QResource png(QStringLiteral(":/ui/tavrin.png"));
    QVERIFY(png.isValid());
    QCOMPARE(png.compressionAlgorithm(), QResource::NoCompression);

    const QImage icon(QStringLiteral(":/ui/icon.xpm"));
    QCOMPARE(icon.size(), QSize(100, 100));
    // Collects the distinct values of all 100 × 100 pixels. QRgb includes alpha, so a transparent
    // pixel would count as a colour of its own. The set must end with exactly four members.
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    QCOMPARE(colours.size(), 4);
    QVERIFY(!QImage(QStringLiteral(":/ui/tavrin.png")).isNull());
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
