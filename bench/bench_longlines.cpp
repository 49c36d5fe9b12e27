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
//     bench_longlines [largest size in KiB, default 20480] [normal lines, default 200000]

#include "linepieces.h"
#include "run/connection.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The viewer's notes on its queries, which find no journalctl here.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QApplication app(argc, argv);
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
    return 0;
}
