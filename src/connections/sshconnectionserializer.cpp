#include "connections/sshconnectionserializer.h"

#include "connections/sshconnectionsettings.h"
#include "desktop/checkedsavefile.h"
#include "desktop/exceptions.h"
#include "desktop/regularfile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>
#include <QStandardPaths>
#include <QtDebug>

#include <cmath>
#include <vector>

namespace {

const QString connectionsKey = QStringLiteral("connections");
const QString hostnameKey = QStringLiteral("hostname");
const QString portKey = QStringLiteral("port");
const QString usernameKey = QStringLiteral("username");
const QString keyfileKey = QStringLiteral("keyfile");
const QString useKeyfileKey = QStringLiteral("useKeyfile");
// Optional: files of older versions lack it, and it is written only for a
// connection that reads a journal folder.
const QString journalFolderKey = QStringLiteral("journalFolder");
// Optional as well, each written only when set: logging in with the agent,
// and a host to reach this one through.
const QString useAgentKey = QStringLiteral("useAgent");
const QString jumpHostKey = QStringLiteral("jumpHost");

// It lists hosts, users, ports and key paths: for its owner's eyes only.
const QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The records keep their texts as C strings, which end at the first NUL.
bool fitsRecord(const QString &text)
{
    return !text.contains(QChar(0));
}

bool isCarriedString(const QJsonValue &value)
{
    return value.isUndefined() || (value.isString() && fitsRecord(value.toString()));
}

// Whether a rewrite gives back everything the entry holds. Missing keys are
// fine (they read as their defaults and nothing is lost); a value of another
// type or out of range reads as the default and would be lost.
bool entryCarriesOver(const QString &name, const QJsonValue &value)
{
    if (!fitsRecord(name) || !value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() != hostnameKey && it.key() != portKey && it.key() != usernameKey
            && it.key() != keyfileKey && it.key() != useKeyfileKey && it.key() != journalFolderKey
            && it.key() != useAgentKey && it.key() != jumpHostKey)
            return false;
    }
    const QJsonValue port = object.value(portKey);
    if (!port.isUndefined()) {
        const double number = port.toDouble(-1);
        if (!port.isDouble() || number != std::floor(number) || number < 0 || number > 65535)
            return false;
    }
    const QJsonValue useKeyfile = object.value(useKeyfileKey);
    // Only true is ever written: a false would not come back.
    const QJsonValue useAgent = object.value(useAgentKey);
    const QJsonValue jumpHost = object.value(jumpHostKey);
    return isCarriedString(object.value(hostnameKey)) && isCarriedString(object.value(usernameKey))
        && isCarriedString(object.value(keyfileKey))
        && isCarriedString(object.value(journalFolderKey))
        && (useKeyfile.isUndefined() || useKeyfile.isBool())
        && (useAgent.isUndefined() || useAgent == QJsonValue(true))
        && (jumpHost.isUndefined() || (jumpHost.isString() && !jumpHost.toString().isEmpty()));
}

// Whether some object in the valid JSON text `bytes` names a member twice.
// QJsonDocument keeps only the last of them, so a rewrite would lose the
// others without a trace.
bool hasDuplicateKeys(const QByteArray &bytes)
{
    // The member names seen so far, one set per open object or array (the
    // sets of arrays stay empty).
    std::vector<QSet<QString>> names;
    std::vector<bool> isObject;
    bool expectKey = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            int end = i + 1;
            while (end < bytes.size() && bytes.at(end) != '"')
                end += bytes.at(end) == '\\' ? 2 : 1;
            if (expectKey) {
                // The parser decodes the escapes, so that "a" and "\u0061"
                // count as the same name, as they do for QJsonObject; a
                // name without any is its own UTF-8.
                const QByteArray token = bytes.mid(i, end - i + 1);
                const QString key = token.contains('\\')
                    ? QJsonDocument::fromJson('[' + token + ']').array().at(0).toString()
                    : QString::fromUtf8(token.constData() + 1, token.size() - 2);
                if (names.back().contains(key))
                    return true;
                names.back().insert(key);
            }
            expectKey = false;
            i = end;
        } else if (c == '{' || c == '[') {
            names.emplace_back();
            isObject.push_back(c == '{');
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            names.pop_back();
            isObject.pop_back();
            expectKey = false;
        } else if (c == ',') {
            expectKey = !isObject.empty() && isObject.back();
        } else if (c == ':') {
            expectKey = false;
        }
    }
    return false;
}

} // namespace

