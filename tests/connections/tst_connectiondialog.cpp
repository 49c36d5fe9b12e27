/*
 * Drives the connection dialog through its widgets, found by object name, and checks what it
 * leaves behind in three places: the caller's slot, the connection store and the file the store
 * writes. init() builds a fresh sandbox, store and two sample records for each run, and
 * makeDialog() turns a Mode into the matching constructor call. A modal window blocks the call
 * that opens it, so whatever answers it, a BoxRecorder or a ModalAnswer, has to exist before
 * exec() or the click. The slot usually starts at a known record, so that untouched, cleared and
 * replaced can be told apart.
 */
#include "connectionsandbox.h"
#include "modalhelper.h"

#include "connections/connectiondialog.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Answers every message box that opens while it lives, so that a second box
// that should not be there cannot go unnoticed, and keeps their texts.
class BoxRecorder : public QObject
{
public:
    // The timer is what makes this work: a message box runs its own event loop inside the click
    // that opened it, and the timer keeps firing there. Build the recorder before that click, or
    // nothing closes the box and the test hangs.
    BoxRecorder()
    {
        connect(&timer, &QTimer::timeout, this, &BoxRecorder::poll);
        timer.start(5);
    }
    // In the order the boxes opened. Tests compare the whole list, so a surplus box fails them as
    // much as a missing one.
    QStringList texts;

private:
    void poll()
    {
        // Other modal windows, such as the dialog itself, give null here and are left alone. An
        // answered box can still be the active one at the next tick, 5 ms later, and must not be
        // recorded twice.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == answered)
            return;
        answered = box;
        texts << box->text();
        // A box without buttons can only be closed; otherwise the first button in the box's list
        // is pressed, whichever it is. Tests that care which answer is given use a ModalAnswer
        // instead.
        if (box->buttons().isEmpty())
            box->close();
        else
            box->buttons().first()->click();
    }

    QTimer timer;
    // A QPointer turns null when the box is destroyed. With a plain pointer, a later box that
    // happened to get the same address would be taken for the answered one and left open.
    QPointer<QMessageBox> answered;
};

// The ways to open the dialog, as makeDialog() maps them. NewConnection and CorrectAndReopen work
// with the caller's slot; NewSavedEntry and EditSaved get no slot and can only change the store.
enum class Mode { NewConnection, NewSavedEntry, CorrectAndReopen, EditSaved };

template<typename T> T *child(QWidget *parent, const char *name)
{
    // A missing child ends the whole test program through qFatal(), so callers use the result
    // without a null check. Renaming a widget in the form therefore shows up here first.
    auto *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

QLineEdit *edit(QWidget *dialog, const char *name)
{
    return child<QLineEdit>(dialog, name);
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return child<QPushButton>(dialog, name);
}

// Sets these four fields and no others: the login choice, key file, journal folder and jump host
// stay as the dialog was built. An empty argument blanks its field, also where the dialog had
// filled it in.
void fill(QWidget *dialog, const QString &name, const QString &host, const QString &port,
          const QString &user)
{
    edit(dialog, "connectionNameLineEdit")->setText(name);
    edit(dialog, "hostnameLineEdit")->setText(host);
    edit(dialog, "portLineEdit")->setText(port);
    edit(dialog, "usernameLineEdit")->setText(user);
}

QString text(const char *utf8)
{
    // For the record's getters, whose text is read as UTF-8. A null pointer gives an empty string.
    return QString::fromUtf8(utf8);
}

// The warnings are compared word for word, so a change of wording in the dialog has to be made
// here as well.
const QString usernameWarning = QStringLiteral("Please provide a username!");
const QString hostnameWarning = QStringLiteral("Please provide a correct hostname!");
const QString portWarning
    = QStringLiteral("Please provide a correct port! The default port for ssh is 22.");
const QString nameWarning
    = QStringLiteral("Please provide a name for this connection if you want to save it!");

} // namespace

// Lets Mode be the type of a test data column. The macro has to stand at global scope, outside the
// unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Mode)

class TestConnectionDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void journalFolderField();
    void loginChoices_data();
    void loginChoices();
    void jumpHostForm_data();
    void jumpHostForm();
    void hostFromSshConfiguration_data();
    void hostFromSshConfiguration();
    void modes_data();
    void modes();
    void validation_data();
    void validation();
    void authMethodSwitchesKeyfileField();
    void saveAndOpenHandsBackAndStores();
    void newSavedEntryOnlySaves();
    void cancelAndClose_data();
    void cancelAndClose();
    void editSavedKeepsPosition();
    void editSavedCancelChangesNothing_data();
    void editSavedCancelChangesNothing();
    void savedPortZeroShowsZeroAndSavesDefault();
    void sameNameAsksBeforeReplacing_data();
    void sameNameAsksBeforeReplacing();
    // Qt Test finds a data function by the test's name plus _data, so the two saving tests each
    // need one; both pass on to the same rows.
    void saveWritesFileAtOnce_data() { savingModes(); }
    void saveWritesFileAtOnce();
    void saveFailureReportedAtOnce_data() { savingModes(); }
    void saveFailureReportedAtOnce();
    void returnInHostAndUserFields_data();
    void returnInHostAndUserFields();

private:
    static void savingModes();
    std::unique_ptr<ConnectionDialog> makeDialog(Mode mode, SSHConnectionSettings **slot);

    // Declared before the store, so that it also outlives the store if the members are destroyed
    // without cleanup().
    std::unique_ptr<ConnectionSandbox> sandbox;
    std::unique_ptr<SSHConnectionSerializer> store;
    SSHConnectionSettings *saved = nullptr; // owned by the process
    SSHConnectionSettings *failed = nullptr; // owned by the process
};

void TestConnectionDialog::init()
{
    // The store reads its file when it is built, so the sandbox must be in place first. The check
    // for an empty list then shows that the store starts without entries.
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
    store = std::make_unique<SSHConnectionSerializer>();
    QVERIFY(store->getConnectionsVector()->isEmpty());
    // The two records differ in each field, and in the login choice: "saved" uses its key file,
    // "failed" has one but does not use it. A mix-up of the two in modes() is therefore visible.
    saved = SSHConnectionSettings::create(QStringLiteral("saved"), QStringLiteral("saved.example"),
                                          2200, QStringLiteral("sam"), QStringLiteral("/keys/sam"),
                                          true);
    failed = SSHConnectionSettings::create(
        QStringLiteral("failed"), QStringLiteral("failed.example"), 2022, QStringLiteral("fay"),
        QStringLiteral("/keys/fay"), false);
}

