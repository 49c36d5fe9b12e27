#include "text/storesearch.h"

#include <QMetaObject>
#include <QRegExp>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// One chunk of the search: its lines from `line` on, the first of them
// from `column` on. Searching backward, the task looks for the last match
// that starts before the limit, a place in the chunk; without a limit
// (limitLine -1), for the last match in the chunk.
struct Task
{
    size_t chunk = 0;
    qsizetype line = 0;
    int column = 0;
    qsizetype limitLine = -1;
    int limitColumn = 0;
};

// Text searched as text is decoded in blocks of whole lines of about this
// many bytes; a line longer than that is a block of its own.
constexpr quint32 blockBytes = 32 * 1024;

constexpr int maximumThreads = 6;

struct Match
{
    qsizetype line = 0; // in the chunk
    int column = 0;
    int length = 0;
};

} // namespace

struct StoreSearch::Job
{
    LineStore::ChunkList chunks;
    std::vector<Task> tasks;
    // Tasks from this one on search from the beginning.
    size_t wrapTask = 0;
    StoreSearch::Query query;
    bool backward = false;
    QByteArray utf8Text;
    // The text in lower case when it is ASCII and case is ignored.
    QByteArray foldedAscii;

    std::atomic<bool> cancelled { false };
    std::atomic<size_t> nextTask { 0 };
    std::atomic<size_t> firstFound { SIZE_MAX };
    std::atomic<int> workersLeft { 0 };
    std::atomic<qint64> bytesDone { 0 };
    qint64 bytesTotal = 0;
    // One per task, written only by the worker that ran the task.
    std::vector<Match> matches;
    std::vector<char> foundIn;

    qint64 taskBytes(const Task &task) const
    {
        const LineStore::Chunk &chunk = *chunks[task.chunk];
        if (task.line == 0)
            return chunk.size;
        // A packed chunk knows where its lines start only once unpacked;
        // for the progress its lines are taken as equally long.
        if (chunk.isPacked())
            return chunk.size * (chunk.lineCount() - task.line)
                / std::max<qsizetype>(1, chunk.lineCount());
        return chunk.size - qint64(chunk.lineStarts[size_t(task.line)]);
    }
    void work();
    bool run(const Task &task, const QRegularExpression *expression, QString *buffer,
             Match *match) const;
    // The first place in [from, end) that holds foldedAscii, ignoring the
    // case of ASCII letters.
    const char *findFolded(const char *from, const char *end) const;
};

