/*
 * Drives PendingWait through its ways of ending (a finish from another thread, the user, the
 * bound, cancelAll(), the application quitting) and checks the Outcome, the box and the time
 * taken. exec() blocks the test function, so whatever should happen meanwhile is prepared before
 * it: a ModalAnswer, a timer or a thread. recordBox() fills a BoxSeen while the box is up, and the
 * test reads it once exec() has returned. The later tests use visibleBox() and OnBoxShown instead,
 * because they act at chosen moments, even inside the box's show(). cleanup() requires that no
 * window stays visible after a row.
 */
#include "modalhelper.h"
#include "run/pendingwait.h"
#include "stallmeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Lets an Outcome be stored in a QVariant, which is how QTest::addColumn() and QFETCH carry the
// values of a data row.
Q_DECLARE_METATYPE(PendingWait::Outcome)

namespace {

using Outcome = PendingWait::Outcome;

constexpr qint64 allowedGapMs = StallMeter::allowedMs;

// Finds the button by its visible text, so it depends on the label being exactly "Cancel". Gives
// null if there is no such button; callers that click the result at once need a box that has one.
QAbstractButton *cancelButton(QWidget *box)
{
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (button->text() == QLatin1String("Cancel"))
            return button;
    }
    return nullptr;
}

// When the box of the running wait showed, and what it said.
struct BoxSeen
{
    // Stays -1 until a box is recorded, a value that a started clock does not give.
    qint64 afterMs = -1;
    QString label;
    bool hasCancel = false;
    bool modal = false;
};

// Builds the action for a ModalAnswer: it copies what the window shows into seen first and runs
// `then` last, because that step may close the window. The clock is held by reference and seen as
// a pointer, so both must outlive the ModalAnswer, and the clock must be running before a box can
// come.
ModalAnswer::Action recordBox(const QElapsedTimer &clock, BoxSeen *seen,
                              const ModalAnswer::Action &then = {})
{
    return [&clock, seen, then](QWidget *window) {
        seen->afterMs = clock.elapsed();
        // Another kind of modal window leaves the label empty, which the label comparisons in the
        // tests then catch.
        if (auto *box = qobject_cast<QProgressDialog *>(window))
            seen->label = box->labelText();
        seen->hasCancel = cancelButton(window) != nullptr;
        seen->modal = window->isModal();
        // An empty action means that the box is merely watched, so the wait has to end by other
        // means.
        if (then)
            then(window);
    };
}

} // namespace

// A wait that keeps the event loop turning, shows a box late, and ends by
// itself, by Cancel or at its bound.
class TestPendingWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void finishesFromAnotherThread_data();
    void finishesFromAnotherThread();
    void finishBeforeExec();
    void userEndsTheWait_data();
    void userEndsTheWait();
    void boundGivesTimedOut_data();
    void boundGivesTimedOut();
    void runWorksOnAThreadOfItsOwn();
    void runLeavesAbandonedWorkToEnd_data();
    void runLeavesAbandonedWorkToEnd();
    void endsOnceWhateverTheOrder_data();
    void endsOnceWhateverTheOrder();
    void nestedWaitsEndIndependently_data();
    void nestedWaitsEndIndependently();
    void inputIsRefusedDuringTheWait_data();
    void inputIsRefusedDuringTheWait();
};

void TestPendingWait::initTestCase()
{
    // The first box of a program loads fonts and style; that is not the
    // wait's cost.
    QProgressDialog warmUp(QStringLiteral("warm-up"), QStringLiteral("Cancel"), 0, 0);
    // Shown without a loop of its own, so one round of events is run by hand. Leaving the function
    // destroys the box again, before a cleanup() looks for visible windows.
    warmUp.show();
    QApplication::processEvents();
}

// Runs after each row, so a box that outlives its wait fails the row that caused it and not a
// later one. Hidden top-level widgets are accepted.
void TestPendingWait::cleanup()
{
    QVERIFY(!QApplication::activeModalWidget());
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
}

void TestPendingWait::finishesFromAnotherThread_data()
{
    QTest::addColumn<int>("finishAfterMs");
    QTest::addColumn<bool>("boxShown");
    QTest::newRow("before the box") << 50 << false;
    QTest::newRow("with the box up") << 900 << true;
}

