#pragma once

#include <QByteArray>
#include <QString>

// Keeps the first part of what a command writes to standard error and drops
// the rest as it comes, so that a command that floods its error stream
// costs no memory.
class ErrorCapture
{
public:
    static constexpr int defaultLimit = 64 * 1024;

    explicit ErrorCapture(int limit = defaultLimit);

    void add(const char *data, qsizetype size);
    void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
    void clear();

    bool isEmpty() const { return kept.isEmpty(); }
    // More came than was kept.
    bool truncated() const { return dropped; }
    // What was kept, decoded, without trailing line feeds and without
    // journalctl's advice to pass -q.
    QString text() const;
    QByteArray bytes() const { return kept; }

private:
    int limit;
    QByteArray kept;
    bool dropped = false;
};
