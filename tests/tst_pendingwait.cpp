/*
 * Checks that a wait gives the right outcome for each way it can end, and that its box appears
 * only when the wait lasts long enough. Each test sets up a clock, a record of the box and a modal
 * answer before calling exec() or run(), because those calls return only when the wait is over.
 * While they turn the event loop, the answer's callback notes the box and may act on it. The
 * assertions then compare the outcome, the record and the elapsed time. The last two tests use
 * run(), which also supplies the worker thread.
 */
#include "modalhelper.h"
#include "pendingwait.h"
#include "stallmeter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Lets Outcome be the type of a test data column; the declaration has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(PendingWait::Outcome)

namespace {

using Outcome = PendingWait::Outcome;

constexpr qint64 allowedGapMs = StallMeter::allowedMs;

// Matches the visible text, so it depends on the button being labelled "Cancel" in English.
// Returns null when there is none, which recordBox() uses as its test for the button.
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
    // Stays -1 when no box was seen.
    qint64 afterMs = -1;
    QString label;
    bool hasCancel = false;
    bool modal = false;
};

// The returned action holds the clock by reference and the record by pointer, so both must outlive
// the ModalAnswer; the tests declare them first for that reason. The clock may be started after
// this call, since it is read only when a box shows. An empty `then` leaves the box open.
ModalAnswer::Action recordBox(const QElapsedTimer &clock, BoxSeen *seen,
                              const ModalAnswer::Action &then = {})
{
    return [&clock, seen, then](QWidget *window) {
        seen->afterMs = clock.elapsed();
        if (auto *box = qobject_cast<QProgressDialog *>(window))
            seen->label = box->labelText();
        seen->hasCancel = cancelButton(window) != nullptr;
        seen->modal = window->isModal();
        // Runs last, because it may close the box whose state was just read.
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
};

void TestPendingWait::initTestCase()
{
    // The first box of a program loads fonts and style; that is not the
    // wait's cost.
    QProgressDialog warmUp(QStringLiteral("warm-up"), QStringLiteral("Cancel"), 0, 0);
    warmUp.show();
    QApplication::processEvents();
}

// Runs after each data row, so a box left behind is reported against the row that left it.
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
    // The worker's delay decides the row: 50 ms ends the wait before the box is due, 900 ms after
    // it.
    QTest::newRow("before the box") << 50 << false;
    QTest::newRow("with the box up") << 900 << true;
}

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
    // Joined before the first check: a failing check returns from the function, and destroying a
    // thread that is still joinable would end the whole program.
    worker.join();

    QCOMPARE(outcome, Outcome::Finished);
    QVERIFY(waited >= finishAfterMs);
    QCOMPARE(answer.fired(), boxShown);
    if (boxShown) {
        QCOMPARE(seen.label, QStringLiteral("Waiting for the worker…"));
        // The 50 ms of leeway allows for a timer that fires slightly early.
        QVERIFY(seen.afterMs >= PendingWait::showAfterMs - 50);
        QVERIFY(seen.hasCancel);
        QVERIFY(seen.modal);
    }
    QVERIFY2(watch.longestMs() <= allowedGapMs, qPrintable(QString::number(watch.longestMs())));
    QVERIFY(!wait.isWaiting());
}

void TestPendingWait::finishBeforeExec()
{
    PendingWait wait(QStringLiteral("label"), 30000);
    // A finish() that comes before exec() must be remembered, or the wait would run on to its
    // 30-second bound.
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
    bool noBoxEarly = true;
    // Started before exec() but fired by the event loop that exec() turns, halfway to the moment
    // the box is due.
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
    // Here the wait's own limit decides: 200 ms runs out before the box is due, 1000 ms after it.
    // The least accepted waiting times come to 180 and 900 ms.
    QTest::newRow("before the box") << 200 << false;
    QTest::newRow("with the box up") << 1000 << true;
}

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
    // The first outcome is final: a second exec() reports TimedOut again, although finish() has
    // been called since.
    QCOMPARE(wait.exec(), Outcome::TimedOut);
}

void TestPendingWait::runWorksOnAThreadOfItsOwn()
{
    const std::thread::id gui = std::this_thread::get_id();
    // Shared pointers, copied into the work by [=], keep these values alive even if the wait gives
    // up while the work is still running.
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
    // Must come before the result is read: only a finished wait guarantees that the worker no
    // longer writes to it.
    QCOMPARE(outcome, Outcome::Finished);
    // The work is over and its thread joined when run() returns.
    QCOMPARE(*result, 42);
    QVERIFY(*workThread != gui);
    QVERIFY(answer.fired());
    QCOMPARE(seen.label, QStringLiteral("Working…"));
    QVERIFY2(watch.longestMs() <= allowedGapMs, qPrintable(QString::number(watch.longestMs())));
}

void TestPendingWait::runLeavesAbandonedWorkToEnd_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("cancelled") << 30000 << Outcome::Cancelled;
    // The 300 ms bound passes before the box is due, so the click set up below never happens. In
    // the other row the click ends the wait long before its 30 seconds.
    QTest::newRow("bound runs out") << 300 << Outcome::TimedOut;
}

void TestPendingWait::runLeavesAbandonedWorkToEnd()
{
    QFETCH(int, limitMs);
    QFETCH(Outcome, outcome);

    // The work blocks until it is interrupted, like a call into a library
    // that waits for a host.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QElapsedTimer clock;
    BoxSeen seen;
    ModalAnswer answer(recordBox(clock, &seen, [](QWidget *box) { cancelButton(box)->click(); }));
    bool interrupted = false;
    clock.start();
    // The work may outlive this function, so it copies its shared flags. The interrupting callback
    // can capture by reference, because it has run by the time run() returns, as the check on
    // `interrupted` requires.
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
    // The flag is set inside the work, before its thread reports back. The pause keeps the program
    // alive long enough for that late report to happen within this test.
    QTest::qWait(50);
}

QTEST_MAIN(TestPendingWait)
#include "tst_pendingwait.moc"
