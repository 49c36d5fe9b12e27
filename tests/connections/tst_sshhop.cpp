#include "connections/sshhop.h"

#include <QTest>

// "[user@]host[:port]" as ssh's ProxyJump takes it.
class TestSshHop : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TestSshHop::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");

    QTest::newRow("host") << "bastion" << true << QString() << "bastion" << 0u;
    QTest::newRow("user and host") << "ann@bastion.example" << true << "ann"
                                   << "bastion.example" << 0u;
    QTest::newRow("everything") << " ann@10.0.0.1:2200 " << true << "ann"
                                << "10.0.0.1" << 2200u;
    QTest::newRow("highest port") << "h:65535" << true << QString() << "h" << 65535u;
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
    if (!valid)
        return;
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(uint, port);
    QCOMPARE(hop.user, user);
    QCOMPARE(hop.host, host);
    QCOMPARE(hop.port, port);
}

QTEST_GUILESS_MAIN(TestSshHop)
#include "tst_sshhop.moc"
