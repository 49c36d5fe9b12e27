/*
 * Turns libssh keys and known-hosts entries into text that a user can compare or run in a shell.
 * changedKeyDetails() ties the rest together: it describes the server's present key, looks the
 * host up in the session's known-hosts files, describes the first entry found and ends with a
 * removal command. The lookup and the command both build the host's name with knownHostsName(), so
 * they agree on it. No state is kept between calls, and the files are only read.
 */
#include "run/hostkeytext.h"

#include "connections/sshhostconfig.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <libssh/libssh.h>

namespace {

// Text made up wholly of the listed characters comes back unchanged; anything else goes in single
// quotes, within which a POSIX shell expands nothing.
QString quotedForShell(const QString &text)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_/:@%+=,");
    // An empty text needs quotes as well, or the argument would vanish from the command line.
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text)
        needsQuotes = needsQuotes || !plain.contains(c);
    if (!needsQuotes)
        return text;
    QString quoted = text;
    // A single quote cannot stand within single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString HostKeyText::fingerprint(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return QString();
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // The QString holds its own copy, so both libssh buffers can be released before it is
    // returned.
    const QString result = QString::fromLatin1(text);
    ssh_string_free_char(text);
    ssh_clean_pubkey_hash(&hash);
    return result;
}

QString HostKeyText::hexFingerprint(ssh_key key, int hashType)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, ssh_publickey_hash_type(hashType), &hash, &length) != SSH_OK)
        return QString();
    char *hex = ssh_get_hexa(hash, length);
    const QString text = QString::fromLatin1(hex);
    ssh_string_free_char(hex);
    ssh_clean_pubkey_hash(&hash);
    return text;
}

QString HostKeyText::typeName(ssh_key key)
{
    switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
        return QStringLiteral("ED25519");
    case SSH_KEYTYPE_RSA:
        return QStringLiteral("RSA");
    case SSH_KEYTYPE_DSS:
        return QStringLiteral("DSA");
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
        return QStringLiteral("ECDSA");
    default:
        return QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    }
}

QString HostKeyText::knownHostsName(const QString &host, unsigned int port)
{
    if (port == 22)
        return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QString HostKeyText::removeCommand(const QString &host, unsigned int port, const QString &file,
                                   const QString &home)
{
    // Brackets are not among the plain characters, so host "example" on port 2222 gives ssh-keygen
    // -R '[example]:2222'.
    QString command = QStringLiteral("ssh-keygen -R ") + quotedForShell(knownHostsName(host, port));
    // Cleaning both paths keeps a doubled slash or a "./" from making the default file look like
    // another one. The comparison is of text alone: symbolic links are not resolved.
    if (!file.isEmpty()
        && QDir::cleanPath(file) != QDir::cleanPath(home + QStringLiteral("/.ssh/known_hosts")))
        command += QStringLiteral(" -f ") + quotedForShell(file);
    return command;
}

HostKeyText::KnownKey HostKeyText::findKnownKey(const QString &file, const QString &name,
                                                qint64 limit)
{
    KnownKey found;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return found;
    const QByteArray wanted = name.toUtf8();
    qint64 read = 0;
    int number = 0;
    while (read < limit && !in.atEnd()) {
        const QByteArray text = in.readLine(limit - read + 1);
        if (text.isEmpty())
            break;
        read += text.size();
        // Counted before any line is skipped, so that comments and blank lines are included and
        // the number matches what an editor shows.
        ++number;
        // simplified() trims the line feed and turns tabs and runs of spaces into one space, so
        // the split yields no empty fields between names, type and key.
        const QList<QByteArray> fields = text.simplified().split(' ');
        // Marked lines (@cert-authority, @revoked) hold no key of the host.
        if (fields.size() < 3 || fields.at(0).startsWith('#') || fields.at(0).startsWith('@'))
            continue;
        if (!namesHost(fields.at(0), wanted))
            continue;
        found.line = number;
        found.type = QString::fromLatin1(fields.at(1));
        found.base64 = fields.at(2);
        return found;
    }
    return found;
}

bool HostKeyText::namesHost(const QByteArray &patterns, const QByteArray &name)
{
    // Base64 uses neither a comma nor a bar, so neither split can break up a hashed name.
    for (const QByteArray &pattern : patterns.split(',')) {
        if (pattern == name)
            return true;
        // Hashed: "|1|" base64 salt "|" base64 HMAC-SHA1 of the name.
        if (pattern.startsWith("|1|")) {
            const QList<QByteArray> parts = pattern.mid(3).split('|');
            // The decoded salt is the HMAC key and the name its message, so a hashed entry can
            // only be tested against a given name, not read back.
            if (parts.size() == 2
                && QMessageAuthenticationCode::hash(name, QByteArray::fromBase64(parts.at(0)),
                                                    QCryptographicHash::Sha1)
                    == QByteArray::fromBase64(parts.at(1)))
                return true;
        }
    }
    return false;
}

QString HostKeyText::changedKeyDetails(ssh_session ssh, const QString &host, unsigned int port)
{
    QString details;
    ssh_key serverKey = nullptr;
    if (ssh_get_server_publickey(ssh, &serverKey) == SSH_OK) {
        details
            += tr("The host's key now: %1 (%2)").arg(fingerprint(serverKey), typeName(serverKey));
        ssh_key_free(serverKey);
    }

    const QString home = QDir::homePath();
    // The user's file comes before the global one; this order decides which entry is reported and
    // which file the command falls back on.
    QStringList files;
    char *path = nullptr;
    if (ssh_options_get(ssh, SSH_OPTIONS_KNOWNHOSTS, &path) == SSH_OK) {
        files << SshHostConfig::expandedPath(QString::fromUtf8(path));
        ssh_string_free_char(path);
    }
    if (ssh_options_get(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, &path) == SSH_OK) {
        files << SshHostConfig::expandedPath(QString::fromUtf8(path));
        ssh_string_free_char(path);
    }

    // libssh 0.10 cannot look the entry up on a connected session, so the
    // files are read here.
    QString where;
    const QString name = knownHostsName(host, port);
    for (const QString &file : qAsConst(files)) {
        const KnownKey known = findKnownKey(file, name);
        if (known.line == 0)
            continue;
        where = file;
        ssh_key old = nullptr;
        // The type as written in the file stands in when libssh cannot parse the recorded key.
        QString oldText = known.type;
        if (ssh_pki_import_pubkey_base64(known.base64.constData(),
                                         ssh_key_type_from_name(known.type.toLatin1().constData()),
                                         &old)
            == SSH_OK) {
            oldText = QStringLiteral("%1 (%2)").arg(fingerprint(old), typeName(old));
            ssh_key_free(old);
        }
        details += QLatin1Char('\n') + tr("The key known for it: %1").arg(oldText);
        details
            += QLatin1Char('\n') + tr("It is recorded in %1, line %2.").arg(file).arg(known.line);
        break;
    }
    // With no entry found, the command is for the first file; with no files either, the empty path
    // leaves out -f.
    if (where.isEmpty() && !files.isEmpty())
        where = files.first();
    details += QStringLiteral("\n\n")
        + tr("If you know that the host's key was changed, remove the old one with\n    %1\nand "
             "connect again to be asked about the new one.")
              .arg(removeCommand(host, port, where, home));
    return details;
}
