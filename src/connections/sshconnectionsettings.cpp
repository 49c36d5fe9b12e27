/*
 * Builds connection records and keeps the ones from create() until the program ends. The
 * constructor turns four of the texts into malloc'd C strings, which the destructor frees.
 * create() moves each record into one process-wide registry, guarded by a mutex, and hands out a
 * plain pointer to it.
 */
#include "connections/sshconnectionsettings.h"

#include "desktop/secrettext.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The records made by create(). Function-local statics, so that they exist
// before the first record is made, whichever static initializer makes it,
// and are destroyed, with every record in them, when the program ends.
std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds pointers, not records: when the vector grows, the records stay where they are and the
// pointers handed out remain valid. Access it with registryMutex() held.
std::vector<std::unique_ptr<SSHConnectionSettings>> &registry()
{
    static std::vector<std::unique_ptr<SSHConnectionSettings>> records;
    return records;
}

} // namespace

// Inside the parentheses a name such as `hostname` means the parameter, not the member, so each
// copy is made from the caller's text.
SSHConnectionSettings::SSHConnectionSettings(const QString &name, const QString &hostname,
                                             unsigned int port, const QString &username,
                                             const QString &keyfile, bool useKeyfile,
                                             const QString &journalFolder, bool useAgent,
                                             const QString &jumpHost)
    : name(qstringToChar(name))
    , hostname(qstringToChar(hostname))
    , port(port)
    , username(qstringToChar(username))
    , keyfile(qstringToChar(keyfile))
    , keyfileFlag(useKeyfile)
    , folder(journalFolder)
    , agentFlag(useAgent)
    , jump(jumpHost)
{ }

SSHConnectionSettings::~SSHConnectionSettings()
{
    free(name);
    free(hostname);
    free(username);
    free(keyfile);
}

SSHConnectionSettings *SSHConnectionSettings::create(const QString &name, const QString &hostname,
                                                     unsigned int port, const QString &username,
                                                     const QString &keyfile, bool useKeyfile,
                                                     const QString &journalFolder, bool useAgent,
                                                     const QString &jumpHost)
{
    auto record = std::make_unique<SSHConnectionSettings>(
        name, hostname, port, username, keyfile, useKeyfile, journalFolder, useAgent, jumpHost);
    // Taken before the move below, which leaves `record` null.
    SSHConnectionSettings *kept = record.get();
    // Locked only after the record is built, so converting the texts does not hold up other
    // threads.
    const std::lock_guard<std::mutex> lock(registryMutex());
    registry().push_back(std::move(record));
    return kept;
}

char *SSHConnectionSettings::qstringToChar(const QString &text)
{
    return SecretText::copy(text);
}
