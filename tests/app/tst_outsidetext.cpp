#include "app/mainwindow.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/exceptions.h"
#include "desktop/passworddialog.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/pendingwait.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"

#include "connectionsandbox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

// Markup that would show a heading, a local image and a live link if a
// label took it for rich text.
const QString payload
    = QStringLiteral("<h1>Heading</h1><img src=\"/usr/share/icons/hicolor/48x48/apps/x.png\">"
                     "<a href=\"file:///etc/passwd\">Click here to continue</a>");

// A label shows its text as written, so no markup in it is a link either.
bool showsAsWritten(const QLabel *label)
{
    return label->textFormat() == Qt::PlainText;
}

// The labels of `window` that hold `needle`, and whether all of them show
// it as written.
struct LabelCheck
{
    int holding = 0;
    bool allPlain = true;
    QString offending;
};

LabelCheck checkLabels(const QWidget *window, const QString &needle)
{
    LabelCheck check;
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (!label->text().contains(needle))
            continue;
        ++check.holding;
        if (!showsAsWritten(label)) {
            check.allPlain = false;
            check.offending = label->objectName();
        }
    }
    return check;
}

ModalAnswer::Action inspect(LabelCheck *check, const QString &needle)
{
    return [check, needle](QWidget *window) {
        *check = checkLabels(window, needle);
        window->close();
    };
}

// The fake SSH server of tests/support: a banner and a disconnect whose
// description the test chooses. Stopped with the object.
class FakeSshServer
{
public:
    explicit FakeSshServer(const QString &description)
    {
        process.setProgram(QStringLiteral("python3"));
        process.setArguments(
            { QStringLiteral(TAVRIN_TEST_SUPPORT_DIR "/fakesshserver.py"), description });
        process.start();
        if (process.waitForReadyRead(10000))
            listenPort = quint16(process.readLine().trimmed().toUInt());
    }
    ~FakeSshServer()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    quint16 port() const { return listenPort; }
    QString errors() { return QString::fromLocal8Bit(process.readAllStandardError()); }

private:
    QProcess process;
    quint16 listenPort = 0;
};

} // namespace

// Text from outside, a peer's above all, shows as plain text in every box
// and label, with no link opened.
class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void disconnectReasonFromPeer();
    void boxes_data();
    void boxes();
    void viewerHeaderShowsBootAsWritten();
    void mainWindowLabelShowsHostAsWritten();
};

void TestOutsideText::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestOutsideText::disconnectReasonFromPeer()
{
    // Any server may send SSH_MSG_DISCONNECT before its host key is looked
    // at, and libssh puts its description into the reason shown.
    FakeSshServer fake(payload);
    QVERIFY2(fake.port() != 0, qPrintable(fake.errors()));

    SSHConnectionSettings settings(QStringLiteral("fake"), QStringLiteral("127.0.0.1"), fake.port(),
                                   QStringLiteral("nobody"), QString(), false);
    Error *error = nullptr;
    try {
        Connection connection(nullptr, &settings);
    } catch (Error *thrown) {
        error = thrown;
    }
    QVERIFY(error);
    std::unique_ptr<Error> owned(error);
    QVERIFY2(error->reason().contains(payload), qPrintable(error->reason()));

    LabelCheck check;
    ModalAnswer answer(inspect(&check, QStringLiteral("Click here to continue")));
    error->showErrorBox();
    QVERIFY(answer.fired());
    QCOMPARE(check.holding, 1);
    QVERIFY2(check.allPlain, qPrintable(check.offending));
}

void TestOutsideText::boxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("error, text") << QStringLiteral("error text");
    QTest::newRow("error, reason") << QStringLiteral("error reason");
    QTest::newRow("warning") << QStringLiteral("warning");
    QTest::newRow("question") << QStringLiteral("question");
    QTest::newRow("password prompt") << QStringLiteral("password");
    QTest::newRow("wait") << QStringLiteral("wait");
}

void TestOutsideText::boxes()
{
    QFETCH(QString, kind);
    LabelCheck check;
    ModalAnswer answer(inspect(&check, QStringLiteral("Click here to continue")));
    if (kind == QLatin1String("error text")) {
        Error error(payload, false);
        error.showErrorBox();
    } else if (kind == QLatin1String("error reason")) {
        Error error(QStringLiteral("Connecting failed"), true, payload);
        error.showErrorBox();
    } else if (kind == QLatin1String("warning")) {
        Exceptions::warning(payload);
    } else if (kind == QLatin1String("question")) {
        Exceptions::userAcceptsWarning(payload);
    } else if (kind == QLatin1String("password")) {
        PasswordDialog dialog(nullptr, payload);
        dialog.exec();
    } else {
        PendingWait wait(payload, 0);
        wait.exec();
    }
    QVERIFY(answer.fired());
    QCOMPARE(check.holding, 1);
    QVERIFY2(check.allPlain, qPrintable(check.offending));
}

void TestOutsideText::viewerHeaderShowsBootAsWritten()
{
    // The boot list's index field, as a host may send it: tabs keep it one
    // field, and it goes into the header.
    const QString boot = QStringLiteral("<img\tsrc=/usr/share/pixmaps/debian-logo.png\twidth=48>"
                                        "<b>0</b>");
    Connection connection(nullptr);
    ShowBootLog viewer(nullptr, false, false, false, boot, &connection);
    const auto *header = viewer.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("Showing journal of boot #") + boot);
    QVERIFY(showsAsWritten(header));
    connection.close();
}

void TestOutsideText::mainWindowLabelShowsHostAsWritten()
{
    ConnectionSandbox sandbox;
    MainWindow window;
    const auto *label = window.findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(label);
    // The label names the remote host, as the user or the saved file wrote it.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

TAVRIN_SSH_TEST_MAIN(TestOutsideText)

#include "tst_outsidetext.moc"