void StoreSearch::Job::work()
{
    std::unique_ptr<QRegularExpression> expression;
    if (query.regularExpression) {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (query.sensitivity == Qt::CaseInsensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        // One of its own for every thread: nothing compiled is shared.
        expression = std::make_unique<QRegularExpression>(fromRegExpSyntax(query.text), options);
        expression->optimize();
    }
    QString buffer;
    for (;;) {
        const size_t index = nextTask.fetch_add(1);
        // Tasks are taken in text order: once one after a match is taken,
        // every later one is after it too.
        if (index >= tasks.size() || index > firstFound.load() || cancelled.load())
            break;
        Match match;
        if (run(tasks[index], expression.get(), &buffer, &match)) {
            matches[index] = match;
            foundIn[index] = 1;
            size_t seen = firstFound.load();
            while (index < seen && !firstFound.compare_exchange_weak(seen, index)) { }
        }
        bytesDone.fetch_add(taskBytes(tasks[index]));
    }
}

bool StoreSearch::Job::run(const Task &task, const QRegularExpression *expression, QString *buffer,
                           Match *match) const
{
    // A packed chunk is unpacked for the search, into memory of its own
    // that goes when the task is done.
    const std::shared_ptr<const LineStore::Chunk> held
        = chunks[task.chunk]->unpacked(chunks[task.chunk]);
    const LineStore::Chunk &chunk = *held;
    const char *lineStart = chunk.lineData(task.line);
    const char *const regionEnd = chunk.bytes + chunk.size;
    const auto matchAt = [&](const char *found) {
        const auto after = std::upper_bound(chunk.lineStarts.begin(), chunk.lineStarts.end(),
                                            quint32(found - chunk.bytes));
        match->line = qsizetype(after - chunk.lineStarts.begin()) - 1;
        const char *line = chunk.lineData(match->line);
        match->column = LineStore::utf16Length(line, found - line);
        match->length = query.text.size();
        return true;
    };
    const char *const from
        = lineStart + LineStore::utf8Offset(lineStart, chunk.lineSize(task.line), task.column);
    // Forward, the first match wins. Backward, each match found is kept
    // and the search goes on from just after its start, until the next one
    // would start at the limit or beyond it.
    const char *limit = regionEnd;
    if (backward && task.limitLine >= 0 && task.limitLine < chunk.lineCount()) {
        const char *line = chunk.lineData(task.limitLine);
        limit
            = line + LineStore::utf8Offset(line, chunk.lineSize(task.limitLine), task.limitColumn);
    }
    const auto beforeLimit = [&](qsizetype line, int column) {
        return !backward || task.limitLine < 0
            || std::make_pair(line, column) < std::make_pair(task.limitLine, task.limitColumn);
    };
    bool kept = false;
    // The match at `found`, kept; whether the search is over.
    const auto keep = [&](const char *found) {
        matchAt(found);
        kept = true;
        return !backward;
    };

    if (!query.regularExpression && query.sensitivity == Qt::CaseSensitive) {
        // Equal texts are equal bytes in UTF-8, so the bytes are searched
        // as they are.
        for (const char *at = from; at < regionEnd;) {
            const auto *found = static_cast<const char *>(
                memmem(at, size_t(regionEnd - at), utf8Text.constData(), size_t(utf8Text.size())));
            if (!found || found >= limit || keep(found))
                break;
            at = found + 1;
        }
        return kept;
    }
    if (!query.regularExpression && foldedAscii.size() > 0) {
        // An ASCII text ignoring case is compared byte by byte, ASCII
        // letters folded: the bytes of other characters never equal ASCII
        // ones. Only two characters fold to ASCII letters, the long s and
        // the Kelvin sign; where they occur, the text is read as text.
        const bool foldsToAscii = foldedAscii.contains('s') || foldedAscii.contains('k');
        if (!foldsToAscii
            || (!memmem(from, size_t(regionEnd - from), "\xC5\xBF", 2)
                && !memmem(from, size_t(regionEnd - from), "\xE2\x84\xAA", 3))) {
            for (const char *at = from; at < regionEnd;) {
                const char *found = findFolded(at, regionEnd);
                if (!found || found >= limit || keep(found))
                    break;
                at = found + 1;
            }
            return kept;
        }
    }

    // Otherwise as text, decoded a block of whole lines at a time into a
    // buffer of the thread's: never more than a block is copied.
    const qsizetype lines = chunk.lineCount();
    qsizetype line = task.line;
    // A column past the end of its line must not reach into the next one.
    int column = std::min(task.column, LineStore::utf16Length(lineStart, chunk.lineSize(line)));
    Match found;
    const auto keepMatch = [&](qsizetype at, int start, int length) {
        if (!beforeLimit(at, start))
            return true;
        found = { at, start, length };
        kept = true;
        return !backward;
    };
    const auto finish = [&](const Match &last) {
        if (kept)
            *match = last;
        return kept;
    };
    while (line < lines && beforeLimit(line, 0)) {
        if (cancelled.load())
            return false;
        const quint32 begin = chunk.lineStarts[size_t(line)];
        qsizetype last = line + 1;
        while (last < lines && chunk.lineStarts[size_t(last)] - begin < blockBytes)
            ++last;
        const qsizetype end = last < lines ? qsizetype(chunk.lineStarts[size_t(last)]) : chunk.size;
        *buffer = QString::fromUtf8(chunk.bytes + begin, int(end - begin));
        const QString &text = *buffer;
        if (!query.regularExpression) {
            for (int at = text.indexOf(query.text, column, query.sensitivity); at >= 0;
                 at = text.indexOf(query.text, at + 1, query.sensitivity)) {
                const int lineBegin = at > 0 ? text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1 : 0;
                if (keepMatch(line + text.leftRef(lineBegin).count(QLatin1Char('\n')),
                              at - lineBegin, query.text.size()))
                    return finish(found);
            }
        } else {
            buffer->replace(QChar::Nbsp, QLatin1Char(' '));
            int lineBegin = 0;
            for (qsizetype at = line; at < last; ++at) {
                int lineEnd = text.indexOf(QLatin1Char('\n'), lineBegin);
                if (lineEnd < 0)
                    lineEnd = text.size();
                const QStringRef lineText = text.midRef(lineBegin, lineEnd - lineBegin);
                for (int start = column; start <= lineText.size();) {
                    const QRegularExpressionMatch hit = expression->match(lineText, start);
                    if (!hit.hasMatch())
                        break;
                    if (keepMatch(at, hit.capturedStart(), hit.capturedLength()))
                        return finish(found);
                    start = hit.capturedStart() + 1;
                }
                lineBegin = lineEnd + 1;
                column = 0;
            }
        }
        column = 0;
        line = last;
    }
    return finish(found);
}

const char *StoreSearch::Job::findFolded(const char *from, const char *end) const
{
    const auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const qsizetype length = foldedAscii.size();
    const char *needle = foldedAscii.constData();
    const char first = needle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    for (const char *at = from; end - at >= length; ++at) {
        if (*at != first && *at != firstUpper)
            continue;
        qsizetype i = 1;
        while (i < length && folded(at[i]) == needle[i])
            ++i;
        if (i == length)
            return at;
    }
    return nullptr;
}

StoreSearch::StoreSearch(QObject *parent)
    : QObject(parent)
{
    // Each thread holds a chunk unpacked; more than a few add little speed
    // and more memory.
    pool.setMaxThreadCount(std::min(maximumThreads, std::max(1, QThread::idealThreadCount())));
    qRegisterMetaType<StoreSearch::Result>();
}

StoreSearch::~StoreSearch()
{
    cancel();
    pool.waitForDone();
}

bool StoreSearch::isValid(const Query &query)
{
    if (!query.regularExpression)
        return true;
    if (!QRegExp(query.text, query.sensitivity, QRegExp::RegExp).isValid())
        return false;
    return QRegularExpression(fromRegExpSyntax(query.text)).isValid();
}

QString StoreSearch::fromRegExpSyntax(const QString &pattern)
{
    // QRegExp reads \xhhhh (up to four hex digits) and \0ooo (up to three
    // octal digits); QRegularExpression reads two hex digits after \x and
    // two octal digits after \0, and wants braces for more.
    QString result;
    result.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= pattern.size()) {
            result += c;
            continue;
        }
        const QChar next = pattern.at(i + 1);
        if (next == QLatin1Char('x')) {
            int digits = 0;
            while (digits < 4 && i + 2 + digits < pattern.size()
                   && isxdigit(pattern.at(i + 2 + digits).toLatin1()))
                ++digits;
            if (digits > 0) {
                result += QStringLiteral("\\x{") + pattern.mid(i + 2, digits) + QLatin1Char('}');
                i += 1 + digits;
                continue;
            }
        } else if (next == QLatin1Char('0')) {
            int digits = 0;
            while (digits < 3 && i + 2 + digits < pattern.size()
                   && pattern.at(i + 2 + digits) >= QLatin1Char('0')
                   && pattern.at(i + 2 + digits) <= QLatin1Char('7'))
                ++digits;
            result += QStringLiteral("\\o{")
                + (digits > 0 ? pattern.mid(i + 2, digits) : QStringLiteral("0"))
                + QLatin1Char('}');
            i += 1 + digits;
            continue;
        }
        result += c;
        result += next;
        ++i;
    }
    return result;
}

