#include "connections/sshconnectionsettings.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/local.h"
#include "run/pendingwait.h"
#include "shellscript.h"
#include "sshserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// By then the box of a wait must be up.
constexpr int shownByMs = 600;

// Watches one wait with no input at all: when its progress box showed, and
// whether it was up when a precise timer of shownByMs fired. Then it presses
// Cancel, so that the wait ends soon after. Nothing else may wake the event
// loop meanwhile: no polling helper, no input.
class BoxClock : public QObject
{
public:
    BoxClock()
    {
        QCoreApplication::instance()->installEventFilter(this);
        check.setSingleShot(true);
        check.setTimerType(Qt::PreciseTimer);
        connect(&check, &QTimer::timeout, this, [this] {
            upInTime = box != nullptr && box->isVisible();
            checked = true;
            cancelSoon();
        });
        clock.start();
        check.start(shownByMs);
    }

    qint64 shownAfterMs() const { return shownMs; }
    bool wasUpInTime() const { return upInTime; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && shownMs < 0) {
            if (auto *dialog = qobject_cast<QProgressDialog *>(watched)) {
                shownMs = clock.elapsed();
                box = dialog;
                if (checked)
                    cancelSoon();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void cancelSoon()
    {
        QTimer::singleShot(0, this, [this] {
            if (!box)
                return;
            if (auto *button = box->findChild<QPushButton *>())
                button->click();
        });
    }

    QElapsedTimer clock;
    QTimer check;
    QPointer<QProgressDialog> box;
    qint64 shownMs = -1;
    bool upInTime = false;
    bool checked = false;
};

QString summary(QVector<qint64> times)
{
    std::sort(times.begin(), times.end());
    QStringList each;
    for (qint64 ms : times)
        each << (ms < 0 ? QStringLiteral("never") : QString::number(ms));
    return each.join(QLatin1Char(' '));
}

} // namespace

// The progress box of a wait shows between half a second and shownByMs after
// the wait began, every time and with no input: for a hanging local command
// and for a stopped SSH server, before and after the connection.
class TestWaitAppearance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void boxShowsInTime_data();
    void boxShowsInTime();

private:
    std::unique_ptr<JournalFixture> fixture;
    QTemporaryDir scripts;
};

void TestWaitAppearance::initTestCase()
{
    QVERIFY(scripts.isValid());
    QVERIFY(writeShellScript(scripts.filePath(QStringLiteral("hang")), "exec sleep 30\n"));
    // The first box of a program loads fonts and style; that is not the
    // wait's cost.
    QProgressDialog warmUp(QStringLiteral("warm-up"), QStringLiteral("Cancel"), 0, 0);
    warmUp.show();
    QApplication::processEvents();
    if (SshTestAccount::isActive()) {
        fixture = std::make_unique<JournalFixture>();
        QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
        QVERIFY(fixture->append({ JournalFixture::entry(1, 0, QStringLiteral("x"), 1, "only") }));
    }
}

void TestWaitAppearance::cleanup()
{
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestWaitAppearance::boxShowsInTime_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("runs");

    QTest::newRow("hanging local command") << "local" << 20;
    QTest::newRow("connecting to a stopped server") << "connect" << 5;
    QTest::newRow("listing the boots of a stopped server") << "listing" << 10;
}

void TestWaitAppearance::boxShowsInTime()
{
    QFETCH(QString, what);
    QFETCH(int, runs);

    std::unique_ptr<SshServer> server;
    std::unique_ptr<SSHConnectionSettings> settings;
    std::unique_ptr<Connection> connection;
    if (what == QLatin1String("local")) {
        // A box that never shows must not hold the test for a minute.
        Local::setWaitLimitForTesting(5000);
        connection = std::make_unique<Connection>(nullptr);
    } else {
        if (!fixture)
            QSKIP(qPrintable(QStringLiteral("SSH tests need a test account: ")
                             + SshTestAccount::unavailableReason()));
        server = std::make_unique<SshServer>(fixture->binDirectory());
        QVERIFY2(server->isValid(), qPrintable(server->errorString()));
        QVERIFY(server->makeOnlyKnownHost());
        settings = std::make_unique<SSHConnectionSettings>(
            QStringLiteral("test"), SshServer::host(), server->port(), SshTestAccount::userName(),
            server->plainKey(), true);
        if (what == QLatin1String("listing")) {
            try {
                connection = std::make_unique<Connection>(nullptr, settings.get());
            } catch (Error *error) {
                delete error;
            }
            QVERIFY(connection);
        }
        server->freeze();
    }

    QVector<qint64> shown;
    int late = 0;
    for (int run = 0; run < runs; ++run) {
        BoxClock box;
        if (what == QLatin1String("connect")) {
            try {
                Connection attempt(nullptr, settings.get());
            } catch (Error *error) {
                delete error;
            }
        } else {
            connection->runAndWait(what == QLatin1String("local")
                                       ? scripts.filePath(QStringLiteral("hang"))
                                       : QStringLiteral("journalctl -q --list-boots"),
                                   QStringLiteral("Waiting…"));
            QCOMPARE(connection->lastStatus().state(), CommandStatus::State::Cancelled);
        }
        shown << box.shownAfterMs();
        if (!box.wasUpInTime())
            ++late;
        QVERIFY(box.shownAfterMs() < 0 || box.shownAfterMs() >= PendingWait::showAfterMs);
    }
    qInfo("%s: the box showed after (ms) %s; %d of %d runs not up by %d ms", qPrintable(what),
          qPrintable(summary(shown)), late, runs, shownByMs);
    QCOMPARE(late, 0);
}

TAVRIN_SSH_TEST_MAIN(TestWaitAppearance)

#include "tst_waitappearance.moc"
