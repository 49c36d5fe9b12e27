#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// The account the SSH tests log in with, on both ends.
//
// libssh finds the known-hosts file through the home directory of the
// user's account entry (getpwuid), not through $HOME. So that the tests never
// read or change a real ~/.ssh, a test program that connects starts by
// calling enter() from main(): it writes a passwd, group and shadow file
// describing an account "tavrintest" with the current uid and a home in a
// fresh temporary directory, and runs the program again as a child with
// libnss_wrapper preloaded to serve those files (NSS_WRAPPER_PASSWD,
// NSS_WRAPPER_GROUP, NSS_WRAPPER_SHADOW). The sshd the tests start inherits
// the same environment, so the account exists there too, with a known
// password. TMPDIR points into the account's directory, so every temporary
// directory of the child lies there; when the child ends, the launcher
// stops any sshd left behind (a crashed test) and removes the directory.
class SshTestAccount
{
public:
    SshTestAccount() = delete;

    // Returns true in the launcher, with the child's exit code in
    // `exitCode`; false in the child (or when no wrapper can be had), which
    // then runs the tests.
    static bool enter(int argc, char **argv, int *exitCode);

    // True when this process runs under the test account.
    static bool isActive();
    // Why the account could not be set up; empty when it is active.
    static QString unavailableReason();

    // Logs in as the current uid (root in CI) with the home above.
    static QString userName();
    // Logs in as an unprivileged uid on the server; authorized for the same
    // keys. OpenSSH refuses some requests for root sessions (signals).
    static QString unprivilegedUserName();
    static QString homeDirectory();
    static QString knownHostsFile();
    // Gives the test account `shell` as its login shell, for the sessions
    // that log in from now on; false if the account's file cannot be
    // rewritten.
    static bool setLoginShell(const QString &shell);
    static QByteArray password();
};

// A real OpenSSH sshd on 127.0.0.1 and a free port, with a throwaway
// configuration, host key and client keys in a temporary directory. Started
// by the constructor, stopped (with everything it forked) by the destructor.
// The remote sessions get PATH=<pathPrefix>:/usr/bin:/bin.
class SshServer
{
public:
    // How the server lets the test account in: with a key or a password;
    // through PAM's questions (keyboard-interactive, the account's password
    // as the answer) instead of a password; or with a key and then PAM's
    // questions.
    enum class Login { KeyOrPassword, HostQuestions, KeyThenHostQuestions };

    // `extraConfig` (whole lines, such as "MaxSessions 2\n") goes at the
    // end of the server's configuration.
    explicit SshServer(const QString &pathPrefix, Login login = Login::KeyOrPassword,
                       const QByteArray &extraConfig = QByteArray());
    ~SshServer();

    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }

    static QString host() { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return listenPort; }
    pid_t pid() const { return serverPid; }

    // Client keys: authorized without and with a pass phrase, and one the
    // server does not know.
    QString plainKey() const;
    QString protectedKey() const;
    QString unauthorizedKey() const;
    static QByteArray passphrase();

    // The host key's public line ("ssh-ed25519 AAAA...") and its decoded
    // key blob, from which fingerprints are computed.
    QByteArray hostPublicKey() const;
    QByteArray hostKeyBlob() const;
    // A known-hosts line for this server with `publicKeyLine`.
    QByteArray knownHostsLine(const QByteArray &publicKeyLine) const;
    // Makes a fresh key pair of `type` in the server's directory and returns
    // its public line.
    QByteArray makePublicKey(const QString &type, const QString &name) const;

    QString log() const;

    // Kills the server and every process it forked at once, like a host
    // that goes away.
    void kill();
    // Stops the server and every process it forked without ending them
    // (SIGSTOP), like a host that stops answering without closing its
    // connections. The destructor still ends them.
    void freeze();
    // Lets a server that freeze() stopped run again, with everything it
    // forked.
    void thaw();
    // The processes the server forked for its sessions, and ending them:
    // the connections are lost while the server still listens.
    QList<pid_t> sessionProcesses() const;
    void killSessions() const;

    // Makes this server's host key the only one in the test account's
    // known-hosts file, so that a login trusts it without asking; false if
    // the file cannot be written.
    bool makeOnlyKnownHost() const;

    // A port on 127.0.0.1 that nothing listened on a moment ago; 0 if none.
    static quint16 unusedPort();

    // The processes whose command line contains every one of `needles`.
    static QList<pid_t> findProcesses(const QStringList &needles);
    static int countProcesses(const QStringList &needles);

private:
    bool generateKey(const QString &path, const QString &type, const QByteArray &passphrase) const;
    bool start();
    void stop(int signal);

    QTemporaryDir root;
    QString error;
    QString pathPrefix;
    Login login;
    QByteArray extraConfig;
    quint16 listenPort = 0;
    pid_t serverPid = -1;
};

// main() for a test that connects over SSH: runs it under the test account.
#define TAVRIN_SSH_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        int exitCode = 0;                                                                          \
        if (SshTestAccount::enter(argc, argv, &exitCode))                                          \
            return exitCode;                                                                       \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
