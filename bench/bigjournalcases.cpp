#include "bigjournalcases.h"

#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "journalgenerator.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "sshserver.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <time.h>

namespace bigjournalcases {

namespace {

// How long the benchmark waits for any one load before it gives up.
constexpr int loadLimitMs = 900000;

struct Waited
{
    bool finished = false;
    qint64 elapsedNs = 0; // from the clock's start to the moment `done` held
    qint64 longestGapNs = 0; // the longest time the event loop did not turn
    qint64 pieces = 0;
};

// Turns the event loop until `done` holds, checking it after every piece of
// output and on every tick of a timer on the GUI thread. `clock` was started
// when the measured action began, and `stalls`, if given, with it: so that an
// action that blocked before the wait counts, the longest gap it saw until
// `done` held is what a user sees as a frozen window.
Waited waitUntil(const QElapsedTimer &clock, const StallMeter *stalls, Connection *connection,
                 const std::function<bool()> &done, int tickMs, int limitMs = loadLimitMs,
                 const std::function<bool()> &hopeless = {})
{
    Waited waited;
    QEventLoop loop;
    const auto check = [&] {
        if (!waited.finished && done()) {
            waited.finished = true;
            waited.elapsedNs = clock.nsecsElapsed();
            if (stalls)
                waited.longestGapNs = stalls->longestNs();
            loop.quit();
        }
    };
    const auto tick = [&] {
        check();
        if (!waited.finished && hopeless && hopeless())
            loop.quit();
    };
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tickMs);
    QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
    if (connection) {
        // Connected after the viewer, so the viewer has taken the piece in
        // when this runs.
        QObject::connect(connection, &Connection::connectionDataAvailable, &loop, [&] {
            ++waited.pieces;
            check();
        });
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(limitMs);
    ticker.start();
    tick();
    if (!waited.finished)
        loop.exec();
    if (!waited.finished && stalls)
        waited.longestGapNs = stalls->longestNs();
    return waited;
}

// CPU time the calling thread has used, in ns.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// CPU time of the children this process has waited for, in ns: the
// journalctl the local runner ran, once it has ended.
qint64 childrenCpuNs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000
        + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
}

// What the heap holds in use, free and mapped on its own, in kB: with the
// resident size, where the memory of a load is.
QStringList heapFields(const QString &prefix)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 heap = mallinfo2();
    return {
        QStringLiteral("%1_heap_used_kb=%2").arg(prefix).arg((heap.uordblks + heap.hblkhd) / 1024),
        QStringLiteral("%1_heap_free_kb=%2").arg(prefix).arg(heap.fordblks / 1024),
        QStringLiteral("%1_heap_mapped_kb=%2").arg(prefix).arg(heap.hblkhd / 1024)
    };
#else
    Q_UNUSED(prefix)
    return {};
#endif
}

// Peak and current resident memory of this process, in kB.
qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString milliseconds(qint64 ns)
{
    return QString::number(ns / 1e6, 'f', 1);
}

void printResult(const QStringList &fields)
{
    std::printf("BENCHRESULT %s\n", qPrintable(fields.join(QLatin1Char(' '))));
    std::fflush(stdout);
}

template<class T> T *child(const QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("The viewer has no widget %s", name);
    return found;
}