// The worker calls finish() while the GUI thread sits inside exec(), so the call has to wake an
// event loop that belongs to another thread.
void TestPendingWait::finishesFromAnotherThread()
{
    QFETCH(int, finishAfterMs);
    QFETCH(bool, boxShown);

    QElapsedTimer clock;
    BoxSeen seen;
    // Answers nothing: only notes the box.
    ModalAnswer answer(recordBox(clock, &seen));
    PendingWait wait(QStringLiteral("Waiting for the worker…"), 30000);
    StallMeter watch;
    std::thread worker([&wait, finishAfterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(finishAfterMs));
        wait.finish();
    });
    clock.start();
    const Outcome outcome = wait.exec();
    const qint64 waited = clock.elapsed();
    // Joined before the checks: a failing QCOMPARE returns from the function, and destroying a
    // std::thread that is still joinable terminates the program.
    worker.join();

    QCOMPARE(outcome, Outcome::Finished);
    QVERIFY(waited >= finishAfterMs);
    QCOMPARE(answer.fired(), boxShown);
    if (boxShown) {
        QCOMPARE(seen.label, QStringLiteral("Waiting for the worker…"));
        // The box may come up to 50 ms before showAfterMs. How late it comes is not limited here,
        // so a slow machine does not fail the row.
        QVERIFY(seen.afterMs >= PendingWait::showAfterMs - 50);
        QVERIFY(seen.hasCancel);
        QVERIFY(seen.modal);
    }
    QVERIFY2(watch.longestMs() <= allowedGapMs, qPrintable(QString::number(watch.longestMs())));
    QVERIFY(!wait.isWaiting());
}

// A finish that comes before exec() must be remembered, so that exec() returns Finished without
// waiting for the box or for the 30 s bound.
void TestPendingWait::finishBeforeExec()
{
    PendingWait wait(QStringLiteral("label"), 30000);
    wait.finish();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(wait.exec(), Outcome::Finished);
    QVERIFY(clock.elapsed() < PendingWait::showAfterMs);
}

void TestPendingWait::userEndsTheWait_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void TestPendingWait::userEndsTheWait()
{
    QFETCH(QString, how);
    ModalAnswer::Action action;
    if (how == QLatin1String("cancel"))
        action = [](QWidget *box) { cancelButton(box)->click(); };
    else if (how == QLatin1String("escape"))
        action = ModalAnswer::pressEscape();
    else
        action = ModalAnswer::close();

    QElapsedTimer clock;
    BoxSeen seen;
    ModalAnswer answer(recordBox(clock, &seen, action));
    // Nothing would end this wait but the user, before its bound.
    PendingWait wait(QStringLiteral("Reading the disk usage…"), 30000);
    // The probe runs in exec()'s own loop, halfway to showAfterMs, and turns the flag false if a
    // modal window is already up.
    bool noBoxEarly = true;
    QTimer::singleShot(PendingWait::showAfterMs / 2,
                       [&] { noBoxEarly = QApplication::activeModalWidget() == nullptr; });
    clock.start();
    const Outcome outcome = wait.exec();
    const qint64 waited = clock.elapsed();

    QCOMPARE(outcome, Outcome::Cancelled);
    QVERIFY(answer.fired());
    QVERIFY(noBoxEarly);
    QCOMPARE(seen.label, QStringLiteral("Reading the disk usage…"));
    QVERIFY(seen.hasCancel);
    QVERIFY2(seen.afterMs >= PendingWait::showAfterMs - 50,
             qPrintable(QString::number(seen.afterMs)));
    // Ended by the user, not by the bound.
    QVERIFY2(waited < 10000, qPrintable(QString::number(waited)));
}

void TestPendingWait::boundGivesTimedOut_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("boxShown");
    QTest::newRow("before the box") << 200 << false;
    QTest::newRow("with the box up") << 1000 << true;
}

