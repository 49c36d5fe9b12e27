#pragma once

#include "commandstatus.h"

#include <QObject>
#include <QString>

class QProcess;

// Runs a command line as a child process of this machine and hands back its
// standard output, either streamed in whole-line pieces or whole.
class Local : public QObject
{
    Q_OBJECT

public:
    // The child-process object becomes a Qt child of `processParent`.
    explicit Local(QObject *processParent);
    ~Local() override;

    void run(const QString &command);
    QString runAndWait(const QString &command, const QString &waitLabel = QString());
    CommandStatus lastStatus() const { return finishedStatus; }
    bool isRunning() const;
    void close();

    // The largest amount of output taken in by one read.
    static constexpr qint64 maximumReadSize = 8192000;

    // Decodes output bytes as UTF-8; a NUL byte becomes U+FFFD.
    static QString decodeOutput(QByteArray bytes);

signals:
    void localDataAvailable(QString piece);
    void localStatusAvailable(CommandStatus status);

public slots:
    void processHasData();

private:
    CommandStatus finishedStatus;
    void processFinished();
    void readOnce();

    QProcess *process; // owned, also a Qt child of the parent handed in
    // Output after the last line feed read so far; it waits for the rest of
    // its line or for the end of the process.
    QByteArray pendingTail;
    bool readQueued = false;
};
