#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// The user's ssh-agent, found as ssh finds it: through SSH_AUTH_SOCK.
// libssh signs with it but says neither whether one answers nor which keys
// it holds; this asks the agent itself (the list of its identities, in the
// agent protocol), bounded in time and in the size of the answer.
class SshAgent
{
    Q_DECLARE_TR_FUNCTIONS(SshAgent)

public:
    SshAgent() = delete;

    // The agent's socket; empty when SSH_AUTH_SOCK is not set.
    static QByteArray socketPath();

    // The public key blobs the agent holds. Blocks for at most
    // `limitMs`; on failure returns false with `why` in words ("Connection
    // refused"). Safe on any thread.
    static bool identities(const QByteArray &socket, QList<QByteArray> *blobs, QString *why,
                           int limitMs = 5000);

    // An answer larger than this is not an agent's list of keys.
    static constexpr int answerLimit = 256 * 1024;
};