// Nothing calls finish() until exec() has returned, and the ModalAnswer just records, which leaves
// the bound to end the wait. The time check allows a tenth less than the limit: at least 180 ms
// for 200 and 900 ms for 1000.
void TestPendingWait::boundGivesTimedOut()
{
    QFETCH(int, limitMs);
    QFETCH(bool, boxShown);

    QElapsedTimer clock;
    BoxSeen seen;
    ModalAnswer answer(recordBox(clock, &seen));
    PendingWait wait(QStringLiteral("Waiting for the host…"), limitMs);
    StallMeter watch;
    clock.start();
    const Outcome outcome = wait.exec();
    const qint64 waited = clock.elapsed();

    QCOMPARE(outcome, Outcome::TimedOut);
    // A coarse timer may fire a little early.
    QVERIFY2(waited >= limitMs * 9 / 10, qPrintable(QString::number(waited)));
    QCOMPARE(answer.fired(), boxShown);
    QVERIFY(watch.longestMs() <= allowedGapMs);
    // A finish that comes too late changes nothing.
    wait.finish();
    // A wait that has ended must give its stored outcome again and not start to wait anew.
    QCOMPARE(wait.exec(), Outcome::TimedOut);
}

void TestPendingWait::runWorksOnAThreadOfItsOwn()
{
    const std::thread::id gui = std::this_thread::get_id();
    // The work gets copies of these shared pointers through [=], so what it writes to stays alive
    // for as long as it runs.
    auto workThread = std::make_shared<std::thread::id>();
    auto result = std::make_shared<int>(0);
    QElapsedTimer clock;
    BoxSeen seen;
    ModalAnswer answer(recordBox(clock, &seen));
    StallMeter watch;
    clock.start();
    const Outcome outcome = PendingWait::run(QStringLiteral("Working…"), 30000, [=] {
        *workThread = std::this_thread::get_id();
        // Long enough for the box to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        *result = 42;
    });
    QCOMPARE(outcome, Outcome::Finished);
    // The work is over and its thread joined when run() returns.
    QCOMPARE(*result, 42);
    QVERIFY(*workThread != gui);
    QVERIFY(answer.fired());
    QCOMPARE(seen.label, QStringLiteral("Working…"));
    QVERIFY2(watch.longestMs() <= allowedGapMs, qPrintable(QString::number(watch.longestMs())));
}

// With 30000 ms the click on Cancel ends the wait. With 300 ms the bound has to come before the
// box, or the same click would turn the outcome into Cancelled.
void TestPendingWait::runLeavesAbandonedWorkToEnd_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("cancelled") << 30000 << Outcome::Cancelled;
    QTest::newRow("bound runs out") << 300 << Outcome::TimedOut;
}

// run() must come back while the work is still busy. The work waits for `released`, which the
// interruption sets, then goes on for another 50 ms and sets `ended`, which the test awaits after
// run() has returned.
void TestPendingWait::runLeavesAbandonedWorkToEnd()
{
    QFETCH(int, limitMs);
    QFETCH(Outcome, outcome);

    // The work blocks until it is interrupted, like a call into a library
    // that waits for a host.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // Both flags are atomic because two threads use them, and shared because the work may outlive
    // the call that started it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock;
    BoxSeen seen;
    ModalAnswer answer(recordBox(clock, &seen, [](QWidget *box) { cancelButton(box)->click(); }));
    bool interrupted = false;
    clock.start();
    // The work captures copies, since it goes on after run() has returned. The interruption
    // captures by reference, which needs it to be called before run() returns; the check of
    // `interrupted` demands the same.
    const Outcome result = PendingWait::run(
        QStringLiteral("Connecting…"), limitMs,
        [released, ended] {
            while (!*released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Still busy a little after the interruption, when the wait is
            // long gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            *ended = true;
        },
        [&] {
            interrupted = true;
            *released = true;
        });

    QCOMPARE(result, outcome);
    QVERIFY(interrupted);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // The detached work ends by itself; its report to the finished wait
    // goes nowhere.
    QTRY_VERIFY(*ended);
    // Keeps the event loop turning a little longer, so that a late report from the work is handled
    // within this test.
    QTest::qWait(50);
}

namespace {

// The progress box of the wait that runs, if it shows.
QProgressDialog *visibleBox()
{
    // Returns the first visible progress box among the top-level windows; a hidden one does not
    // count. With nested waits the answer is definite just while a single box is up.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QProgressDialog *>(window)) {
            if (box->isVisible())
                return box;
        }
    }
    return nullptr;
}

