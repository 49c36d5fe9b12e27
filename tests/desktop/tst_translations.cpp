/*
 * Starts Qt as a German user's session would, installs the program's translations and compares the
 * texts of windows with fixed German strings. main() sets the environment first, then builds the
 * application, then records in `installed` whether a translation was found, which initTestCase()
 * checks before the other tests run. Some tests build widgets in this process and read their texts
 * or measure their fields, while programFollowsTheUsersLanguages() runs the program as a child
 * under changing LANG and LANGUAGE. A temporary directory serves as home for this process and is
 * handed on for the child's environment.
 */
#include "app/mainwindow.h"
#include "connections/connectiondialog.h"
#include "connections/connectionmanager.h"
#include "connections/sshconnectionserializer.h"
#include "connectionsandbox.h"
#include "desktop/translations.h"
#include "programenvironment.h"
#include "run/connection.h"
#include "viewer/showbootlog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Whether main() found the German translation for the test's locale.
bool installed = false;
} // namespace

// The program under a German locale: the main window, the viewer, Qt's
// own texts and the command line speak German; English stays where the
// user's languages put it first.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowInGerman();
    void viewerInGerman();
    void qtsOwnTextsInGerman();
    void placeholdersFit_data();
    void placeholdersFit();
    void programFollowsTheUsersLanguages_data();
    void programFollowsTheUsersLanguages();

private:
    // Lives as long as the test object in main(), so the directory outlasts the windows and child
    // processes that are pointed at it.
    QTemporaryDir home;
};

// QtTest calls this before the first test and runs none of them if it fails. Both variables are
// set before a window exists, so whatever looks for settings through them finds the temporary
// directory and not the user's.
void TestTranslations::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    // The premise of the German comparisons: under another default locale they would fail one by
    // one without showing the common cause.
    QCOMPARE(QLocale().name(), QStringLiteral("de_DE"));
    // Checked here and not in main(), because QVERIFY can report a failure only from inside a
    // running test.
    QVERIFY(installed);
}

// Widgets are found by object name, so renaming one in the window needs the same change here.
// Expected texts include the `&` of a mnemonic: moving it within "&Beenden" fails the test as a
// changed word would.
void TestTranslations::mainWindowInGerman()
{
    MainWindow window;
    QCOMPARE(window.findChild<QPushButton *>("showCurrentBootLogButton")->text(),
             QStringLiteral("Journal dieses Starts zeigen"));
    QCOMPARE(window.findChild<QPushButton *>("listBootsButton")->text(),
             QStringLiteral("Alle verfügbaren Systemstarts auflisten"));
    QCOMPARE(window.findChild<QCheckBox *>("realtimeCheckBox")->text(),
             QStringLiteral("Journal in Echtzeit verfolgen"));
    QCOMPARE(window.findChild<QAction *>("actionQuit")->text(), QStringLiteral("&Beenden"));
    QCOMPARE(window.findChild<QMenu *>("menuOK")->title(), QStringLiteral("&Hilfe"));
    // Shortcuts are not translated.
    QCOMPARE(window.findChild<QAction *>("actionLoadBoots")->shortcut(),
             QKeySequence(QStringLiteral("Ctrl+L")));

    // Every menu and every entry begins with a capital, as German menus do.
    const auto capitalised = [](QString text) {
        // The mnemonic mark may stand first: "&Journal" would otherwise be judged by its `&`,
        // which is no capital. `text` is a copy, so the menu keeps its mark.
        text.remove(QLatin1Char('&'));
        // The test for emptiness comes first because at(0) needs a character; an entry without
        // text counts as not capitalised.
        return !text.isEmpty() && text.at(0).isUpper();
    };
    const QList<QAction *> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus.at(0)->text(), QStringLiteral("&Journal"));
    for (QAction *menu : menus) {
        QVERIFY2(capitalised(menu->text()), qPrintable(menu->text()));
        // Goes one level deep: the title of a submenu is checked as an entry, the entries inside
        // it are not. Separators are left out because they usually carry no text and would fail as
        // empty.
        for (QAction *entry : menu->menu()->actions()) {
            if (!entry->isSeparator())
                QVERIFY2(capitalised(entry->text()), qPrintable(entry->text()));
        }
    }
    QCOMPARE(window.findChild<QAction *>("actionUseSystemJournal")->text(),
             QStringLiteral("Systemjournal verwenden"));
}

void TestTranslations::viewerInGerman()
{
    QObject processParent;
    Connection connection(&processParent);
    {
        // The inner block destroys the viewer before connection.close(), so the viewer never holds
        // a pointer to a connection that is already closed.
        ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("-1"), &connection);
        QCOMPARE(viewer.windowTitle(), QStringLiteral("Tavrin: Journaleinträge zeigen"));
        QCOMPARE(viewer.findChild<QLabel *>("label")->text(),
                 QStringLiteral("Journal des Systemstarts Nr. -1"));
        QCOMPARE(viewer.findChild<QLabel *>("label_11")->text(), QStringLiteral("Priorität"));
        QCOMPARE(viewer.findChild<QCheckBox *>("ignoreCaseCheckBox")->text(),
                 QStringLiteral("Groß-/Kleinschreibung ignorieren"));
        QCOMPARE(viewer.findChild<QPushButton *>("closeButton")->text(),
                 QStringLiteral("Schließen"));
        // The command line is journalctl's, in no language.
        QCOMPARE(viewer.commandLine(), QStringLiteral("journalctl -a -p 3 -b -1"));
    }
    connection.close();
}

// These button texts come from Qt's translation, not the program's, so this fails when the
// program's texts are translated but Qt's are not loaded.
void TestTranslations::qtsOwnTextsInGerman()
{
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Ja"));
}