// The connection the case reads through: a local one, or one to the
// benchmark's sshd as the test account, whose known-hosts file already
// holds the server's key. Any question the set-up asks is refused, so an
// unexpected one ends the case instead of hanging it.
std::unique_ptr<Connection> makeConnection(const Options &options, QObject *processParent,
                                           qint64 *connectNs)
{
    QElapsedTimer clock;
    clock.start();
    if (options.value(QStringLiteral("mode")) != QLatin1String("remote")) {
        auto connection = std::make_unique<Connection>(processParent);
        *connectNs = clock.nsecsElapsed();
        return connection;
    }
    SSHConnectionSettings settings(
        QStringLiteral("bench"), SshServer::host(), options.value(QStringLiteral("port")).toInt(),
        SshTestAccount::userName(), options.value(QStringLiteral("key")), true);
    ModalAnswer refuse(ModalAnswer::reject(), 60000);
    try {
        auto connection = std::make_unique<Connection>(processParent, &settings);
        *connectNs = clock.nsecsElapsed();
        if (refuse.fired()) {
            std::fprintf(stderr, "bench: the SSH set-up asked: %s\n", qPrintable(refuse.text()));
            return nullptr;
        }
        return connection;
    } catch (Error *error) {
        std::fprintf(stderr, "bench: connecting to the sshd failed%s%s\n",
                     refuse.fired() ? " after the question: " : "", qPrintable(refuse.text()));
        delete error;
        return nullptr;
    }
}

// The predicate of a finished load: the view holds every line of the
// command's output, and the command no longer runs.
std::function<bool()> loaded(LogView *view, Connection *connection, qint64 lines)
{
    return [=] { return view->lineCount() >= lines && !connection->isRunning(); };
}

// Whether a load can no longer finish: the command has ended and the view
// has not grown for a while, so it will never hold every line (a viewer
// that keeps fewer lines, a command that failed).
std::function<bool()> hopeless(LogView *view, Connection *connection)
{
    struct State
    {
        qint64 lines = -1;
        QElapsedTimer unchanged;
        QElapsedTimer polled;
    };
    auto state = std::make_shared<State>();
    return [=] {
        // isRunning() may wait for the runner's lock; ask it seldom.
        if (state->polled.isValid() && state->polled.elapsed() < 500)
            return false;
        state->polled.start();
        const qint64 lines = view->lineCount();
        if (lines != state->lines || connection->isRunning()) {
            state->lines = lines;
            state->unchanged.start();
            return false;
        }
        return state->unchanged.elapsed() > 5000;
    };
}

struct UnitsArrival
{
    qint64 ns = -1;
    qint64 gapNs = 0;
    int count = 0;
    qint64 linesThen = 0;
    bool loadRunning = false;
};

struct Found
{
    Waited waited;
    qint64 peakRssKb = 0; // the largest resident size seen while it ran
};

// Searches the whole loaded text for something it does not hold, through
// the find box as a user does, and waits for "Not found".
Found findNothing(ShowBootLog *viewer, bool ignoreCase, bool regexp)
{
    auto *box = child<QGroupBox>(viewer, "findBox");
    auto *edit = child<QLineEdit>(viewer, "findLineEdit");
    auto *caseBox = child<QCheckBox>(viewer, "ignoreCaseCheckBox");
    auto *regexpBox = child<QCheckBox>(viewer, "useRegexpCheckBox");
    auto *status = child<QLabel>(viewer, "findStatusLabel");
    box->show();
    regexpBox->setChecked(regexp);
    caseBox->setChecked(ignoreCase);
    // No word of the generator has these letters in a row, in any case.
    edit->setText(regexp ? QStringLiteral("qzx[jk]v-no-such-t.xt")
                         : QStringLiteral("qzxjv-no-such-text"));
    status->clear();
    QApplication::processEvents();

    Found found;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { found.peakRssKb = std::max(found.peakRssKb, statusField("VmRSS")); });
    sampler.start();
    QElapsedTimer clock;
    clock.start();
    StallMeter stalls;
    QTest::keyClick(edit, Qt::Key_Return);
    found.waited = waitUntil(
        clock, &stalls, nullptr, [status] { return status->text() == QLatin1String("Not found"); },
        10);
    found.peakRssKb = std::max(found.peakRssKb, statusField("VmRSS"));
    return found;
}