// Runs `body` from inside the application's own event loop, as the program
// runs its waits, and ends that loop afterwards. Needed where the
// application quits: that ends every running loop.
void insideApplicationLoop(const std::function<void()> &body)
{
    // Queued with a zero timer, the body starts once exec() below is running, so a wait inside it
    // is nested in the application's loop. exec() returns after the body has ended, and the caller
    // may then read what the body wrote.
    QTimer::singleShot(0, qApp, [body] {
        body();
        QCoreApplication::exit(0);
    });
    QApplication::exec();
}

// Calls `action` when the first progress box shows, from inside its show().
class OnBoxShown : public QObject
{
public:
    explicit OnBoxShown(std::function<void()> action)
        : action(std::move(action))
    {
        // A filter on the application object sees the Show event before the box does, and the box
        // need not exist yet. Destroying this object removes the filter.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && action && qobject_cast<QProgressDialog *>(watched)) {
            // Moved out and cleared before the call, so that a further Show event caused by the
            // action cannot run it twice. The explicit nullptr is needed because a moved-from
            // std::function has an unspecified state.
            const auto once = std::move(action);
            action = nullptr;
            once();
        }
        // The base class returns false, so the event still reaches the box and its show() goes on
        // after the action.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action;
};

} // namespace

void TestPendingWait::endsOnceWhateverTheOrder_data()
{
    // Each ending at a time in ms, or -1 for "from inside the box's show()";
    // 0 leaves it out. The bound runs out at its time.
    QTest::addColumn<int>("finishAt");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("boundAt");
    QTest::addColumn<int>("cancelAllAt");
    QTest::addColumn<int>("quitAt");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("boxShown");

    // A row reads finish, cancel, bound, cancelAll, quit, then the expected result. For example
    // 750, 0, 700, 0, 0 times out at 700, and the finish due at 750 must change nothing.
    QTest::newRow("finish as the box shows") << -1 << 0 << 0 << 0 << 0 << Outcome::Finished << true;
    QTest::newRow("cancel as the box shows")
        << 0 << -1 << 0 << 0 << 0 << Outcome::Cancelled << true;
    QTest::newRow("finish, then Cancel") << 700 << 720 << 0 << 0 << 0 << Outcome::Finished << true;
    QTest::newRow("Cancel, then finish") << 720 << 700 << 0 << 0 << 0 << Outcome::Cancelled << true;
    QTest::newRow("finish, then the bound")
        << 650 << 0 << 700 << 0 << 0 << Outcome::Finished << true;
    QTest::newRow("the bound, then finish")
        << 750 << 0 << 700 << 0 << 0 << Outcome::TimedOut << true;
    QTest::newRow("the bound, then Cancel")
        << 0 << 750 << 700 << 0 << 0 << Outcome::TimedOut << true;
    // The bound falls on the very moment at which the box is due; the row expects the time-out to
    // win and no box to be seen.
    QTest::newRow("the bound as the box shows, then finish")
        << 600 << 0 << PendingWait::showAfterMs << 0 << 0 << Outcome::TimedOut << false;
    // In the cancelAll and quit rows a later finish stands by: a wait that missed its earlier end
    // would report Finished and fail the row.
    QTest::newRow("all cancelled before the box")
        << 400 << 0 << 0 << 200 << 0 << Outcome::Cancelled << false;
    QTest::newRow("all cancelled with the box up")
        << 900 << 0 << 0 << 700 << 0 << Outcome::Cancelled << true;
    QTest::newRow("the program quits before the box")
        << 400 << 0 << 0 << 0 << 200 << Outcome::Cancelled << false;
    QTest::newRow("the program quits with the box up")
        << 900 << 0 << 0 << 0 << 700 << Outcome::Cancelled << true;
}