void TestTranslations::placeholdersFit_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "main";
    QTest::newRow("viewer") << "viewer";
    QTest::newRow("connection dialog") << "connection";
    QTest::newRow("connection manager") << "manager";
}

// Opens one window per data row and measures each visible line edit that has a placeholder: the
// width of the text in the field's font against the width the style leaves for it.
void TestTranslations::placeholdersFit()
{
    QFETCH(QString, window);
    // The font Qt gives a window on X11 without a desktop's settings (as
    // under Xvfb); the offscreen platform's own is larger than any desktop's.
    const QFont platformFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
    // Runs on leaving the function, also when a failed check returns early, so the smaller font
    // does not reach the next row or test.
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(platformFont); });
    // Declared ahead of the serializer, the connection and the window: locals are destroyed in
    // reverse order, so the sandbox outlasts them, and the window goes before the objects whose
    // addresses it was given.
    ConnectionSandbox sandbox;
    SSHConnectionSerializer serializer;
    SSHConnectionSettings *result = nullptr;
    QObject processParent;
    Connection connection(&processParent);
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("main"))
        shown = std::make_unique<MainWindow>();
    else if (window == QLatin1String("viewer"))
        shown = std::make_unique<ShowBootLog>(nullptr, false, false, false, QStringLiteral("0"),
                                              &connection);
    else if (window == QLatin1String("connection"))
        shown = std::make_unique<ConnectionDialog>(nullptr, &result, &serializer, false);
    else
        shown = std::make_unique<ConnectionManager>(nullptr, &serializer);
    shown->show();
    // The fields get their final widths from the layout when the window is shown; measured
    // earlier, they would have default sizes.
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

    // Each placeholder whole in its field, as the window opens.
    for (QLineEdit *edit : shown->findChildren<QLineEdit *>()) {
        // isVisibleTo() asks whether the field would show along with the window, which leaves out
        // fields hidden on purpose or lying on a hidden page.
        if (edit->placeholderText().isEmpty() || !edit->isVisibleTo(shown.get()))
            continue;
        // Filled by hand because QLineEdit's initStyleOption() is protected. The style takes the
        // frame's lineWidth off the rectangle, so leaving it out would make the room look larger
        // than it is.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QRect contents
            = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        // QLineEdit keeps two pixels on either side of its text.
        const int room = contents.width() - margins.left() - margins.right() - 4;
        // With contents 200 pixels wide and no text margins the room is 196: a placeholder of 196
        // pixels passes, one of 197 fails.
        const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
        QVERIFY2(needed <= room,
                 qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                .arg(edit->objectName(), edit->placeholderText())
                                .arg(needed)
                                .arg(room)));
    }
    shown.reset();
    connection.close();
}

// An empty `language` means that LANGUAGE stays unset and LANG decides alone. Where both are given
// LANGUAGE wins: "fr:de" falls through to German, and "en:de" stays English although LANG is
// German.
void TestTranslations::programFollowsTheUsersLanguages_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("error");

    const QString german = "Aufruf: tavrin [Optionen]";
    const QString english = "Usage: tavrin [options]";
    const QString germanError = "tavrin: Unbekannte Option 'bogus'.";
    const QString englishError = "tavrin: Unknown option 'bogus'.";
    QTest::newRow("German") << "de_DE.UTF-8" << QString() << german << germanError;
    QTest::newRow("Austrian German") << "de_AT.UTF-8" << QString() << german << germanError;
    QTest::newRow("English") << "en_US.UTF-8" << QString() << english << englishError;
    QTest::newRow("C") << "C.UTF-8" << QString() << english << englishError;
    QTest::newRow("French, then German") << "fr_FR.UTF-8"
                                         << "fr:de" << german << germanError;
    QTest::newRow("English before German") << "de_DE.UTF-8"
                                           << "en:de" << english << englishError;
}

void TestTranslations::programFollowsTheUsersLanguages()
{
    QFETCH(QString, lang);
    QFETCH(QString, language);
    QFETCH(QString, usage);
    QFETCH(QString, error);

    // LC_ALL and LC_MESSAGES outrank LANG, and LANGUAGE outranks it for the choice of texts, so a
    // value inherited from the caller's session would override the row's.
    QProcessEnvironment environment = programEnvironment(home.path());
    for (const char *name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), lang);
    if (!language.isEmpty())
        environment.insert(QStringLiteral("LANGUAGE"), language);

    QProcess help;
    help.setProcessEnvironment(environment);
    help.start(programPath(), { QStringLiteral("--help") });
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // Only the first line of the help is compared, so options can be added or reworded without
    // touching this test.
    QCOMPARE(text.section('\n', 0, 0), usage);

    // Qt's own message, from its own translation.
    QProcess wrong;
    wrong.setProcessEnvironment(environment);
    wrong.start(programPath(), { QStringLiteral("--bogus") });
    QVERIFY(wrong.waitForFinished(30000));
    QCOMPARE(wrong.exitCode(), 2);
    // The whole of standard error is compared, so a warning printed next to the message fails the
    // test too.
    QCOMPARE(QString::fromUtf8(wrong.readAllStandardError()), error + '\n');
}

int main(int argc, char **argv)
{
    // As a German user's session starts the program: the language comes
    // from LANG alone. Qt reads it itself, so the C library needs no German
    // locale installed.
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANGUAGE");
    qputenv("LANG", "de_DE.UTF-8");
    // Built after the environment is set, because Qt derives the system locale, and with it
    // QLocale(), from these variables.
    QApplication application(argc, argv);
    installed = Translations::install(&application, QLocale(),
                                      { QStringLiteral(TAVRIN_BINARY_DIR "/translations") });
    TestTranslations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_translations.moc"
