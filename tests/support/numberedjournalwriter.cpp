/*
 * Feeds numbered entries at a steady pace to one systemd-journal-remote child, which puts them
 * into the journal file. start() launches a thread that runs write(), which forks the child, sends
 * it batches in export format and reaps it after closing the socket. The error text is shared
 * without a lock: the thread sets it before the atomic `finished`, and errorString() reads it only
 * once that flag is set. The static methods let a test compare what was written with what was
 * read.
 */
#include "numberedjournalwriter.h"

#include "journalfixture.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray prefix = "numbered entry ";

} // namespace

NumberedJournalWriter::NumberedJournalWriter(const QString &journalFile)
    : file(journalFile)
{ }

NumberedJournalWriter::~NumberedJournalWriter()
{
    // write() looks at this between batches, so the join waits for the batch in hand and for the
    // child's end.
    stop = true;
    if (writer.joinable())
        writer.join();
}

QByteArray NumberedJournalWriter::message(qint64 number)
{
    return prefix + QByteArray::number(number);
}

qint64 NumberedJournalWriter::numberIn(const QByteArray &line)
{
    // The prefix may stand anywhere in the line, so a time and host before it do no harm: "...
    // numbered entry 17\n" gives 17, but "numbered entry 17 x" gives -1.
    const int at = line.indexOf(prefix);
    if (at < 0)
        return -1;
    bool ok = false;
    const qint64 number = line.mid(at + prefix.size()).trimmed().toLongLong(&ok);
    return ok ? number : -1;
}

QVector<qint64> NumberedJournalWriter::numbersIn(const QList<QByteArray> &lines)
{
    QVector<qint64> numbers;
    for (const QByteArray &line : lines) {
        const qint64 number = numberIn(line);
        if (number >= 0)
            numbers.append(number);
    }
    return numbers;
}

QString NumberedJournalWriter::missing(const QVector<qint64> &expected, const QVector<qint64> &seen)
{
    // Only membership counts: a wrong order or repeats in `seen` go unnoticed here.
    const QSet<qint64> present(seen.cbegin(), seen.cend());
    QStringList absent;
    for (const qint64 number : expected) {
        if (!present.contains(number))
            absent << QString::number(number);
    }
    return absent.join(QStringLiteral(", "));
}

QString NumberedJournalWriter::errorString() const
{
    return finished ? QString::fromLocal8Bit(error) : QString();
}

bool NumberedJournalWriter::start(qint64 first, qint64 count, int perSecond)
{
    // A thread that has run to its end stays joinable until joined, which only the destructor
    // does, so one object serves a single run.
    if (writer.joinable() || perSecond <= 0)
        return false;
    finished = false;
    writer = std::thread([this, first, count, perSecond] { write(first, count, perSecond); });
    return true;
}

void NumberedJournalWriter::write(qint64 first, qint64 count, int perSecond)
{
    const QByteArray program = TAVRIN_JOURNAL_REMOTE;
    const QByteArray output = "--output=" + QFile::encodeName(file);
    char *const arguments[]
        = { const_cast<char *>(program.constData()), const_cast<char *>(output.constData()),
            const_cast<char *>("-"), nullptr };
    // A socket rather than a pipe: a send to a reader that is gone fails
    // with EPIPE instead of raising SIGPIPE in the test.
    int pipeEnds[2];
    // Close-on-exec keeps the sending end out of the child, which would otherwise hold its own
    // input open and never see it end.
    if (program.isEmpty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0) {
        error = "systemd-journal-remote cannot be started";
        finished = true;
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe between fork and exec.
        ::dup2(pipeEnds[0], STDIN_FILENO);
        ::execv(program.constData(), arguments);
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    if (child < 0) {
        ::close(pipeEnds[1]);
        error = "fork failed";
        finished = true;
        return;
    }

    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    // At 1000 a second this is 10 entries every 10 ms; at 50 a second it is 1 entry, and the pause
    // grows to 20 ms instead.
    const qint64 perBatch = qMax<qint64>(1, perSecond / 100);
    bool writing = true;
    for (qint64 done = 0; writing && done < count && !stop;) {
        QVector<JournalEntry> batch;
        for (qint64 i = 0; i < perBatch && done < count; ++i, ++done) {
            JournalEntry entry = JournalFixture::entry(1, 0, QStringLiteral("numbered"), 4242,
                                                       message(first + done));
            entry.realtimeUsec = QDateTime::currentMSecsSinceEpoch() * 1000 + i;
            batch.append(entry);
        }
        const QByteArray bytes = JournalFixture::exportFormat(batch);
        qint64 written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(pipeEnds[1], bytes.constData() + written,
                                     size_t(bytes.size() - written), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error
                    = "systemd-journal-remote stopped reading: " + QByteArray(std::strerror(errno));
                writing = false;
                break;
            }
            written += n;
        }
        // Counted from the start of the run, not from the last batch, so the time lost in a slow
        // send is caught up.
        const auto due = begin + std::chrono::microseconds(done * 1000000 / perSecond);
        std::this_thread::sleep_until(due);
    }
    // Its end of input makes it finish the file and exit.
    ::close(pipeEnds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A send error noted earlier says more than the exit status, so it is kept.
    if (error.isEmpty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        error = "systemd-journal-remote failed with status " + QByteArray::number(status);
    finished = true;
}
