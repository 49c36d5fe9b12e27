/*
 * Runs a private ssh-agent and loads keys into it. The constructor starts the agent and waits
 * until its socket exists; a failure on the way leaves a text in `error`, which isValid() reports.
 * add() runs ssh-add against that socket, with a small script in the same temporary directory that
 * answers the pass phrase question. stop() may be called early by a test and is called again by
 * the destructor.
 */
#include "sshagentprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

SshAgentProcess::SshAgentProcess()
{
    if (!directory.isValid()) {
        error = QStringLiteral("cannot create a temporary directory");
        return;
    }
    if (!QFileInfo::exists(QStringLiteral(TAVRIN_SSH_AGENT))
        || !QFileInfo::exists(QStringLiteral(TAVRIN_SSH_ADD))) {
        error = QStringLiteral("ssh-agent or ssh-add is missing (Debian package openssh-client)");
        return;
    }
    agent.setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps the agent in the foreground; otherwise it would fork away and `agent` would track a
    // process that has ended.
    agent.start(QStringLiteral(TAVRIN_SSH_AGENT),
                { QStringLiteral("-D"), QStringLiteral("-a"), QString::fromLocal8Bit(socket()) });
    if (!agent.waitForStarted(10000)) {
        error = QStringLiteral("ssh-agent did not start: ") + agent.errorString();
        return;
    }
    // A started process has not necessarily bound its socket yet, so the file is awaited for up to
    // 10 seconds.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(QString::fromLocal8Bit(socket()))) {
        if (waited.elapsed() > 10000 || agent.state() != QProcess::Running) {
            error = QStringLiteral("ssh-agent made no socket: ") + agent.readAll();
            return;
        }
        QThread::msleep(10);
    }
}

SshAgentProcess::~SshAgentProcess()
{
    stop();
}

QByteArray SshAgentProcess::socket() const
{
    return QFile::encodeName(directory.path()) + "/agent.sock";
}

bool SshAgentProcess::add(const QString &keyFile, const QByteArray &passphrase)
{
    const QString askpass = directory.filePath(QStringLiteral("askpass"));
    const QString phraseFile = directory.filePath(QStringLiteral("phrase"));
    {
        // The block closes both files before ssh-add runs: their buffered content has to be on
        // disk, and Linux refuses to execute a file that is open for writing.
        QFile phrase(phraseFile);
        if (!phrase.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || phrase.write(passphrase) != passphrase.size())
            return false;
        QFile script(askpass);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        script.write("#!/bin/sh\ncat '" + QFile::encodeName(phraseFile) + "'\necho\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), QString::fromLocal8Bit(socket()));
    environment.insert(QStringLiteral("SSH_ASKPASS"), askpass);
    // Makes ssh-add use the script even when there is a terminal or no display.
    environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    QProcess add;
    add.setProcessEnvironment(environment);
    add.setProcessChannelMode(QProcess::MergedChannels);
    add.start(QStringLiteral(TAVRIN_SSH_ADD), { keyFile });
    // With its input closed, ssh-add cannot sit waiting for typed text.
    add.closeWriteChannel();
    if (!add.waitForFinished(20000) || add.exitStatus() != QProcess::NormalExit
        || add.exitCode() != 0) {
        qWarning("ssh-add failed: %s", add.readAll().constData());
        return false;
    }
    return true;
}

void SshAgentProcess::stop()
{
    // Covers an agent that never started and a second call.
    if (agent.state() == QProcess::NotRunning)
        return;
    agent.terminate();
    if (!agent.waitForFinished(5000)) {
        agent.kill();
        agent.waitForFinished(5000);
    }
}
