/*
 * Makes real key files with ssh-keygen, then checks for each file both the reason given for a
 * failed load and whether its bytes count as an encrypted key. initTestCase has to make the files
 * before any row runs, as the table only names them relative to the temporary folder. The pass
 * phrase itself is never handed to the checked code, only whether one was given.
 */
#include "run/keyfilecheck.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The reasons given for a key file that gave no key: real keys made by
// ssh-keygen in both formats, with and without a pass phrase, and files
// that are no keys.
class TestKeyFileCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reasons_data();
    void reasons();

private:
    bool makeKey(const QString &name, const QByteArray &phrase, bool pem);
    QTemporaryDir dir;
};

void TestKeyFileCheck::initTestCase()
{
    QVERIFY(dir.isValid());
    // ssh-keygen also writes the public half as plain.pub, which the "public key" row relies on.
    QVERIFY(makeKey(QStringLiteral("plain"), QByteArray(), false));
    QVERIFY(makeKey(QStringLiteral("protected"), "secret phrase", false));
    QVERIFY(makeKey(QStringLiteral("plain.pem"), QByteArray(), true));
    QVERIFY(makeKey(QStringLiteral("protected.pem"), "secret phrase", true));
    QFile notes(dir.filePath(QStringLiteral("notes")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // The text starts like a PEM header on purpose of the row "some text": those first characters
    // alone must not make a file a private key.
    notes.write("-----BEGIN nothing in particular\nsome notes\n");
}

// An empty phrase after -N makes a key without protection and keeps ssh-keygen from asking for
// one. The result is false if the program cannot be started, takes over 30 seconds or reports
// failure.
bool TestKeyFileCheck::makeKey(const QString &name, const QByteArray &phrase, bool pem)
{
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("-f"), dir.filePath(name),
                            QStringLiteral("-N"), QString::fromLatin1(phrase) };
    arguments << QStringLiteral("-t") << (pem ? QStringLiteral("rsa") : QStringLiteral("ed25519"));
    if (pem)
        arguments << QStringLiteral("-b") << QStringLiteral("1024") << QStringLiteral("-m")
                  << QStringLiteral("PEM");
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), arguments);
    return keygen.waitForFinished(30000) && keygen.exitCode() == 0;
}

void TestKeyFileCheck::reasons_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("phraseGiven");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("reason");

    QTest::newRow("OpenSSH key, wrong pass phrase")
        << "protected" << true << true << "The pass phrase is wrong.";
    // Same file as the row above; only phraseGiven differs, and it changes the reason but not the
    // encrypted answer.
    QTest::newRow("OpenSSH key, no pass phrase")
        << "protected" << false << true << "No pass phrase was given.";
    QTest::newRow("PEM key, wrong pass phrase")
        << "protected.pem" << true << true << "The pass phrase is wrong.";
    // A phrase is given although the key has none, so the phrase must not be blamed.
    QTest::newRow("OpenSSH key without pass phrase")
        << "plain" << true << false << "The key is of a kind or format that cannot be read.";
    QTest::newRow("PEM key without pass phrase")
        << "plain.pem" << true << false << "The key is of a kind or format that cannot be read.";
    QTest::newRow("public key") << "plain.pub" << true << false << "The file is not a private key.";
    QTest::newRow("some text") << "notes" << true << false << "The file is not a private key.";
    QTest::newRow("missing file") << "missing" << true << false << "No such file or directory";
    // The dot makes the path name the temporary folder itself.
    QTest::newRow("a folder") << "." << true << false << "It is a folder.";
}

void TestKeyFileCheck::reasons()
{
    QFETCH(QString, file);
    QFETCH(bool, phraseGiven);
    QFETCH(bool, encrypted);
    QFETCH(QString, reason);

    const QString path = dir.filePath(file);
    QCOMPARE(KeyFileCheck::loadFailureReason(path, phraseGiven), reason);
    QFile key(path);
    // A missing file or a folder gives empty text here, for which isEncryptedKey must answer
    // false.
    const QByteArray text = key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray();
    QCOMPARE(KeyFileCheck::isEncryptedKey(text), encrypted);
}

QTEST_MAIN(TestKeyFileCheck)
#include "tst_keyfilecheck.moc"
