/*
 * Feeds proxy command lines to SshJump::fromProxyCommand and compares what it reads out of them.
 * Each data row pairs a command with the expected return value, the flag for further hops, and the
 * user, host and port of the hop.
 */
#include "run/sshjump.h"

#include <QTest>

// A ProxyJump of the configuration as libssh 0.10 hands it on: turned into
// a ProxyCommand running ssh -W, which is read back into the jump host.
class TestSshJump : public QObject
{
    Q_OBJECT

private slots:
    void fromProxyCommand_data();
    void fromProxyCommand();
};

void TestSshJump::fromProxyCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("jump");
    QTest::addColumn<bool>("chained");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");

    // Without -l and -p the hop is expected to have an empty user and port 0, not a default port.
    QTest::newRow("host only") << "ssh -W '[%h]:%p' bastion" << true << false << QString()
                               << "bastion" << 0u;
    QTest::newRow("user and port")
        << "ssh -l bob -p 2200 -W '[%h]:%p' bastion" << true << false << "bob"
        << "bastion" << 2200u;
    QTest::newRow("several hosts") << "ssh -l a -p 1 -J c -W '[%h]:%p' b" << true << true << "a"
                                   << "b" << 1u;
    QTest::newRow("a ProxyCommand of the user's own")
        << "nc -X connect -x proxy:8080 %h %p" << false << false << QString() << QString() << 0u;
    QTest::newRow("none") << QString() << false << false << QString() << QString() << 0u;
}

void TestSshJump::fromProxyCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, jump);
    QFETCH(bool, chained);
    SshJump::Hop hop;
    bool several = false;
    QCOMPARE(SshJump::fromProxyCommand(command, &hop, &several), jump);
    // A row that is no jump ends here, so what hop and several hold after a false return is left
    // unchecked.
    if (!jump)
        return;
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(uint, port);
    QCOMPARE(several, chained);
    QCOMPARE(hop.user, user);
    QCOMPARE(hop.host, host);
    QCOMPARE(hop.port, port);
}

QTEST_GUILESS_MAIN(TestSshJump)
#include "tst_sshjump.moc"
