/*
 * Drives the dialog that lists saved SSH connections through its real widgets and checks what it
 * does to the list, the store and the file. Each test starts from a store loaded out of a
 * sandboxed file with three connections, set up by init() and taken down by cleanup(). Buttons are
 * found by object name and clicked, and the modal windows this opens are answered by a
 * ModalAnswer. That answer has to exist before the click, because the click returns only once the
 * window has been dealt with. The two tests of immediate writing share one table of changes and
 * one helper that carries them out.
 */
#include "connectionsandbox.h"
#include "modalhelper.h"

#include "connections/connectionmanager.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The text has beta first, yet the tests count on Alpha, beta, gamma at positions 0, 1 and 2:
// names load in character code order, where a capital A (65) comes before a small b (98).
const QByteArray threeConnections = R"({"connections": {
    "beta": {"hostname": "b.example", "port": 22, "username": "bob"},
    "Alpha": {"hostname": "a.example", "port": 22, "username": "ann"},
    "gamma": {"hostname": "g.example", "port": 2222, "username": "gus"}
}})";

// A missing button ends the whole run through qFatal(), so callers can use the result without a
// null check. Renaming a button in the form therefore stops this program rather than failing one
// test.
QPushButton *button(QWidget *window, const char *name)
{
    auto *found = window->findChild<QPushButton *>(QLatin1String(name));
    if (!found)
        qFatal("no button %s", name);
    return found;
}

// Clicks Remove and agrees to the question it asks first, which names the
// entry; `beforeYes` runs while the question is open.
void removeSelected(QWidget *manager, const QString &name,
                    const std::function<void(QWidget *)> &beforeYes = {})
{
    // Made before the click below, which blocks while the question is open. The hook runs ahead of
    // Yes so that whatever it prepares is in place when the removal itself starts.
    ModalAnswer question([beforeYes](QWidget *box) {
        if (beforeYes)
            beforeYes(box);
        ModalAnswer::clickButton(QMessageBox::Yes)(box);
    });
    button(manager, "removeConnectionButton")->click();
    // A failed check in a helper returns from the helper only. The calling test carries on to its
    // own next check, though Qt Test has already marked it as failed.
    QVERIFY(question.fired());
    QCOMPARE(question.className(), QStringLiteral("QMessageBox"));
    QCOMPARE(question.text(), QStringLiteral("Remove the saved connection \"%1\"?").arg(name));
}

// Ends the run on a missing field, as button() does, so the result is never null.
QLineEdit *edit(QWidget *window, const char *name)
{
    auto *found = window->findChild<QLineEdit *>(QLatin1String(name));
    if (!found)
        qFatal("no line edit %s", name);
    return found;
}

// Looked up afresh on each call, so no helper keeps a pointer to the view of a manager that is
// gone.
QListView *listOf(ConnectionManager &manager)
{
    return manager.findChild<QListView *>(QStringLiteral("listView"));
}

// Reads the display text from the view's own model rather than from the store, so that comparing
// it with storeNames() shows whether the two have drifted apart.
QStringList rows(ConnectionManager &manager)
{
    QStringList result;
    QAbstractItemModel *model = listOf(manager)->model();
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, 0).data().toString();
    return result;
}

QStringList storeNames(SSHConnectionSerializer &store)
{
    QStringList result;
    for (SSHConnectionSettings *settings : *store.getConnectionsVector())
        result << QString::fromUtf8(settings->getName());
    return result;
}

// ClearAndSelect drops any earlier selection first. The current index is left alone, so the
// manager has to go by the selection to find the row.
void select(ConnectionManager &manager, int row)
{
    QListView *view = listOf(manager);
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect);
}

// Checked after opening and after each kind of change: a selection left over could make the next
// Edit or Remove hit whichever row has moved into that place.
bool hasSelection(ConnectionManager &manager)
{
    return listOf(manager)->selectionModel()->hasSelection();
}

// Fills the connection dialog that opened and presses its save button.
ModalAnswer::Action saveAs(const QString &name, const QString &host = QStringLiteral("n.example"))
{
    // The texts are captured by value because the action runs after saveAs() has returned. Fields
    // not set here, such as the port, keep what the dialog put in them.
    return [name, host](QWidget *dialog) {
        edit(dialog, "connectionNameLineEdit")->setText(name);
        edit(dialog, "hostnameLineEdit")->setText(host);
        edit(dialog, "usernameLineEdit")->setText(QStringLiteral("u"));
        button(dialog, "saveOpenButton")->click();
    };
}

