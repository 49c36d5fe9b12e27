/*
 * Gives the tests a login account of their own and a private sshd to connect to.
 * SshTestAccount::enter() writes account files, puts nss_wrapper into the environment and runs the
 * same program again as a child, while the first process waits and cleans up. The child finds the
 * account through environment variables. There an SshServer makes keys and a configuration in a
 * temporary directory, forks sshd and waits until its log reports that it listens. Signals for the
 * server go to its whole process tree, looked up in /proc, because sessions run in processes below
 * it.
 */
#include "sshserver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Holds the account's directory and also marks the second run: enter() does nothing once it is
// set.
const char accountRootVariable[] = "TAVRIN_TEST_ACCOUNT_ROOT";
// Carries the reason from enter(), which lets the tests run on without the account, to
// unavailableReason().
const char unavailableVariable[] = "TAVRIN_TEST_ACCOUNT_UNAVAILABLE";
const char accountName[] = "tavrintest";
const char unprivilegedName[] = "tavrinremote";
// Used in two ways: against the hash below without PAM, and in the list for pam_matrix with it. A
// new password needs a new hash.
const char accountPassword[] = "tavrin-test-password";
// SHA-512 crypt of accountPassword; sshd checks passwords through the
// shadow entry when it runs without PAM.
const char accountPasswordHash[]
    = "$6$tavrinTestSalt$g6rcru2q6bbndqiR2gKIMbOfCoByh4ByB2plfNOxgRGKp2"
      "9CyZJ1HHS7WZOFGAlSHJrRwqa0CbsPXdhlCweHW0";

// Read in a signal handler, hence the type; 0 means that there is no child to signal.
volatile sig_atomic_t launchedChild = 0;

void forwardSignal(int signal)
{
    // kill() with pid 0 would signal the launcher's whole process group.
    if (launchedChild > 0)
        ::kill(launchedChild, signal);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Parent pid of every process, from /proc.
QHash<pid_t, pid_t> parentsOfAll()
{
    QHash<pid_t, pid_t> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        // A process may end between the listing and this read; the text is then empty, no
        // parenthesis is found and the entry is skipped.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The command name in parentheses may hold blanks; fields follow
        // its closing parenthesis: state, then the parent pid.
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // For "4711 (my prog) S 4242 ..." the text after ") " splits into "S", "4242" and so on,
        // so field 1 is the parent. The last parenthesis is taken because the name may hold one
        // itself.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(pid, pid_t(fields.at(1).toInt()));
    }
    return parents;
}

QList<pid_t> descendantsOf(pid_t root)
{
    // Walks one snapshot level by level, children before grandchildren. The root itself is not in
    // the result, nor is a process started after the snapshot or one whose parent has ended and
    // which now belongs to another.
    const QHash<pid_t, pid_t> parents = parentsOfAll();
    QList<pid_t> found;
    QList<pid_t> queue { root };
    while (!queue.isEmpty()) {
        const pid_t parent = queue.takeFirst();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() == parent && !found.contains(it.key())) {
                found << it.key();
                queue << it.key();
            }
        }
    }
    return found;
}

// Whether this program was built with a sanitizer that defines `name`.
bool hasSanitizer(const char *name)
{
    // Asks the running program for the symbol, so the code links with and without a sanitizer.
    return dlsym(RTLD_DEFAULT, name) != nullptr;
}

void killTree(pid_t pid, int signal)
{
    // Listed before the first signal: once the parent dies, its children get another parent and
    // can no longer be found from `pid`.
    const QList<pid_t> children = descendantsOf(pid);
    ::kill(pid, signal);
    for (pid_t child : children)
        ::kill(child, signal);
}

// Stops every sshd whose pid file lies below `root`: a test that crashed
// leaves its server behind.
void stopServersBelow(const QString &root)
{
    QDirIterator it(root, { QStringLiteral("sshd.pid") }, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const pid_t pid = readFile(it.next()).trimmed().toInt();
        // An empty or unreadable pid file gives 0, which kill() would take for the own process
        // group.
        if (pid > 0)
            killTree(pid, SIGKILL);
    }
}

} // namespace

