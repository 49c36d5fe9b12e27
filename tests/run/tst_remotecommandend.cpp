#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/sshchannelreader.h"
#include "shellscript.h"
#include "sshserver.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Cuts this process's TCP connections to `port` on loopback, as a network
// that goes away or a client that dies would: the server reads the end of
// its connection.
int cutConnectionsTo(quint16 port)
{
    int cut = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files);
    for (const QString &name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        if (::shutdown(fd, SHUT_RDWR) == 0)
            ++cut;
    }
    return cut;
}

// What the quiet journalctl runs, recognisable as this test program's own.
QString quietMarker()
{
    return QStringLiteral("2741.%1").arg(QCoreApplication::applicationPid());
}

} // namespace

// A followed journal ends on the host when the viewer stops it, whatever
// account the session logged in as: when the viewer closes, when it starts
// another query, when the connection is closed and when it is lost.
class TestRemoteCommandEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void followedJournalEnds_data();
    void followedJournalEnds();

private:
    std::unique_ptr<Connection> connectAs(SshServer &host, const QString &user);
    int followersOnHost(bool quiet) const;

    std::unique_ptr<JournalFixture> fixture;
    std::unique_ptr<SshServer> server;
    // A host whose journalctl, when it follows, never writes and never
    // looks at its output, as older ones do (and any command may): it would
    // notice a closed channel only at a write it never makes.
    QTemporaryDir quietBin;
    std::unique_ptr<SshServer> quietServer;
};

void TestRemoteCommandEnd::initTestCase()
{
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVector<JournalEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries << JournalFixture::entry(1, i, QStringLiteral("app"), 100 + i,
                                         "entry " + QByteArray::number(i), 3);
    QVERIFY2(fixture->append(entries), qPrintable(fixture->errorString()));
    fixture->installOnPath();
    server = std::make_unique<SshServer>(fixture->binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));

    // The unprivileged account runs the script too.
    QVERIFY(quietBin.isValid());
    QVERIFY(QFile::setPermissions(quietBin.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                      | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::ExeOther));
    // Only the followed query is quiet; what the viewer asks beside it (the
    // units to offer) ends at once, with nothing.
    QVERIFY(writeShellScript(quietBin.path() + QStringLiteral("/journalctl"),
                             "case \" $* \" in *\" -f \"*) exec sleep " + quietMarker().toLatin1()
                                 + " ;; esac\n"));
    quietServer = std::make_unique<SshServer>(quietBin.path());
    QVERIFY2(quietServer->isValid(), qPrintable(quietServer->errorString()));
}

void TestRemoteCommandEnd::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    // A failed test may leave its commands behind.
    QList<pid_t> leftovers = SshServer::findProcesses({ quietMarker() });
    if (fixture)
        leftovers << SshServer::findProcesses({ fixture->journalDirectory() });
    for (pid_t pid : qAsConst(leftovers))
        ::kill(pid, SIGKILL);
}

void TestRemoteCommandEnd::cleanupTestCase()
{
    quietServer.reset();
    server.reset();
    fixture.reset();
}

std::unique_ptr<Connection> TestRemoteCommandEnd::connectAs(SshServer &host, const QString &user)
{
    if (!host.makeOnlyKnownHost())
        return nullptr;
    SSHConnectionSettings settings(QStringLiteral("test"), SshServer::host(), host.port(), user,
                                   host.plainKey(), true);
    try {
        return std::make_unique<Connection>(nullptr, &settings);
    } catch (Error *error) {
        qWarning("connecting failed: %s", qPrintable(error->text() + ' ' + error->reason()));
        delete error;
        return nullptr;
    }
}

int TestRemoteCommandEnd::followersOnHost(bool quiet) const
{
    if (quiet)
        return SshServer::countProcesses({ QStringLiteral("sleep"), quietMarker() });
    // The fixture's wrapper runs the real journalctl on its own directory.
    return SshServer::countProcesses({ fixture->journalDirectory(), QStringLiteral("-f") });
}

void TestRemoteCommandEnd::followedJournalEnds_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("ending");
    // OpenSSH refuses to deliver a signal to a root session, so an end that
    // relies on one leaves root's commands behind.
    for (const QString &user :
         { SshTestAccount::userName(), SshTestAccount::unprivilegedUserName() }) {
        const QByteArray account = user == SshTestAccount::userName() ? "root" : "unprivileged";
        for (bool quiet : { false, true }) {
            for (const char *ending :
                 { "viewer closed", "query replaced", "connection closed", "connection lost" }) {
                QTest::addRow("%s, %s, %s", account.constData(),
                              quiet ? "quiet journalctl" : "journalctl", ending)
                    << user << quiet << QString::fromLatin1(ending);
            }
        }
    }
}

void TestRemoteCommandEnd::followedJournalEnds()
{
    QFETCH(QString, user);
    QFETCH(bool, quiet);
    QFETCH(QString, ending);
    SshServer &host = quiet ? *quietServer : *server;
    auto connection = connectAs(host, user);
    QVERIFY2(connection, qPrintable(host.log()));

    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, false, true, false, QString(), connection.get());
    viewer->show();
    QTRY_COMPARE_WITH_TIMEOUT(followersOnHost(quiet), 1, 15000);

    if (ending == QLatin1String("viewer closed")) {
        viewer.reset();
    } else if (ending == QLatin1String("query replaced")) {
        viewer->findChild<QSlider *>(QStringLiteral("horizontalSlider"))->setValue(5);
        // The new query runs, and only it. The quiet journalctl runs the
        // same command line for every query.
        if (quiet) {
            QTest::qWait(SshChannelReader::settlingMs + 1000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(
                SshServer::countProcesses(
                    { fixture->journalDirectory(), QStringLiteral("-f"), QStringLiteral("-p 5") }),
                1, 15000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(followersOnHost(quiet), 1, 15000);
        viewer.reset();
    } else if (ending == QLatin1String("connection closed")) {
        viewer.reset();
        connection.reset();
    } else {
        QVERIFY(cutConnectionsTo(host.port()) > 0);
    }
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(followersOnHost(quiet), 0, 15000);
    qInfo("%s: the host's command ended %lld ms later", qPrintable(ending), timer.elapsed());
    viewer.reset();
    connection.reset();
}

TAVRIN_SSH_TEST_MAIN(TestRemoteCommandEnd)

#include "tst_remotecommandend.moc"
