/*
 * Runs the main window and the boot log viewer on a settings file in a temporary folder and checks
 * what a later start makes of it. A second start is played in the same process: the first windows
 * are closed, savePending() is waited for, useFile() is called again and new windows are built.
 * Other tests put the file there by hand, with odd values, without permissions, as a folder or as
 * a FIFO, and expect the program to go on. All tests share one journal fixture and one connection,
 * while the settings folder is emptied before each.
 */
#include "app/commandline.h"
#include "app/mainwindow.h"
#include "desktop/rememberedstate.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "smallfilesystem.h"
#include "viewer/showbootlog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// What the main window and the viewer keep from one start to the next, and
// what they do when the settings file cannot be read or written.
class TestRememberedState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartKeepsEveryDefault();
    void stateKeptAcrossTwoStarts();
    void notRememberedWithoutAFile();
    void placeOffEveryScreenIsNotRestored_data();
    void placeOffEveryScreenIsNotRestored();
    void storedValuesOfAnotherShape_data();
    void storedValuesOfAnotherShape();
    void unreadableFile_data();
    void unreadableFile();
    void readOnlyFile();
    void commandLinePriorityForThatRunOnly_data();
    void commandLinePriorityForThatRunOnly();
    void lastHostOffered_data();
    void lastHostOffered();
    void goneLastHostForgottenQuietly();
    void localHostAtTheEndForgetsTheLastHost();
    void changesOfOneTurnWrittenTogether();
    void refusedFileToldInTheWindow();

