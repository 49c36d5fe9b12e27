#pragma once

#include <QObject>
#include <QString>

class Local;

// The one way the program runs a command line: on this machine, or on the
// remote host of an SSH session. Output of `run` arrives as whole-line pieces
// through connectionDataAvailable, always on the GUI thread.
class Connection : public QObject
{
    Q_OBJECT

public:
    // A local connection; `processParent` becomes the Qt parent of the child
    // process object.
    explicit Connection(QObject *processParent);
    ~Connection() override;

    void run(const QString &command);
    QString runAndWait(const QString &command);
    bool isRunning() const;
    void close();
    bool isRemote() const;

signals:
    void connectionDataAvailable(QString piece);

public slots:
    void processData(const QString &piece);

private:
    Local *local = nullptr; // owned; set in local mode
    bool remoteMode = false;
};
