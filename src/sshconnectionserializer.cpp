#include "sshconnectionserializer.h"

#include "exceptions.h"
#include "sshconnectionsettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

namespace {

const QString connectionsKey = QStringLiteral("connections");
const QString hostnameKey = QStringLiteral("hostname");
const QString portKey = QStringLiteral("port");
const QString usernameKey = QStringLiteral("username");
const QString keyfileKey = QStringLiteral("keyfile");
const QString useKeyfileKey = QStringLiteral("useKeyfile");

} // namespace

SSHConnectionSerializer::SSHConnectionSerializer()
    : file(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/tavrin"))
{
    if (!file.exists())
        return;

    QByteArray bytes;
    const bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        bytes = file.readAll();
        file.close();
    } else {
        qDebug() << "Cannot read" << file.fileName() << ":" << file.errorString();
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonValue connections = document.object().value(connectionsKey);
    keepUnreadableFile = !readable || parseError.error != QJsonParseError::NoError
        || !document.isObject() || !connections.isObject();
    if (keepUnreadableFile)
        qDebug() << file.fileName() << "holds no saved connections";

    const QJsonObject object = connections.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        connectionsVector.append(jsonToSSHSettings(it.key(), it.value().toObject()));
}

SSHConnectionSerializer::~SSHConnectionSerializer()
{
    if (!changed)
        return;
    QString reason;
    if (save(&reason))
        return;
    const QString message
        = QStringLiteral("Your saved SSH connections could not be written to %1: %2")
              .arg(QDir::toNativeSeparators(file.fileName()), reason);
    // The store may outlive the widgets' application in a program without a
    // user interface; there the message goes to the log only.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        Exceptions::warning(message);
    else
        qWarning().noquote() << message;
}

QVector<SSHConnectionSettings *> *SSHConnectionSerializer::getConnectionsVector()
{
    return &connectionsVector;
}

SSHConnectionSettings *SSHConnectionSerializer::get(int index) const
{
    return connectionsVector.at(index);
}

void SSHConnectionSerializer::add(SSHConnectionSettings *settings)
{
    connectionsVector.prepend(settings);
    changed = true;
}

void SSHConnectionSerializer::update(int index, SSHConnectionSettings *settings)
{
    Q_ASSERT(index >= 0 && index < connectionsVector.size());
    connectionsVector[index] = settings;
    changed = true;
}

void SSHConnectionSerializer::remove(int index)
{
    Q_ASSERT(index >= 0 && index < connectionsVector.size());
    connectionsVector.remove(index);
    changed = true;
}

bool SSHConnectionSerializer::save(QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        qDebug().noquote() << "Saving the SSH connections failed:" << reason;
        return false;
    };

    const QString path = file.fileName();
    const QFileInfo info(path);
    const QString directory = info.absolutePath();
    if (!QDir().mkpath(directory))
        return fail(QStringLiteral("the directory %1 could not be created")
                        .arg(QDir::toNativeSeparators(directory)));

    // Something that is not a file (a directory, say) is neither copied nor
    // moved; QSaveFile refuses to replace it below.
    if (keepUnreadableFile && info.isFile()) {
        const QString backup = path + QStringLiteral(".bak");
        QFile::remove(backup);
        // A copy keeps the original in place until the new content is
        // committed; a file that cannot be read can still be moved aside.
        if (!QFile::copy(path, backup) && !QFile::rename(path, backup))
            return fail(QStringLiteral("its previous content could not be kept as %1")
                            .arg(QDir::toNativeSeparators(backup)));
        keepUnreadableFile = false;
    }

    // QSaveFile writes a temporary file beside the target and renames it over
    // the target only once everything is written, so a crash or a full disk
    // never leaves a truncated file in place of the user's connections.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    // A write cut short by a full disk or a size limit is not an error to
    // QFile, so the count is checked.
    const QByteArray bytes = toJson();
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.error() != QFileDevice::NoError
            ? out.errorString()
            : QStringLiteral("it could not be written completely; the disk may be full");
        out.cancelWriting();
        return fail(reason);
    }
    if (!out.commit())
        return fail(out.errorString());
    keepUnreadableFile = false;
    changed = false;
    return true;
}

QByteArray SSHConnectionSerializer::toJson() const
{
    // When several entries share a name, the one nearest the front was saved
    // last, so it is the one kept.
    QJsonObject connections;
    for (SSHConnectionSettings *settings : connectionsVector) {
        const QString name = QString::fromUtf8(settings->getName());
        if (!connections.contains(name))
            connections.insert(name, sshSettingsToJSON(settings));
    }
    QJsonObject top;
    top.insert(connectionsKey, connections);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QJsonObject SSHConnectionSerializer::sshSettingsToJSON(SSHConnectionSettings *settings)
{
    QJsonObject object;
    object.insert(hostnameKey, QString::fromUtf8(settings->getHostname()));
    object.insert(portKey, int(*settings->getPort()));
    object.insert(usernameKey, QString::fromUtf8(settings->getUsername()));
    object.insert(keyfileKey, QString::fromUtf8(settings->getKeyfile()));
    object.insert(useKeyfileKey, settings->useKeyfile());
    return object;
}

SSHConnectionSettings *SSHConnectionSerializer::jsonToSSHSettings(QString name, QJsonObject object)
{
    // A port outside the TCP range (a hand-edited file) would otherwise be
    // cut to 16 bits by libssh and reach some other port; it reads as unset.
    const int storedPort = object.value(portKey).toInt(0);
    const unsigned int port = storedPort >= 0 && storedPort <= 65535 ? unsigned(storedPort) : 0;
    return SSHConnectionSettings::create(
        name, object.value(hostnameKey).toString(), port, object.value(usernameKey).toString(),
        object.value(keyfileKey).toString(), object.value(useKeyfileKey).toBool(false));
}
