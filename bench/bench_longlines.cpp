// How the journal viewer copes with one very long line, and what the way it
// copes costs ordinary text.
//
//  1. The viewer as built: one line of 64 KiB to 20 MiB, without break
//     opportunities (hex digits) and of words, arrives as one piece; the
//     time until it is laid out and painted, and the longest stretch the
//     event loop did not turn (a timer that wants to run every 10 ms).
//  2. A plain QPlainTextEdit under each wrap mode, with and without text
//     shaping: the same measurement, to show why the viewer breaks long
//     lines anywhere and leaves shaping out. Word-boundary wrapping is
//     measured only up to 256 KiB: its cost grows with the square of the
//     line's length.
//  3. Ordinary journal lines in the viewer under the same settings: the
//     time to load them in the pieces the runner delivers and to page
//     through them.
//
//  4. Lines at the runner's line cap (4 MiB), each case in a process of its
//     own so that its peak resident size is its own: 1, 10 and 50 such
//     lines and 1 GiB without a line feed from a command that stands in for
//     journalctl, through the runner into the viewer, and 10 such lines
//     appended to a LogView alone; then every line (or every 16th) brought
//     into sight once. Of the output without a line feed the runner keeps
//     the first 4 MiB and leaves the rest out. Printed: the peak resident size above
//     the process before the output and per byte of text, the resident size
//     once the output is in and the view has stood still for a second, and
//     the longest stall while the output arrives and while a line comes into
//     sight. A case that exceeds 6 GiB of address space ends there.
//
//     bench_longlines [largest size in KiB, default 20480] [normal lines, default 200000]
//     bench_longlines cap       (only 4.)

#include "linepieces.h"
#include "residentmemory.h"
#include "run/commandstatus.h"
#include "run/connection.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString hexLine(int size)
{
    static const char digits[] = "0123456789abcdef";
    QString text(size, QLatin1Char('0'));
    for (int i = 0; i < size; ++i)
        text[i] = QLatin1Char(digits[(i * 7 + i / 16) % 16]);
    return text;
}

QString wordLine(int size)
{
    QString text;
    text.reserve(size + 16);
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("word%1 ").arg(i % 1000);
    text.truncate(size);
    return text;
}

QStringList journalLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("May %1 %2:%3:%4 testhost sshd[%5]: message number %6 with some "
                                "ordinary text in it, long enough to wrap in a narrow window now "
                                "and then")
                     .arg(1 + i / 86400 % 28, 2, 10, QLatin1Char('0'))
                     .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(1000 + i % 30000)
                     .arg(i);
    return lines;
}

struct Figures
{
    qint64 totalMs = 0;
    qint64 longestGapMs = 0;
};

// Runs `work` from the event loop and turns the loop until `done` holds,
// timing it and the longest gap of a 10 ms timer meanwhile.
Figures measure(const std::function<void()> &work, const std::function<bool()> &done)
{
    Figures figures;
    QElapsedTimer total;
    StallMeter meter;
    total.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        work();
        started = true;
    });
    while (!started || !done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures.longestGapMs = meter.longestMs();
    figures.totalMs = total.elapsed();
    return figures;
}

// The view has laid out and painted its last block.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *viewport)
        : QObject(viewport)
    {
        viewport->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

LogView *viewOf(ShowBootLog &viewer)
{
    return viewer.findChild<LogView *>(QStringLiteral("plainTextEdit"));
}

void viewerWithOneLine(Connection *connection, const char *kind, const QString &line)
{
    ShowBootLog viewer(nullptr, false, true, false, QStringLiteral("0"), connection);
    viewer.resize(1164, 632);
    viewer.show();
    QApplication::processEvents();
    LogView *view = viewOf(viewer);
    auto *watch = new PaintWatch(view->viewport());
    const int paintsBefore = watch->paints;
    const Figures figures
        = measure([&] { emit connection->connectionDataAvailable(line); },
                  [&] { return watch->paints > paintsBefore && view->lineCount() > 0; });
    std::printf("  %-6s %8d KiB   shown after %7lld ms   longest stall %7lld ms   %7d rows\n", kind,
                int(line.size() / 1024), static_cast<long long>(figures.totalMs),
                static_cast<long long>(figures.longestGapMs),
                view->rowCount(view->lineCount() - 1));
    std::fflush(stdout);
}

struct Setting
{
    const char *name;
    QTextOption::WrapMode mode;
    bool shaping;
};

void plainViewWithOneLine(const Setting &setting, const char *kind, const QString &line)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setUndoRedoEnabled(false);
    view.setWordWrapMode(setting.mode);
    QFont font = view.font();
    if (!setting.shaping)
        font.setStyleStrategy(QFont::PreferNoShaping);
    view.setFont(font);
    view.resize(1130, 400);
    view.show();
    QApplication::processEvents();
    auto *watch = new PaintWatch(view.viewport());
    const Figures figures = measure(
        [&] {
            view.appendPlainText(line);
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        },
        [&] {
            return watch->paints > 0 && view.document()->lastBlock().layout()->lineCount() > 0;
        });
    std::printf("  %-44s %-6s %6d KiB   %7lld ms   longest stall %7lld ms\n", setting.name, kind,
                int(line.size() / 1024), static_cast<long long>(figures.totalMs),
                static_cast<long long>(figures.longestGapMs));
    std::fflush(stdout);
}

