#include "run/keyfilecheck.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray openSshBegin = QByteArrayLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QByteArray openSshEnd = QByteArrayLiteral("-----END OPENSSH PRIVATE KEY-----");

// The cipher named in an OpenSSH key: "none" for a key without pass phrase.
// The body is base64 of "openssh-key-v1\0", then the cipher's name as a
// 32-bit big-endian length and its bytes.
QByteArray openSshCipher(const QByteArray &text)
{
    const int begin = text.indexOf(openSshBegin);
    const int end = text.indexOf(openSshEnd, begin);
    if (begin < 0 || end < 0)
        return QByteArray();
    const int bodyStart = begin + openSshBegin.size();
    const QByteArray body = QByteArray::fromBase64(
        text.mid(bodyStart, end - bodyStart).simplified().replace(' ', ""));
    static const QByteArray magic("openssh-key-v1\0", 15);
    if (!body.startsWith(magic) || body.size() < magic.size() + 4)
        return QByteArray();
    const auto *p = reinterpret_cast<const unsigned char *>(body.constData()) + magic.size();
    const quint32 length
        = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (length > quint32(body.size() - magic.size() - 4))
        return QByteArray();
    return body.mid(magic.size() + 4, int(length));
}

QByteArray head(const QString &path, QString *error)
{
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        *error = KeyFileCheck::tr("It is a folder.");
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return QByteArray();
    }
    return file.read(KeyFileCheck::headSize);
}

} // namespace

QString KeyFileCheck::unreadableReason(const QString &path)
{
    QString error;
    head(path, &error);
    return error;
}

bool KeyFileCheck::isPrivateKey(const QByteArray &text)
{
    return text.contains("-----BEGIN ") && text.contains("PRIVATE KEY-----");
}

bool KeyFileCheck::isEncryptedKey(const QByteArray &text)
{
    if (!isPrivateKey(text))
        return false;
    // PEM: "BEGIN ENCRYPTED PRIVATE KEY" (PKCS#8) or a Proc-Type header.
    if (text.contains("ENCRYPTED"))
        return true;
    const QByteArray cipher = openSshCipher(text);
    return !cipher.isEmpty() && cipher != "none";
}

QString KeyFileCheck::loadFailureReason(const QString &path, bool phraseGiven)
{
    QString error;
    const QByteArray text = head(path, &error);
    if (!error.isEmpty())
        return error;
    if (!isPrivateKey(text))
        return tr("The file is not a private key.");
    if (isEncryptedKey(text))
        return phraseGiven ? tr("The pass phrase is wrong.") : tr("No pass phrase was given.");
    return tr("The key is of a kind or format that cannot be read.");
}
