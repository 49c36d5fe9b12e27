#include "journalfixture.h"
#include "run/hostwatch.h"
#include "sshserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <libssh/libssh.h>

#include <memory>

namespace {

struct SessionDeleter
{
    void operator()(ssh_session s) const
    {
        ssh_disconnect(s);
        ssh_free(s);
    }
};
using Session = std::unique_ptr<ssh_session_struct, SessionDeleter>;

// An authenticated session of its own on `server`, driven non-blocking as
// the runner's reader drives it.
Session logIn(const SshServer &server)
{
    Session session(ssh_new());
    const unsigned int port = server.port();
    const QByteArray user = SshTestAccount::userName().toUtf8();
    ssh_options_set(session.get(), SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.get(), SSH_OPTIONS_USER, user.constData());
    if (ssh_connect(session.get()) != SSH_OK)
        return nullptr;
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(QFile::encodeName(server.plainKey()).constData(), nullptr,
                                    nullptr, nullptr, &key)
        != SSH_OK)
        return nullptr;
    const int result = ssh_userauth_publickey(session.get(), user.constData(), key);
    ssh_key_free(key);
    if (result != SSH_AUTH_SUCCESS)
        return nullptr;
    ssh_set_blocking(session.get(), 0);
    return session;
}

// Keeps the watch asking and libssh taking in what comes, for `ms`; true
// when the watch found the host silent meanwhile.
bool watchFor(HostWatch &watch, ssh_session session, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        watch.keepAsking(session);
        // Takes in the keepalives' answers, as the reader's channel polls do.
        ssh_blocking_flush(session, 0);
        ssh_get_status(session);
        if (watch.isSilent(session))
            return true;
        QThread::msleep(25);
    }
    return false;
}

} // namespace

// Whether a host answers, told by asking it: with no command and no
// output, a host that runs is never silent; a stopped one is, within the
// bound; one that runs again is not any more.
class TestHostWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silenceOfAStoppedHost();

private:
    std::unique_ptr<JournalFixture> fixture;
};

void TestHostWatch::initTestCase()
{
    if (!SshTestAccount::isActive())
        QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                         + SshTestAccount::unavailableReason()));
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
}

void TestHostWatch::silenceOfAStoppedHost()
{
    SshServer server(fixture->binDirectory());
    QVERIFY2(server.isValid(), qPrintable(server.errorString()));
    Session session = logIn(server);
    QVERIFY2(session, qPrintable(server.log()));

    // The bound is much longer than the keepalive interval: a host that
    // answers them is never found silent, though it sends nothing else.
    HostWatch watch(1500, 250);
    QVERIFY(!watchFor(watch, session.get(), 4000));
    QVERIFY(HostWatch::msSinceHostSpoke(session.get()) < 1500);

    // freeze() takes its time (it walks every process; hundreds of ms under
    // the sanitizers), and the host stops somewhere within it. What counts
    // is what the kernel saw: how long the host had been quiet when the
    // freeze began, and when the watch found it silent.
    // The clock starts first, so that no pause before the kernel's answer
    // goes uncounted.
    QElapsedTimer stopping;
    stopping.start();
    const qint64 quietBeforeMs = HostWatch::msSinceHostSpoke(session.get());
    server.freeze();
    const qint64 freezeMs = stopping.elapsed();
    QVERIFY(watchFor(watch, session.get(), 10000));
    const qint64 foundMs = stopping.elapsed();
    const qint64 quietMs = HostWatch::msSinceHostSpoke(session.get());
    qInfo("the host was quiet for %lld ms when the freeze began, which took %lld ms; the watch "
          "found it silent %lld ms later, when the kernel had seen nothing from it for %lld ms",
          quietBeforeMs, freezeMs, foundMs, quietMs);
    // Not before its bound: by the kernel's count, and by the clock from
    // the last thing the host sent before the freeze. Each of the kernel's
    // two figures may be a tick (up to 10 ms) off.
    QVERIFY2(quietMs >= 1500, qPrintable(QString::number(quietMs)));
    QVERIFY2(quietBeforeMs + foundMs >= 1500 - 30,
             qPrintable(QString::number(quietBeforeMs + foundMs)));
    // And not long after it.
    QVERIFY2(foundMs < 6000, qPrintable(QString::number(foundMs)));

    server.thaw();
    QElapsedTimer resumed;
    resumed.start();
    while (watch.isSilent(session.get()) && resumed.elapsed() < 10000) {
        watch.keepAsking(session.get());
        ssh_blocking_flush(session.get(), 0);
        ssh_get_status(session.get());
        QThread::msleep(25);
    }
    QVERIFY(!watch.isSilent(session.get()));

    // Time the caller spends held up is not counted against the host.
    watch.restartSilence();
    QVERIFY(watch.silenceMs(session.get()) < 500);
}

TAVRIN_SSH_TEST_MAIN(TestHostWatch)

#include "tst_hostwatch.moc"
