// The saved-connections file as the store reads it at construction: any
// bytes, no crash, every record complete and matching the file's JSON, and
// the file untouched when nothing changed.

#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPair>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace {

// The configuration directory of the whole run; removed at exit.
QTemporaryDir &configDirectory()
{
    static QTemporaryDir directory;
    return directory;
}

QString storePath()
{
    return configDirectory().path() + QStringLiteral("/tavrin");
}

// A record keeps its texts as NUL-terminated UTF-8, so they end at the
// first U+0000, and a lone surrogate, which Qt's JSON parser makes of some
// malformed escapes, has no UTF-8 form and comes back as a replacement.
QString asStored(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return QString::fromUtf8((nul < 0 ? text : text.left(nul)).toUtf8());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void checkRecord(const SSHConnectionSettings *record, const QString &name,
                 const QJsonObject &object)
{
    FUZZ_CHECK(record != nullptr);
    FUZZ_CHECK(record->getName() && record->getHostname() && record->getUsername()
               && record->getKeyfile());
    FUZZ_CHECK(QString::fromUtf8(record->getName()) == asStored(name));
    FUZZ_CHECK(QString::fromUtf8(record->getHostname())
               == asStored(object.value(QStringLiteral("hostname")).toString()));
    FUZZ_CHECK(QString::fromUtf8(record->getUsername())
               == asStored(object.value(QStringLiteral("username")).toString()));
    FUZZ_CHECK(QString::fromUtf8(record->getKeyfile())
               == asStored(object.value(QStringLiteral("keyfile")).toString()));
    FUZZ_CHECK(record->useKeyfile() == object.value(QStringLiteral("useKeyfile")).toBool(false));
    FUZZ_CHECK(record->useAgent() == object.value(QStringLiteral("useAgent")).toBool(false));
    FUZZ_CHECK(record->jumpHost() == object.value(QStringLiteral("jumpHost")).toString());
    // A port the program cannot use may read as unset.
    const unsigned int port = *record->getPort();
    FUZZ_CHECK(port == 0 || port == unsigned(object.value(QStringLiteral("port")).toInt(0)));
}

} // namespace

// Qt is built without frame pointers, so only the slow unwinder follows an
// allocation back through Qt's frames to its caller; the leak suppressions
// need those frames to tell Qt's own leaks from this program's.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FUZZ_CHECK(configDirectory().isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDirectory().path()));
    FUZZ_CHECK(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
               == configDirectory().path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Whatever the previous input left behind (a backup, say) goes first.
    const QStringList leftovers
        = QDir(configDirectory().path())
              .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString &entry : leftovers) {
        const QString path = configDirectory().path() + QLatin1Char('/') + entry;
        if (!QFile::remove(path))
            QDir(path).removeRecursively();
    }
    {
        QFile file(storePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
        // The mode the program gives the file it saves.
        FUZZ_CHECK(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // What the file holds, read independently of the store.
    const QJsonObject connections
        = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("connections")).toObject();
    // Walked in order rather than looked up by key: QJsonObject::value
    // finds the wrong member when keys differ only after a U+0000.
    QVector<QPair<QString, QJsonObject>> members;
    for (auto it = connections.constBegin(); it != connections.constEnd(); ++it)
        members.append({ it.key(), it.value().toObject() });

    {
        SSHConnectionSerializer store;
        const QVector<SSHConnectionSettings *> *list = store.getConnectionsVector();
        FUZZ_CHECK(list != nullptr);
        // Records follow the file's members in key order; none is made up.
        int next = 0;
        for (int i = 0; i < list->size(); ++i) {
            const SSHConnectionSettings *record = list->at(i);
            FUZZ_CHECK(record != nullptr);
            FUZZ_CHECK(store.get(i) == record);
            FUZZ_CHECK(record->getName() != nullptr);
            const QString name = QString::fromUtf8(record->getName());
            while (next < members.size() && asStored(members.at(next).first) != name)
                ++next;
            FUZZ_CHECK(next < members.size());
            checkRecord(record, members.at(next).first, members.at(next).second);

            // The record survives its own connection object.
            const SSHConnectionSettings *again = SSHConnectionSerializer::jsonToSSHSettings(
                name, SSHConnectionSerializer::sshSettingsToJSON(list->at(i)));
            FUZZ_CHECK(again != nullptr);
            FUZZ_CHECK(qstrcmp(again->getName(), record->getName()) == 0);
            FUZZ_CHECK(qstrcmp(again->getHostname(), record->getHostname()) == 0);
            FUZZ_CHECK(qstrcmp(again->getUsername(), record->getUsername()) == 0);
            FUZZ_CHECK(qstrcmp(again->getKeyfile(), record->getKeyfile()) == 0);
            FUZZ_CHECK(*again->getPort() == *record->getPort());
            FUZZ_CHECK(again->useKeyfile() == record->useKeyfile());
            FUZZ_CHECK(again->useAgent() == record->useAgent());
            FUZZ_CHECK(again->jumpHost() == record->jumpHost());
            ++next;
        }
        // Every member makes a record, an object or not.
        FUZZ_CHECK(list->size() == members.size());
    }

    // Nothing changed, so the file is as it was, even when malformed.
    FUZZ_CHECK(readFile(storePath()) == bytes);
    return 0;
}
