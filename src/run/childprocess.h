#pragma once

#include <QProcess>

class QSocketNotifier;
class QTimer;

// A child process whose standard output pipe holds a mebibyte instead of
// the kernel's default 64 KiB. The pipe is emptied only when the event
// loop turns; while the window is busy showing the last piece, a small pipe
// fills at once and stops the command, so that command and window take
// turns instead of working side by side.
//
// Started with startReading(), its standard output goes to a pipe of this
// object's instead of QProcess's channel, and is read when outputReady()
// says so. After each wake-up the pipe is left alone for readPauseMs unless
// the read emptied a pipe that was half full or more: a command such as
// journalctl writes four kilobytes at a time, and waking for each of them
// would cost the GUI thread more than all it does with the text.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    static constexpr int outputPipeSize = 1024 * 1024;
    static constexpr int readPauseMs = 4;

    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // Lets go of `child`, whose output is no longer wanted, without waiting
    // for its end: it is killed and, a Qt child of `keeper` until then,
    // deleted once it has ended or could not start.
    static void reap(QProcess *child, QObject *keeper);

    // Starts `program`, its standard output to this object's pipe. False,
    // with errorString() saying why, when the pipe cannot be made; the
    // QProcess signals tell the rest.
    bool startReading(const QString &program, const QStringList &arguments);
    // Reads up to `size` bytes of the output into `data`; 0 when none waits
    // now or the output has ended.
    qint64 readOutput(char *data, qint64 size);
    // Whether the child's output has ended: every writer has closed it, or
    // stopReading() was called.
    bool outputEnded() const { return outputFd < 0; }
    // Closes this object's end of the pipe: nothing more is read.
    void stopReading();

signals:
    void outputReady();

protected:
    void setupChildProcess() override;

private:
    void onReadable();

    int outputFd = -1; // the pipe's reading end, this object's
    int childEndFd = -1; // its writing end until the child has it
    qint64 readSinceWake = 0;
    QSocketNotifier *notifier = nullptr; // Qt child, of the current pipe
    QTimer *resumeTimer; // Qt child
};
