#pragma once

#include <QByteArray>
#include <QProcess>

class QSocketNotifier;

// A child process whose standard output goes to a pipe that is read only
// when its owner asks, not drained by QProcess into a buffer of its own
// whatever its size: while the owner does not read, the pipe fills and the
// child waits in its write. That is how a command whose output is not
// wanted yet is held back without its output piling up in memory.
//
// Standard error is QProcess's as usual.
class PipedChild : public QProcess
{
    Q_OBJECT

public:
    static constexpr int pipeSize = 1024 * 1024;

    explicit PipedChild(QObject *parent = nullptr);
    ~PipedChild() override;

    // Starts `program`; output then announces itself through outputReady
    // while reading is enabled.
    void startPiped(const QString &program, const QStringList &arguments);
    // Whether outputReady may come: off, the child is left to wait once the
    // pipe is full.
    void setReading(bool reading);
    // Up to `maximum` bytes of output (at most pipeSize) without waiting;
    // empty when none is there yet or at its end.
    QByteArray readOutput(qint64 maximum);
    // The child closed its output and everything has been read.
    bool outputEnded() const { return ended; }

signals:
    void outputReady();
    // The output's end has been read.
    void outputClosed();

protected:
    void setupChildProcess() override;

private:
    void closeReadEnd();

    int readFd = -1;
    int writeFd = -1; // the child's end, open in this process only while starting
    QSocketNotifier *notifier = nullptr; // Qt child
    bool ended = false;
    QByteArray scratch;
};
