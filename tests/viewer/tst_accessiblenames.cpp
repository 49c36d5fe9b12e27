/*
 * Opens the viewer, the connection dialog or the connection manager for each table row, finds one
 * input by its object name and compares the name Qt's accessibility layer reports for it with the
 * expected text. The windows of the connection rows share one store, which lives from
 * initTestCase() to cleanupTestCase(); the window itself is built anew for each row.
 */
#include "connections/connectiondialog.h"
#include "connections/connectionmanager.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "connectionsandbox.h"
#include "viewer/showbootlog.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>

// Every input of the viewer and of the connection windows has a name a
// screen reader says: its label's text, through the label's buddy, or the
// same text as its own name where the widget does not read buddies.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void names_data();
    void names();

private:
    std::unique_ptr<ConnectionSandbox> sandbox;
    std::unique_ptr<SSHConnectionSerializer> store;
};

void TestAccessibleNames::initTestCase()
{
    // The store is created after the sandbox and released before it, so it exists only while the
    // sandbox does.
    sandbox = std::make_unique<ConnectionSandbox>();
    store = std::make_unique<SSHConnectionSerializer>();
}

void TestAccessibleNames::cleanupTestCase()
{
    store.reset();
    sandbox.reset();
}

void TestAccessibleNames::names_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("name");
    // Each row holds the window, the input's object name and the exact name expected. The
    // comparison is literal, so the three spaces before "(separate" and the colon in "Find:"
    // count.
    const QList<std::array<const char *, 3>> rows = {
        { "viewer", "sinceDateTimeEdit", "--since" },
        { "viewer", "untilDateTimeEdit", "--until" },
        { "viewer", "identifiersLineEdit",
          "Filter by syslog identifiers   (separate multiple identifiers by a space)" },
        { "viewer", "unitsLineEdit", "Filter by systemd unit" },
        { "viewer", "messageLineEdit", "Filter by message" },
        { "viewer", "machinesLineEdit", "Filter by machine" },
        { "viewer", "horizontalSlider", "Priority" },
        { "viewer", "findLineEdit", "Find:" },
        { "connection", "connectionNameLineEdit", "connection name" },
        { "connection", "hostnameLineEdit", "remote host" },
        { "connection", "portLineEdit", "port" },
        { "connection", "usernameLineEdit", "username" },
        { "connection", "keyfileLineEdit", "ssh keyfile" },
        { "connection", "journalFolderLineEdit", "journal folder" },
        { "manager", "listView", "Saved SSH connections" },
    };
    // The row's title joins the first two columns, for example "viewer findLineEdit".
    for (const auto &[window, input, name] : rows)
        QTest::addRow("%s %s", window, input)
            << QString::fromLatin1(window) << QString::fromLatin1(input) << QString::fromUtf8(name);
}

void TestAccessibleNames::names()
{
    QFETCH(QString, window);
    QFETCH(QString, input);
    QFETCH(QString, name);

    // The dialog is given this pointer's address, so it is declared before `shown` and outlives
    // the window.
    SSHConnectionSettings *slot = nullptr;
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("viewer"))
        shown = std::make_unique<ShowBootLog>(nullptr);
    else if (window == QLatin1String("connection"))
        shown = std::make_unique<ConnectionDialog>(nullptr, &slot, store.get(), false);
    else
        shown = std::make_unique<ConnectionManager>(nullptr, store.get());
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));

    // Searches all descendants by object name; renaming an input gives null here and fails the row
    // before the pointer is used.
    auto *widget = shown->findChild<QWidget *>(input);
    QVERIFY(widget);
    // Qt keeps ownership of the interface, so it is not deleted here.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    shown->close();
}

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