private:
    std::unique_ptr<ShowBootLog> makeViewer(bool realtime = false);
    void listBoots(MainWindow &window);
    void writeSavedConnections(const QByteArray &names);
    // Lies beside config.path() + "/tavrin", the file of saved connections that
    // writeSavedConnections() fills; the two must not be mixed up.
    QString stateFile() const { return config.path() + "/tavrin.conf"; }

    // Members are destroyed in reverse order, so the connection goes first, while processParent,
    // which it was given, still exists.
    QTemporaryDir home;
    QTemporaryDir config;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestRememberedState::initTestCase()
{
    QVERIFY(home.isValid());
    QVERIFY(config.isValid());
    // Both variables are set before the first connection or window is made, so that paths taken
    // from them lead into the temporary folders and not to the files of whoever runs the tests.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // These two entries make up the two boots whose rows listBoots() waits for.
    QVERIFY(fixture.append({ JournalFixture::entry(1, 0, "early", 1, "first boot", 3),
                             JournalFixture::entry(2, 0, "late", 2, "second boot", 3) }));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

// Runs before each test and each data row. The whole folder is removed, not just one file, because
// tests leave different things under the same name: a file, a folder or a FIFO. It has to be made
// again before a test can write into it.
void TestRememberedState::init()
{
    QDir(config.path()).removeRecursively();
    QVERIFY(QDir().mkpath(config.path()));
    RememberedState::useFile(stateFile());
}

void TestRememberedState::cleanup()
{
    // Lets go of the file before the next init() removes it.
    RememberedState::useFile(QString());
    connection->close();
    // A modal box still open would take the input meant for the next test's windows.
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

// Opens a viewer on boot 0 over the shared connection, so it works only after initTestCase() has
// made that connection. The caller owns the viewer.
std::unique_ptr<ShowBootLog> TestRememberedState::makeViewer(bool realtime)
{
    return std::make_unique<ShowBootLog>(nullptr, false, realtime, false, QStringLiteral("0"),
                                         connection.get());
}

void TestRememberedState::listBoots(MainWindow &window)
{
    window.findChild<QPushButton *>("listBootsButton")->click();
    // The rows may arrive after the click has returned, so they are waited for; callers click row
    // 0 straight afterwards.
    QTRY_COMPARE(window.findChild<QTableView *>("tableView")->model()->rowCount(), 2);
}

// Takes names separated by commas and writes one entry for each: "web,db" gives an object with the
// keys "web" and "db". The names go into the JSON as they are, so they must hold no quotes or
// backslashes.
void TestRememberedState::writeSavedConnections(const QByteArray &names)
{
    QByteArray entries;
    for (const QByteArray &name : names.split(',')) {
        if (!entries.isEmpty())
            entries += ',';
        // Port 1 of the local machine, where no server is expected, makes an attempt to connect
        // fail without needing a network.
        entries += '"' + name
            + "\": {\"hostname\": \"127.0.0.1\", \"port\": 1, \"username\": \"nobody\", "
              "\"keyfile\": \"\", \"useKeyfile\": false}";
    }
    // Closed, and so flushed, when the function returns; a window built after the call finds the
    // file complete.
    QFile file(config.path() + "/tavrin");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"connections\": {" + entries + "}}");
}

void TestRememberedState::firstStartKeepsEveryDefault()
{
    {
        MainWindow window;
        QCOMPARE(window.size(), QSize(700, 634));
        QVERIFY(!window.findChild<QCheckBox *>("reverseCheckBox")->isChecked());
        QVERIFY(!window.findChild<QCheckBox *>("realtimeCheckBox")->isChecked());
        // The button exists only when a last host is remembered, and the folder is empty here.
        QVERIFY(!window.findChild<QPushButton *>("reconnectButton"));
        QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
        // The current boot is followed when its row is clicked.
        listBoots(window);
        auto *table = window.findChild<QTableView *>("tableView");
        table->selectRow(0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        QVERIFY(window.findChild<QCheckBox *>("realtimeCheckBox")->isChecked());
    }
    auto viewer = makeViewer();
    QCOMPARE(viewer->size(), QSize(1164, 632));
    // Priority 3 is the default that other tests look for when a stored value must not be used.
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QCOMPARE(viewer->findChild<QSlider *>("horizontalSlider")->value(), 3);
    QVERIFY(viewer->findChild<QCheckBox *>("ignoreCaseCheckBox")->isChecked());
    QVERIFY(!viewer->findChild<QCheckBox *>("useRegexpCheckBox")->isChecked());
}

void TestRememberedState::stateKeptAcrossTwoStarts()
{
    // Sizes that differ from the defaults and fit the test's screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize mainSize;
    QSize viewerSize;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Two thirds of the height differ from the default on common screens: 1080 available
        // pixels give 720, not 634.
        mainSize = QSize(window.minimumWidth(), screen.height() * 2 / 3);
        QVERIFY(mainSize.height() > window.minimumHeight());
        window.resize(mainSize);
        QCOMPARE(window.size(), mainSize);
        listBoots(window);
        auto *reverse = window.findChild<QCheckBox *>("reverseCheckBox");
        QTest::mouseClick(reverse, Qt::LeftButton);
        QVERIFY(reverse->isChecked());
        // Clicking the current boot's row ticks "Follow"; the user unticks it.
        auto *table = window.findChild<QTableView *>("tableView");
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(0, 0)).center());
        auto *follow = window.findChild<QCheckBox *>("realtimeCheckBox");
        QVERIFY(follow->isChecked());
        QTest::mouseClick(follow, Qt::LeftButton);
        QVERIFY(!follow->isChecked());
        // Ticking "Follow" has cleared "Reverse", so this click sets it again. Had it still been
        // ticked, the click would clear it and the next check would fail.
        QTest::mouseClick(reverse, Qt::LeftButton);
        QVERIFY(reverse->isChecked());
        window.close();
    }
    {
        auto viewer = makeViewer();
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        // Half the screen, but in neither direction below the minimum, since a smaller size would
        // be refused and the comparison after resize() would fail.
        viewerSize = viewer->minimumSize().expandedTo(screen.size() / 2);
        viewer->resize(viewerSize);
        QCOMPARE(viewer->size(), viewerSize);
        auto *slider = viewer->findChild<QSlider *>("horizontalSlider");
        slider->setFocus();
        // Two steps up from the default, 3 to 4 to 5, made by key as a user would make them.
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 5 -b 0"));
        // Both boxes are turned away from their defaults, "ignore case" to off and "regexp" to on,
        // so that a second start that merely fell back to defaults would be noticed.
        QTest::mouseClick(viewer->findChild<QCheckBox *>("ignoreCaseCheckBox"), Qt::LeftButton);
        QTest::mouseClick(viewer->findChild<QCheckBox *>("useRegexpCheckBox"), Qt::LeftButton);
        viewer->close();
    }
    // Written by the program once its event loop turns, and read anew at
    // the second start.
    QTRY_VERIFY(!RememberedState::savePending());
    // A separate QSettings object reads the file itself, so this shows that the value reached the
    // disk and not just the program's memory.
    QCOMPARE(QSettings(stateFile(), QSettings::IniFormat).value("Viewer/priority").toInt(), 5);
    RememberedState::useFile(stateFile());

    // The second start.
    MainWindow window;
    QCOMPARE(window.size(), mainSize);
    auto *reverse = window.findChild<QCheckBox *>("reverseCheckBox");
    auto *follow = window.findChild<QCheckBox *>("realtimeCheckBox");
    QVERIFY(reverse->isChecked());
    // Restoring the tick does not enable the box: no boot has been chosen yet.
    QVERIFY(!reverse->isEnabled());
    QVERIFY(!follow->isChecked());
    listBoots(window);
    auto *table = window.findChild<QTableView *>("tableView");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    // The current boot's row no longer ticks "Follow", nor unticks "Reverse".
    QVERIFY(follow->isEnabled());
    QVERIFY(!follow->isChecked());
    QVERIFY(reverse->isChecked());

    auto viewer = makeViewer();
    QCOMPARE(viewer->size(), viewerSize);
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 5 -b 0"));
    QCOMPARE(viewer->findChild<QSlider *>("horizontalSlider")->value(), 5);
    QVERIFY(!viewer->findChild<QCheckBox *>("ignoreCaseCheckBox")->isChecked());
    QVERIFY(viewer->findChild<QCheckBox *>("useRegexpCheckBox")->isChecked());

    // Nothing of it lands in the saved-connections file.
    QVERIFY(!QFile::exists(config.path() + "/tavrin"));
}

