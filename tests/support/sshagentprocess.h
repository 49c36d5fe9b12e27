#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A throwaway ssh-agent on a socket of its own in a temporary directory,
// started by the constructor and ended by the destructor. It is never made
// the environment's agent: a test sets SSH_AUTH_SOCK in its own process to
// socket() where it wants the program to find it.
class SshAgentProcess
{
public:
    SshAgentProcess();
    ~SshAgentProcess();

    SshAgentProcess(const SshAgentProcess &) = delete;
    SshAgentProcess &operator=(const SshAgentProcess &) = delete;

    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }
    QByteArray socket() const;

    // Adds a private key with ssh-add, answering its pass phrase question
    // with `passphrase` through SSH_ASKPASS.
    bool add(const QString &keyFile, const QByteArray &passphrase = QByteArray());
    // Ends the agent; its socket stays behind without anyone listening.
    void stop();

private:
    QTemporaryDir directory;
    QProcess agent;
    QString error;
};