void TestConnectionDialog::cleanup()
{
    // The store may still write pending changes on destruction, so it has to go while the sandbox
    // exists. The last check wants top-level widgets destroyed, not just hidden.
    store.reset();
    sandbox.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

std::unique_ptr<ConnectionDialog> TestConnectionDialog::makeDialog(Mode mode,
                                                                   SSHConnectionSettings **slot)
{
    // The new-entry form takes a null slot, so the slot argument is ignored there and in
    // EditSaved. EditSaved opens index 0, so a caller must have added a record to the store
    // before.
    switch (mode) {
    case Mode::NewConnection:
        return std::make_unique<ConnectionDialog>(nullptr, slot, store.get(), false);
    case Mode::NewSavedEntry:
        return std::make_unique<ConnectionDialog>(nullptr, nullptr, store.get(), true);
    case Mode::CorrectAndReopen:
        return std::make_unique<ConnectionDialog>(slot, store.get());
    case Mode::EditSaved:
        return std::make_unique<ConnectionDialog>(store.get(), 0);
    }
    return nullptr;
}

void TestConnectionDialog::form()
{
    SSHConnectionSettings *slot = nullptr;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    QCOMPARE(dialog.objectName(), QStringLiteral("ConnectionDialog"));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), QSize(500, 346));
    QCOMPARE(dialog.maximumSize(), QSize(500, 346));
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(child<QLabel>(&dialog, "title")->text(), QStringLiteral("Connect via SSH"));
    QCOMPARE(child<QLabel>(&dialog, "title")->font().pointSize(), 16);

    const QList<QPair<const char *, QString>> labels {
        { "label_3", QStringLiteral("connection name") },
        { "label", QStringLiteral("remote host") },
        { "label_4", QStringLiteral(":") },
        { "label_2", QStringLiteral("username") },
        { "label_6", QStringLiteral("auth. method") },
        { "label_5", QStringLiteral("ssh keyfile") },
        { "label_7", QStringLiteral("journal folder") },
        { "label_8", QStringLiteral("jump host") },
    };
    for (const auto &label : labels)
        QCOMPARE(child<QLabel>(&dialog, label.first)->text(), label.second);
    const QList<QPair<const char *, QString>> placeholders {
        { "connectionNameLineEdit", QStringLiteral("required for saving only") },
        { "hostnameLineEdit", QStringLiteral("hostname") },
        { "portLineEdit", QStringLiteral(" port (opt.)") },
        { "usernameLineEdit", QStringLiteral("username on remote host") },
        { "journalFolderLineEdit", QStringLiteral("opt.; the system journal when empty") },
        { "jumpHostLineEdit", QStringLiteral("opt.; [user@]host[:port]") },
    };
    for (const auto &placeholder : placeholders)
        QCOMPARE(edit(&dialog, placeholder.first)->placeholderText(), placeholder.second);
    QCOMPARE(edit(&dialog, "portLineEdit")->maximumWidth(), 80);
    QCOMPARE(child<QLabel>(&dialog, "label_4")->maximumWidth(), 10);
    QCOMPARE(button(&dialog, "cancelButton")->maximumWidth(), 80);
    QCOMPARE(child<QRadioButton>(&dialog, "authPasswordRadio")->text(), QStringLiteral("Password"));
    QCOMPARE(child<QRadioButton>(&dialog, "authKeyfileRadio")->text(), QStringLiteral("Keyfile"));
    QCOMPARE(child<QRadioButton>(&dialog, "authAgentRadio")->text(), QStringLiteral("SSH agent"));

    // Tab order, counted over the widgets that take focus by Tab: the
    // fields top to bottom as they stand, then the buttons left to right.
    const QStringList expected { QStringLiteral("connectionNameLineEdit"),
                                 QStringLiteral("hostnameLineEdit"),
                                 QStringLiteral("portLineEdit"),
                                 QStringLiteral("usernameLineEdit"),
                                 QStringLiteral("authPasswordRadio"),
                                 QStringLiteral("authKeyfileRadio"),
                                 QStringLiteral("authAgentRadio"),
                                 QStringLiteral("keyfileLineEdit"),
                                 QStringLiteral("journalFolderLineEdit"),
                                 QStringLiteral("jumpHostLineEdit"),
                                 QStringLiteral("openButton"),
                                 QStringLiteral("saveOpenButton"),
                                 QStringLiteral("cancelButton") };
    QStringList order;
    QWidget *start = edit(&dialog, "connectionNameLineEdit");
    QWidget *widget = start;
    // Follows the ring of focus links once round. Only the focus policy and the name are looked
    // at, not whether a widget is enabled, so the key file field and the radio buttons that are
    // not chosen count here although a Tab press would pass over them.
    do {
        if (widget->focusPolicy() & Qt::TabFocus && expected.contains(widget->objectName()))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(order, expected);
}

void TestConnectionDialog::loginChoices_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("keyfile");
    QTest::addColumn<bool>("agent");
    // The key file field can be edited in the key file row alone; an agent login locks it just as
    // a password does.
    QTest::addColumn<bool>("keyfileEnabled");
    QTest::newRow("password") << "authPasswordRadio" << false << false << false;
    QTest::newRow("key file") << "authKeyfileRadio" << true << false << true;
    QTest::newRow("agent") << "authAgentRadio" << false << true << false;
}

void TestConnectionDialog::loginChoices()
{
    QFETCH(QString, radio);
    QFETCH(bool, keyfile);
    QFETCH(bool, agent);
    QFETCH(bool, keyfileEnabled);
    SSHConnectionSettings *slot = nullptr;
    {
        ConnectionDialog dialog(nullptr, &slot, store.get(), false);
        fill(&dialog, QString(), QStringLiteral("web.example"), QString(), QStringLiteral("ann"));
        child<QRadioButton>(&dialog, radio.toLatin1().constData())->setChecked(true);
        QCOMPARE(edit(&dialog, "keyfileLineEdit")->isEnabled(), keyfileEnabled);
        // The blanks around the jump host are there to be trimmed; the record must hold the bare
        // "bob@bastion:2200".
        edit(&dialog, "jumpHostLineEdit")->setText(QStringLiteral(" bob@bastion:2200 "));
        button(&dialog, "openButton")->click();
    }
    QVERIFY(slot);
    QCOMPARE(slot->useKeyfile(), keyfile);
    QCOMPARE(slot->useAgent(), agent);
    QCOMPARE(slot->jumpHost(), QStringLiteral("bob@bastion:2200"));

    // Shown again as chosen, for a correction.
    ConnectionDialog again(&slot, store.get());
    QVERIFY(child<QRadioButton>(&again, radio.toLatin1().constData())->isChecked());
    QCOMPARE(edit(&again, "keyfileLineEdit")->isEnabled(), keyfileEnabled);
    QCOMPARE(edit(&again, "jumpHostLineEdit")->text(), QStringLiteral("bob@bastion:2200"));
}