// Frame times of scrolling: the slider dragged from the top to the end in
// small steps, then pages down and up at the top, in the middle and at the
// end, each step painted at once. Returns the frames in ns.
std::vector<qint64> scrollFrames(LogView *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    std::vector<qint64> frames;
    const auto frame = [&](const std::function<void()> &step) {
        QElapsedTimer clock;
        clock.start();
        step();
        view->viewport()->repaint();
        frames.push_back(clock.nsecsElapsed());
    };
    bar->setSliderDown(true);
    const int steps = 300;
    for (int i = 0; i <= steps; ++i)
        frame([&] { bar->setSliderPosition(int(qint64(bar->maximum()) * i / steps)); });
    bar->setSliderDown(false);
    for (const int place : { 0, bar->maximum() / 2, bar->maximum() }) {
        bar->setValue(place);
        for (int i = 0; i < 20; ++i)
            frame([&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); });
        for (int i = 0; i < 20; ++i)
            frame([&] { bar->triggerAction(QAbstractSlider::SliderPageStepSub); });
    }
    return frames;
}

// Whether one of the last few lines of the view holds `marker`.
bool showsNearEnd(LogView *view, const QString &marker)
{
    for (qint64 line = view->lineCount() - 1; line >= 0 && line >= view->lineCount() - 8; --line) {
        if (view->store().lineText(line).contains(marker))
            return true;
    }
    return false;
}

void reportUnfinished(LogView *view, qint64 expected)
{
    std::fprintf(stderr, "bench: the load did not finish: the view holds %lld of %lld lines\n",
                 static_cast<long long>(view->lineCount()), static_cast<long long>(expected));
}

qint64 medianOf(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

Options parseOptions(const QStringList &arguments)
{
    Options options;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            options.insert(argument.mid(2), QStringLiteral("1"));
        else
            options.insert(argument.mid(2, equals - 2), argument.mid(equals + 1));
    }
    return options;
}

