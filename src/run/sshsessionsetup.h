#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Error;
class SSHConnectionSettings;
class SshJump;
struct ssh_session_struct;
struct ssh_key_struct;

// Makes an SSH session ready for commands: connects to the host, checks its
// key against the user's known-hosts file (asking the user about a key it
// does not know) and logs in with a private key file or a password.
//
//     SshSessionSetup setup(settings);
//     std::shared_ptr<SshSessionSetup::Session> session = setup.open();
//
// Every exchange with the host runs on a thread of its own under a
// progress box while the GUI thread turns its event loop, bounded by
// setupLimitSeconds; the questions for the user (the unknown key, the
// password, a key file's pass phrase) come in between, on the GUI thread.
// open() throws a pointer to a new Error when the session cannot be had,
// and then leaves nothing behind but a step that the user gave up on, which
// ends by itself and frees what it holds.
class SshSessionSetup
{
    Q_DECLARE_TR_FUNCTIONS(SshSessionSetup)

public:
    // The libssh session, shared with a set-up step that was abandoned (the
    // user pressed Cancel): whoever lets go of it last frees it.
    struct Session
    {
        // The way through a jump host, for a session that takes it; it goes
        // after the session.
        std::unique_ptr<SshJump> jump;
        ssh_session_struct *ssh = nullptr; // owned
        Session() = default;
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;
        ~Session();
    };

    // `settings` must outlive open(); nothing of them is kept after it.
    explicit SshSessionSetup(const SSHConnectionSettings &settings);
    ~SshSessionSetup();

    // The authenticated session, in blocking mode. Throws Error*: with a
    // message when a step failed, silent when the user refused the host's
    // key, cancelled when the user cancelled a wait.
    std::shared_ptr<Session> open();
    // Connects directly, whatever the settings and the configuration say
    // of jump hosts (for the jump host itself).
    void withoutJump() { jumpAllowed = false; }

    // Connecting and logging in give up after this long without an answer.
    static constexpr int setupLimitSeconds = 15;
    // Decrypting a key with a pass phrase gives up after this long.
    static constexpr int decryptLimitSeconds = 60;
    // Keyboard-interactive: at most this many rounds of questions, and this
    // many questions in one.
    static constexpr int hostQuestionRounds = 8;
    static constexpr int hostQuestionLimit = 16;

private:
    void createSession();
    // The jump host of the settings, or else of the configuration's
    // ProxyJump, through which the session then goes.
    void takeJumpHost();
    void connectToHost();
    void verifyHostKey();
    // A host whose key the known-hosts file does not hold: the user compares
    // its fingerprints and accepts the key, which is then added to the file.
    void acceptUnknownKey();

    // Logging in, by the way the settings choose.
    void authenticate();
    void authenticateWithKeyFile();
    // With the keys of the user's ssh-agent.
    void authenticateWithAgent();
    // Whether the agent holds the key file's public half and the host took
    // it; false sends the login on to the file itself.
    bool agentLoggedInWithKeyFile();
    int loginWithAgent(bool *ranOut);
    // Why the agent at `socket` cannot be asked, empty when it answered;
    // then `keys` holds the public key blobs it has. Throws when the user
    // cancels.
    QString agentUnreachable(const QByteArray &socket, QList<QByteArray> *keys);
    void authenticateWithPassword();
    // Keyboard-interactive: the host's own questions (a code after the key
    // or the password, or a PAM login), answered in a box of the host's
    // words. True once logged in; false when the host does not ask that
    // way; throws when the answers are refused or the user cancels.
    bool answerHostQuestions();
    // Whether the host takes no password but asks its own questions; a
    // host that lets the user in without any sets `loggedIn`.
    bool offersOnlyHostQuestions(bool *loggedIn);
    // The private key of the key file, decrypted with a pass phrase that the
    // user is asked for when the file needs one; the caller frees it.
    ssh_key_struct *loadKeyFile();
    // The settings' key file, or the configuration's when they name none.
    QByteArray keyFilePath() const;
    // Imports the key of `keyfile` with `phrase` on a thread of its own,
    // under a progress box; SSH_AGAIN when it ran out of time. Throws when
    // the user cancels.
    int decryptKey(const char *keyfile, const QByteArray &phrase, ssh_key_struct **key);

    // Runs a blocking libssh call of the set-up on a thread of its own,
    // under a progress box, and returns its result; throws when the user
    // cancels. `ranOut` tells whether it ended for want of an answer.
    int awaitStep(const QString &label, const std::function<int(ssh_session_struct *)> &step,
                  bool *ranOut);
    // The reason a step failed: that the host did not answer, or libssh's
    // own words (also logged, after `step`).
    QString noAnswer() const;
    // The host and port the session connects to, once the configuration
    // has named them.
    QString resolvedHost() const;
    unsigned int resolvedPort() const;
    QString resolvedUser() const;
    QString stepError(const char *step) const;
    // Lets go of the session and throws `error`.
    [[noreturn]] void giveUp(Error *error);
    [[noreturn]] void fail(const QString &message, const QString &reason = QString());

    const SSHConnectionSettings &settings; // the caller's, during open()
    const QString host;
    std::shared_ptr<Session> session;
    ssh_session_struct *ssh = nullptr; // owned through session
    bool jumpAllowed = true;
};