void TestConnectionDialog::jumpHostForm_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("none") << QString() << true;
    QTest::newRow("host") << "bastion" << true;
    QTest::newRow("user and host") << "ann@bastion.example" << true;
    QTest::newRow("user, host and port") << "ann@10.0.0.1:2200" << true;
    // 65536 is one above the highest port and 0 one below the lowest. Unlike the host's own port
    // field, which turns 0 into 22, the jump host refuses a zero.
    QTest::newRow("port out of range") << "bastion:65536" << false;
    QTest::newRow("port zero") << "bastion:0" << false;
    QTest::newRow("no host") << "ann@" << false;
    QTest::newRow("blank inside") << "bas tion" << false;
    QTest::newRow("two hosts") << "a,b c" << false;
}

void TestConnectionDialog::jumpHostForm()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    SSHConnectionSettings *slot = nullptr;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    fill(&dialog, QString(), QStringLiteral("web.example"), QString(), QStringLiteral("ann"));
    edit(&dialog, "jumpHostLineEdit")->setText(typed);
    // A refused jump host opens its warning inside the click below, so the recorder has to be
    // running by then.
    BoxRecorder boxes;
    button(&dialog, "openButton")->click();
    // The slot starts at null, so a record in it means that the input was accepted. The list of
    // boxes must agree: empty on success, exactly one warning on refusal.
    QCOMPARE(slot != nullptr, accepted);
    QCOMPARE(boxes.texts,
             accepted ? QStringList()
                      : QStringList {
                          QStringLiteral("Please provide the jump host as [user@]host[:port]!") });
}

void TestConnectionDialog::hostFromSshConfiguration_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("shown"); // what the dialog tells of the host
    QTest::addColumn<bool>("accepted");

    // %1 takes the sandbox's home directory, which is filled in by the test itself because init()
    // has not yet run when the rows are made.
    const QString web
        = QStringLiteral("web in your SSH configuration: alice@10.1.2.3:2222, key %1/.ssh/web_key");
    QTest::newRow("an alias needs no user") << "web" << QString() << web << true;
    QTest::newRow("a typed user is kept") << "web"
                                          << "bob" << web << true;
    // The "db" section has a host name and a jump host but no user. The label can describe it, yet
    // opening fails for want of a user name, whereas "web" brings alice along.
    QTest::newRow("an alias without a user")
        << "db" << QString() << "db in your SSH configuration: 10.9.9.9, through ann@gate:2200"
        << false;
    QTest::newRow("a host the file does not name")
        << "other.example" << QString() << QString() << false;
}

void TestConnectionDialog::hostFromSshConfiguration()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, shown);
    QFETCH(bool, accepted);

    // The file of the sandbox's home, never the user's own.
    QVERIFY(QDir().mkpath(sandbox->homePath() + QStringLiteral("/.ssh")));
    {
        // The block closes the file, and so flushes it, before the dialog is built. That order
        // matters: the completer is expected to hold the aliases as soon as the dialog exists.
        QFile config(sandbox->homePath() + QStringLiteral("/.ssh/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The second Host line carries an alias and a pattern together, so the completer has to
        // drop "*.internal" and still keep "db" from the same line.
        config.write("Host web\n    HostName 10.1.2.3\n    User alice\n    Port 2222\n"
                     "    IdentityFile ~/.ssh/web_key\n\nHost db *.internal\n"
                     "    HostName 10.9.9.9\n    ProxyJump ann@gate:2200\n");
    }
    SSHConnectionSettings *slot = nullptr;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    // The aliases are offered as the host is typed; patterns are not.
    QCompleter *completer = edit(&dialog, "hostnameLineEdit")->completer();
    QVERIFY(completer);
    // The aliases come in the order of the file, "web" before "db".
    QCOMPARE(qobject_cast<QStringListModel *>(completer->model())->stringList(),
             (QStringList { QStringLiteral("web"), QStringLiteral("db") }));

    fill(&dialog, QString(), host, QString(), user);
    // Where the expected text has no %1, arg() leaves it as it is, so the same call serves the
    // rows for "db" and for the unknown host.
    QCOMPARE(child<QLabel>(&dialog, "resolvedHostLabel")->text(), shown.arg(sandbox->homePath()));
    BoxRecorder boxes;
    button(&dialog, "openButton")->click();
    QCOMPARE(slot != nullptr, accepted);
    if (!accepted) {
        QCOMPARE(boxes.texts, QStringList { usernameWarning });
        return;
    }
    // The record keeps what was typed; the configuration is read again at
    // each connect.
    QCOMPARE(QString::fromUtf8(slot->getHostname()), host);
    QCOMPARE(QString::fromUtf8(slot->getUsername()), user);
    QCOMPARE(*slot->getPort(), 22u);
}

void TestConnectionDialog::journalFolderField()
{
    // Quotes, a dollar sign, brackets and inner blanks must come back unchanged; only the blanks
    // added around the folder below are trimmed.
    const QString folder = QStringLiteral("/var/log/journal/remote of 'all' $(hosts)");
    SSHConnectionSettings *slot = nullptr;
    {
        ConnectionDialog dialog(nullptr, &slot, store.get(), false);
        QCOMPARE(edit(&dialog, "journalFolderLineEdit")->text(), QString());
        edit(&dialog, "hostnameLineEdit")->setText(QStringLiteral("logs.example"));
        edit(&dialog, "usernameLineEdit")->setText(QStringLiteral("ann"));
        edit(&dialog, "journalFolderLineEdit")->setText(QStringLiteral("  ") + folder + "  ");
        button(&dialog, "openButton")->click();
    }
    QVERIFY(slot);
    QCOMPARE(slot->journalFolder(), folder);

    // Shown again when the connection is corrected, and saved with it.
    ConnectionDialog again(&slot, store.get());
    QCOMPARE(edit(&again, "journalFolderLineEdit")->text(), folder);
    // Opening did not need a name, but saving does, so one is given before "Save and Open".
    edit(&again, "connectionNameLineEdit")->setText(QStringLiteral("collector"));
    button(&again, "saveOpenButton")->click();
    QCOMPARE(store->getConnectionsVector()->size(), 1);
    QCOMPARE(store->get(0)->journalFolder(), folder);

    // Emptied, the connection reads the host's system journal.
    ConnectionDialog edited(store.get(), 0);
    QCOMPARE(edit(&edited, "journalFolderLineEdit")->text(), folder);
    edit(&edited, "journalFolderLineEdit")->clear();
    button(&edited, "saveOpenButton")->click();
    // Looked up anew because saving an edit puts another record in the place of the old one.
    QCOMPARE(store->get(0)->journalFolder(), QString());
}

void TestConnectionDialog::modes_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("openShown");
    QTest::addColumn<QString>("saveText");
    QTest::addColumn<QStringList>("fields"); // name, host, port, user, key file
    QTest::addColumn<bool>("keyfileChosen");

    // "HOME" stands for the sandbox's home directory, known only in modes().
    QTest::newRow("new connection")
        << Mode::NewConnection << QStringLiteral("Open a new connection") << true
        << QStringLiteral("Save and Open")
        << QStringList { QString(), QString(), QString(), QString(), QStringLiteral("HOME") }
        << false;
    QTest::newRow("new saved entry")
        << Mode::NewSavedEntry << QStringLiteral("Open a new connection") << false
        << QStringLiteral("Save")
        << QStringList { QString(), QString(), QString(), QString(), QStringLiteral("HOME") }
        << false;
    // The key file is shown although Password is chosen: the path and the choice are kept apart in
    // the record.
    QTest::newRow("correct and reopen")
        << Mode::CorrectAndReopen << QStringLiteral("Open a new connection") << true
        << QStringLiteral("Save and Open")
        << QStringList { QStringLiteral("failed"), QStringLiteral("failed.example"),
                         QStringLiteral("2022"), QStringLiteral("fay"),
                         QStringLiteral("/keys/fay") }
        << false;
    QTest::newRow("edit saved entry")
        << Mode::EditSaved << QStringLiteral("Edit saved connection details") << false
        << QStringLiteral("Save")
        << QStringList { QStringLiteral("saved"), QStringLiteral("saved.example"),
                         QStringLiteral("2200"), QStringLiteral("sam"),
                         QStringLiteral("/keys/sam") }
        << true;
}

