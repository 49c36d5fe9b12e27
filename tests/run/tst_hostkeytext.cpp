/*
 * Checks the HostKeyText functions that name a host as known-hosts files do, build the ssh-keygen
 * command that removes its key, and look a key up in a file. The first two are compared as plain
 * strings. The lookup runs on a real file in a temporary directory, which ssh-keygen rewrites with
 * hashed names for some rows, so the lookup is tested against that tool's own format.
 */
#include "run/hostkeytext.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// How a host's known key is found and told: the names known-hosts files
// use, plain and hashed by ssh-keygen itself, and the removal command.
class TestHostKeyText : public QObject
{
    Q_OBJECT

private slots:
    void knownHostsName_data();
    void knownHostsName();
    void removeCommand_data();
    void removeCommand();
    void findKnownKey_data();
    void findKnownKey();
};

void TestHostKeyText::knownHostsName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("port 22") << "web.example" << 22u << "web.example";
    QTest::newRow("other port") << "127.0.0.1" << 2222u << "[127.0.0.1]:2222";
}

void TestHostKeyText::knownHostsName()
{
    QFETCH(QString, host);
    QFETCH(uint, port);
    QFETCH(QString, name);
    QCOMPARE(HostKeyText::knownHostsName(host, port), name);
}

void TestHostKeyText::removeCommand_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<uint>("port");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("command");
    // The file is known_hosts under the home directory that removeCommand() is given below, so no
    // -f is needed.
    QTest::newRow("default file") << "web" << 22u << "/home/u/.ssh/known_hosts"
                                  << "ssh-keygen -R web";
    QTest::newRow("brackets are quoted for the shell")
        << "10.0.0.1" << 2200u << "/home/u/.ssh/known_hosts"
        << "ssh-keygen -R '[10.0.0.1]:2200'";
    QTest::newRow("another file is named") << "web" << 22u << "/etc/ssh/ssh_known_hosts"
                                           << "ssh-keygen -R web -f /etc/ssh/ssh_known_hosts";
    // A single quote can't stand inside single quotes in a shell: the string is closed, an escaped
    // quote added, and the string opened again.
    QTest::newRow("a quote in a path") << "web" << 22u << "/tmp/it's here"
                                       << "ssh-keygen -R web -f '/tmp/it'\\''s here'";
}

void TestHostKeyText::removeCommand()
{
    QFETCH(QString, host);
    QFETCH(uint, port);
    QFETCH(QString, file);
    QFETCH(QString, command);
    QCOMPARE(HostKeyText::removeCommand(host, port, file, QStringLiteral("/home/u")), command);
}

void TestHostKeyText::findKnownKey_data()
{
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("line");
    QTest::newRow("plain, other port") << false << "[127.0.0.1]:2222" << 4;
    QTest::newRow("plain, in a list of names") << false << "beta.example" << 3;
    // Hashing gives each name of a list a line of its own.
    QTest::newRow("hashed by ssh-keygen") << true << "[127.0.0.1]:2222" << 5;
    QTest::newRow("a port is part of the name") << false << "127.0.0.1" << 0;
    QTest::newRow("revoked keys are not the host's") << false << "gamma.example" << 0;
    QTest::newRow("unknown") << true << "nowhere.example" << 0;
}

void TestHostKeyText::findKnownKey()
{
    QFETCH(bool, hashed);
    QFETCH(QString, name);
    QFETCH(int, line);

    const QByteArray key = "AAAAC3NzaC1lZDI1NTE5AAAAIKbg5Vc3kaVgy4d1dKo7D1xwJy9NbYcTXQ6sJ1yDkVCl";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("known_hosts"));
    {
        // The block ends the file's life, which flushes and closes it before ssh-keygen or the
        // lookup reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The order of these lines fixes the line numbers in the data rows. All entries share one
        // key, so the line number alone tells which entry matched.
        file.write("# comment\n@revoked gamma.example ssh-ed25519 " + key
                   + "\nalpha.example,beta.example ssh-ed25519 " + key
                   + "\n[127.0.0.1]:2222 ssh-ed25519 " + key + "\n");
    }
    if (hashed) {
        QProcess keygen;
        keygen.start(QStringLiteral(TAVRIN_SSH_KEYGEN),
                     { QStringLiteral("-H"), QStringLiteral("-f"), path });
        QVERIFY(keygen.waitForFinished(20000));
        QCOMPARE(keygen.exitCode(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Makes sure the names really were hashed; otherwise the hashed rows could pass by a plain
        // comparison.
        QVERIFY(!file.readAll().contains("127.0.0.1"));
    }
    const HostKeyText::KnownKey found = HostKeyText::findKnownKey(path, name);
    QCOMPARE(found.line, line);
    // With no match expected there is no type or key to compare.
    if (line > 0) {
        QCOMPARE(found.type, QStringLiteral("ssh-ed25519"));
        QCOMPARE(found.base64, key);
    }
}

QTEST_GUILESS_MAIN(TestHostKeyText)
#include "tst_hostkeytext.moc"