// Returns the action instead of performing it, so it can be handed to a ModalAnswer or called on a
// dialog directly, as editAndCancel() does.
ModalAnswer::Action cancel()
{
    return [](QWidget *dialog) { button(dialog, "cancelButton")->click(); };
}

} // namespace

// Qt Test runs the private slots as tests. init() and cleanup() are called around each test and
// each data row, and a slot ending in _data fills the table for the test of the same name.
class TestConnectionManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void rowsInStoreOrder();
    void emptyStore();
    void withoutSelectionNothingHappens_data();
    void withoutSelectionNothingHappens();
    void newAndSave();
    void newAndCancel();
    void editAndSave();
    void editAndCancel();
    void doubleClickEditsThatRow();
    void removeRows();
    void removeAsksFirst_data();
    void removeAsksFirst();
    void removingEveryRowWritesEmptyList();
    void changesWrittenAtOnce_data() { changes(); }
    void changesWrittenAtOnce();
    void writeFailureReportedAtOnce_data() { changes(); }
    void writeFailureReportedAtOnce();
    void closeButtonCloses();

private:
    // Fills the table shared by both tests that go through change(). The kind strings must match
    // those that change() compares.
    static void changes();
    // Makes the change named by the current row in `manager`; `duringDialog`
    // runs in the connection dialog right before it saves.
    static void change(ConnectionManager &manager, const QString &kind,
                       const std::function<void(QWidget *)> &duringDialog = {});

    // Declared before the store so that it is destroyed after it: the store's destructor may still
    // write into the sandbox.
    std::unique_ptr<ConnectionSandbox> sandbox;
    std::unique_ptr<SSHConnectionSerializer> store;
};

// The order matters: the store reads its file on construction, so the sandbox and the file must be
// there first.
void TestConnectionManager::init()
{
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
    QVERIFY(sandbox->writeFile(threeConnections));
    store = std::make_unique<SSHConnectionSerializer>();
    QCOMPARE(store->getConnectionsVector()->size(), 3);
}