void TestConnectionDialog::modes()
{
    QFETCH(Mode, mode);
    QFETCH(QString, title);
    QFETCH(bool, openShown);
    QFETCH(QString, saveText);
    QFETCH(QStringList, fields);
    QFETCH(bool, keyfileChosen);

    // The home directory the dialog sees is the sandbox's.
    if (fields.at(4) == QLatin1String("HOME"))
        fields[4] = sandbox->homePath() + QStringLiteral("/.ssh/id_rsa");
    // EditSaved opens index 0, which is this record. The other modes must leave it alone, as the
    // size check at the end confirms.
    store->add(saved);
    // The slot holds "failed" in each mode, yet the rows for new entries expect empty fields. Only
    // CorrectAndReopen may fill the form from the slot.
    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);

    QCOMPARE(dialog->windowTitle(), title);
    // The dialog has not been shown, so isVisible() would be false for its children. isVisibleTo()
    // tells whether the button would appear once the dialog does.
    QCOMPARE(button(dialog.get(), "openButton")->isVisibleTo(dialog.get()), openShown);
    QCOMPARE(button(dialog.get(), "openButton")->text(), QStringLiteral("Open only"));
    QCOMPARE(button(dialog.get(), "saveOpenButton")->text(), saveText);
    QCOMPARE(button(dialog.get(), "cancelButton")->text(), QStringLiteral("Cancel"));
    QVERIFY(button(dialog.get(), "cancelButton")->isVisibleTo(dialog.get()));

    const QStringList shown { edit(dialog.get(), "connectionNameLineEdit")->text(),
                              edit(dialog.get(), "hostnameLineEdit")->text(),
                              edit(dialog.get(), "portLineEdit")->text(),
                              edit(dialog.get(), "usernameLineEdit")->text(),
                              edit(dialog.get(), "keyfileLineEdit")->text() };
    QCOMPARE(shown, fields);
    QCOMPARE(child<QRadioButton>(dialog.get(), "authKeyfileRadio")->isChecked(), keyfileChosen);
    QCOMPARE(child<QRadioButton>(dialog.get(), "authPasswordRadio")->isChecked(), !keyfileChosen);
    QCOMPARE(edit(dialog.get(), "keyfileLineEdit")->isEnabled(), keyfileChosen);
    // Building the dialog hands nothing back and changes nothing.
    QCOMPARE(slot, failed);
    QCOMPARE(store->getConnectionsVector()->size(), 1);
}

void TestConnectionDialog::validation_data()
{
    QTest::addColumn<bool>("save"); // "Save and Open" instead of "Open only"
    QTest::addColumn<QStringList>("input"); // name, host, port, user, key file
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("record"); // name, host, port, user, key file

    // A valid input that the helpers below vary in one field by index: 0 name, 1 host, 2 port, 3
    // user, 4 key file. A row then fails for the one value it changes.
    const QStringList plain { QStringLiteral("n"), QStringLiteral("h"), QString(),
                              QStringLiteral("u"), QStringLiteral("/k") };
    auto with = [&plain](int field, const QString &value) {
        QStringList fields = plain;
        fields[field] = value;
        return fields;
    };
    // The expected record. The port is set to 22 first, since an empty port becomes the default,
    // and the chosen field after it, so that recordWith(2, "65535") overrides the 22.
    // recordWith(0, "") gives an empty name, h, 22, u and /k.
    auto recordWith = [&plain](int field, const QString &value) {
        QStringList fields = plain;
        fields[2] = QStringLiteral("22");
        fields[field] = value;
        return fields;
    };
    // Stands in the rows that expect a warning, where validation() returns before it reads the
    // record.
    const QStringList none;

    // Blanks count as empty. Host and port are empty as well, so the single user name warning
    // shows which check comes first.
    QTest::newRow("user checked before host")
        << false
        << QStringList { QString(), QString(), QString(), QStringLiteral("   "), QString() }
        << usernameWarning << none;
    QTest::newRow("user checked before port")
        << false << with(3, QString()) << usernameWarning << none;
    QTest::newRow("blank host") << false << with(1, QStringLiteral(" \t ")) << hostnameWarning
                                << none;
    // Host and port are both wrong here, and the host must be the one reported.
    QTest::newRow("host checked before port")
        << false
        << QStringList { QString(), QString(), QStringLiteral("65536"), QStringLiteral("u"),
                         QString() }
        << hostnameWarning << none;
    QTest::newRow("port 65536") << false << with(2, QStringLiteral("65536")) << portWarning << none;
    // Cut to 16 bits, 100000 would become 34464 and pass for a real port, and 65536 would become 0
    // and turn into the default. Both must be refused before any such narrowing.
    QTest::newRow("port beyond 16 bits")
        << false << with(2, QStringLiteral("100000")) << portWarning << none;
    QTest::newRow("port 65535") << false << with(2, QStringLiteral("65535")) << QString()
                                << recordWith(2, QStringLiteral("65535"));
    QTest::newRow("port empty") << false << with(2, QString()) << QString()
                                << recordWith(2, QStringLiteral("22"));
    // Zero is no usable port but is not refused either: like an empty field or letters it gives 22
    // without a warning.
    QTest::newRow("port 0") << false << with(2, QStringLiteral("0")) << QString()
                            << recordWith(2, QStringLiteral("22"));
    QTest::newRow("port letters") << false << with(2, QStringLiteral("ssh")) << QString()
                                  << recordWith(2, QStringLiteral("22"));
    // 4294967318 is 2 to the power of 32 plus 22. It is accepted as 22 with no warning, unlike
    // 100000, which is still read as a number and found too high.
    QTest::newRow("port beyond 32 bits") << false << with(2, QStringLiteral("4294967318"))
                                         << QString() << recordWith(2, QStringLiteral("22"));
    QTest::newRow("port with blanks") << false << with(2, QStringLiteral("  2222 ")) << QString()
                                      << recordWith(2, QStringLiteral("2222"));
    // Trimming takes blanks and tabs off the ends only; "my host" and "/k k" keep the blank
    // inside.
    QTest::newRow("trimmed fields")
        << false
        << QStringList { QStringLiteral("  my host "), QStringLiteral(" h.example\t"), QString(),
                         QStringLiteral(" u "), QStringLiteral("  /k k  ") }
        << QString()
        << QStringList { QStringLiteral("my host"), QStringLiteral("h.example"),
                         QStringLiteral("22"), QStringLiteral("u"), QStringLiteral("/k k") };
    QTest::newRow("open only without a name")
        << false << with(0, QString()) << QString() << recordWith(0, QString());
    // Everything is empty, so the name warning shows that saving checks the name before the fields
    // that opening needs too.
    QTest::newRow("save without a name, other fields empty too")
        << true << QStringList { QString(), QString(), QString(), QString(), QString() }
        << nameWarning << none;
    QTest::newRow("save with a blank name")
        << true << with(0, QStringLiteral("   ")) << nameWarning << none;
    QTest::newRow("save checks the user after the name")
        << true << with(3, QString()) << usernameWarning << none;
    QTest::newRow("save checks the port")
        << true << with(2, QStringLiteral("65536")) << portWarning << none;
    QTest::newRow("save") << true << with(2, QStringLiteral("2222")) << QString()
                          << recordWith(2, QStringLiteral("2222"));
}