void normalText(Connection *connection, const Setting &setting, const QStringList &all)
{
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection);
    viewer.resize(1164, 632);
    viewer.show();
    QApplication::processEvents();
    LogView *view = viewOf(viewer);
    view->setWordWrapMode(setting.mode);
    QFont font = view->font();
    font.setStyleStrategy(setting.shaping ? QFont::PreferDefault : QFont::PreferNoShaping);
    view->setFont(font);
    QApplication::processEvents();

    int next = 0;
    // One piece per turn of the event loop, as the runners deliver.
    std::function<void()> deliver = [&] {
        emit connection->connectionDataAvailable(all.at(next++));
        if (next < all.size())
            QTimer::singleShot(0, deliver);
    };
    const Figures load = measure(deliver, [&] { return next == all.size(); });

    // Paging through the first screens: each page is laid out and painted.
    QScrollBar *bar = view->verticalScrollBar();
    QElapsedTimer paging;
    paging.start();
    const int pages = 200;
    for (int page = 0; page < pages; ++page) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view->viewport()->repaint();
    }
    const double perPage = paging.nsecsElapsed() / 1e6 / pages;
    std::printf("  %-44s load %6lld ms (longest stall %4lld ms)   %.2f ms per page painted\n",
                setting.name, static_cast<long long>(load.totalMs),
                static_cast<long long>(load.longestGapMs), perPage);
    std::fflush(stdout);
}

// 4. Lines at the line cap.

constexpr qint64 capLine = 4 * 1024 * 1024;
constexpr qint64 noLineFeedBytes = qint64(1) << 30;
constexpr rlim_t caseAddressSpace = rlim_t(6) << 30;
const char linePrefix[] = "May 01 10:00:00 host dump[42]: ";

// Hex digits of a xorshift generator: no break opportunity, and packed by
// zstd about as well as a real hex dump.
class HexStream
{
public:
    void fill(char *data, qsizetype size)
    {
        static const char digits[] = "0123456789abcdef";
        for (qsizetype i = 0; i < size; ++i) {
            if (i % 16 == 0) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
            }
            data[i] = digits[(state >> (4 * (i % 16))) & 15];
        }
    }

private:
    quint64 state = 0x9E3779B97F4A7C15ull;
};