// The store goes first because its destructor writes pending changes and needs the sandbox for
// that. The last check catches a window that a test left behind, which could disturb the next one.
void TestConnectionManager::cleanup()
{
    store.reset();
    sandbox.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Pins the names, texts, sizes and fonts of the form. The object names matter beyond looks, since
// the other tests find the widgets through them.
void TestConnectionManager::form()
{
    ConnectionManager manager(nullptr, store.get());
    QCOMPARE(manager.objectName(), QStringLiteral("ConnectionManager"));
    QCOMPARE(manager.windowTitle(), QStringLiteral("Edit saved connections"));
    QCOMPARE(manager.size(), QSize(476, 275));
    auto *label = manager.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Saved SSH connections"));
    QCOMPARE(label->font().pointSize(), 16);
    QCOMPARE(listOf(manager)->font().pointSize(), 11);
    QCOMPARE(listOf(manager)->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(button(&manager, "newConnectionButton")->text(), QStringLiteral("New"));
    QCOMPARE(button(&manager, "editConnectionButton")->text(), QStringLiteral("Edit"));
    QCOMPARE(button(&manager, "removeConnectionButton")->text(), QStringLiteral("Remove"));
    QCOMPARE(button(&manager, "closeButton")->text(), QStringLiteral("Close"));
    // Freely resizable.
    manager.resize(700, 500);
    QCOMPARE(manager.size(), QSize(700, 500));
}

void TestConnectionManager::rowsInStoreOrder()
{
    store->add(SSHConnectionSettings::create(QStringLiteral("B\u00fcro"), QStringLiteral("h"), 22,
                                             QStringLiteral("u"), QString(), false));
    store->add(SSHConnectionSettings::create(QStringLiteral("beta"), QStringLiteral("h"), 22,
                                             QStringLiteral("u"), QString(), false));
    // Built only after the additions, so this tests how the list is first filled, not how it
    // follows later changes.
    ConnectionManager manager(nullptr, store.get());
    // Equal names are separate rows; row r is the store's position r.
    QCOMPARE(
        rows(manager),
        (QStringList { QStringLiteral("beta"), QStringLiteral("B\u00fcro"), QStringLiteral("Alpha"),
                       QStringLiteral("beta"), QStringLiteral("gamma") }));
    QCOMPARE(rows(manager), storeNames(*store));
    QVERIFY(!hasSelection(manager));
}

void TestConnectionManager::emptyStore()
{
    // Position 0 three times, since the remaining entries move up after each removal: Alpha goes
    // first, then beta, then gamma.
    store->remove(0);
    store->remove(0);
    store->remove(0);
    ConnectionManager manager(nullptr, store.get());
    QVERIFY(rows(manager).isEmpty());
    // Stands by only in case a dialog opens against expectation; fired() has to stay false after
    // both clicks.
    ModalAnswer answer(ModalAnswer::close(), 1000);
    button(&manager, "editConnectionButton")->click();
    button(&manager, "removeConnectionButton")->click();
    QVERIFY(!answer.fired());
    QVERIFY(rows(manager).isEmpty());
}

// Just the two buttons that act on a selected row. New is not among them, as newAndCancel() opens
// its dialog with nothing selected.
void TestConnectionManager::withoutSelectionNothingHappens_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::newRow("Edit") << QByteArray("editConnectionButton");
    QTest::newRow("Remove") << QByteArray("removeConnectionButton");
}

void TestConnectionManager::withoutSelectionNothingHappens()
{
    QFETCH(QByteArray, buttonName);
    ConnectionManager manager(nullptr, store.get());
    // Should a dialog open after all, it is closed so the test goes on.
    ModalAnswer answer(ModalAnswer::close(), 1000);
    button(&manager, buttonName.constData())->click();
    QVERIFY(!answer.fired());
    QCOMPARE(
        rows(manager),
        (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
    // Unchanged rows alone would not rule out a needless rewrite, so the store must also report
    // nothing left to save.
    QVERIFY(!store->hasUnsavedChanges());
}

void TestConnectionManager::newAndSave()
{
    ConnectionManager manager(nullptr, store.get());
    // The selected row shows that New ignores the selection: delta lands at position 0, not next
    // to gamma, and nothing is selected afterwards.
    select(manager, 2);
    ModalAnswer answer(saveAs(QStringLiteral("delta")));
    button(&manager, "newConnectionButton")->click();
    QVERIFY(answer.fired());
    QCOMPARE(answer.title(), QStringLiteral("Open a new connection"));
    QCOMPARE(rows(manager),
             (QStringList { QStringLiteral("delta"), QStringLiteral("Alpha"),
                            QStringLiteral("beta"), QStringLiteral("gamma") }));
    QCOMPARE(rows(manager), storeNames(*store));
    QVERIFY(!hasSelection(manager));
}

// Giving up the dialog must leave both the list and the store as they were.
void TestConnectionManager::newAndCancel()
{
    ConnectionManager manager(nullptr, store.get());
    ModalAnswer answer(cancel());
    button(&manager, "newConnectionButton")->click();
    QVERIFY(answer.fired());
    QCOMPARE(
        rows(manager),
        (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
    QVERIFY(!store->hasUnsavedChanges());
}

void TestConnectionManager::editAndSave()
{
    ConnectionManager manager(nullptr, store.get());
    select(manager, 1);
    QString shownName;
    ModalAnswer answer([&shownName](QWidget *dialog) {
        // Read before saveAs() overwrites the field: it proves that the dialog opened with the
        // details of the selected row.
        shownName = edit(dialog, "connectionNameLineEdit")->text();
        saveAs(QStringLiteral("renamed"), QStringLiteral("r.example"))(dialog);
    });
    button(&manager, "editConnectionButton")->click();
    QVERIFY(answer.fired());
    QCOMPARE(answer.title(), QStringLiteral("Edit saved connection details"));
    QCOMPARE(shownName, QStringLiteral("beta"));
    QCOMPARE(rows(manager),
             (QStringList { QStringLiteral("Alpha"), QStringLiteral("renamed"),
                            QStringLiteral("gamma") }));
    // The new host must have reached the store's record at position 1, not just the text of the
    // row.
    QCOMPARE(QString::fromUtf8(store->get(1)->getHostname()), QStringLiteral("r.example"));
    QVERIFY(!hasSelection(manager));
}

void TestConnectionManager::editAndCancel()
{
    ConnectionManager manager(nullptr, store.get());
    // Kept for a comparison by address: after Cancel the store must hold the very same record, not
    // an equal copy.
    SSHConnectionSettings *before = store->get(0);
    select(manager, 0);
    ModalAnswer answer([](QWidget *dialog) {
        edit(dialog, "connectionNameLineEdit")->setText(QStringLiteral("not kept"));
        cancel()(dialog);
    });
    button(&manager, "editConnectionButton")->click();
    QVERIFY(answer.fired());
    QCOMPARE(
        rows(manager),
        (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
    QCOMPARE(store->get(0), before);
    QVERIFY(!store->hasUnsavedChanges());
    QVERIFY(!hasSelection(manager));
}

void TestConnectionManager::doubleClickEditsThatRow()
{
    ConnectionManager manager(nullptr, store.get());
    manager.show();
    // The view has to be shown and laid out before visualRect() gives a usable place to click.
    QVERIFY(QTest::qWaitForWindowExposed(&manager));
    QListView *view = listOf(manager);
    const QRect rect = view->visualRect(view->model()->index(2, 0));
    QVERIFY(rect.isValid());

    QString shownName;
    QString shownHost;
    // Capturing by reference is fine here, as the dialog opens and closes within the double click
    // below, while both strings are still alive.
    ModalAnswer answer([&](QWidget *dialog) {
        shownName = edit(dialog, "connectionNameLineEdit")->text();
        shownHost = edit(dialog, "hostnameLineEdit")->text();
        saveAs(QStringLiteral("gamma2"), QStringLiteral("g2.example"))(dialog);
    });
    // A real double click: the first press selects the row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QVERIFY(answer.fired());
    QCOMPARE(answer.title(), QStringLiteral("Edit saved connection details"));
    QCOMPARE(shownName, QStringLiteral("gamma"));
    QCOMPARE(shownHost, QStringLiteral("g.example"));
    QCOMPARE(rows(manager),
             (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta"),
                            QStringLiteral("gamma2") }));
    QVERIFY(!hasSelection(manager));
    manager.close();
}

void TestConnectionManager::removeRows()
{
    ConnectionManager manager(nullptr, store.get());
    // Fetched before the removal, because afterwards the store no longer lists this record.
    SSHConnectionSettings *beta = store->get(1);
    select(manager, 1);
    removeSelected(&manager, QStringLiteral("beta"));
    QCOMPARE(rows(manager), (QStringList { QStringLiteral("Alpha"), QStringLiteral("gamma") }));
    QCOMPARE(rows(manager), storeNames(*store));
    QVERIFY(!hasSelection(manager));
    // The removed record stays alive: the main window may be connected
    // through it.
    QCOMPARE(QString::fromUtf8(beta->getHostname()), QStringLiteral("b.example"));

    // Without a new selection a second Remove does nothing.
    button(&manager, "removeConnectionButton")->click();
    QCOMPARE(rows(manager).size(), 2);
}

void TestConnectionManager::removeAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(QMessageBox::No);
    // No button has the value -1 here; it stands for closing the question with the Escape key.
    QTest::newRow("Escape") << -1;
}

void TestConnectionManager::removeAsksFirst()
{
    QFETCH(int, answer);
    ConnectionManager manager(nullptr, store.get());
    select(manager, 2);
    // Both ways of declining must count as No, so only an explicit Yes removes anything.
    ModalAnswer question(answer < 0 ? ModalAnswer::pressEscape()
                                    : ModalAnswer::clickButton(answer));
    button(&manager, "removeConnectionButton")->click();
    QVERIFY(question.fired());
    QCOMPARE(question.text(), QStringLiteral("Remove the saved connection \"gamma\"?"));
    QCOMPARE(
        rows(manager),
        (QStringList { QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
    QVERIFY(!store->hasUnsavedChanges());
}

void TestConnectionManager::removingEveryRowWritesEmptyList()
{
    {
        // The inner block ends the manager before the store, to which it was given a plain
        // pointer.
        ConnectionManager manager(nullptr, store.get());
        // Goes from the last row upwards: left = 3 removes row 2 (gamma), then row 1 (beta), then
        // row 0 (Alpha). The name for the question is read from the store before each removal.
        for (int left = 3; left > 0; --left) {
            select(manager, left - 1);
            removeSelected(&manager, storeNames(*store).at(left - 1));
            QCOMPARE(rows(manager).size(), left - 1);
        }
        QVERIFY(rows(manager).isEmpty());
    }
    store.reset();
    // Compared byte for byte: an emptied list is written as an empty object, and the file is not
    // deleted.
    QCOMPARE(sandbox->readFile(), QByteArray("{\n    \"connections\": {\n    }\n}\n"));
}

// delta comes first after New, as new entries go to the front, but second after Edit, which keeps
// the position of the row it replaces.
void TestConnectionManager::changes()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("names"); // in the store afterwards
    QTest::newRow("New and Save") << QStringLiteral("new")
                                  << QStringList { QStringLiteral("delta"), QStringLiteral("Alpha"),
                                                   QStringLiteral("beta"),
                                                   QStringLiteral("gamma") };
    QTest::newRow("Edit and Save")
        << QStringLiteral("edit")
        << QStringList { QStringLiteral("Alpha"), QStringLiteral("delta"),
                         QStringLiteral("gamma") };
    QTest::newRow("Remove") << QStringLiteral("remove")
                            << QStringList { QStringLiteral("Alpha"), QStringLiteral("gamma") };
}

void TestConnectionManager::change(ConnectionManager &manager, const QString &kind,
                                   const std::function<void(QWidget *)> &duringDialog)
{
    // Row 1 is beta. It is selected for New too, where the selection makes no difference.
    select(manager, 1);
    if (kind == QLatin1String("remove")) {
        removeSelected(&manager, QStringLiteral("beta"), duringDialog);
        return;
    }
    // Removal has returned above because it asks through a message box; New and Edit share the
    // connection dialog, so one answer serves both.
    ModalAnswer answer([duringDialog](QWidget *dialog) {
        if (duringDialog)
            duringDialog(dialog);
        saveAs(QStringLiteral("delta"))(dialog);
    });
    button(&manager, kind == QLatin1String("new") ? "newConnectionButton" : "editConnectionButton")
        ->click();
    QVERIFY(answer.fired());
}

void TestConnectionManager::changesWrittenAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    ConnectionManager manager(nullptr, store.get());
    change(manager, kind);
    QCOMPARE(storeNames(*store), names);
    // In the file while the manager and the store are still open, so a
    // session that ends now keeps the change.
    QVERIFY(!store->hasUnsavedChanges());
    // The object's keys come back sorted while the store's order is its own: delta, Alpha, beta,
    // gamma must be compared as Alpha, beta, delta, gamma.
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(QJsonDocument::fromJson(sandbox->readFile())
                 .object()
                 .value(QStringLiteral("connections"))
                 .toObject()
                 .keys(),
             sorted);
}

void TestConnectionManager::writeFailureReportedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, names);
    // The configuration directory becomes a regular file after loading: the
    // file can no longer be written, for root too.
    QVERIFY(QDir(sandbox->configPath()).removeRecursively());
    {
        // Closed at the end of the block, which leaves an empty regular file where the directory
        // was.
        QFile blocker(sandbox->configPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    ConnectionManager manager(nullptr, store.get());
    // Created by the hook while the first dialog is already open, so that it answers the window
    // after that one: the warning about the failed write.
    std::unique_ptr<ModalAnswer> warning;
    const auto expectWarning
        = [&warning](QWidget *) { warning.reset(new ModalAnswer(ModalAnswer::accept())); };
    change(manager, kind, expectWarning);

    // The pointer is still null if the hook never ran, so it is tested before it is used.
    QVERIFY(warning && warning->fired());
    QVERIFY2(warning->text().contains(store->fileName())
                 && warning->text().contains(QStringLiteral("could not be created")),
             qPrintable(warning->text()));
    // The change stands in the list and is tried again at exit.
    QCOMPARE(rows(manager), names);
    QVERIFY(store->hasUnsavedChanges());
    // The store's destructor tries the write again, fails for the same reason and warns once more.
    // cleanup() then finds the store already gone.
    ModalAnswer atExit(ModalAnswer::accept());
    store.reset();
    QVERIFY(atExit.fired());
}

void TestConnectionManager::closeButtonCloses()
{
    ConnectionManager manager(nullptr, store.get());
    ModalAnswer answer([](QWidget *window) { button(window, "closeButton")->click(); });
    // exec() returns only when the dialog is closed, here by the action that clicks its Close
    // button. The result is Rejected, so callers learn nothing from it about changes made.
    const int result = manager.exec();
    QVERIFY(answer.fired());
    QCOMPARE(answer.className(), QStringLiteral("ConnectionManager"));
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!manager.isVisible());
    QVERIFY(!store->hasUnsavedChanges());
}

// Supplies main() with the application object that widgets need. The .moc file has to be included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestConnectionManager)
#include "tst_connectionmanager.moc"