void TestConnectionDialog::validation()
{
    QFETCH(bool, save);
    QFETCH(QStringList, input);
    QFETCH(QString, warning);
    QFETCH(QStringList, record);

    // Starting from "failed" rather than null separates the outcomes: a refusal leaves this very
    // pointer, and success puts another record in its place.
    SSHConnectionSettings *slot = failed;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    // Shown without exec(), so that the click returns to the test and isVisible() can tell whether
    // the dialog closed itself.
    dialog.show();
    fill(&dialog, input.at(0), input.at(1), input.at(2), input.at(3));
    edit(&dialog, "keyfileLineEdit")->setText(input.at(4));

    BoxRecorder boxes;
    button(&dialog, save ? "saveOpenButton" : "openButton")->click();

    if (!warning.isEmpty()) {
        QCOMPARE(boxes.texts, QStringList { warning });
        // Rejected input stays as typed, and the dialog stays open.
        QVERIFY(dialog.isVisible());
        QCOMPARE(edit(&dialog, "connectionNameLineEdit")->text(), input.at(0));
        QCOMPARE(edit(&dialog, "portLineEdit")->text(), input.at(2));
        QCOMPARE(slot, failed);
        QVERIFY(store->getConnectionsVector()->isEmpty());
        return;
    }

    QVERIFY(boxes.texts.isEmpty());
    QVERIFY(!dialog.isVisible());
    // A new record is expected even though the slot already held one; the old one is not filled in
    // again.
    QVERIFY(slot && slot != failed);
    const QStringList built { text(slot->getName()), text(slot->getHostname()),
                              QString::number(*slot->getPort()), text(slot->getUsername()),
                              text(slot->getKeyfile()) };
    QCOMPARE(built, record);
    // Password is the choice a new dialog starts with, and the test has not touched it, although a
    // key file was typed.
    QVERIFY(!slot->useKeyfile());
    if (save) {
        QCOMPARE(store->getConnectionsVector()->size(), 1);
        // The store and the slot share one and the same record, not two equal ones.
        QCOMPARE(store->get(0), slot);
    } else {
        QVERIFY(store->getConnectionsVector()->isEmpty());
        // "Open only" must leave the store without a pending change, or the store would write its
        // file for a connection nobody asked to save.
        QVERIFY(!store->hasUnsavedChanges());
    }
}

void TestConnectionDialog::authMethodSwitchesKeyfileField()
{
    SSHConnectionSettings *slot = nullptr;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    // The mouse clicks below need a visible window; the other tests of the radio buttons use
    // setChecked() and do without one.
    dialog.show();
    auto *keyfileRadio = child<QRadioButton>(&dialog, "authKeyfileRadio");
    auto *passwordRadio = child<QRadioButton>(&dialog, "authPasswordRadio");
    QLineEdit *keyfile = edit(&dialog, "keyfileLineEdit");

    QTest::mouseClick(keyfileRadio, Qt::LeftButton);
    QVERIFY(keyfileRadio->isChecked());
    QVERIFY(!passwordRadio->isChecked());
    QVERIFY(keyfile->isEnabled());
    keyfile->setText(QStringLiteral("/keys/mine"));

    QTest::mouseClick(passwordRadio, Qt::LeftButton);
    QVERIFY(!keyfileRadio->isChecked());
    QVERIFY(!keyfile->isEnabled());
    // Disabling the field must not clear it, so that a path typed before a change of mind is still
    // there.
    QCOMPARE(keyfile->text(), QStringLiteral("/keys/mine"));

    // The key file travels with the record even while Password is chosen.
    fill(&dialog, QString(), QStringLiteral("h"), QString(), QStringLiteral("u"));
    button(&dialog, "openButton")->click();
    QVERIFY(slot);
    QVERIFY(!slot->useKeyfile());
    QCOMPARE(text(slot->getKeyfile()), QStringLiteral("/keys/mine"));

    // The opposite case on a fresh dialog: the key file login is chosen and the path left alone,
    // so the record gets the default under the sandbox's home.
    SSHConnectionSettings *second = nullptr;
    ConnectionDialog again(nullptr, &second, store.get(), false);
    child<QRadioButton>(&again, "authKeyfileRadio")->setChecked(true);
    fill(&again, QString(), QStringLiteral("h"), QString(), QStringLiteral("u"));
    button(&again, "openButton")->click();
    QVERIFY(second);
    QVERIFY(second->useKeyfile());
    QCOMPARE(text(second->getKeyfile()), sandbox->homePath() + QStringLiteral("/.ssh/id_rsa"));
}

