#pragma once

#include <QProcess>

// A child process whose standard output pipe holds a mebibyte instead of
// the kernel's default 64 KiB. The pipe is emptied only when the event
// loop turns; while the window is busy showing the last piece, a small pipe
// fills at once and stops the command, so that command and window take
// turns instead of working side by side.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    static constexpr int outputPipeSize = 1024 * 1024;

    explicit ChildProcess(QObject *parent = nullptr);

protected:
    void setupChildProcess() override;
};