int runLoad(const Options &options)
{
    QObject processParent;
    qint64 connectNs = 0;
    std::unique_ptr<Connection> connection = makeConnection(options, &processParent, &connectNs);
    if (!connection)
        return 1;
    const qint64 expect3 = options.value(QStringLiteral("expect3")).toLongLong();
    const qint64 expect7 = options.value(QStringLiteral("expect7")).toLongLong();
    QStringList fields { QStringLiteral("connect_ms=") + milliseconds(connectNs),
                         QStringLiteral("start_rss_kb=%1").arg(statusField("VmRSS")) };
    fields << heapFields(QStringLiteral("start"));

    // As the main window opens the complete journal; the clock runs from
    // the moment the viewer is asked for.
    QElapsedTimer clock;
    clock.start();
    StallMeter stalls;
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, true, false, QString(), connection.get());
    viewer->resize(1164, 632);
    viewer->show();
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    // Without colours the query starts again at once, before any output.
    if (options.value(QStringLiteral("colours"), QStringLiteral("1")) == QLatin1String("0"))
        child<QCheckBox>(viewer.get(), "colorsCheckBox")->click();
    // The unit list comes beside the load: when it is in the completer, how
    // long the window stood still until then, and whether the load was
    // still going.
    UnitsArrival units;
    const QAbstractItemModel *unitModel
        = child<QLineEdit>(viewer.get(), "unitsLineEdit")->completer()->model();
    QObject::connect(unitModel, &QAbstractItemModel::modelReset, viewer.get(), [&] {
        if (units.ns >= 0 || unitModel->rowCount() == 0)
            return;
        units.ns = clock.nsecsElapsed();
        units.gapNs = stalls.longestNs();
        units.count = unitModel->rowCount();
        units.linesThen = view->lineCount();
        units.loadRunning = connection->isRunning();
    });
    const Waited first
        = waitUntil(clock, &stalls, connection.get(), loaded(view, connection.get(), expect3), 10,
                    loadLimitMs, hopeless(view, connection.get()));
    fields << QStringLiteral("units_ms=")
            + (units.ns < 0 ? QStringLiteral("-") : milliseconds(units.ns))
           << QStringLiteral("units_gap_ms=") + milliseconds(units.gapNs)
           << QStringLiteral("units_count=%1").arg(units.count)
           << QStringLiteral("units_lines_then=%1").arg(units.linesThen)
           << QStringLiteral("units_during_load=%1").arg(units.loadRunning ? 1 : 0);
    fields << QStringLiteral("p3_done=%1").arg(first.finished ? 1 : 0)
           << QStringLiteral("p3_ms=") + milliseconds(first.elapsedNs)
           << QStringLiteral("p3_gap_ms=") + milliseconds(first.longestGapNs)
           << QStringLiteral("p3_lines=%1").arg(view->lineCount())
           << QStringLiteral("p3_pieces=%1").arg(first.pieces)
           << QStringLiteral("p3_hwm_kb=%1").arg(statusField("VmHWM"));
    if (!first.finished) {
        reportUnfinished(view, expect3);
        printResult(fields);
        return 1;
    }

    clock.restart();
    stalls.restart();
    const qint64 guiCpuBefore = threadCpuNs();
    const qint64 childCpuBefore = childrenCpuNs();
    // Without colours journalctl writes plain text, and the viewer decodes
    // none; the box counts from the next query on.
    if (options.value(QStringLiteral("colours")) == QLatin1String("0"))
        child<QCheckBox>(viewer.get(), "colorsCheckBox")->setChecked(false);
    child<QSlider>(viewer.get(), "horizontalSlider")->setValue(7);
    const Waited all
        = waitUntil(clock, &stalls, connection.get(), loaded(view, connection.get(), expect7), 10,
                    loadLimitMs, hopeless(view, connection.get()));
    fields << QStringLiteral("p7_done=%1").arg(all.finished ? 1 : 0)
           << QStringLiteral("p7_ms=") + milliseconds(all.elapsedNs)
           << QStringLiteral("p7_gap_ms=") + milliseconds(all.longestGapNs)
           << QStringLiteral("p7_lines=%1").arg(view->lineCount())
           << QStringLiteral("p7_pieces=%1").arg(all.pieces)
           << QStringLiteral("p7_hwm_kb=%1").arg(statusField("VmHWM"))
           << QStringLiteral("p7_rss_kb=%1").arg(statusField("VmRSS"))
           << QStringLiteral("p7_store_kb=%1").arg(view->store().heldBytes() / 1024)
           << heapFields(QStringLiteral("p7"))
           << QStringLiteral("p7_gui_cpu_ms=") + milliseconds(threadCpuNs() - guiCpuBefore)
           << QStringLiteral("p7_child_cpu_ms=") + milliseconds(childrenCpuNs() - childCpuBefore);
    if (all.finished) {
        // A second later, when the viewer has packed what it received and
        // given back what the load used on its way.
        QTest::qWait(1000);
        fields << heapFields(QStringLiteral("p7_settled"))
               << QStringLiteral("p7_settled_rss_kb=%1").arg(statusField("VmRSS"))
               << QStringLiteral("p7_settled_store_kb=%1").arg(view->store().heldBytes() / 1024);
    }
    if (!all.finished) {
        reportUnfinished(view, expect7);
        printResult(fields);
        return 1;
    }

    if (options.value(QStringLiteral("details")) == QLatin1String("1")) {
        // From the double click to the dialog showing the entry's fields.
        const std::pair<const char *, qint64> lines[]
            = { { "first", 0 }, { "last", view->lineCount() - 1 } };
        for (const auto &line : lines) {
            clock.restart();
            stalls.restart();
            EntryDetailsDialog *dialog = viewer->showEntryDetails(line.second);
            const Waited details = waitUntil(
                clock, &stalls, nullptr, [dialog] { return dialog && !dialog->isLookingUp(); }, 1,
                60000);
            const bool found = details.finished && dialog && !dialog->detailsText().isEmpty();
            fields << QStringLiteral("details_%1_ok=%2").arg(QLatin1String(line.first)).arg(found)
                   << QStringLiteral("details_%1_ms=").arg(QLatin1String(line.first))
                    + milliseconds(details.elapsedNs)
                   << QStringLiteral("details_%1_gap_ms=").arg(QLatin1String(line.first))
                    + milliseconds(details.longestGapNs);
            if (dialog)
                dialog->close();
        }
    }

    // Message filters on the whole journal: journalctl -g, matched and
    // hidden, typed into the box as a user does.
    const QString pattern = options.value(QStringLiteral("message"));
    if (!pattern.isEmpty()) {
        auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
        auto *hide = child<QCheckBox>(viewer.get(), "hideMatchingCheckBox");
        for (const bool hidden : { false, true }) {
            const QString key = hidden ? QStringLiteral("hidden") : QStringLiteral("matched");
            const qint64 expected = options.value(QStringLiteral("expect_") + key).toLongLong();
            box->setText(pattern);
            hide->setChecked(hidden);
            clock.restart();
            stalls.restart();
            QTest::keyClick(box, Qt::Key_Return);
            const Waited waited = waitUntil(clock, &stalls, connection.get(),
                                            loaded(view, connection.get(), expected), 10,
                                            loadLimitMs, hopeless(view, connection.get()));
            fields << key + QStringLiteral("_done=%1").arg(waited.finished ? 1 : 0)
                   << key + QStringLiteral("_ms=") + milliseconds(waited.elapsedNs)
                   << key + QStringLiteral("_gap_ms=") + milliseconds(waited.longestGapNs)
                   << key + QStringLiteral("_lines=%1").arg(view->lineCount());
            if (!waited.finished)
                reportUnfinished(view, expected);
        }
        box->clear();
        hide->setChecked(false);
    }

    if (options.value(QStringLiteral("find")) == QLatin1String("1")) {
        const qint64 loadedRss = statusField("VmRSS");
        const Found plain = findNothing(viewer.get(), false, false);
        const Found ignoringCase = findNothing(viewer.get(), true, false);
        const Found expression = findNothing(viewer.get(), true, true);
        const qint64 findRss
            = std::max({ plain.peakRssKb, ignoringCase.peakRssKb, expression.peakRssKb });
        fields << QStringLiteral("find_done=%1")
                      .arg(plain.waited.finished && ignoringCase.waited.finished
                           && expression.waited.finished)
               << QStringLiteral("find_plain_ms=") + milliseconds(plain.waited.elapsedNs)
               << QStringLiteral("find_plain_gap_ms=") + milliseconds(plain.waited.longestGapNs)
               << QStringLiteral("find_icase_ms=") + milliseconds(ignoringCase.waited.elapsedNs)
               << QStringLiteral("find_icase_gap_ms=")
                + milliseconds(ignoringCase.waited.longestGapNs)
               << QStringLiteral("find_regexp_ms=") + milliseconds(expression.waited.elapsedNs)
               << QStringLiteral("find_regexp_gap_ms=")
                + milliseconds(expression.waited.longestGapNs)
               << QStringLiteral("find_loaded_rss_kb=%1").arg(loadedRss)
               << QStringLiteral("find_rss_kb=%1").arg(findRss);
    }
    if (options.value(QStringLiteral("scroll")) == QLatin1String("1")) {
        std::vector<qint64> frames = scrollFrames(view);
        std::sort(frames.begin(), frames.end());
        fields << QStringLiteral("scroll_max_ms=") + milliseconds(frames.back())
               << QStringLiteral("scroll_median_ms=") + milliseconds(frames[frames.size() / 2])
               << QStringLiteral("scroll_frames=%1").arg(frames.size());
    }
    {
        // Closing: the viewer and its store go; the longest time the
        // window did not turn is how long destroying it took.
        QElapsedTimer closing;
        closing.start();
        viewer.reset();
        fields << QStringLiteral("close_ms=") + milliseconds(closing.nsecsElapsed());
    }
    printResult(fields);
    return 0;
}