void TestConnectionDialog::saveAndOpenHandsBackAndStores()
{
    store->add(saved);
    SSHConnectionSettings *slot = nullptr;
    ConnectionDialog dialog(nullptr, &slot, store.get(), false);
    fill(&dialog, QStringLiteral("new"), QStringLiteral("h"), QString(), QStringLiteral("u"));
    // Has to be set up before exec(), which does not return until the dialog closes. Its action
    // then runs while the dialog is open.
    ModalAnswer answer([](QWidget *window) { button(window, "saveOpenButton")->click(); });
    const int result = dialog.exec();
    QVERIFY(answer.fired());
    // exec() gives Rejected even after a successful save, the same as after Cancel. A caller has
    // to look at the slot, not at this result.
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(slot);
    // The same record is handed back and kept, in front of the older one.
    QCOMPARE(store->getConnectionsVector()->size(), 2);
    QCOMPARE(store->get(0), slot);
    QCOMPARE(store->get(1), saved);
}

void TestConnectionDialog::newSavedEntryOnlySaves()
{
    // No slot is passed, so saving has nowhere to hand a record back and must cope with the null
    // pointer.
    ConnectionDialog dialog(nullptr, nullptr, store.get(), true);
    fill(&dialog, QStringLiteral("new"), QStringLiteral("h"), QStringLiteral("2200"),
         QStringLiteral("u"));
    ModalAnswer answer([](QWidget *window) { button(window, "saveOpenButton")->click(); });
    dialog.exec();
    QVERIFY(answer.fired());
    QCOMPARE(store->getConnectionsVector()->size(), 1);
    QCOMPARE(text(store->get(0)->getName()), QStringLiteral("new"));
    QCOMPARE(*store->get(0)->getPort(), 2200u);
}

void TestConnectionDialog::cancelAndClose_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("how");
    // Cancel sets the slot to null, while Escape and the window's close button leave the record
    // that was in it. The caller can therefore tell them apart although exec() returns the same
    // value.
    QTest::addColumn<bool>("slotCleared");

    // Just the two modes that are given a slot. The store stays empty in this test, so EditSaved
    // would have no entry to open.
    const QList<QPair<const char *, Mode>> modes {
        { "new connection", Mode::NewConnection }, { "correct and reopen", Mode::CorrectAndReopen }
    };
    for (const auto &mode : modes) {
        QTest::addRow("%s, Cancel", mode.first) << mode.second << QStringLiteral("cancel") << true;
        QTest::addRow("%s, close button", mode.first)
            << mode.second << QStringLiteral("close") << false;
        QTest::addRow("%s, Escape", mode.first) << mode.second << QStringLiteral("escape") << false;
    }
}

void TestConnectionDialog::cancelAndClose()
{
    QFETCH(Mode, mode);
    QFETCH(QString, how);
    QFETCH(bool, slotCleared);

    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);
    // Filled-in fields are not taken by any of these.
    fill(dialog.get(), QStringLiteral("n"), QStringLiteral("h"), QString(), QStringLiteral("u"));
    // Closing the window is the default action; the two other ways replace it.
    ModalAnswer::Action action = ModalAnswer::close();
    if (how == QLatin1String("cancel"))
        action = [](QWidget *window) { button(window, "cancelButton")->click(); };
    else if (how == QLatin1String("escape"))
        action = ModalAnswer::pressEscape();
    ModalAnswer answer(action);
    const int result = dialog->exec();
    QVERIFY(answer.fired());
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(slot, slotCleared ? nullptr : failed);
    QVERIFY(store->getConnectionsVector()->isEmpty());
    // The filled-in fields form a valid connection, so an accidental save would show up here.
    QVERIFY(!store->hasUnsavedChanges());
}

void TestConnectionDialog::editSavedKeepsPosition()
{
    SSHConnectionSettings *first
        = SSHConnectionSettings::create(QStringLiteral("first"), QStringLiteral("1.example"), 22,
                                        QStringLiteral("u"), QString(), false);
    SSHConnectionSettings *last
        = SSHConnectionSettings::create(QStringLiteral("last"), QStringLiteral("3.example"), 22,
                                        QStringLiteral("u"), QString(), false);
    // add() puts each record in front, so adding them in reverse gives first, saved, last at 0, 1
    // and 2.
    store->add(last);
    store->add(saved);
    store->add(first);

    // The middle entry is edited, so that a shift in either direction would disturb one of its
    // neighbours.
    ConnectionDialog dialog(store.get(), 1);
    QCOMPARE(edit(&dialog, "connectionNameLineEdit")->text(), QStringLiteral("saved"));
    edit(&dialog, "connectionNameLineEdit")->setText(QStringLiteral("renamed"));
    edit(&dialog, "hostnameLineEdit")->setText(QStringLiteral("new.example"));
    ModalAnswer answer([](QWidget *window) { button(window, "saveOpenButton")->click(); });
    dialog.exec();
    QVERIFY(answer.fired());

    QCOMPARE(store->getConnectionsVector()->size(), 3);
    QCOMPARE(store->get(0), first);
    QCOMPARE(store->get(2), last);
    // The edit puts a new record at index 1. The fields that were not touched, port 2200 and the
    // key file login, have to be carried over from the old one.
    SSHConnectionSettings *edited = store->get(1);
    QVERIFY(edited != saved);
    QCOMPARE(text(edited->getName()), QStringLiteral("renamed"));
    QCOMPARE(text(edited->getHostname()), QStringLiteral("new.example"));
    QCOMPARE(*edited->getPort(), 2200u);
    QVERIFY(edited->useKeyfile());
    // The replaced record is still whole for whoever is connected through it.
    QCOMPARE(text(saved->getName()), QStringLiteral("saved"));
}

void TestConnectionDialog::editSavedCancelChangesNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Escape") << true;
}

void TestConnectionDialog::editSavedCancelChangesNothing()
{
    QFETCH(bool, escape);
    store->add(saved);
    // Saving clears the change, so that any later one shows.
    QVERIFY(store->save());
    QVERIFY(!store->hasUnsavedChanges());

    ConnectionDialog dialog(store.get(), 0);
    edit(&dialog, "connectionNameLineEdit")->setText(QStringLiteral("typed but not saved"));
    ModalAnswer answer(escape ? ModalAnswer::pressEscape()
                              : [](QWidget *window) { button(window, "cancelButton")->click(); });
    dialog.exec();
    QVERIFY(answer.fired());
    QCOMPARE(store->getConnectionsVector()->size(), 1);
    // The same pointer, not just equal contents: a cancelled edit may not swap the record for a
    // copy.
    QCOMPARE(store->get(0), saved);
    QVERIFY(!store->hasUnsavedChanges());
}