void StoreSearch::start(LineStore::ChunkList chunks, LineStore::Position from, const Query &query,
                        Direction direction)
{
    cancel();
    auto next = std::make_shared<Job>();
    next->query = query;
    next->backward = direction == Direction::Backward;
    next->utf8Text = query.text.toUtf8();
    const bool ascii = std::all_of(query.text.begin(), query.text.end(),
                                   [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && query.sensitivity == Qt::CaseInsensitive)
        next->foldedAscii = next->utf8Text.toLower();
    next->chunks = std::move(chunks);

    // An empty text never matches, and no text matches across a line break.
    const bool hopeless = query.text.isEmpty()
        || (!query.regularExpression && query.text.contains(QLatin1Char('\n')));
    const auto &list = next->chunks;
    if (!hopeless && !list.empty()) {
        auto holder
            = std::upper_bound(list.begin(), list.end(), from.line,
                               [](qint64 value, const std::shared_ptr<const LineStore::Chunk> &c) {
                                   return value < c->firstLine;
                               });
        const size_t first = holder == list.begin() ? 0 : size_t(holder - list.begin()) - 1;
        const LineStore::Chunk &chunk = *list[first];
        const bool fromStart = from.line <= 0 && from.column <= 0;
        if (next->backward) {
            // Back to the beginning, then once more from the end.
            Task holding { first, 0, 0 };
            if (from.line >= chunk.firstLine && from.line < chunk.firstLine + chunk.lineCount()) {
                holding.limitLine = qsizetype(from.line - chunk.firstLine);
                holding.limitColumn = std::max(0, from.column);
            }
            for (size_t i = first + 1; i-- > 0;)
                next->tasks.push_back(i == first ? holding : Task { i, 0, 0 });
            next->wrapTask = next->tasks.size();
            for (size_t i = list.size(); i-- > first;)
                next->tasks.push_back({ i, 0, 0 });
        } else if (from.line < chunk.firstLine + chunk.lineCount()) {
            next->tasks.push_back({ first,
                                    qsizetype(std::max<qint64>(0, from.line - chunk.firstLine)),
                                    std::max(0, from.column) });
        }
        if (!next->backward) {
            for (size_t i = first + 1; i < list.size(); ++i)
                next->tasks.push_back({ i, 0, 0 });
            next->wrapTask = next->tasks.size();
            if (!fromStart) {
                for (size_t i = 0; i <= first; ++i)
                    next->tasks.push_back({ i, 0, 0 });
            }
        }
    }
    for (const Task &task : next->tasks)
        next->bytesTotal += next->taskBytes(task);
    next->matches.resize(next->tasks.size());
    next->foundIn.resize(next->tasks.size());

    job = next;
    const int workers
        = int(std::min<size_t>(next->tasks.size(), size_t(std::max(1, pool.maxThreadCount()))));
    if (workers == 0) {
        // Nothing to search: the result comes from the event loop all the
        // same, as every other does.
        QMetaObject::invokeMethod(
            this, [this, next] { deliver(next); }, Qt::QueuedConnection);
        return;
    }
    next->workersLeft = workers;
    for (int i = 0; i < workers; ++i) {
        pool.start([this, next] {
            next->work();
            if (next->workersLeft.fetch_sub(1) == 1)
                QMetaObject::invokeMethod(
                    this, [this, next] { deliver(next); }, Qt::QueuedConnection);
        });
    }
}

void StoreSearch::cancel()
{
    if (job) {
        job->cancelled = true;
        job.reset();
    }
}

double StoreSearch::progress() const
{
    if (!job || job->bytesTotal == 0)
        return 0;
    return std::min(1.0, double(job->bytesDone.load()) / double(job->bytesTotal));
}

void StoreSearch::deliver(const std::shared_ptr<Job> &done)
{
    if (done != job || done->cancelled)
        return;
    job.reset();
    Result result;
    const size_t index = done->firstFound.load();
    if (index < done->tasks.size()) {
        const Task &task = done->tasks[index];
        const Match &match = done->matches[index];
        const qint64 line = done->chunks[task.chunk]->firstLine + match.line;
        result.found = true;
        result.start = { line, match.column };
        result.end = { line, match.column + match.length };
    }
    result.wrapped = result.found && index >= done->wrapTask;
    emit finished(result);
}
