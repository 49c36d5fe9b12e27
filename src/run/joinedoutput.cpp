#include "run/joinedoutput.h"

#include "run/errorcapture.h"

#include <QDebug>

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

void JoinedOutput::watchHead()
{
    headed = true;
    if (!parts.empty())
        parts[0].decided = true; // its output is one command's, whatever it is
    boots.clear();
    for (int i = 0; i < count(); ++i)
        boots << QByteArray();
}

int JoinedOutput::extend(const QList<QByteArray> &newSeams, const QList<QByteArray> &newBoots)
{
    if (!headed || extended || parts.empty())
        return count();
    extended = true;
    // Its output is all there is.
    if (parts[0].complete)
        return count();
    while (seams.size() < count())
        seams << QByteArray();
    for (int i = 0; i < newBoots.size(); ++i) {
        parts.emplace_back();
        seams << newSeams.value(i);
        boots << newBoots.at(i);
    }
    // Nothing of it has come yet, and it may be long in coming (a query
    // that matches little): the first boot's command runs beside it, and
    // whichever of the two prints first goes on (raceFirstBoot).
    if (headTaken + parts[0].size == 0 && count() > 1) {
        racing = true;
        cuttable = true;
        return 1;
    }
    // Before its first boot line the head prints the first boot that has
    // entries, which is never one a boot line names: the first command is
    // of no use either way.
    const QByteArray last = headLines.lastBoot();
    const int lastPrinted = last.isEmpty() ? qMin(1, count() - 1) : int(boots.indexOf(last));
    if (lastPrinted < 0) {
        qDebug().noquote() << "The query printed boot" << last
                           << "that its slices do not know: it runs as one journalctl";
        dropAfterHead();
        return count();
    }
    for (int i = 1; i <= lastPrinted; ++i)
        drop(i);
    cuttable = lastPrinted + 1 < count();
    return lastPrinted + 1;
}

bool JoinedOutput::isWanted(int index) const
{
    if (index < currentIndex || index >= count())
        return false;
    if (isHead(index))
        return cutAt < 0;
    return !parts[size_t(index)].dropped;
}

void JoinedOutput::drop(int index)
{
    Part &part = parts[size_t(index)];
    buffered -= part.size;
    part.output.clear();
    part.size = 0;
    part.dropped = true;
    part.complete = true;
}

void JoinedOutput::dropAfterHead()
{
    cuttable = false;
    for (int i = 1; i < count(); ++i)
        drop(i);
}

void JoinedOutput::raceFirstBoot(int index)
{
    if (!racing || (index != 0 && index != 1))
        return;
    racing = false;
    if (index == 0) {
        // The head printed first: the first boot's output is its own.
        drop(1);
        return;
    }
    // The first boot's command printed or ended first, the head having
    // printed nothing: it is cut before its first byte.
    parts[0].complete = true;
    cuttable = false;
    cutAt = 0;
    cutTo = 1;
}

void JoinedOutput::cutHead(const BootLines::Found &line)
{
    const int at = int(boots.indexOf(line.bootId));
    if (at <= 0 || parts[size_t(at)].dropped) {
        // Not a boot whose command runs: the plan does not fit this output,
        // and the head runs to its end.
        qDebug().noquote() << "The query printed boot" << line.bootId
                           << "out of its slices' order: it runs as one journalctl";
        dropAfterHead();
        return;
    }
    Part &head = parts[0];
    // What it printed from the line on is the slices' to print.
    qint64 surplus = headTaken + head.size - line.at;
    while (surplus > 0 && !head.output.empty()) {
        QByteArray &piece = head.output.back();
        const qint64 gone = qMin<qint64>(surplus, piece.size());
        piece.chop(int(gone));
        if (piece.isEmpty())
            head.output.pop_back();
        head.size -= gone;
        buffered -= gone;
        surplus -= gone;
    }
    head.complete = true;
    cuttable = false;
    cutAt = line.at;
    cutTo = at;
    for (int i = 1; i < at; ++i)
        drop(i);
}

qint64 JoinedOutput::roomFor(int index) const
{
    if (!isWanted(index))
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
    if (bytes.isEmpty() || !isWanted(index))
        return;
    raceFirstBoot(index);
    if (!isWanted(index))
        return;
    Part &part = parts[size_t(index)];
    if (part.complete)
        return;
    std::vector<BootLines::Found> lines;
    if (isHead(index))
        headLines.add(bytes.constData(), bytes.size(), &lines);
    part.output.push_back(bytes);
    part.size += bytes.size();
    buffered += bytes.size();
    for (const BootLines::Found &line : lines) {
        if (!cuttable)
            break;
        cutHead(line);
    }
}

void JoinedOutput::complete(int index, const CommandStatus &status)
{
    if (index < 0 || index >= count())
        return;
    raceFirstBoot(index);
    Part &part = parts[size_t(index)];
    // The head once cut, a command dropped: how they end is of no use.
    if (part.complete)
        return;
    part.complete = true;
    part.status = status;
    // Ended before it was cut: the other commands are of no use either.
    if (isHead(index))
        dropAfterHead();
}

bool JoinedOutput::hasOutput() const
{
    if (ended || currentIndex >= count())
        return false;
    const Part &part = parts[size_t(currentIndex)];
    if (part.complete)
        return true;
    if (isHead(currentIndex))
        return headLines.settled() > headTaken;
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
        const bool head = isHead(currentIndex);
        // Of the head, not a line that may yet be a boot line it is cut at.
        qint64 available = head && !part.complete ? headLines.settled() - headTaken : part.size;
        while (!part.output.empty() && out.size() < maximum && available > 0) {
            QByteArray &piece = part.output.front();
            const qint64 wanted = qMin<qint64>(maximum - out.size(), available);
            const qint64 taken = qMin<qint64>(piece.size(), wanted);
            if (piece.size() <= wanted) {
                out += piece;
                part.output.pop_front();
            } else {
                out += piece.left(int(wanted));
                piece.remove(0, int(wanted));
            }
            part.size -= taken;
            buffered -= taken;
            available -= taken;
            if (head) {
                headTaken += taken;
                printed = true;
            }
        }
        if (!part.output.empty() || !part.complete)
            break;
        if (head && cutAt >= 0) {
            // The command of the boot it was cut at goes on from there.
            currentIndex = cutTo;
            continue;
        }
        if (part.status.failed() || head) {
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