int runFollow(const Options &options)
{
    const QString journal = options.value(QStringLiteral("journal"));
    const QString staging = options.value(QStringLiteral("staging"));
    const qint64 entries = options.value(QStringLiteral("entries")).toLongLong();
    const qint64 expect = options.value(QStringLiteral("expect")).toLongLong();
    const int appends
        = qMax(1, options.value(QStringLiteral("appends"), QStringLiteral("20")).toInt());

    // Each appended entry comes in a journal file of its own, written
    // beforehand and renamed into the directory journalctl reads: the
    // moment of the rename is the moment the entry is in the journal.
    const QString tag = QStringLiteral("%1%2")
                            .arg(options.value(QStringLiteral("mode")))
                            .arg(QCoreApplication::applicationPid());
    QStringList staged;
    QStringList placed;
    QStringList markers;
    for (int i = 0; i < appends; ++i) {
        const QString marker = QStringLiteral("mark%1x%2q").arg(tag).arg(i);
        const QString name = QStringLiteral("/follow-%1-%2.journal").arg(tag).arg(i);
        QString error;
        if (!journalgenerator::writeJournalFile(
                staging + name, journalgenerator::followEntry(entries, i, marker.toUtf8()),
                &error)) {
            std::fprintf(stderr, "bench: %s\n", qPrintable(error));
            return 1;
        }
        staged << staging + name;
        placed << journal + name;
        markers << marker;
    }
    const auto removeAll = [&] {
        for (const QString &path : qAsConst(staged) + placed)
            QFile::remove(path);
    };

    QObject processParent;
    qint64 connectNs = 0;
    std::unique_ptr<Connection> connection = makeConnection(options, &processParent, &connectNs);
    if (!connection) {
        removeAll();
        return 1;
    }
    QStringList fields;

    // As the main window opens the current boot: followed.
    QElapsedTimer clock;
    clock.start();
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, false, true, false, QString(), connection.get());
    viewer->resize(1164, 632);
    viewer->show();
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    const Waited initial = waitUntil(
        clock, nullptr, connection.get(),
        [&] { return view->lineCount() >= expect && JournalFixture::readyFollowers(journal) > 0; },
        10);
    fields << QStringLiteral("initial_ms=") + milliseconds(initial.elapsedNs)
           << QStringLiteral("initial_lines=%1").arg(view->lineCount());
    if (!initial.finished) {
        fields << QStringLiteral("follow_done=0");
        printResult(fields);
        viewer.reset();
        removeAll();
        return 1;
    }

    std::vector<qint64> latencies;
    bool allShown = true;
    for (int i = 0; i < appends; ++i) {
        const QString marker = markers.at(i);
        if (showsNearEnd(view, marker)) {
            std::fprintf(stderr, "bench: entry %d shows before it was appended\n", i);
            allShown = false;
            break;
        }
        clock.restart();
        if (!QFile::rename(staged.at(i), placed.at(i))) {
            std::fprintf(stderr, "bench: cannot move %s into the journal\n",
                         qPrintable(staged.at(i)));
            allShown = false;
            break;
        }
        const Waited shown = waitUntil(
            clock, nullptr, connection.get(), [&] { return showsNearEnd(view, marker); }, 1, 20000);
        if (!shown.finished) {
            std::fprintf(stderr, "bench: appended entry %d did not show within 20 s\n", i);
            allShown = false;
            break;
        }
        latencies.push_back(shown.elapsedNs);
    }
    fields << QStringLiteral("follow_done=%1").arg(allShown ? 1 : 0)
           << QStringLiteral("follow_count=%1").arg(latencies.size());
    if (!latencies.empty()) {
        fields << QStringLiteral("follow_median_ms=") + milliseconds(medianOf(latencies))
               << QStringLiteral("follow_min_ms=")
                + milliseconds(*std::min_element(latencies.begin(), latencies.end()))
               << QStringLiteral("follow_max_ms=")
                + milliseconds(*std::max_element(latencies.begin(), latencies.end()));
    }
    printResult(fields);
    viewer.reset();
    connection.reset();
    removeAll();
    return allShown ? 0 : 1;
}

} // namespace bigjournalcases
