#include "run/childprocess.h"

#include <fcntl.h>
#include <unistd.h>

ChildProcess::ChildProcess(QObject *parent)
    : QProcess(parent)
{ }

void ChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec. The size belongs to the pipe,
    // so setting it on the child's end serves the reading end as well. A
    // system whose limit is lower keeps the default: nothing else depends on
    // it.
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, outputPipeSize);
}
