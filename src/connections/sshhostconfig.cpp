/*
 * Lets libssh parse the user's and the system's ssh configuration and reads back what a host name
 * comes to. resolve() makes a throwaway session, sets the host on it, calls apply() and then asks
 * the session for its options. The host has to be set before the parse, since the Host blocks are
 * matched against it. aliases() stands apart from this: it scans the user's file itself and needs
 * no session.
 */
#include "connections/sshhostconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <libssh/libssh.h>

namespace {

// libssh skips a file it cannot open without a word, so that is checked
// first.
QString unreadable(const QString &path)
{
    const QFileInfo info(path);
    // A missing file gives an empty reason too, as having no configuration is no error.
    if (!info.exists())
        return QString();
    QFile file(path);
    // isFile() is tested before open(), so a named pipe in the file's place is refused and never
    // opened, which could block.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return SshHostConfig::tr("%1 cannot be read: %2")
            .arg(path,
                 info.isFile() ? file.errorString()
                               : SshHostConfig::tr("it is not a regular file"));
    return QString();
}

// Returns the option as text. libssh allocates the value, so it is copied and then released here;
// an option that is not set comes back as an empty string.
QString option(ssh_session ssh, ssh_options_e which)
{
    char *value = nullptr;
    if (ssh_options_get(ssh, which, &value) != SSH_OK)
        return QString();
    const QString text = QString::fromUtf8(value);
    ssh_string_free_char(value);
    return text;
}

} // namespace

QString SshHostConfig::userFile()
{
    return QDir::homePath() + QStringLiteral("/.ssh/config");
}

QString SshHostConfig::systemFile()
{
    return QStringLiteral("/etc/ssh/ssh_config");
}

QString SshHostConfig::apply(ssh_session ssh)
{
    // For ssh options the first value found holds, so the user's file has to be parsed before the
    // system-wide one.
    for (const QString &path : { userFile(), systemFile() }) {
        const QString why = unreadable(path);
        if (!why.isEmpty())
            return why;
        // The empty reason above also stands for a missing file, which is passed over here.
        if (!QFileInfo::exists(path))
            continue;
        if (ssh_options_parse_config(ssh, QFile::encodeName(path).constData()) != SSH_OK) {
            const QString reason = QString::fromUtf8(ssh_get_error(ssh));
            qDebug().noquote() << "ssh_options_parse_config" << path << ":" << reason;
            return tr("%1 could not be read: %2").arg(path, reason);
        }
    }
    // Read once here; ssh_connect would otherwise read the default files
    // again over the values set after this.
    const int no = 0;
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    return QString();
}

SshHostConfig::Resolution SshHostConfig::resolve(const QString &host)
{
    Resolution result;
    // Set up front, so that when apply() fails the caller still has the name it asked for, with
    // port 22 and no user.
    result.hostName = host;
    ssh_session ssh = ssh_new();
    if (ssh == nullptr)
        qFatal("Out of memory");
    // The identities libssh lists of itself are not the configuration's.
    ssh_options_set(ssh, SSH_OPTIONS_HOST, host.toUtf8().constData());
    const QString defaultIdentity = option(ssh, SSH_OPTIONS_IDENTITY);
    result.error = apply(ssh);
    if (result.error.isEmpty()) {
        result.hostName = option(ssh, SSH_OPTIONS_HOST);
        result.user = option(ssh, SSH_OPTIONS_USER);
        ssh_options_get_port(ssh, &result.port);
        const QString identity = option(ssh, SSH_OPTIONS_IDENTITY);
        // The same first identity before and after the parse means that the files put none ahead
        // of libssh's own, and identityFile stays empty.
        if (identity != defaultIdentity)
            result.identityFile = expandedPath(identity);
        result.proxyCommand = option(ssh, SSH_OPTIONS_PROXYCOMMAND);
    }
    ssh_free(ssh);
    return result;
}

QStringList SshHostConfig::aliases(qint64 limit)
{
    QStringList found;
    QFile file(userFile());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return found;
    qint64 read = 0;
    while (read < limit && !file.atEnd()) {
        // A line longer than what is left of the limit comes back cut, and its size then ends the
        // loop.
        const QByteArray line = file.readLine(limit - read + 1);
        // A failed read gives an empty line without reaching the end of the file; going on would
        // loop forever.
        if (line.isEmpty())
            break;
        read += line.size();
        QList<QByteArray> words = line.simplified().split(' ');
        // "Host=web" is allowed as well as "Host web".
        if (!words.isEmpty() && words.first().contains('=')) {
            // "Host=web db" arrives as "Host=web" and "db" and leaves as "Host", "web" and "db".
            const QByteArray first = words.takeFirst();
            const int equals = first.indexOf('=');
            words.prepend(first.mid(equals + 1));
            words.prepend(first.left(equals));
        }
        // The keyword counts in upper or lower case. A blank line splits into a single empty word
        // and drops out by the size test.
        if (words.size() < 2 || words.first().toLower() != "host")
            continue;
        for (int i = 1; i < words.size(); ++i) {
            const QString alias = QString::fromUtf8(words.at(i));
            // An empty alias comes from a bare "Host=". A name met again is not added twice, so
            // the list keeps the order of first mention.
            if (!alias.isEmpty() && !alias.contains(QLatin1Char('*'))
                && !alias.contains(QLatin1Char('?')) && !alias.startsWith(QLatin1Char('!'))
                && !found.contains(alias))
                found << alias;
        }
    }
    return found;
}

QString SshHostConfig::expandedPath(const QString &path)
{
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    // Here %d is the .ssh folder, not the home folder: "%d/id_ed25519" loses two characters and
    // becomes "/.ssh/id_ed25519" under the home folder.
    if (path.startsWith(QLatin1String("%d/")))
        return QDir::homePath() + QStringLiteral("/.ssh") + path.mid(2);
    return path;
}