// The stand-in's output on standard output: `count` lines of capLine bytes,
// or `count` bytes without a line feed.
int emitOutput(const QByteArray &kind, qint64 count)
{
    HexStream hex;
    QByteArray block(1 << 20, '0');
    auto write = [&](qint64 size) {
        while (size > 0) {
            const qint64 part = std::min<qint64>(size, block.size());
            hex.fill(block.data(), part);
            if (std::fwrite(block.constData(), 1, size_t(part), stdout) != size_t(part))
                return false;
            size -= part;
        }
        return true;
    };
    if (kind == "lines") {
        for (qint64 line = 0; line < count; ++line) {
            std::fputs(linePrefix, stdout);
            if (!write(capLine - qint64(sizeof(linePrefix) - 1)) || std::fputc('\n', stdout) < 0)
                return 1;
        }
    } else if (!write(count)) {
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

struct CapFigures
{
    qint64 textBytes = 0;
    qint64 baseKiB = 0;
    qint64 loadMs = 0;
    qint64 loadStallMs = 0;
    qint64 sightStallMs = 0;
    qint64 settledKiB = 0;
};

void printCapFigures(const char *name, const CapFigures &f)
{
    const qint64 peak = peakResidentKiB();
    const double perByte = double(peak - f.baseKiB) * 1024 / double(f.textBytes);
    std::printf("  %-34s peak %6lld MB (+%6lld MB, %5.2f per byte of text)   settled %6lld MB"
                "   load %6lld ms, longest stall %5lld ms   into sight: longest stall %5lld ms\n",
                name, static_cast<long long>(peak / 1024),
                static_cast<long long>((peak - f.baseKiB) / 1024), perByte,
                static_cast<long long>(f.settledKiB / 1024), static_cast<long long>(f.loadMs),
                static_cast<long long>(f.loadStallMs), static_cast<long long>(f.sightStallMs));
    std::fflush(stdout);
}

// Turns the event loop for `ms` without a stall of its own.
void idle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Brings every `step`th line of `view` into sight and paints it; the
// longest of these stalls.
qint64 bringIntoSight(LogView *view, qint64 step)
{
    qint64 longest = 0;
    for (qint64 line = 0; line < view->lineCount(); line += step) {
        QElapsedTimer one;
        one.start();
        view->ensureVisible({ line, 0 }, { line, 0 });
        view->viewport()->repaint();
        QApplication::processEvents();
        longest = std::max(longest, one.elapsed());
    }
    return longest;
}

int viewerCase(const QByteArray &kind, qint64 count)
{
    // A stand-in for journalctl that writes the output once `go` exists
    // (the viewer's first query runs before the figures start) and answers
    // every side command (the unit list) with nothing.
    QTemporaryDir bin;
    const QString script = bin.filePath(QStringLiteral("journalctl"));
    const QString go = bin.filePath(QStringLiteral("go"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -F*|--field*) exit 0;; esac; done\n"
               "[ -e '"
               + QFile::encodeName(go) + "' ] || exit 0\nexec '"
               + QFile::encodeName(QCoreApplication::applicationFilePath()) + "' --emit " + kind
               + ' ' + QByteArray::number(count) + '\n');
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");

    CapFigures figures;
    figures.textBytes = kind == "lines" ? count * capLine : count;
    // The store counts a line feed after every line; of output without one
    // the runner keeps the first capLine bytes as a line.
    const qint64 expected = kind == "lines" ? count * (capLine + 1) : std::min(count, capLine) + 1;
    QObject processParent;
    Connection connection(&processParent);
    CommandStatus last;
    QObject::connect(&connection, &Connection::connectionStatusAvailable,
                     [&last](const CommandStatus &status) { last = status; });
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), &connection);
    viewer.resize(1164, 632);
    viewer.show();
    LogView *view = viewOf(viewer);
    idle(300);
    figures.baseKiB = residentKiB();
    resetPeakResident();

    QElapsedTimer load;
    load.start();
    StallMeter meter;
    QFile(go).open(QIODevice::WriteOnly);
    last = CommandStatus();
    viewer.updateBootLog(true);
    QElapsedTimer progress;
    progress.start();
    // Until all the output is in: the query has ended and its text is in
    // the view.
    while ((!last.hasEnded() || view->store().byteCount() < expected) && load.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (progress.elapsed() > 5000) {
            std::printf("    ... %lld MB of text in, peak %lld MB\n",
                        static_cast<long long>(view->store().byteCount() >> 20),
                        static_cast<long long>(peakResidentKiB() / 1024));
            std::fflush(stdout);
            progress.restart();
        }
    }
    figures.loadMs = load.elapsed();
    figures.loadStallMs = meter.longestMs();
    if (view->store().byteCount() < expected)
        std::printf("    only %lld of %lld bytes arrived\n",
                    static_cast<long long>(view->store().byteCount()),
                    static_cast<long long>(expected));
    if (last.shortenedLines().lines > 0)
        std::printf("    %lld lines shortened, %lld bytes left out\n",
                    static_cast<long long>(last.shortenedLines().lines),
                    static_cast<long long>(last.shortenedLines().bytesLeftOut));
    figures.sightStallMs = bringIntoSight(view, kind == "lines" ? 1 : 16);
    idle(1000);
    figures.settledKiB = residentKiB();
    const QByteArray name = kind == "lines"
        ? QByteArray::number(count) + (count == 1 ? " line" : " lines") + " of 4 MiB, viewer"
        : QByteArray::number(count >> 20) + " MiB without a line feed, viewer";
    printCapFigures(name.constData(), figures);
    return 0;
}

int logViewCase(qint64 count)
{
    CapFigures figures;
    figures.textBytes = count * capLine;
    LogView view;
    view.resize(1130, 600);
    idle(100);
    figures.baseKiB = residentKiB();
    resetPeakResident();
    HexStream hex;
    QByteArray bytes(int(capLine), '0');
    QElapsedTimer load;
    load.start();
    StallMeter meter;
    for (qint64 line = 0; line < count; ++line) {
        hex.fill(bytes.data(), bytes.size());
        view.appendText(QString::fromLatin1(bytes));
        QApplication::processEvents();
    }
    view.show();
    QApplication::processEvents();
    figures.loadMs = load.elapsed();
    figures.loadStallMs = meter.longestMs();
    figures.sightStallMs = bringIntoSight(&view, 1);
    idle(1000);
    figures.settledKiB = residentKiB();
    const QByteArray name = QByteArray::number(count) + " lines of 4 MiB, LogView alone";
    printCapFigures(name.constData(), figures);
    return 0;
}