// Returns true in the launcher, where the tests have already run in the child and the caller
// should end with *exitCode. False means that the caller goes on to run the tests itself, either
// as that child or, with a reason noted, without the test account; *exitCode is then left alone.
bool SshTestAccount::enter(int argc, char **argv, int *exitCode)
{
    Q_UNUSED(argc)
    if (qEnvironmentVariableIsSet(accountRootVariable))
        return false;

    const QString wrapper = QStringLiteral(TAVRIN_NSS_WRAPPER);
    if (wrapper.isEmpty() || !QFile::exists(wrapper)) {
        qputenv(unavailableVariable,
                "libnss_wrapper is not installed (Debian package libnss-wrapper); without it "
                "the SSH tests would use the real account's ~/.ssh");
        return false;
    }

    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/tavrin-account-XXXXXX";
    // Replaces the X's in place, so `pattern` holds the real path from here on. The directory is
    // made with mode 0700, which is why it is opened up below.
    if (mkdtemp(pattern.data()) == nullptr) {
        qputenv(unavailableVariable, "cannot create the test account's directory");
        return false;
    }
    const QString root = QFile::decodeName(pattern);
    const QString home = root + QStringLiteral("/home");
    QDir().mkpath(home);
    QDir().mkpath(root + QStringLiteral("/tmp"));
    // The unprivileged account must reach the server's files below.
    chmod(pattern.constData(), 0755);
    // As /tmp itself: both accounts can create files, and the sticky bit keeps them from removing
    // each other's.
    chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);

    // sshd drops privileges to its own account while it talks to a client
    // that has not logged in yet; keep the system's entry for it.
    QByteArray sshdUser = "sshd:x:65534:65534::/run/sshd:/usr/sbin/nologin\n";
    // Still the system's answer, since the wrapper is not loaded in this process.
    if (const passwd *entry = getpwnam("sshd")) {
        sshdUser = "sshd:x:" + QByteArray::number(entry->pw_uid) + ':'
            + QByteArray::number(entry->pw_gid) + "::/run/sshd:/usr/sbin/nologin\n";
    }
    // The test account keeps the real ids and changes only name, home and shell, so no privileges
    // are needed to become it. With id 1000 its line reads "tavrintest:x:1000:1000:Tavrin test
    // account:", then the home and "/bin/sh".
    const QByteArray uid = QByteArray::number(getuid());
    const QByteArray gid = QByteArray::number(getgid());
    // A second login for the server side that is never root, whatever the
    // tests run as: OpenSSH treats root sessions differently (it delivers no
    // signals to them).
    const QByteArray otherId = QByteArray::number(getuid() == 48151 ? 48152 : 48151);
    const QByteArray passwdText = QByteArray(accountName) + ":x:" + uid + ':' + gid
        + ":Tavrin test account:" + QFile::encodeName(home) + ":/bin/sh\n" + unprivilegedName
        + ":x:" + otherId + ':' + otherId + ":Tavrin unprivileged test account:/:/bin/sh\n"
        + sshdUser + "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
    QByteArray groupText = QByteArray(accountName) + ":x:" + gid + ":\n" + unprivilegedName
        + ":x:" + otherId + ":\n";
    // Left out when the test account's own group has that id, which would otherwise be listed
    // twice.
    if (getgid() != 65534)
        groupText += "nogroup:x:65534:\n";
    // The "x" in the passwd lines refers to these entries. Both accounts have the same password.
    const QByteArray shadowText = QByteArray(accountName) + ':' + accountPasswordHash
        + ":19000:0:99999:7:::\n" + unprivilegedName + ':' + accountPasswordHash
        + ":19000:0:99999:7:::\n";
    if (!writeFile(root + QStringLiteral("/passwd"), passwdText)
        || !writeFile(root + QStringLiteral("/group"), groupText)
        || !writeFile(root + QStringLiteral("/shadow"), shadowText)) {
        qputenv(unavailableVariable, "cannot write the test account's files");
        QDir(root).removeRecursively();
        return false;
    }

    QByteArray preload = QFile::encodeName(wrapper);
    // Libraries that the caller preloads stay in place, after the wrapper.
    if (!qgetenv("LD_PRELOAD").isEmpty())
        preload += ':' + qgetenv("LD_PRELOAD");
    // Sanitizer builds cannot follow nss_wrapper's loading of libc with
    // RTLD_DEEPBIND, and AddressSanitizer refuses to start behind a
    // preloaded library unless told that this order is meant.
    const bool addressSanitizer = hasSanitizer("__asan_init");
    if (addressSanitizer || hasSanitizer("__tsan_init"))
        qputenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1");
    if (addressSanitizer) {
        QByteArray options = qgetenv("ASAN_OPTIONS");
        if (!options.isEmpty())
            options += ':';
        qputenv("ASAN_OPTIONS", options + "verify_asan_link_order=0");
    }
    // The dynamic loader reads this only when a program starts, so nothing changes here until the
    // child executes the program anew.
    qputenv("LD_PRELOAD", preload);
    qputenv("NSS_WRAPPER_PASSWD", QFile::encodeName(root + QStringLiteral("/passwd")));
    qputenv("NSS_WRAPPER_GROUP", QFile::encodeName(root + QStringLiteral("/group")));
    qputenv("NSS_WRAPPER_SHADOW", QFile::encodeName(root + QStringLiteral("/shadow")));
    qputenv("HOME", QFile::encodeName(home));
    // The user's own agent is never asked; tests that need one start their
    // own.
    qunsetenv("SSH_AUTH_SOCK");
    // Temporary directories of the tests, those of SshServer among them, then lie below `root`,
    // where stopServersBelow() finds left-over pid files and the final removal catches the rest.
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv(accountRootVariable, QFile::encodeName(root));

    const pid_t child = fork();
    // The environment already names the new account, so the tests must not go on in this process:
    // true with exit code 1 ends it.
    if (child < 0) {
        perror("fork");
        *exitCode = 1;
        QDir(root).removeRecursively();
        return true;
    }
    if (child == 0) {
        // Ends with the launcher, should that be killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Runs the same binary whatever argv[0] says, with the arguments unchanged.
        execv("/proc/self/exe", argv);
        perror("execv");
        _exit(127);
    }

    // From here the launcher only waits. It passes on the signals that would end it, so that it
    // outlives the child and still cleans up.
    launchedChild = child;
    signal(SIGTERM, forwardSignal);
    signal(SIGINT, forwardSignal);
    signal(SIGHUP, forwardSignal);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    launchedChild = 0;
    // Servers go first, as their pid files are in the directory that is removed next.
    stopServersBelow(root);
    QDir(root).removeRecursively();
    // A child killed by a signal is reported as a shell does it: SIGSEGV, number 11, becomes 139.
    if (WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else
        *exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
}

