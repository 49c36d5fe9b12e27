/*
 * Checks that connection records hand out their texts as NUL-terminated UTF-8 and keep their
 * fields as given. A table drives the static conversion by itself; the other tests build records,
 * on the stack or through create(), and read them back through the getters. Records from create()
 * must keep their address and contents while later ones are made, so that callers can hold plain
 * pointers to them.
 */
#include "connections/sshconnectionsettings.h"

#include <QTest>

#include <cstdlib>
#include <cstring>

class TestSSHConnectionSettings : public QObject
{
    Q_OBJECT

private slots:
    void qstringToChar_data();
    void qstringToChar();
    void keepsFields();
    void passwordFlagKeepsKeyfile();
    void createdRecordsStayValid();
};

void TestSSHConnectionSettings::qstringToChar_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("empty is a lone NUL") << QString() << QByteArray() << QString();
    QTest::newRow("ascii") << QStringLiteral("alpha") << QByteArray("alpha")
                           << QStringLiteral("alpha");
    QTest::newRow("accented letter takes two bytes")
        << QStringLiteral("Caf\u00e9") << QByteArray("Caf\xc3\xa9") << QStringLiteral("Caf\u00e9");
    // U+1F511 is a surrogate pair in a QString, so this text has 3 UTF-16 units but 5 UTF-8 bytes.
    // A conversion that took each unit by itself would break the pair.
    QTest::newRow("outside the basic plane")
        << QStringLiteral("k\U0001F511") << QByteArray("k\xf0\x9f\x94\x91")
        << QStringLiteral("k\U0001F511");
    // The text has 5 units, but a C string ends at its first zero byte, so a reader gets "ab" and
    // never sees "cd".
    QTest::newRow("ends at U+0000") << (QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"))
                                    << QByteArray("ab") << QStringLiteral("ab");
}

void TestSSHConnectionSettings::qstringToChar()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, decoded);

    char *converted = SSHConnectionSettings::qstringToChar(text);
    QVERIFY(converted);
    QCOMPARE(QByteArray(converted), bytes);
    QCOMPARE(std::strlen(converted), size_t(bytes.size()));
    QCOMPARE(QString::fromUtf8(converted), decoded);
    // The 5 bytes must decode to 4 characters; read as Latin-1 they would give 5.
    if (text == QStringLiteral("Caf\u00e9"))
        QCOMPARE(QString::fromUtf8(converted).size(), 4);
    // The caller owns the converted buffer and releases it with free(), not with delete[].
    free(converted);
}

void TestSSHConnectionSettings::keepsFields()
{
    const SSHConnectionSettings settings(
        QStringLiteral("B\u00fcro"), QStringLiteral("host.example"), 22,
        QStringLiteral("j\u00f6rg"), QStringLiteral("~/.ssh/id_ed25519"), true);
    QCOMPARE(QByteArray(settings.getName()), QByteArray("B\xc3\xbcro"));
    QCOMPARE(QByteArray(settings.getHostname()), QByteArray("host.example"));
    QCOMPARE(QByteArray(settings.getUsername()), QByteArray("j\xc3\xb6rg"));
    // The record does not expand "~".
    QCOMPARE(QByteArray(settings.getKeyfile()), QByteArray("~/.ssh/id_ed25519"));
    QVERIFY(settings.useKeyfile());

    const unsigned int *port = settings.getPort();
    QVERIFY(port);
    QCOMPARE(*port, 22u);
    // Asking again must give the same address, so the pointer refers to one lasting value and not
    // to a new copy per call.
    QCOMPARE(settings.getPort(), port);

    // Null strings must come back as empty C strings, never as null pointers, so callers can read
    // the first character without a check.
    const SSHConnectionSettings empty(QString(), QString(), 0, QString(), QString(), false);
    QVERIFY(empty.getName());
    QCOMPARE(empty.getName()[0], '\0');
    QCOMPARE(empty.getHostname()[0], '\0');
    QCOMPARE(empty.getUsername()[0], '\0');
    QCOMPARE(empty.getKeyfile()[0], '\0');
    QCOMPARE(*empty.getPort(), 0u);
}

void TestSSHConnectionSettings::passwordFlagKeepsKeyfile()
{
    const SSHConnectionSettings settings(QStringLiteral("n"), QStringLiteral("h"), 2222,
                                         QStringLiteral("u"), QStringLiteral("/keys/id"), false);
    // The flag alone says whether the key file is used; the path is kept beside it even when the
    // flag is false.
    QVERIFY(!settings.useKeyfile());
    QCOMPARE(QByteArray(settings.getKeyfile()), QByteArray("/keys/id"));
    QCOMPARE(*settings.getPort(), 2222u);
}

void TestSSHConnectionSettings::createdRecordsStayValid()
{
    SSHConnectionSettings *first = SSHConnectionSettings::create(
        QStringLiteral("first"), QStringLiteral("h1"), 22, QStringLiteral("u1"), QString(), false);
    SSHConnectionSettings *second = SSHConnectionSettings::create(
        QStringLiteral("second"), QStringLiteral("h2"), 23, QStringLiteral("u2"), QString(), true);
    QVERIFY(first != second);
    // Making more records must not move or free the earlier ones.
    for (int i = 0; i < 100; ++i)
        SSHConnectionSettings::create(QString::number(i), QString(), 0, QString(), QString(),
                                      false);
    // Reading the first records only now matters: if they were stored by value in a growing array,
    // the 100 additions could have moved them and left both pointers dangling.
    QCOMPARE(QByteArray(first->getName()), QByteArray("first"));
    QCOMPARE(*first->getPort(), 22u);
    QCOMPARE(QByteArray(second->getHostname()), QByteArray("h2"));
    QVERIFY(second->useKeyfile());
}

QTEST_GUILESS_MAIN(TestSSHConnectionSettings)
#include "tst_sshconnectionsettings.moc"