void TestConnectionDialog::savedPortZeroShowsZeroAndSavesDefault()
{
    // The port is written as a string where the saved files hold a number. The reader takes it as
    // 0 instead of 22, which is the way this test gets a record with port 0.
    QVERIFY(sandbox->writeFile(R"({"connections": {"zero": {"hostname": "h", "port": "22",
                                   "username": "u", "keyfile": "", "useKeyfile": false}}})"));
    // The file is read on construction, so the store made in init() knows nothing of it and has to
    // be replaced.
    store.reset(new SSHConnectionSerializer);
    QCOMPARE(*store->get(0)->getPort(), 0u);

    ConnectionDialog dialog(store.get(), 0);
    // A zero is displayed as such and not as an empty field. Saving it unchanged follows the same
    // rule as typing it: 0 becomes 22.
    QCOMPARE(edit(&dialog, "portLineEdit")->text(), QStringLiteral("0"));
    ModalAnswer answer([](QWidget *window) { button(window, "saveOpenButton")->click(); });
    dialog.exec();
    QVERIFY(answer.fired());
    QCOMPARE(*store->get(0)->getPort(), 22u);
}

void TestConnectionDialog::sameNameAsksBeforeReplacing_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<bool>("replace");

    const QList<QPair<const char *, Mode>> modes {
        { "new connection", Mode::NewConnection },
        { "new saved entry", Mode::NewSavedEntry },
        { "correct and reopen", Mode::CorrectAndReopen },
        { "edit saved entry renamed", Mode::EditSaved },
    };
    for (const auto &mode : modes) {
        QTest::addRow("%s, Yes", mode.first) << mode.second << true;
        QTest::addRow("%s, No", mode.first) << mode.second << false;
    }
}

void TestConnectionDialog::sameNameAsksBeforeReplacing()
{
    QFETCH(Mode, mode);
    QFETCH(bool, replace);

    // The store holds "saved" and then "failed"; every mode saves a
    // connection named "failed" (the edit renames "saved").
    store->add(failed);
    // Added last and therefore at index 0, the entry that EditSaved opens; "failed" is at index 1.
    store->add(saved);
    QVERIFY(store->save());
    // Kept as bytes, so that answering No can be shown to leave the file exactly as it was.
    const QByteArray fileBefore = sandbox->readFile();
    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);

    QString question;
    Qt::TextFormat format = Qt::AutoText;
    bool stayedOpen = false;
    QString nameKept;
    SSHConnectionSettings *slotAfterNo = nullptr;
    // Lives outside the lambda because it is made in there but has to be asked afterwards whether
    // it fired.
    std::unique_ptr<ModalAnswer> answerQuestion;
    ModalAnswer answerDialog([&](QWidget *window) {
        edit(window, "connectionNameLineEdit")->setText(QStringLiteral("failed"));
        edit(window, "hostnameLineEdit")->setText(QStringLiteral("replacement.example"));
        edit(window, "usernameLineEdit")->setText(QStringLiteral("u"));
        // Made just before the click, when the dialog is already being answered, so that it is the
        // question box it gets to answer.
        answerQuestion.reset(new ModalAnswer([&](QWidget *box) {
            auto *message = qobject_cast<QMessageBox *>(box);
            // An unexpected modal window is closed so that the test does not hang. The question
            // then stays empty and the check of its text fails.
            if (!message) {
                box->close();
                return;
            }
            question = message->text();
            format = message->textFormat();
            message->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        }));
        // Returns only after the question has been answered, since the box runs inside the click.
        // The visibility read next is thus the outcome: Yes closes the dialog, No keeps it open.
        button(window, "saveOpenButton")->click();
        stayedOpen = window->isVisible();
        if (stayedOpen) {
            nameKept = edit(window, "connectionNameLineEdit")->text();
            // Read before Cancel is pressed, because Cancel clears the slot and would hide what No
            // had left in it.
            slotAfterNo = slot;
            // After No the dialog is still running, and without this click exec() would not
            // return.
            button(window, "cancelButton")->click();
        }
    });
    dialog->exec();

    QVERIFY(answerDialog.fired());
    QVERIFY(answerQuestion && answerQuestion->fired());
    QVERIFY2(question.contains(QStringLiteral("\"failed\"")), qPrintable(question));
    // The connection's name is part of the question. As plain text it is shown literally, even if
    // it looks like markup.
    QCOMPARE(format, Qt::PlainText);

    if (!replace) {
        // Back in the dialog with the text as typed; nothing saved.
        QVERIFY(stayedOpen);
        QCOMPARE(nameKept, QStringLiteral("failed"));
        QCOMPARE(slotAfterNo, failed);
        QCOMPARE(store->getConnectionsVector()->size(), 2);
        QCOMPARE(store->get(0), saved);
        QCOMPARE(store->get(1), failed);
        QCOMPARE(sandbox->readFile(), fileBefore);
        return;
    }

    QVERIFY(!stayedOpen);
    // One entry of that name, the new one, in the place of the one it
    // replaced (the edited entry keeps its own place).
    QCOMPARE(store->indexOf(QStringLiteral("failed")), mode == Mode::EditSaved ? 0 : 1);
    // The second search is given the first hit and must find no other entry of that name.
    QCOMPARE(store->indexOf(QStringLiteral("failed"), store->indexOf(QStringLiteral("failed"))),
             -1);
    SSHConnectionSettings *stored = store->get(store->indexOf(QStringLiteral("failed")));
    QVERIFY(stored != failed);
    QCOMPARE(text(stored->getHostname()), QStringLiteral("replacement.example"));
    QCOMPARE(store->getConnectionsVector()->size(), mode == Mode::EditSaved ? 1 : 2);
    if (mode == Mode::NewConnection || mode == Mode::CorrectAndReopen)
        QCOMPARE(slot, stored);
    // Read while the store is still alive: the replacement must already be on disk. The file keys
    // its connections by name.
    const QJsonObject written = QJsonDocument::fromJson(sandbox->readFile())
                                    .object()
                                    .value(QStringLiteral("connections"))
                                    .toObject();
    QCOMPARE(written.value(QStringLiteral("failed")).toObject().value("hostname").toString(),
             QStringLiteral("replacement.example"));
    // Renaming takes the old key out of the file; in the other modes "saved" is a bystander and
    // stays.
    QCOMPARE(written.contains(QStringLiteral("saved")), mode != Mode::EditSaved);
}

void TestConnectionDialog::savingModes()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("new connection, Save and Open") << Mode::NewConnection;
    QTest::newRow("new saved entry, Save") << Mode::NewSavedEntry;
    QTest::newRow("correct and reopen, Save and Open") << Mode::CorrectAndReopen;
    QTest::newRow("edit saved entry, Save") << Mode::EditSaved;
}