bool SshTestAccount::isActive()
{
    const QByteArray root = qgetenv(accountRootVariable);
    if (root.isEmpty())
        return false;
    // The variable alone only shows that enter() got that far; the lookup shows that the wrapper
    // really answers with the test account.
    const passwd *entry = getpwuid(getuid());
    return entry != nullptr && QByteArray(entry->pw_name) == accountName
        && QByteArray(entry->pw_dir) == root + "/home";
}

QString SshTestAccount::unavailableReason()
{
    if (isActive())
        return QString();
    // The order matters: a reason left by enter() comes with the root variable unset, so the next
    // test would hide it behind a wrong explanation.
    if (qEnvironmentVariableIsSet(unavailableVariable))
        return qEnvironmentVariable(unavailableVariable);
    if (!qEnvironmentVariableIsSet(accountRootVariable))
        return QStringLiteral("the test program did not start through SshTestAccount::enter()");
    return QStringLiteral("libnss_wrapper is preloaded but getpwuid() does not report the test "
                          "account");
}

QString SshTestAccount::userName()
{
    return QString::fromLatin1(accountName);
}

QString SshTestAccount::unprivilegedUserName()
{
    return QString::fromLatin1(unprivilegedName);
}

QString SshTestAccount::homeDirectory()
{
    // Needs the variable that enter() sets; without it the result would be plain "/home".
    return qEnvironmentVariable(accountRootVariable) + QStringLiteral("/home");
}

