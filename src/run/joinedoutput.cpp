#include "run/joinedoutput.h"

#include "run/errorcapture.h"

JoinedOutput::JoinedOutput(int count, const QList<QByteArray> &seams, const QByteArray &emptyOutput,
                           qint64 bufferLimit, qint64 currentAhead)
    : parts(size_t(qMax(0, count)))
    , seams(seams)
    , emptyOutput(emptyOutput)
    , limit(qMax<qint64>(1, bufferLimit))
    , ahead(qMax<qint64>(1, currentAhead))
{
    if (parts.empty()) {
        ended = true;
        endStatus = CommandStatus(CommandStatus::State::NotStarted, QString());
    }
}

qint64 JoinedOutput::roomFor(int index) const
{
    if (index < currentIndex || index >= count())
        return 0;
    if (index == currentIndex)
        return ahead - parts[size_t(index)].size;
    // The nearest commands get the room first.
    qint64 before = 0;
    for (int i = currentIndex + 1; i < index; ++i)
        before += parts[size_t(i)].size;
    return limit - before - parts[size_t(index)].size;
}

void JoinedOutput::add(int index, const QByteArray &bytes)
{
    if (bytes.isEmpty() || index < currentIndex || index >= count())
        return;
    Part &part = parts[size_t(index)];
    part.output.push_back(bytes);
    part.size += bytes.size();
    buffered += bytes.size();
}

void JoinedOutput::complete(int index, const CommandStatus &status)
{
    if (index < 0 || index >= count())
        return;
    Part &part = parts[size_t(index)];
    part.complete = true;
    part.status = status;
}

bool JoinedOutput::hasOutput() const
{
    if (ended || currentIndex >= count())
        return false;
    const Part &part = parts[size_t(currentIndex)];
    if (part.complete)
        return true;
    return part.size > 0 && !undecided(part);
}

bool JoinedOutput::undecided(const Part &part) const
{
    if (part.decided)
        return false;
    // Until more than the empty output has come, it may be all there is.
    QByteArray head;
    for (const QByteArray &piece : part.output) {
        head += piece;
        if (head.size() > emptyOutput.size())
            return false;
    }
    return emptyOutput.startsWith(head);
}

QByteArray JoinedOutput::take(qint64 maximum)
{
    QByteArray out;
    while (!ended && currentIndex < count() && out.size() < maximum) {
        Part &part = parts[size_t(currentIndex)];
        if (!part.decided) {
            if (!part.complete && undecided(part))
                break;
            QByteArray head;
            for (const QByteArray &piece : part.output) {
                head += piece;
                if (head.size() > emptyOutput.size())
                    break;
            }
            part.decided = true;
            const bool printedEmptyOutput
                = part.complete && !emptyOutput.isEmpty() && head == emptyOutput;
            sawEmptyOutput = sawEmptyOutput || printedEmptyOutput;
            if (part.size == 0 || printedEmptyOutput) {
                buffered -= part.size;
                part.output.clear();
                part.size = 0;
            } else {
                if (printed)
                    out += seams.value(currentIndex);
                printed = true;
            }
        }
        while (!part.output.empty() && out.size() < maximum) {
            QByteArray &piece = part.output.front();
            const qint64 wanted = maximum - out.size();
            if (piece.size() <= wanted) {
                out += piece;
                part.size -= piece.size();
                buffered -= piece.size();
                part.output.pop_front();
            } else {
                out += piece.left(int(wanted));
                piece.remove(0, int(wanted));
                part.size -= wanted;
                buffered -= wanted;
            }
        }
        if (!part.output.empty() || !part.complete)
            break;
        if (part.status.failed()) {
            ended = true;
            endStatus = part.status;
            break;
        }
        ++currentIndex;
        if (currentIndex == count()) {
            if (!printed && sawEmptyOutput)
                out += emptyOutput;
            ended = true;
            endStatus = part.status;
        }
    }
    return out;
}

QByteArray JoinedOutput::errorLines(int index, const QByteArray &bytes, bool all)
{
    if (index < 0 || index >= count())
        return QByteArray();
    Part &part = parts[size_t(index)];
    part.errorLine += bytes;
    QByteArray whole;
    if (all) {
        whole = part.errorLine;
        part.errorLine.clear();
    } else {
        const int lastFeed = part.errorLine.lastIndexOf('\n');
        if (lastFeed >= 0) {
            whole = part.errorLine.left(lastFeed + 1);
            part.errorLine.remove(0, lastFeed + 1);
        }
    }
    QByteArray passed;
    int start = 0;
    while (start < whole.size()) {
        int end = whole.indexOf('\n', start);
        end = end < 0 ? whole.size() : end + 1;
        const QByteArray line = whole.mid(start, end - start);
        start = end;
        const auto seen = errorSeen.constFind(line);
        if (seen != errorSeen.constEnd() && seen.value() != index)
            continue;
        if (seen == errorSeen.constEnd() && errorBytes < ErrorCapture::defaultLimit) {
            errorSeen.insert(line, index);
            errorBytes += line.size();
        }
        passed += line;
    }
    return passed;
}