// Runs one case of 4. in a process of its own.
void runCapCase(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList { "--case" } + arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0)
        std::printf("  %-34s ended without figures (%s), e.g. out of memory within %d GiB\n",
                    qPrintable(arguments.join(QLatin1Char(' '))),
                    child.exitStatus() == QProcess::NormalExit
                        ? qPrintable(QStringLiteral("exit status %1").arg(child.exitCode()))
                        : "killed by a signal",
                    int(caseAddressSpace >> 30));
    std::fflush(stdout);
}

void capSection()
{
    std::printf("\n4. Lines at the line cap, each case in a process of its own:\n");
    std::fflush(stdout);
    for (const int count : { 1, 10, 50 })
        runCapCase({ QStringLiteral("lines"), QString::number(count) });
    runCapCase({ QStringLiteral("nolf"), QString::number(noLineFeedBytes) });
    runCapCase({ QStringLiteral("view"), QStringLiteral("10") });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--emit") == 0)
        return emitOutput(argv[2], QByteArray(argv[3]).toLongLong());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The viewer's notes on its queries, which find no journalctl here.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    if (argc == 4 && qstrcmp(argv[1], "--case") == 0) {
        // What a case may take of a machine others share.
        const rlimit bound { caseAddressSpace, caseAddressSpace };
        setrlimit(RLIMIT_AS, &bound);
        QApplication app(argc, argv);
        const QByteArray kind = argv[2];
        const qint64 count = QByteArray(argv[3]).toLongLong();
        return kind == "view" ? logViewCase(count) : viewerCase(kind, count);
    }
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "cap") == 0) {
        capSection();
        return 0;
    }
    const int largestKiB = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20480;
    const int normalCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200000;

    // No journalctl on PATH: the viewer's own query yields nothing, so the
    // view holds exactly what is fed here.
    QTemporaryDir emptyBin;
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    QObject processParent;
    Connection connection(&processParent);

    QList<int> sizes;
    for (int kib = 64; kib <= largestKiB; kib *= 4)
        sizes << kib;
    if (!sizes.contains(largestKiB))
        sizes << largestKiB;

    std::printf("1. The viewer, one line arriving in a followed view:\n");
    for (const int kib : qAsConst(sizes)) {
        viewerWithOneLine(&connection, "hex", hexLine(kib * 1024));
        viewerWithOneLine(&connection, "words", wordLine(kib * 1024));
    }

    const QList<Setting> settings = {
        { "word boundary or anywhere, shaped (toolkit)", QTextOption::WrapAtWordBoundaryOrAnywhere,
          true },
        { "word boundary or anywhere, unshaped", QTextOption::WrapAtWordBoundaryOrAnywhere, false },
        { "anywhere, shaped", QTextOption::WrapAnywhere, true },
        { "anywhere, unshaped (viewer, long lines)", QTextOption::WrapAnywhere, false },
        { "no wrapping, unshaped", QTextOption::NoWrap, false },
    };
    std::printf("\n2. A plain text view, one line:\n");
    for (const Setting &setting : settings) {
        for (const int kib : qAsConst(sizes)) {
            if (kib > 1024)
                break;
            if (setting.mode != QTextOption::WrapAtWordBoundaryOrAnywhere || kib <= 256)
                plainViewWithOneLine(setting, "hex", hexLine(kib * 1024));
            plainViewWithOneLine(setting, "words", wordLine(kib * 1024));
        }
    }

    std::printf("\n3. %d ordinary lines in the viewer, in pieces of up to 1 MiB:\n", normalCount);
    const QStringList normal = linePieces(journalLines(normalCount), 1 << 20);
    const QList<Setting> normalSettings = {
        { "word boundary or anywhere, shaped (toolkit)", QTextOption::WrapAtWordBoundaryOrAnywhere,
          true },
        { "word boundary or anywhere, unshaped (viewer)", QTextOption::WrapAtWordBoundaryOrAnywhere,
          false },
        { "anywhere, unshaped", QTextOption::WrapAnywhere, false },
    };
    for (const Setting &setting : normalSettings)
        normalText(&connection, setting, normal);
    capSection();
    return 0;
}