bool SshTestAccount::setLoginShell(const QString &shell)
{
    const QString path = qEnvironmentVariable("NSS_WRAPPER_PASSWD");
    if (!isActive() || path.isEmpty())
        return false;
    // Splitting and joining at line ends keeps the other accounts' lines and the final line end as
    // they were.
    QList<QByteArray> lines = readFile(path).split('\n');
    for (QByteArray &line : lines) {
        if (!line.startsWith(QByteArray(accountName) + ':'))
            continue;
        QList<QByteArray> fields = line.split(':');
        // A passwd line has seven fields, name:x:uid:gid:comment:home:shell, so the shell is at
        // index 6.
        if (fields.size() != 7)
            return false;
        fields[6] = QFile::encodeName(shell);
        line = fields.join(':');
    }
    // A new file rather than one rewritten in place: nss_wrapper in the
    // server sees it changed and reads it again.
    const QString fresh = path + QStringLiteral(".new");
    // rename() swaps the file in one step, so a reader gets the old text or the new one, never
    // half of it. The shell stays set for later tests of the same run.
    return writeFile(fresh, lines.join('\n'))
        && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

QString SshTestAccount::knownHostsFile()
{
    return homeDirectory() + QStringLiteral("/.ssh/known_hosts");
}

QByteArray SshTestAccount::password()
{
    return QByteArray(accountPassword);
}

// Starts the server at once. Any failure leaves its reason in `error`, and there is no exception.
SshServer::SshServer(const QString &pathPrefix, Login login, const QByteArray &extraConfig)
    : pathPrefix(pathPrefix)
    , login(login)
    , extraConfig(extraConfig)
{
    if (!root.isValid()) {
        error = QStringLiteral("cannot create a temporary directory");
        return;
    }
    if (!QFile::exists(QStringLiteral(TAVRIN_SSHD))
        || !QFile::exists(QStringLiteral(TAVRIN_SSH_KEYGEN))) {
        error = QStringLiteral("sshd or ssh-keygen is missing (Debian packages openssh-server, "
                               "openssh-client)");
        return;
    }
    start();
}

SshServer::~SshServer()
{
    stop(SIGTERM);
}

QString SshServer::plainKey() const
{
    return root.path() + QStringLiteral("/plain_key");
}

// Accepted by the server like plainKey(), but opened only with passphrase().
QString SshServer::protectedKey() const
{
    return root.path() + QStringLiteral("/protected_key");
}

// A valid key whose public half is not in authorized_keys, for logins that have to be refused.
QString SshServer::unauthorizedKey() const
{
    return root.path() + QStringLiteral("/unauthorized_key");
}

QByteArray SshServer::passphrase()
{
    return QByteArrayLiteral("correct horse battery staple");
}

QByteArray SshServer::hostPublicKey() const
{
    const QList<QByteArray> fields
        = readFile(root.path() + QStringLiteral("/host_key.pub")).simplified().split(' ');
    // Keeps type and key and drops the comment that ssh-keygen appends, so that keys compare equal
    // whatever their comment.
    return fields.size() >= 2 ? fields.at(0) + ' ' + fields.at(1) : QByteArray();
}

QByteArray SshServer::hostKeyBlob() const
{
    const QList<QByteArray> fields = hostPublicKey().split(' ');
    // The Base64 field decodes to the key in the binary form that SSH sends.
    return fields.size() == 2 ? QByteArray::fromBase64(fields.at(1)) : QByteArray();
}

QByteArray SshServer::knownHostsLine(const QByteArray &publicKeyLine) const
{
    // known_hosts writes a host on a port other than 22 as "[host]:port". The key is a parameter,
    // so a line with a key that is not the server's can be made too.
    return "[" + host().toLatin1() + "]:" + QByteArray::number(listenPort) + ' ' + publicKeyLine
        + '\n';
}

// Makes a new key pair in the server's directory and returns its public half. `name` must differ
// from the files already there, such as "host_key", because generateKey() removes what it finds.
QByteArray SshServer::makePublicKey(const QString &type, const QString &name) const
{
    const QString path = root.path() + QLatin1Char('/') + name;
    if (!generateKey(path, type, QByteArray()))
        return QByteArray();
    const QList<QByteArray> fields
        = readFile(path + QStringLiteral(".pub")).simplified().split(' ');
    return fields.size() >= 2 ? fields.at(0) + ' ' + fields.at(1) : QByteArray();
}

QString SshServer::log() const
{
    return QString::fromLocal8Bit(readFile(root.path() + QStringLiteral("/sshd.log")));
}

bool SshServer::generateKey(const QString &path, const QString &type,
                            const QByteArray &passphrase) const
{
    // ssh-keygen would ask before overwriting.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QProcess keygen;
    // ssh-keygen complains on standard error; merged, its words reach the warning below.
    keygen.setProcessChannelMode(QProcess::MergedChannels);
    keygen.start(QStringLiteral(TAVRIN_SSH_KEYGEN),
                 { QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                   QString::fromUtf8(passphrase), QStringLiteral("-C"),
                   QStringLiteral("tavrin-test"), QStringLiteral("-f"), path });
    // A question that needs an answer then meets the end of input instead of waiting.
    keygen.closeWriteChannel();
    if (!keygen.waitForFinished(60000) || keygen.exitStatus() != QProcess::NormalExit
        || keygen.exitCode() != 0) {
        qWarning("ssh-keygen failed: %s", keygen.readAll().constData());
        return false;
    }
    return true;
}

// Returns true only once sshd reports that it listens; each way to false first sets `error`. Keys
// and PAM files are made once, the configuration anew for each port that is tried.
bool SshServer::start()
{
    // As root, sshd insists on its privilege-separation directory, which
    // Debian's service unit otherwise creates when the system sshd starts.
    if (geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd"))
        && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
        // A directory that appeared since the check, perhaps from a test program running
        // alongside, gives EEXIST and does not lead here.
        error = QStringLiteral("cannot create /run/sshd, which sshd needs when run as root");
        return false;
    }

    const QString dir = root.path();
    if (!generateKey(dir + QStringLiteral("/host_key"), QStringLiteral("ed25519"), QByteArray())
        || !generateKey(plainKey(), QStringLiteral("ed25519"), QByteArray())
        || !generateKey(protectedKey(), QStringLiteral("ed25519"), passphrase())
        || !generateKey(unauthorizedKey(), QStringLiteral("ed25519"), QByteArray())) {
        error = QStringLiteral("ssh-keygen failed");
        return false;
    }
    // The host key and the unauthorized key are left out on purpose.
    if (!writeFile(dir + QStringLiteral("/authorized_keys"),
                   readFile(plainKey() + QStringLiteral(".pub"))
                       + readFile(protectedKey() + QStringLiteral(".pub")))) {
        error = QStringLiteral("cannot write authorized_keys");
        return false;
    }
    // sshd reads the keys as the user logging in, who may be the
    // unprivileged account.
    chmod(QFile::encodeName(dir).constData(), 0755);
    chmod(QFile::encodeName(dir + QStringLiteral("/authorized_keys")).constData(), 0644);

    // PAM through pam_wrapper, whose services come from a directory of the
    // test's own and whose pam_matrix module checks a password list of its
    // own: the system's PAM configuration is never read.
    const bool pam = login != Login::KeyOrPassword;
    const QByteArray pamWrapper = QByteArrayLiteral(TAVRIN_PAM_WRAPPER);
    const QByteArray pamServices = QFile::encodeName(dir + QStringLiteral("/pam"));
    if (pam) {
        // pam_matrix is looked for beside the wrapper: /usr/lib/libpam_wrapper.so leads to
        // /usr/lib/pam_wrapper/pam_matrix.so. The text ends its own line, so the four rules below
        // can simply be strung together.
        const QByteArray matrix
            = QFileInfo(QString::fromLocal8Bit(pamWrapper)).absolutePath().toLocal8Bit()
            + "/pam_wrapper/pam_matrix.so passdb=" + QFile::encodeName(dir) + "/passdb\n";
        if (pamWrapper.isEmpty() || !QFile::exists(QString::fromLocal8Bit(pamWrapper))) {
            error
                = QStringLiteral("libpam_wrapper is not installed (Debian package libpam-wrapper)");
            return false;
        }
        QDir().mkpath(QString::fromLocal8Bit(pamServices));
        // Each line is user:password:service. The unprivileged account is not listed and so has no
        // password login through PAM.
        if (!writeFile(dir + QStringLiteral("/passdb"),
                       QByteArray(accountName) + ':' + accountPassword + ":sshd\n")
            || !writeFile(QString::fromLocal8Bit(pamServices) + QStringLiteral("/sshd"),
                          "auth required " + matrix + "account required " + matrix
                              + "password required " + matrix + "session required " + matrix)) {
            error = QStringLiteral("cannot write the PAM services");
            return false;
        }
    }
    // Without PAM, sshd checks the password itself against the shadow entry. With PAM, the
    // password is asked for as a keyboard-interactive question, and KeyThenHostQuestions wants a
    // key first and the question after it. The plus binds tighter than the "?:", so that last line
    // belongs to the PAM case alone.
    const QByteArray authentication = !pam ? QByteArrayLiteral("PasswordAuthentication yes\n"
                                                               "KbdInteractiveAuthentication no\n"
                                                               "UsePAM no\n")
                                           : QByteArrayLiteral("PasswordAuthentication no\n"
                                                               "KbdInteractiveAuthentication yes\n"
                                                               "UsePAM yes\n")
            + (login == Login::KeyThenHostQuestions
                   ? QByteArrayLiteral("AuthenticationMethods publickey,keyboard-interactive\n")
                   : QByteArray());

    const QByteArray sshd = QByteArrayLiteral(TAVRIN_SSHD);
    const QByteArray config = QFile::encodeName(dir + QStringLiteral("/sshd_config"));
    const QByteArray logPath = QFile::encodeName(dir + QStringLiteral("/sshd.log"));

    // The port is free when chosen but may be taken before sshd binds it;
    // try again with another then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        listenPort = unusedPort();
        if (listenPort == 0) {
            error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        // StrictModes is off because authorized_keys lies below a world-writable directory and may
        // belong to another user than the one logging in. `extraConfig` comes last, so it can end
        // in a Match block without catching other lines; for keywords where sshd keeps the first
        // value, it cannot override those set here.
        const QByteArray configText = "ListenAddress " + host().toLatin1() + ':'
            + QByteArray::number(listenPort) + "\n" + "HostKey " + QFile::encodeName(dir)
            + "/host_key\n" + "PidFile " + QFile::encodeName(dir) + "/sshd.pid\n"
            + "AuthorizedKeysFile " + QFile::encodeName(dir) + "/authorized_keys\n" + "AllowUsers "
            + accountName + ' ' + unprivilegedName + "\n" + "PubkeyAuthentication yes\n"
            + authentication
            + "PermitEmptyPasswords no\n"
              "StrictModes no\n"
              "PermitRootLogin yes\n"
              "UseDNS no\n"
              "PrintMotd no\n"
              "PrintLastLog no\n"
              "LogLevel VERBOSE\n"
            + "SetEnv PATH=" + QFile::encodeName(pathPrefix) + ":/usr/bin:/bin\n" + extraConfig;
        if (!writeFile(QFile::decodeName(config), configText)) {
            error = QStringLiteral("cannot write sshd_config");
            return false;
        }
        // The loop below searches the log, and words left by the attempt before would be taken for
        // those of this one.
        QFile::remove(QFile::decodeName(logPath));

        // Started by hand rather than through QProcess so that the server
        // ends with this process even when a test crashes.
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child < 0) {
            error = QStringLiteral("fork failed");
            return false;
        }
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl() took effect, the signal would never come, so the
            // child ends itself.
            if (getppid() != parent)
                _exit(1);
            const int logFd = open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (logFd >= 0) {
                dup2(logFd, STDERR_FILENO);
                dup2(logFd, STDOUT_FILENO);
            }
            if (pam) {
                // Set in the child alone, so the test process keeps its environment. The
                // nss_wrapper entry stays in the list, as sshd has to know the test accounts too.
                setenv("LD_PRELOAD", (pamWrapper + ':' + qgetenv("LD_PRELOAD")).constData(), 1);
                setenv("PAM_WRAPPER", "1", 1);
                setenv("PAM_WRAPPER_SERVICE_DIR", pamServices.constData(), 1);
            }
            const int nullFd = open("/dev/null", O_RDONLY);
            if (nullFd >= 0)
                dup2(nullFd, STDIN_FILENO);
            // -D keeps sshd in the foreground, so `serverPid` stays the server's pid, and -e sends
            // its messages to standard error, which is the log file by now.
            execl(sshd.constData(), sshd.constData(), "-D", "-e", "-f", config.constData(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        serverPid = child;

        QElapsedTimer waited;
        waited.start();
        // Ends in one of three ways: the log shows the server listening, sshd has exited and is
        // reaped with `serverPid` at -1, or 20 seconds pass with it still running.
        while (waited.elapsed() < 20000) {
            int status = 0;
            if (waitpid(serverPid, &status, WNOHANG) == serverPid) {
                serverPid = -1;
                break;
            }
            if (log().contains(QLatin1String("Server listening on")))
                return true;
            QThread::msleep(10);
        }
        if (serverPid > 0) {
            // The log goes into the message before the server is killed.
            error = QStringLiteral("sshd did not start listening:\n") + log();
            stop(SIGKILL);
            return false;
        }
        // Only a port taken in the meantime is worth another attempt; other reasons to end at once
        // would come back.
        if (!log().contains(QLatin1String("Address already in use"))) {
            error = QStringLiteral("sshd ended at once:\n") + log();
            return false;
        }
    }
    error = QStringLiteral("sshd found no free port:\n") + log();
    return false;
}

// Ends the server and its sessions and reaps the server. It does nothing when none runs, so it may
// be repeated. Keys, configuration and log stay until the object goes.
void SshServer::stop(int signal)
{
    if (serverPid <= 0)
        return;
    killTree(serverPid, signal);
    // A frozen server takes its signal only once it runs again.
    killTree(serverPid, SIGCONT);
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    // Gives the server 5 seconds to end by itself, then kills it and whatever is below it at that
    // time. The second waitpid() may block, since SIGKILL cannot be ignored.
    while (waitpid(serverPid, &status, WNOHANG) == 0) {
        if (waited.elapsed() > 5000) {
            killTree(serverPid, SIGKILL);
            waitpid(serverPid, &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    serverPid = -1;
}

// Binds to port 0, for which the kernel picks a free port, reads the number back and closes the
// socket again. Returns 0 on failure. Nothing reserves the port afterwards.
quint16 SshServer::unusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void SshServer::kill()
{
    stop(SIGKILL);
}

void SshServer::freeze()
{
    // Connections stay open while nobody answers, as with a network gone silent. The kernel can
    // still complete new TCP connections to the listening socket.
    if (serverPid > 0)
        killTree(serverPid, SIGSTOP);
}

void SshServer::thaw()
{
    if (serverPid > 0)
        killTree(serverPid, SIGCONT);
}

QList<pid_t> SshServer::sessionProcesses() const
{
    // Includes the commands that sessions run as well as sshd's own helper processes.
    return serverPid > 0 ? descendantsOf(serverPid) : QList<pid_t>();
}

void SshServer::killSessions() const
{
    // The server itself is spared, so clients lose their connection but can log in again.
    for (pid_t pid : sessionProcesses())
        ::kill(pid, SIGKILL);
}

bool SshServer::makeOnlyKnownHost() const
{
    QDir().mkpath(SshTestAccount::homeDirectory() + QStringLiteral("/.ssh"));
    // Truncating drops the hosts known before, so this server is then the only one.
    QFile file(SshTestAccount::knownHostsFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray line = knownHostsLine(hostPublicKey());
    // flush() brings out a write error here, which closing the file would not report.
    return file.write(line) == line.size() && file.flush();
}

QList<pid_t> SshServer::findProcesses(const QStringList &needles)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        // The own command line may hold the needles, as when a test name is given as an argument.
        if (!isPid || pid == getpid())
            continue;
        QByteArray commandLine = readFile(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Arguments in /proc end in a zero byte; as blanks, they let a needle such as "-D -e" span
        // two of them.
        commandLine.replace('\0', ' ');
        const QString text = QString::fromLocal8Bit(commandLine);
        // Kernel threads and ended processes have no command line and never match. An empty list
        // of needles matches every other process.
        bool all = !text.isEmpty();
        for (const QString &needle : needles)
            all = all && text.contains(needle);
        if (all)
            found << pid;
    }
    return found;
}

int SshServer::countProcesses(const QStringList &needles)
{
    return findProcesses(needles).size();
}
