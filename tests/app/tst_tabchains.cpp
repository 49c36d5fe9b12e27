/*
 * Opens one window per data row, puts it into the state the row names, and compares the order in
 * which the focus moves through it with a list of widget names. tabChain() checks that order
 * twice: first by following the links of the focus chain, then by sending Tab keys to the focused
 * widget. The sandbox, the connection store and the journal fixture are built once in
 * initTestCase() and shared by the rows, so a row has to close its window before the next one
 * begins.
 */
#include "app/aboutdialog.h"
#include "app/mainwindow.h"
#include "connections/connectiondialog.h"
#include "connections/connectionmanager.h"
#include "connections/savedconnectionchooser.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "connectionsandbox.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "viewer/entrydetailsdialog.h"
#include "viewertesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace viewertest;

// The Tab chain of every window but the viewer (whose own test checks its
// chain): by the focus chain and by real Tab presses, every control that
// takes focus is reached once, in reading order, top to bottom and left to
// right on a row, and Tab leaves every one of them, round to the first.
// Buttons take the focus and show it.
class TestTabChains : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void tabChain_data();
    void tabChain();

private:
    std::unique_ptr<ConnectionSandbox> sandbox;
    std::unique_ptr<SSHConnectionSerializer> store;
    std::unique_ptr<JournalFixture> fixture;
};

void TestTabChains::initTestCase()
{
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
    store = std::make_unique<SSHConnectionSerializer>();
    // add() puts a new record in front, so "beta" ends up at index 0 and "alpha" at index 1.
    for (const char *name : { "alpha", "beta" })
        store->add(SSHConnectionSettings::create(QString::fromLatin1(name), QStringLiteral("host"),
                                                 22, QStringLiteral("user"), QString(), false));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->append(standardEntries()), qPrintable(fixture->errorString()));
    fixture->installOnPath();
}

void TestTabChains::cleanupTestCase()
{
    // The store goes before the sandbox: the two connections were added but not saved, and the
    // store writes pending changes when it is destroyed, which needs the sandbox's directory.
    fixture.reset();
    store.reset();
    sandbox.reset();
}