SSHConnectionSerializer::SSHConnectionSerializer()
    : file(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
           + QStringLiteral("/tavrin"))
{
    QByteArray bytes;
    QString why;
    const RegularFile::Reading reading
        = RegularFile::read(file.fileName(), fileSizeLimit, &bytes, &why);
    if (reading == RegularFile::Reading::Missing)
        return;
    if (reading == RegularFile::Reading::Refused) {
        // Left as it is, and never written over: the user may need what
        // lies there, and the list starts empty.
        refusal = why;
        loadError = QStringLiteral("Your saved SSH connections were not read from %1: %2. It "
                                   "is left as it is, and connections saved now are not kept.")
                        .arg(QDir::toNativeSeparators(file.fileName()), why);
        qWarning().noquote() << loadError;
        return;
    }
    const bool readable = reading == RegularFile::Reading::Read;
    if (!readable)
        qDebug() << "Cannot read" << file.fileName() << ":" << why;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonObject top = document.object();
    const QJsonValue connections = top.value(connectionsKey);
    if (!readable || parseError.error != QJsonParseError::NoError || !document.isObject()
        || !connections.isObject()) {
        qDebug() << file.fileName() << "holds no saved connections";
        backupBeforeRewrite = true;
    } else if (top.size() != 1 || hasDuplicateKeys(bytes)) {
        qDebug() << file.fileName() << "holds more than the saved connections";
        backupBeforeRewrite = true;
    }

    const QJsonObject object = connections.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!backupBeforeRewrite && !entryCarriesOver(it.key(), it.value())) {
            qDebug() << file.fileName() << "holds an entry that cannot be kept whole:" << it.key();
            backupBeforeRewrite = true;
        }
        connectionsVector.append(jsonToSSHSettings(it.key(), it.value().toObject()));
    }
}

SSHConnectionSerializer::~SSHConnectionSerializer()
{
    saveChanges();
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

int SSHConnectionSerializer::indexOf(const QString &name, int except) const
{
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < connectionsVector.size(); ++i) {
        if (i != except && wanted == connectionsVector.at(i)->getName())
            return i;
    }
    return -1;
}

bool SSHConnectionSerializer::saveChanges()
{
    if (!changed)
        return true;
    QString reason;
    if (save(&reason))
        return true;
    const QString message
        = QCoreApplication::translate("SSHConnectionSerializer",
                                      "Your saved SSH connections could not be written to %1: %2")
              .arg(QDir::toNativeSeparators(file.fileName()), reason);
    // The store may outlive the widgets' application in a program without a
    // user interface; there the message goes to the log only.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        Exceptions::warning(message);
    else
        qWarning().noquote() << message;
    return false;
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
    if (!refusal.isEmpty())
        return fail(
            QStringLiteral("it was not read, since %1, and is not written over").arg(refusal));
    const QFileInfo info(path);
    const QString directory = info.absolutePath();
    if (!QDir().mkpath(directory))
        return fail(QStringLiteral("the directory %1 could not be created")
                        .arg(QDir::toNativeSeparators(directory)));

    // Something that is not a file (a directory, say) is neither copied nor
    // moved; the save below refuses to replace it.
    if (backupBeforeRewrite && info.isFile()) {
        QString reason;
        if (!RegularFile::keepAside(path, fileSizeLimit, privateFile, &reason))
            return fail(reason);
        backupBeforeRewrite = false;
    }

    // The new content goes to a temporary file beside the target that is
    // renamed over it only once everything is on the disk, so a crash or a
    // full disk never leaves a truncated file in place of the connections.
    CheckedSaveFile out(path);
    out.setMaximumPermissions(privateFile);
    if (!out.save(toJson()))
        return fail(out.errorString());
    backupBeforeRewrite = false;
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
    if (!settings->journalFolder().isEmpty())
        object.insert(journalFolderKey, settings->journalFolder());
    if (settings->useAgent())
        object.insert(useAgentKey, true);
    if (!settings->jumpHost().isEmpty())
        object.insert(jumpHostKey, settings->jumpHost());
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
        object.value(keyfileKey).toString(), object.value(useKeyfileKey).toBool(false),
        object.value(journalFolderKey).toString(), object.value(useAgentKey).toBool(false),
        object.value(jumpHostKey).toString());
}