// Prepares the endings of the row, runs the wait inside the application's loop and checks that the
// first ending alone took effect: one finished signal, the expected outcome, no box left and no
// wait counted as running.
void TestPendingWait::endsOnceWhateverTheOrder()
{
    QFETCH(int, finishAt);
    QFETCH(int, cancelAt);
    QFETCH(int, boundAt);
    QFETCH(int, cancelAllAt);
    QFETCH(int, quitAt);
    QFETCH(Outcome, outcome);
    QFETCH(bool, boxShown);

    // Nothing is ever due after this; a wait that lost its end runs into it.
    constexpr int backstopMs = 10000;
    // The bound is the wait's own limit and not a timer of the test. With boundAt 0 the backstop
    // takes its place.
    PendingWait wait(QStringLiteral("Waiting…"), boundAt > 0 ? boundAt : backstopMs);
    int ends = 0;
    connect(&wait, &PendingWait::finished, &wait, [&ends] { ++ends; });
    bool sawBox = false;
    // Does nothing if the box is already gone, as with a finish at 700 and a Cancel at 720.
    const auto cancel = [&sawBox] {
        if (QProgressDialog *box = visibleBox()) {
            sawBox = true;
            cancelButton(box)->click();
        }
    };
    const auto finish = [&wait] { wait.finish(); };
    // Serves the -1 entries. Qt marks a widget visible before it sends the Show event, so
    // visibleBox() finds the box here although its show() has not returned.
    OnBoxShown onShow([&] {
        sawBox = true;
        if (finishAt == -1)
            finish();
        if (cancelAt == -1)
            cancelButton(visibleBox())->click();
    });
    // Timers of this row end with it.
    QObject row;
    QObject *context = &row;
    // Both 0 and -1 get no timer. Precise timers keep endings that are 20 ms apart in order; a
    // coarse one may be off by 5 percent, which is 35 ms at 700.
    const auto at = [context](int ms, const std::function<void()> &action) {
        if (ms > 0)
            QTimer::singleShot(ms, Qt::PreciseTimer, context, action);
    };
    at(finishAt, finish);
    at(cancelAt, cancel);
    at(cancelAllAt, [] { PendingWait::cancelAll(); });
    at(quitAt, [] { QCoreApplication::exit(0); });
    // Looks once shortly after the box is due, for rows in which no other step would notice it. A
    // box seen earlier stays noted.
    at(PendingWait::showAfterMs + 50, [&sawBox] { sawBox = sawBox || visibleBox(); });

    Outcome result = Outcome::Finished;
    QElapsedTimer clock;
    insideApplicationLoop([&] {
        clock.start();
        result = wait.exec();
    });
    const qint64 waited = clock.elapsed();

    QCOMPARE(result, outcome);
    QCOMPARE(ends, 1);
    QCOMPARE(sawBox, boxShown);
    QVERIFY(!visibleBox());
    // Less than 5000 ms shows that the wait met one of the row's endings and not the 10000 ms
    // backstop.
    QVERIFY2(waited < backstopMs / 2, qPrintable(QString::number(waited)));
    QVERIFY(wait.hasEnded());
    QCOMPARE(PendingWait::runningCount(), 0);
    // Whatever comes later changes nothing.
    wait.finish();
    QCOMPARE(wait.exec(), outcome);
    // Lets endings that are due shortly after the first one still fire, such as the Cancel at 720
    // after a finish at 700, before the signals are counted again.
    QTest::qWait(100);
    QCOMPARE(ends, 1);
}

void TestPendingWait::nestedWaitsEndIndependently_data()
{
    QTest::addColumn<int>("outerEndsAt");
    QTest::addColumn<int>("innerEndsAt");
    QTest::addColumn<bool>("cancelOuter");

    QTest::newRow("the outer one ends first") << 900 << 1500 << false;
    QTest::newRow("the inner one ends first") << 1500 << 900 << false;
    QTest::newRow("the outer one is cancelled first") << 900 << 1500 << true;
}