void TestTabChains::cleanup()
{
    // Runs after each data row. Hidden top-level widgets may remain; a visible one could keep the
    // activation the next window waits for.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestTabChains::tabChain_data()
{
    // The window text picks the branch in tabChain(): a start of "main" gives the main window, and
    // the full "main, listed" adds the listing of boots. The chain holds names as nameOf() returns
    // them.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("chain");
    QTest::newRow("main window at start")
        << "main" << QStringList { "showCurrentBootLogButton", "listBootsButton", "tableView" };
    // Listed, the list button is done with; the current boot may be followed.
    QTest::newRow("main window, the current boot chosen")
        << "main, listed"
        << QStringList { "showCurrentBootLogButton", "showBootLogButton", "realtimeCheckBox",
                         "reverseCheckBox", "tableView" };
    // Of the login choices, Tab reaches the chosen one, password; the
    // arrows choose. The key file's box is disabled with it.
    QTest::newRow("connection dialog")
        << "connection" << QStringList { "connectionNameLineEdit", "hostnameLineEdit",
                                         "portLineEdit",           "usernameLineEdit",
                                         "authPasswordRadio",      "journalFolderLineEdit",
                                         "jumpHostLineEdit",       "openButton",
                                         "saveOpenButton",         "cancelButton" };
    QTest::newRow("connection manager, a connection chosen")
        << "manager"
        << QStringList { "listView", "newConnectionButton", "editConnectionButton",
                         "removeConnectionButton", "closeButton" };
    QTest::newRow("saved-connection chooser")
        << "chooser" << QStringList { "connectionList", "Connect", "Cancel" };
    QTest::newRow("entry details, a field chosen")
        << "details" << QStringList { "fieldsTree",      "valueView",  "copyValueButton",
                                      "saveValueButton", "copyButton", "closeButton" };
    QTest::newRow("about") << "about" << QStringList { "textEdit", "pushButton" };
}

void TestTabChains::tabChain()
{
    QFETCH(QString, window);
    QFETCH(QStringList, chain);

    // The details dialog is a child of this widget, which is not shown itself and deletes the
    // dialog at the end of the row. The other windows belong to owned, so a failed check that
    // returns early destroys them too.
    QWidget parent;
    std::unique_ptr<QWidget> owned;
    QWidget *shown = nullptr;
    SSHConnectionSettings *slot = nullptr;
    if (window.startsWith(QLatin1String("main"))) {
        auto *main = new MainWindow;
        owned.reset(main);
        main->show();
        QVERIFY(QTest::qWaitForWindowActive(main));
        if (window == QLatin1String("main, listed")) {
            child<QPushButton>(main, "listBootsButton")->click();
            auto *table = child<QTableView>(main, "tableView");
            QTRY_VERIFY(table->model()->rowCount() > 0);
            // journalctl numbers the running boot 0 and earlier ones -1, -2 and so on, so the row
            // whose first column reads 0 is the current boot. Without such a row current stays -1
            // and the check below stops before an invalid index is clicked.
            int current = -1;
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                if (table->model()->index(row, 0).data().toString() == QLatin1String("0"))
                    current = row;
            }
            QVERIFY(current >= 0);
            // visualRect() answers in viewport coordinates, which is why the click goes to the
            // viewport and not to the table.
            const QRect rect = table->visualRect(table->model()->index(current, 1));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
            QTRY_VERIFY(child<QWidget>(main, "realtimeCheckBox")->isEnabled());
        }
        shown = main;
    } else if (window == QLatin1String("connection")) {
        owned = std::make_unique<ConnectionDialog>(&slot, store.get());
    } else if (window == QLatin1String("manager")) {
        owned = std::make_unique<ConnectionManager>(nullptr, store.get());
    } else if (window == QLatin1String("chooser")) {
        owned = std::make_unique<SavedConnectionChooser>(nullptr, store.get());
    } else if (window == QLatin1String("details")) {
        auto *details = new EntryDetailsDialog({}, &parent);
        const QString line = QStringLiteral("May 01 10:00:00 host app[1]: hello");
        details->lookUp(line, EntryLocator::Target(), JournalQuery(),
                        [&line](int) { return line; });
        // The timestamp counts microseconds since the epoch and falls at 10:00:00 UTC, in
        // agreement with the time in the line above.
        details->showEntry(QJsonObject {
            { QStringLiteral("MESSAGE"), QStringLiteral("hello") },
            { QStringLiteral("SYSLOG_IDENTIFIER"), QStringLiteral("app") },
            { QStringLiteral("__REALTIME_TIMESTAMP"), QStringLiteral("1714557600000000") } });
        shown = details;
    } else if (window == QLatin1String("about")) {
        owned = std::make_unique<AboutDialog>();
    }
    if (!shown)
        shown = owned.get();
    QVERIFY(shown);
    shown->show();
    QVERIFY(QTest::qWaitForWindowActive(shown));
    QApplication::setActiveWindow(shown);

    if (window == QLatin1String("manager")) {
        auto *list = child<QListView>(shown, "listView");
        // Choosing a row enables the buttons that act on it. Without the choice they would be
        // disabled and drop out of the walk below.
        list->setCurrentIndex(list->model()->index(0, 0));
        QTRY_VERIFY(child<QWidget>(shown, "removeConnectionButton")->isEnabled());
    } else if (window == QLatin1String("details")) {
        auto *tree = child<QTreeWidget>(shown, "fieldsTree");
        QTRY_VERIFY(tree->topLevelItemCount() > 0 && tree->topLevelItem(0)->childCount() > 0);
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        QTRY_VERIFY(child<QWidget>(shown, "copyValueButton")->isEnabled());
    }

    // Buttons without an object name go by their text.
    auto nameOf = [](const QWidget *widget) {
        if (!widget)
            return QStringLiteral("<none>");
        if (!widget->objectName().isEmpty())
            return widget->objectName();
        // The ampersand marks the mnemonic, so "&Connect" is compared as "Connect".
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            return button->text().remove(QLatin1Char('&'));
        return QString::fromLatin1(widget->metaObject()->className());
    };
    auto findNamed = [&](const QString &name) -> QWidget * {
        const QList<QWidget *> all = shown->findChildren<QWidget *>();
        for (QWidget *widget : all) {
            if (nameOf(widget) == name)
                return widget;
        }
        return nullptr;
    };
    QWidget *first = findNamed(chain.first());
    QVERIFY2(first, qPrintable(chain.first()));

    // The focus chain: every widget there that Tab may reach, in its order.
    // Exclusive radio buttons that are not chosen are left to the arrows.
    QStringList focusChain;
    QWidget *widget = first;
    // The focus chain is a ring that also holds the window itself and widgets Tab skips, so the
    // filter decides what counts. A widget with a focus proxy hands its focus on and is left out,
    // and autoExclusive() is on by default for radio buttons but not for push buttons.
    do {
        const auto *radio = qobject_cast<const QAbstractButton *>(widget);
        const bool unchosen = radio && radio->autoExclusive() && !radio->isChecked();
        if (widget->window() == shown && widget->isVisibleTo(shown) && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && !unchosen)
            focusChain << nameOf(widget);
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QVERIFY2(focusChain == chain, qPrintable(focusChain.join(QLatin1Char(' '))));

    // Real Tab presses, from the first control round to it again.
    first->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QStringList visited;
    QWidget *previous = nullptr;
    // One round more than there are controls: with three, a, b and c, the visits are a, b, c, a.
    // Tab is pressed in the last round too, so the loop ends with the focus on b, and the two
    // Shift+Tab presses after it lead to a and then c.
    for (int i = 0; i <= chain.size(); ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, qPrintable(QStringLiteral("focus lost after %1").arg(visited.join(' '))));
        visited << nameOf(focus);
        if (previous && i < chain.size()) {
            // Reading order: further down, or further right on its row.
            const QRect before(previous->mapTo(shown, QPoint(0, 0)), previous->size());
            const QRect now(focus->mapTo(shown, QPoint(0, 0)), focus->size());
            // Two controls share a row when their vertical spans overlap. With one at top 100 and
            // height 30, bottom() is 129: a neighbour at top 110 is on the same row and must be
            // further right, one at top 140 must only be lower.
            const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
            QVERIFY2(sameRow ? now.left() > before.left() : now.top() > before.top(),
                     qPrintable(nameOf(previous) + QStringLiteral(" before ") + nameOf(focus)));
        }
        previous = focus;
        auto *button = qobject_cast<QAbstractButton *>(focus);
        // Taken while the button has the focus and compared after Tab has moved it on; equal
        // images mean the focus is not drawn. Round 0 is left out because setFocus() put the focus
        // there, and the last round makes up for it by visiting the first control again.
        const QImage focused = button ? button->grab().toImage() : QImage();
        QTest::keyClick(focus, Qt::Key_Tab);
        // A button reached by Tab shows that it has the focus.
        if (button && i > 0)
            QVERIFY2(button->grab().toImage() != focused, qPrintable(nameOf(button)));
    }
    QVERIFY2(visited == chain + QStringList { chain.first() },
             qPrintable(visited.join(QLatin1Char(' '))));
    // Shift+Tab goes the same way back, past the first to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(nameOf(QApplication::focusWidget()), chain.first());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(nameOf(QApplication::focusWidget()), chain.last());

    // Closing satisfies the check in cleanup(). The slot is still null unless the connection
    // dialog handed back a record, and deleting null does nothing.
    shown->close();
    delete slot;
}

QTEST_MAIN(TestTabChains)
#include "tst_tabchains.moc"