void TestConnectionDialog::saveWritesFileAtOnce()
{
    QFETCH(Mode, mode);
    store->add(saved);
    // Saved first, so that the file exists with "saved" in it and no change is pending when the
    // dialog opens.
    QVERIFY(store->save());
    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);
    ModalAnswer answer([](QWidget *window) {
        fill(window, QStringLiteral("written"), QStringLiteral("w.example"), QStringLiteral("2201"),
             QStringLiteral("u"));
        button(window, "saveOpenButton")->click();
    });
    dialog->exec();
    QVERIFY(answer.fired());

    // On the disk while the store still lives: a session that ends now,
    // without the write at exit, keeps it.
    QVERIFY(!store->hasUnsavedChanges());
    const QJsonObject written = QJsonDocument::fromJson(sandbox->readFile())
                                    .object()
                                    .value(QStringLiteral("connections"))
                                    .toObject();
    QCOMPARE(written.value(QStringLiteral("written")).toObject().value("hostname").toString(),
             QStringLiteral("w.example"));
    // The port is stored as a JSON number; toInt() would give 0 for a string.
    QCOMPARE(written.value(QStringLiteral("written")).toObject().value("port").toInt(), 2201);
    // In EditSaved the entry "saved" itself becomes "written", so its old name must be gone from
    // the file.
    QCOMPARE(written.contains(QStringLiteral("saved")), mode != Mode::EditSaved);
}

void TestConnectionDialog::saveFailureReportedAtOnce()
{
    QFETCH(Mode, mode);
    store->add(saved);
    // A regular file where the configuration directory should be: the file
    // cannot be written, for root too.
    QVERIFY(!QFileInfo::exists(sandbox->configPath()));
    {
        QFile blocker(sandbox->configPath());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);

    QString warning;
    Qt::TextFormat format = Qt::AutoText;
    bool openDuringWarning = false;
    std::unique_ptr<ModalAnswer> answerWarning;
    ModalAnswer answer([&](QWidget *window) {
        fill(window, QStringLiteral("unsaved"), QStringLiteral("u.example"), QString(),
             QStringLiteral("u"));
        // The warning opens within the click below, so its answer is set up from inside the
        // dialog's own. window is copied because it is a parameter of the outer lambda.
        answerWarning.reset(new ModalAnswer([&, window](QWidget *box) {
            if (auto *message = qobject_cast<QMessageBox *>(box)) {
                warning = message->text();
                format = message->textFormat();
            }
            // Has to be read before the box is accepted, for the dialog closes right after that.
            openDuringWarning = window->isVisible();
            // accept() makes an action, which is run on the box at once.
            ModalAnswer::accept()(box);
        }));
        button(window, "saveOpenButton")->click();
    });
    dialog->exec();
    QVERIFY(answer.fired());
    QVERIFY(answerWarning && answerWarning->fired());
    // Told while still in the dialog, with the file and the reason.
    QVERIFY(openDuringWarning);
    QVERIFY2(warning.contains(store->fileName()), qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("could not be created")), qPrintable(warning));
    QCOMPARE(format, Qt::PlainText);
    // A failed write does not hold the dialog open: it closes as after a successful save, and the
    // record remains in the store as a pending change.
    QVERIFY(!dialog->isVisible());
    // Kept in the list, and tried again at exit.
    QVERIFY(store->indexOf(QStringLiteral("unsaved")) >= 0);
    QVERIFY(store->hasUnsavedChanges());
    // Destroying the store tries the write again and, with the blocker still in place, reports the
    // failure in another box. The answer must be ready before reset(), which that box blocks.
    // cleanup() then finds the store already null, which reset() allows.
    ModalAnswer atExit(ModalAnswer::accept());
    store.reset();
    QVERIFY(atExit.fired());
    QVERIFY2(atExit.text().contains(QStringLiteral("could not be created")),
             qPrintable(atExit.text()));
}

void TestConnectionDialog::returnInHostAndUserFields_data()
{
    QTest::addColumn<Mode>("mode");
    // A QByteArray, because edit() takes a C string and can be given constData() directly.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("userGiven");

    const QList<QPair<const char *, Mode>> modes {
        { "new connection", Mode::NewConnection },
        { "new saved entry", Mode::NewSavedEntry },
        { "correct and reopen", Mode::CorrectAndReopen },
        { "edit saved entry", Mode::EditSaved },
    };
    // Four modes, two fields, and a user given or not make sixteen rows.
    for (const auto &mode : modes) {
        for (const char *field : { "hostnameLineEdit", "usernameLineEdit" }) {
            QTest::addRow("%s, %s", mode.first, field) << mode.second << QByteArray(field) << true;
            QTest::addRow("%s, %s, no user", mode.first, field)
                << mode.second << QByteArray(field) << false;
        }
    }
}

void TestConnectionDialog::returnInHostAndUserFields()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, field);
    QFETCH(bool, userGiven);

    store->add(saved);
    QVERIFY(store->save());
    SSHConnectionSettings *slot = failed;
    const auto dialog = makeDialog(mode, &slot);
    fill(dialog.get(), QStringLiteral("n"), QStringLiteral("h.example"), QString(),
         userGiven ? QStringLiteral("u") : QString());
    dialog->show();
    // Key events and focus need a window that is really on the screen, so the test waits for it
    // before it presses Return.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QLineEdit *target = edit(dialog.get(), field.constData());
    target->setFocus();

    BoxRecorder boxes;
    QTest::keyClick(target, Qt::Key_Return);

    // The modes that show "Open only" are those in which Return has something to do.
    const bool opens = mode == Mode::NewConnection || mode == Mode::CorrectAndReopen;
    if (opens && userGiven) {
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!dialog->isVisible());
        // Opening by Return hands back a new record, just as a click on the button does.
        QVERIFY(slot && slot != failed);
        QCOMPARE(text(slot->getHostname()), QStringLiteral("h.example"));
    } else if (opens) {
        // Exactly one warning: Return runs "Open only" once, not also a
        // default button.
        QCOMPARE(boxes.texts, QStringList { usernameWarning });
        QVERIFY(dialog->isVisible());
        QCOMPARE(slot, failed);
    } else {
        // Nobody waits for a record in the saving-only modes: Return is
        // ignored there.
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(dialog->isVisible());
        QCOMPARE(slot, failed);
    }
    // Holds for all modes. The name "n" is filled in, so a Return that reached the save button
    // with a user given would have added or replaced an entry.
    QCOMPARE(store->getConnectionsVector()->size(), 1);
    QCOMPARE(store->get(0), saved);
    QVERIFY(!store->hasUnsavedChanges());
    dialog->close();
}

QTEST_MAIN(TestConnectionDialog)
#include "tst_connectiondialog.moc"
