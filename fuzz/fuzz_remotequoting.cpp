// The way of a typed identifier to the remote host: the viewer quotes it
// into its command line, the SSH runner re-splits that line as the local
// runner would and single-quotes every argument for the remote login shell.
// A POSIX shell must then see exactly the arguments that the local runner
// would have started.

#include "fuzzcheck.h"
#include "run/journalsource.h"
#include "run/remotecommand.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// What /bin/sh prints for `shellLine`. Its input stays open meanwhile, as a
// channel's does.
QByteArray shellOutput(const QString &shellLine)
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), shellLine });
    FUZZ_CHECK(shell.waitForFinished(30000));
    FUZZ_CHECK(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0);
    return shell.readAllStandardOutput();
}

// The argument vector that /bin/sh builds from `shellLine`, each argument
// followed by a NUL as printf writes it.
QByteArray shellArguments(const QString &shellLine)
{
    return shellOutput(QStringLiteral("printf '%s\\0' ") + shellLine);
}

QByteArray nulTerminated(const QStringList &arguments)
{
    QByteArray bytes;
    for (const QString &argument : arguments)
        bytes += argument.toUtf8() + '\0';
    return bytes;
}

void checkCommandLine(const QString &commandLine)
{
    const QStringList arguments = QProcess::splitCommand(commandLine);
    const QString remote = RemoteCommand::shellCommand(commandLine);
    if (arguments.isEmpty()) {
        FUZZ_CHECK(remote.isEmpty());
        return;
    }
    FUZZ_CHECK(shellArguments(remote) == nulTerminated(arguments));
    // The same through the wrapper that ends a command with its channel.
    FUZZ_CHECK(shellOutput(RemoteCommand::boundToChannel(QStringLiteral("printf '%s\\0' ") + remote))
               == nulTerminated(arguments));
}

} // namespace

// Qt is built without frame pointers, so only the slow unwinder follows an
// allocation back through Qt's frames to its caller; the leak suppressions
// need those frames to tell Qt's own leaks from this program's.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Arguments reach the shell in the locale's encoding; UTF-8 keeps every
    // character.
    qputenv("LC_ALL", "C.UTF-8");
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    // Neither a command line nor a C string can carry a NUL.
    if (text.contains(QChar(0)))
        return 0;

    // The input as one typed word.
    if (!text.isEmpty()) {
        const QString quoted = JournalSource::quoteArgument(text);
        const QStringList split = QProcess::splitCommand(quoted);
        if (!split.isEmpty()) {
            FUZZ_CHECK(split == QStringList { text });
            FUZZ_CHECK(shellArguments(RemoteCommand::shellCommand(quoted)) == nulTerminated(split));
        }
        checkCommandLine(QStringLiteral("journalctl -a -p 3 -t ") + quoted + QStringLiteral(" -t ")
                         + quoted);
    }
    // The input as a whole command line.
    checkCommandLine(text);
    return 0;
}
