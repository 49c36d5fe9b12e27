/*
 * Checks how one jump host is read from text, through two entrances that fill the same hop
 * structure. One takes the short written form and must also be able to write it back; the other
 * takes a whole ssh command line and tells a jump from a command of another kind. Both are driven
 * by tables and return false for input that is not a hop, in which case the tests look at nothing
 * else.
 */
#include "connections/sshhop.h"

#include <QTest>

// "[user@]host[:port]" as ssh's ProxyJump takes it.
class TestSshHop : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    // A ProxyJump of the configuration as libssh 0.10 hands it on: turned
    // into a ProxyCommand running ssh -W, which is read back into the hop.
    void fromProxyCommand_data();
    void fromProxyCommand();
};

void TestSshHop::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");

    // Port 0 in the result means that the text named no port, and an empty user that it named no
    // user.
    QTest::newRow("host") << "bastion" << true << QString() << "bastion" << 0u;
    QTest::newRow("user and host") << "ann@bastion.example" << true << "ann"
                                   << "bastion.example" << 0u;
    // Blanks around the text are dropped, while a blank inside it, as in a later row, makes it
    // invalid.
    QTest::newRow("everything") << " ann@10.0.0.1:2200 " << true << "ann"
                                << "10.0.0.1" << 2200u;
    QTest::newRow("highest port") << "h:65535" << true << QString() << "h" << 65535u;
    // Zero already stands for "no port given", so writing it out is refused. With the row above
    // and the one below, this fixes the accepted range at 1 to 65535.
    QTest::newRow("port zero") << "h:0" << false << QString() << QString() << 0u;
    QTest::newRow("port too high") << "h:65536" << false << QString() << QString() << 0u;
    QTest::newRow("no host") << "ann@" << false << QString() << QString() << 0u;
    QTest::newRow("empty") << "" << false << QString() << QString() << 0u;
    QTest::newRow("blank inside") << "bas tion" << false << QString() << QString() << 0u;
    QTest::newRow("several hops") << "a,b" << false << QString() << QString() << 0u;
    QTest::newRow("two at signs") << "a@b@c" << false << QString() << QString() << 0u;
}

void TestSshHop::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    SshHop hop;
    QCOMPARE(SshHop::parse(text, &hop), valid);
    // The remaining columns of a refused row are only fillers, so the hop is not compared.
    if (!valid)
        return;
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(uint, port);
    QCOMPARE(hop.user, user);
    QCOMPARE(hop.host, host);
    QCOMPARE(hop.port, port);
    // Writing the hop back must give the input without its outer blanks: "bastion" stays "bastion"
    // and does not become "bastion:0".
    QCOMPARE(hop.text(), text.trimmed());
}

void TestSshHop::fromProxyCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("jump");
    QTest::addColumn<bool>("chained");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");

    QTest::newRow("host only") << "ssh -W '[%h]:%p' bastion" << true << false << QString()
                               << "bastion" << 0u;
    QTest::newRow("user and port")
        << "ssh -l bob -p 2200 -W '[%h]:%p' bastion" << true << false << "bob"
        << "bastion" << 2200u;
    // The -J option marks the chain: the hop is still the final argument b with its own user and
    // port, and c shows only in the separate flag.
    QTest::newRow("several hosts") << "ssh -l a -p 1 -J c -W '[%h]:%p' b" << true << true << "a"
                                   << "b" << 1u;
    // Mentioning %h and %p does not make a command a jump; this one does not run ssh -W and must
    // be left alone.
    QTest::newRow("a ProxyCommand of the user's own")
        << "nc -X connect -x proxy:8080 %h %p" << false << false << QString() << QString() << 0u;
    QTest::newRow("none") << QString() << false << false << QString() << QString() << 0u;
}

void TestSshHop::fromProxyCommand()
{
    QFETCH(QString, command);
    QFETCH(bool, jump);
    QFETCH(bool, chained);
    SshHop hop;
    bool several = false;
    QCOMPARE(SshHop::fromProxyCommand(command, &hop, &several), jump);
    if (!jump)
        return;
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(uint, port);
    // This is compared only for a recognised jump; "-J c" must set it, and the commands without -J
    // must leave it false.
    QCOMPARE(several, chained);
    QCOMPARE(hop.user, user);
    QCOMPARE(hop.host, host);
    QCOMPARE(hop.port, port);
}

QTEST_GUILESS_MAIN(TestSshHop)
#include "tst_sshhop.moc"