void TestRememberedState::notRememberedWithoutAFile()
{
    RememberedState::useFile(QString());
    {
        auto viewer = makeViewer();
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        // A change from 3 to 6 that would be saved if a file were in use.
        viewer->findChild<QSlider *>("horizontalSlider")->setValue(6);
        viewer->close();
    }
    QCOMPARE(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // A new viewer in the same process is back at 3, so without a file the 6 is not carried over
    // in memory either.
    QCOMPARE(makeViewer()->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
}

void TestRememberedState::placeOffEveryScreenIsNotRestored_data()
{
    // The offset moves the window from where it was shown, and the growth is added to its size.
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QSize>("growth");

    for (const bool viewer : { false, true }) {
        const char *name = viewer ? "viewer" : "main window";
        // A default QSize is -1 by -1, so in these rows the window is also asked to be one pixel
        // smaller each way.
        QTest::addRow("%s far right and below", name) << viewer << QPoint(20000, 20000) << QSize();
        QTest::addRow("%s far left and above", name) << viewer << QPoint(-20000, -20000) << QSize();
        QTest::addRow("%s larger than the screen", name)
            << viewer << QPoint(0, 0) << QSize(2000, 2000);
    }
}

void TestRememberedState::placeOffEveryScreenIsNotRestored()
{
    QFETCH(bool, viewer);
    QFETCH(QPoint, offset);
    QFETCH(QSize, growth);

    // The return type is spelled out because the two branches return pointers to different
    // classes, from which a lambda could not deduce one type.
    const auto makeWindow = [this, viewer]() -> std::unique_ptr<QWidget> {
        if (viewer)
            return makeViewer();
        return std::make_unique<MainWindow>();
    };
    // Written as a window that was shown there would have saved it, e.g. on
    // a screen that is gone now.
    {
        std::unique_ptr<QWidget> window = makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->setGeometry(QRect(window->geometry().topLeft() + offset, window->size() + growth));
        window->close();
    }
    QTRY_VERIFY(!RememberedState::savePending());
    // Without a saved file the second window would simply open at its default place, and the
    // checks below would prove nothing.
    QVERIFY(QFile::exists(stateFile()));
    RememberedState::useFile(stateFile());

    std::unique_ptr<QWidget> window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    // The frame includes the title bar and borders, which have to be on the screen too. The
    // minimum sizes below leave them out, so those are compared with width() and height().
    const QRect frame = window->frameGeometry();
    const QString seen = QStringLiteral("%1,%2 %3x%4 on %5x%6")
                             .arg(frame.x())
                             .arg(frame.y())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(available.width())
                             .arg(available.height());
    // Wholly on the screen, unless the window cannot be made that small.
    QVERIFY2(available.contains(frame.topLeft()), qPrintable(seen));
    QVERIFY2(frame.width() <= available.width() || window->width() == window->minimumWidth(),
             qPrintable(seen));
    QVERIFY2(frame.height() <= available.height() || window->height() == window->minimumHeight(),
             qPrintable(seen));
}

void TestRememberedState::storedValuesOfAnotherShape_data()
{
    QTest::addColumn<QByteArray>("content");

    // The priorities run from 0 to 7, so 8 and -1 are the nearest values outside at either end.
    QTest::newRow("priority too high") << QByteArray("[Viewer]\npriority=8\n");
    QTest::newRow("priority below zero") << QByteArray("[Viewer]\npriority=-1\n");
    QTest::newRow("priority a word") << QByteArray("[Viewer]\npriority=warning\n");
    // QVariant::toBool() would take "maybe", "2" and "yes" all for true. The test expects "regexp"
    // and "reverse" to stay off, so such words must count as no value.
    QTest::newRow("check boxes not booleans")
        << QByteArray("[Viewer]\nignoreCase=maybe\nuseRegexp=2\n[MainWindow]\nreverse=yes\n");
    QTest::newRow("geometry not Qt's") << QByteArray("[Viewer]\ngeometry=hello\n");
    // The length is given because the text begins with a null byte, at which the constructor would
    // otherwise stop and leave the array empty.
    QTest::newRow("no INI at all") << QByteArray("\x00\xff[[[\n", 6);
}

void TestRememberedState::storedValuesOfAnotherShape()
{
    QFETCH(QByteArray, content);
    QFile file(stateFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before the windows are built, so that they read the whole content and not an empty
    // file.
    file.close();

    MainWindow window;
    QVERIFY(!window.findChild<QCheckBox *>("reverseCheckBox")->isChecked());
    auto viewer = makeViewer();
    QCOMPARE(viewer->size(), QSize(1164, 632));
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QVERIFY(viewer->findChild<QCheckBox *>("ignoreCaseCheckBox")->isChecked());
    QVERIFY(!viewer->findChild<QCheckBox *>("useRegexpCheckBox")->isChecked());
}

void TestRememberedState::unreadableFile_data()
{
    QTest::addColumn<bool>("folder");
    // A folder in the file's place cannot be read by anyone; a file
    // without read permission only by users other than root.
    QTest::newRow("folder in its place") << true;
    QTest::newRow("no read permission") << false;
}

void TestRememberedState::unreadableFile()
{
    QFETCH(bool, folder);
    const QByteArray content("[Viewer]\npriority=6\nignoreCase=false\n");
    if (folder) {
        // Makes a folder under the very name the settings file should have.
        QVERIFY(QDir().mkpath(stateFile()));
    } else {
        if (::geteuid() == 0)
            QSKIP("root reads a file without read permission");
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The file can still be written but not read. A save would then replace values the program
        // never saw, which is why the content is compared at the end.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    }

    // Has to be announced before the viewer is built, as the file is read then. QtTest also fails
    // the test if the message does not come, so this checks the warning as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be read and "
                                            "keeps its defaults: .+"));
    auto viewer = makeViewer();
    // The file says 6, but what cannot be read must not be used, so the default 3 applies.
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 3 -b 0"));
    QVERIFY(viewer->findChild<QCheckBox *>("ignoreCaseCheckBox")->isChecked());

    // A change cannot be kept either; the program goes on and says why.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be written, "
                                            "so the changes are not kept: .+"));
    QTest::mouseClick(viewer->findChild<QCheckBox *>("useRegexpCheckBox"), Qt::LeftButton);
    // The box keeps its new state in the open viewer although saving fails.
    QVERIFY(viewer->findChild<QCheckBox *>("useRegexpCheckBox")->isChecked());
    QTRY_VERIFY(!RememberedState::savePending());
    // The viewer goes first, so that anything it does on closing has happened before the file is
    // examined.
    viewer.reset();
    if (folder) {
        QVERIFY(QFileInfo(stateFile()).isDir());
    } else {
        // Reading is allowed again just so that the content can be compared.
        QVERIFY(
            QFile::setPermissions(stateFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

void TestRememberedState::readOnlyFile()
{
    // A read-only file system stops root as well as anyone else; without
    // root, a file and folder without write permission do.
    SmallFileSystem disk;
    // Chooses between the two ways: root gets a small file system mounted read-only, others a
    // folder of their own.
    const bool root = ::geteuid() == 0;
    QString folder = config.path() + "/readonly";
    if (root) {
        const QString reason = disk.mount();
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        folder = disk.path();
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    const QString path = folder + "/tavrin.conf";
    const QByteArray content("[Viewer]\npriority=6\nuseRegexp=true\n");
    {
        // The block closes the file before the remount: a file system with a file open for writing
        // cannot be made read-only.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    if (root) {
        const QString reason = disk.remountReadOnly();
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    } else {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        // The folder is locked too, because a read-only file in a writable folder could still be
        // replaced by renaming another over it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // init() chose a file in the config folder; this test uses one elsewhere.
    RememberedState::useFile(path);

    {
        // What the file holds is used.
        auto viewer = makeViewer();
        QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 6 -b 0"));
        QVERIFY(viewer->findChild<QCheckBox *>("useRegexpCheckBox")->isChecked());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Settings file .*tavrin\\.conf cannot be "
                                                "written, so the changes are not kept: .+"));
        // The new value works in this viewer, as the command line shows, while the file goes on
        // saying 6.
        viewer->findChild<QSlider *>("horizontalSlider")->setValue(2);
        QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p 2 -b 0"));
    }
    QTRY_VERIFY(!RememberedState::savePending());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    // Without write permission on the folder, the next init() could not remove the file in it.
    if (!root)
        QVERIFY(QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void TestRememberedState::commandLinePriorityForThatRunOnly_data()
{
    QTest::addColumn<int>("userChoice"); // -1: the slider is left alone
    QTest::addColumn<int>("nextPriority");
    // The file holds 6 and the command line asks for 2. Left alone, the next viewer starts at 6;
    // if the user moves the slider to 4, it starts at 4. The 2 must not turn up in either.
    QTest::newRow("left alone, the remembered one stays") << -1 << 6;
    QTest::newRow("the user's own choice in that viewer is remembered") << 4 << 4;
}

void TestRememberedState::commandLinePriorityForThatRunOnly()
{
    QFETCH(int, userChoice);
    QFETCH(int, nextPriority);
    {
        // The block ends the life of the QSettings object, which writes its values out, before
        // useFile() turns to the file.
        QSettings settings(stateFile(), QSettings::IniFormat);
        settings.setValue("Viewer/priority", 6);
    }
    RememberedState::useFile(stateFile());
    CommandLine commandLine;
    QCOMPARE(commandLine.parse({ "tavrin", "--current", "--priority", "2" }, {}),
             CommandLine::Outcome::Run);
    {
        MainWindow window;
        QString shown;
        // Made before startWith(), which does not return until the viewer it opens is closed. The
        // callback reads the command line first and moves the slider after, so shown holds the
        // priority of the command line. For another kind of window shown stays empty, and the
        // comparison below fails.
        ModalAnswer viewer([&](QWidget *w) {
            if (auto *log = qobject_cast<ShowBootLog *>(w)) {
                shown = log->commandLine();
                if (userChoice >= 0)
                    log->findChild<QSlider *>("horizontalSlider")->setValue(userChoice);
            }
            w->close();
        });
        window.startWith(commandLine);
        QVERIFY(viewer.fired());
        QCOMPARE(shown, QStringLiteral("journalctl -a -p 2 -b 0"));
    }
    auto viewer = makeViewer();
    QCOMPARE(viewer->commandLine(), QStringLiteral("journalctl -a -p %1 -b 0").arg(nextPriority));
}

void TestRememberedState::lastHostOffered_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("the status bar's button") << false;
    QTest::newRow("the Remote menu's Connect again") << true;
}

void TestRememberedState::lastHostOffered()
{
    QFETCH(bool, fromMenu);
    // "db" has to be among the saved connections, as a remembered host that is not saved is not
    // offered.
    writeSavedConnections("web,db");
    {
        // init() has already named the file, but no value has been asked for since, so the window
        // below still finds what is written here.
        QSettings settings(stateFile(), QSettings::IniFormat);
        settings.setValue("MainWindow/lastHost", "db");
    }
    MainWindow window;
    auto *offer = window.findChild<QPushButton *>("reconnectButton");
    QVERIFY(offer);
    QCOMPARE(offer->text(), QStringLiteral("Connect to db again"));
    // Offered, not tried: the program is still local.
    QCOMPARE(window.findChild<QLabel *>("label")->text(), QStringLiteral("Tavrin"));
    // The menu offers the same.
    auto *again = window.findChild<QAction *>("actionConnect_again");
    QVERIFY(again->isEnabled());

    // This host does not answer: the attempt shows its error, the offer is
    // gone either way, and the name stays for the next start.
    ModalAnswer error(ModalAnswer::accept());
    if (fromMenu)
        again->trigger();
    else
        offer->click();
    // The box had to be answered during the trigger or click, since it is modal and would
    // otherwise hold the test there.
    QVERIFY(error.fired());
    QCOMPARE(error.className(), QStringLiteral("QMessageBox"));
    // Waited for, since a button may be deleted later than the click that dismisses it.
    QTRY_VERIFY(!window.findChild<QPushButton *>("reconnectButton"));
    QVERIFY(!again->isEnabled());
    QCOMPARE(RememberedState::value("MainWindow/lastHost").toString(), QStringLiteral("db"));
}

void TestRememberedState::goneLastHostForgottenQuietly()
{
    // The remembered host "db" is left out on purpose, so that the window meets a name with no
    // saved connection.
    writeSavedConnections("web");
    {
        QSettings settings(stateFile(), QSettings::IniFormat);
        settings.setValue("MainWindow/lastHost", "db");
    }
    {
        // Quietly: a message box would hold the constructor up.
        MainWindow window;
        QVERIFY(!window.findChild<QPushButton *>("reconnectButton"));
    }
    // Nothing waits for a pending save here: the name has to be gone from the file by the time the
    // window is destroyed.
    QSettings settings(stateFile(), QSettings::IniFormat);
    QVERIFY(!settings.contains("MainWindow/lastHost"));
}

void TestRememberedState::localHostAtTheEndForgetsTheLastHost()
{
    writeSavedConnections("web");
    {
        QSettings settings(stateFile(), QSettings::IniFormat);
        settings.setValue("MainWindow/lastHost", "web");
    }
    MainWindow window;
    QVERIFY(window.findChild<QPushButton *>("reconnectButton"));
    // The program is local already; triggering the action still withdraws the offer and forgets
    // the name.
    window.findChild<QAction *>("actionDisconnect_from_current_host")->trigger();
    QTRY_VERIFY(!window.findChild<QPushButton *>("reconnectButton"));
    // An invalid value means that the key is gone, not that it holds an empty name.
    QVERIFY(!RememberedState::value("MainWindow/lastHost").isValid());
}

void TestRememberedState::changesOfOneTurnWrittenTogether()
{
    RememberedState::setValue("Viewer/priority", 5);
    RememberedState::setValue("Viewer/fixedFont", true);
    // This key was never set; removing it must neither fail nor leave an entry in the file.
    RememberedState::remove("MainWindow/lastHost");
    QVERIFY(RememberedState::savePending());
    // Saving waits for the event loop, which has not run since the first change.
    QVERIFY(!QFile::exists(stateFile()));
    // Reading gives the new 5 before it is saved, not the fallback 3 passed as the last argument.
    QCOMPARE(RememberedState::number("Viewer/priority", 0, 7, 3), 5);

    QTRY_VERIFY(!RememberedState::savePending());
    const QSettings written(stateFile(), QSettings::IniFormat);
    QCOMPARE(written.allKeys(), QStringList({ "Viewer/fixedFont", "Viewer/priority" }));
    QCOMPARE(written.value("Viewer/priority").toInt(), 5);
    QCOMPARE(written.value("Viewer/fixedFont").toBool(), true);

    // A value set to what it is already writes nothing.
    RememberedState::setValue("Viewer/priority", 5);
    QVERIFY(!RememberedState::savePending());
}

void TestRememberedState::refusedFileToldInTheWindow()
{
    const QByteArray fifo = QFile::encodeName(stateFile());
    // Opening a FIFO for reading normally blocks until a writer appears, so a program that just
    // opened the file would hang here. The owner may read and write it, so permissions are not
    // what gets it refused.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be read and "
                                            "keeps its defaults: it is not a regular file$"));
    ModalAnswer warning(ModalAnswer::accept());
    MainWindow window;
    // The box may come up only after the constructor has returned, so it is waited for.
    QTRY_VERIFY(warning.fired());
    QVERIFY2(warning.text().contains(QDir::toNativeSeparators(stateFile())),
             qPrintable(warning.text()));
    QVERIFY2(warning.text().contains("it is not a regular file"), qPrintable(warning.text()));

    // A change is kept for the run, but never written over the FIFO.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Settings file .*tavrin\\.conf cannot be written, "
                                            "so the changes are not kept: .*not written over$"));
    RememberedState::setValue("Viewer/priority", 6);
    QCOMPARE(RememberedState::number("Viewer/priority", 0, 7, 3), 6);
    QTRY_VERIFY(!RememberedState::savePending());
    struct stat info;
    // lstat() looks at the name itself, so this shows that the FIFO is still there and that no
    // regular file has been put in its place.
    QCOMPARE(::lstat(fifo.constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
}

QTEST_MAIN(TestRememberedState)
#include "tst_rememberedstate.moc"