// The inner exec() runs on top of the outer one, so the outer call cannot return before the inner
// one has. With ends at 900 and 1500 the outer box must go at 900, yet outer.exec() returns after
// 1500.
void TestPendingWait::nestedWaitsEndIndependently()
{
    QFETCH(int, outerEndsAt);
    QFETCH(int, innerEndsAt);
    QFETCH(bool, cancelOuter);

    QObject row;
    PendingWait outer(QStringLiteral("Outer…"), 10000);
    PendingWait inner(QStringLiteral("Inner…"), 10000);
    // Starts as a value that the test does not expect, so an inner wait that did not return is
    // noticed.
    Outcome innerResult = Outcome::TimedOut;
    QElapsedTimer clock;
    qint64 innerReturned = -1;
    // A wait started from a timer inside another, with the outer box up.
    QTimer::singleShot(700, Qt::PreciseTimer, &row, [&] {
        innerResult = inner.exec();
        innerReturned = clock.elapsed();
    });
    // Becomes null if the wait deletes its box, so that the later look does not follow a dangling
    // pointer.
    QPointer<QProgressDialog> outerBox;
    bool outerBoxSeen = false;
    // At 600 ms the outer box is up and the inner wait has not begun, so visibleBox() cannot pick
    // the wrong one.
    QTimer::singleShot(600, Qt::PreciseTimer, &row, [&] {
        outerBox = visibleBox();
        outerBoxSeen = outerBox != nullptr;
    });
    bool outerBoxGoneAtItsEnd = false;
    // Looks at the box right after the end, still inside the timer: it must go at that moment and
    // not when outer.exec() gets to return.
    QTimer::singleShot(outerEndsAt, Qt::PreciseTimer, &row, [&] {
        if (cancelOuter && outerBox)
            cancelButton(outerBox)->click();
        else
            outer.finish();
        outerBoxGoneAtItsEnd = !outerBox || !outerBox->isVisible();
    });
    QTimer::singleShot(innerEndsAt, Qt::PreciseTimer, &row, [&] { inner.finish(); });

    clock.start();
    const Outcome outerResult = outer.exec();
    const qint64 outerReturned = clock.elapsed();

    QVERIFY(outerBoxSeen);
    QCOMPARE(outerResult, cancelOuter ? Outcome::Cancelled : Outcome::Finished);
    QCOMPARE(innerResult, Outcome::Finished);
    QVERIFY(outerBoxGoneAtItsEnd);
    // Each returns after its own end, the outer one not before the inner.
    QVERIFY2(innerReturned >= innerEndsAt && innerReturned < innerEndsAt + 1000,
             qPrintable(QString::number(innerReturned)));
    // Here this means from 1500 to below 2500 ms in each row, whichever wait ends last.
    QVERIFY2(outerReturned >= qMax(outerEndsAt, innerEndsAt)
                 && outerReturned < qMax(outerEndsAt, innerEndsAt) + 1000,
             qPrintable(QString::number(outerReturned)));
    QVERIFY(!visibleBox());
}

void TestPendingWait::inputIsRefusedDuringTheWait_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("input");

    QTest::newRow("click before the box") << 200 << "click";
    QTest::newRow("click with the box up") << 800 << "click";
    QTest::newRow("typing before the box") << 200 << "type";
    QTest::newRow("typing with the box up") << 800 << "type";
    QTest::newRow("shortcut before the box") << 200 << "shortcut";
    QTest::newRow("shortcut let through, before the box") << 200 << "passing shortcut";
}

// Sends input straight to the widgets from a timer while exec() runs. None of it may take effect,
// then or later, except a shortcut registered with letThrough(), which must fire once.
void TestPendingWait::inputIsRefusedDuringTheWait()
{
    QFETCH(int, at);
    QFETCH(QString, input);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Start"), &window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(edit);
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &window);
    const bool passing = input == QLatin1String("passing shortcut");
    if (passing)
        PendingWait::letThrough(shortcut);
    int clicks = 0;
    int shortcuts = 0;
    connect(button, &QPushButton::clicked, &window, [&clicks] { ++clicks; });
    connect(shortcut, &QShortcut::activated, &window, [&shortcuts] { ++shortcuts; });
    window.show();
    QApplication::setActiveWindow(&window);
    // A QShortcut fires when its window is active; without this wait a refused shortcut could
    // count 0 for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();

    QObject row;
    PendingWait wait(QStringLiteral("Waiting…"), 10000);
    QTimer::singleShot(at, Qt::PreciseTimer, &row, [&] {
        if (input == QLatin1String("click"))
            QTest::mouseClick(button, Qt::LeftButton);
        else if (input == QLatin1String("type"))
            QTest::keyClicks(edit, QStringLiteral("abc"));
        else
            QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    });
    // Leaves 200 ms between the input and the end, time enough for the input to show an effect if
    // it were let through.
    QTimer::singleShot(at + 200, Qt::PreciseTimer, &row, [&wait] { wait.finish(); });
    QCOMPARE(wait.exec(), Outcome::Finished);
    // Nothing of it arrives later either.
    QTest::qWait(200);

    QCOMPARE(clicks, 0);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(shortcuts, passing ? 1 : 0);

    // Once the wait is over the window takes input again.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    window.close();
}

QTEST_MAIN(TestPendingWait)
#include "tst_pendingwait.moc"
