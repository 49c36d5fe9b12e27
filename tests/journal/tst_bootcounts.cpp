/*
 * Checks the numbers of errors and warnings that BootCounts writes beside the boots of a table.
 * initTestCase() fills a fixture journal with known entries and, where an SSH test account is
 * active, starts a server that reaches the same fixture. countsEachBoot() then builds a table,
 * lets BootCounts fill it over a local or an SSH connection, and compares the cells with
 * journalCount(), which asks the real journalctl directly. The remaining tests cover the parsing
 * of the output on its own and what becomes of running look-ups when their table is deleted.
 */
#include "connections/sshconnectionsettings.h"
#include "journal/bootcounts.h"
#include "journal/bootlistparser.h"
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "run/error.h"
#include "run/journalsource.h"
#include "sshserver.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Boots 1 to 3 with errors and warnings of every kind, multi-line messages
// among them, and a boot without either.
QVector<JournalEntry> entries()
{
    // By hand, boot 1 holds five errors (priorities 0 to 3 and the two-line one) and two warnings,
    // boot 2 no error and five warnings, boot 3 neither. countsEachBoot() relies on these numbers,
    // so a changed entry here needs a change there.
    QVector<JournalEntry> all;
    int second = 0;
    const auto add = [&](int boot, int priority, const QByteArray &message) {
        all << JournalFixture::entry(boot, second++, QStringLiteral("app"), 10 + boot, message,
                                     priority);
    };
    for (int priority = 0; priority <= 7; ++priority)
        add(1, priority, "one of each");
    add(1, 3, "an error\nover two lines");
    add(1, 4, "a warning\nover\nthree lines");
    // The seconds start again with each boot; `add` holds the counter by reference and moves it on
    // by one per entry, so no two entries of a boot share a time.
    second = 0;
    for (int i = 0; i < 5; ++i)
        add(2, 4, "warned");
    add(2, 6, "fine");
    second = 0;
    add(3, 6, "all is well");
    add(3, 7, "debugging");
    return all;
}

} // namespace

// The errors and warnings of each boot of a table, counted beside it, as
// journalctl's own count of the entries of that boot and priority gives
// them, on this machine and over a real sshd.
class TestBootCounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void count_data();
    void count();
    void countsEachBoot_data();
    void countsEachBoot();
    void tableGoneStopsLookups();

private:
    // journalctl's own number of the entries of `boot` with priorities
    // `range` ("0..3", "4..4").
    int journalCount(int boot, const QString &range) const;
    QStandardItemModel *table(QObject *parent) const;
    // Within this class the name hides QObject::connect(), which has to be written with its
    // qualifier here.
    std::unique_ptr<Connection> connect(bool overSsh);

    std::unique_ptr<JournalFixture> fixture;
    std::unique_ptr<SshServer> server;
    std::unique_ptr<SSHConnectionSettings> settings;
};

void TestBootCounts::initTestCase()
{
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVERIFY2(fixture->append(entries()), qPrintable(fixture->errorString()));
    fixture->installOnPath();
    if (!SshTestAccount::isActive()) {
        qWarning("No SSH test account (%s): local runs only",
                 qPrintable(SshTestAccount::unavailableReason()));
        // Leaves `server` and `settings` null; countsEachBoot() looks at `server` to skip its SSH
        // row, while the local tests still run.
        return;
    }
    server = std::make_unique<SshServer>(fixture->binDirectory());
    QVERIFY2(server->isValid(), qPrintable(server->errorString()));
    QVERIFY(server->makeOnlyKnownHost());
    settings = std::make_unique<SSHConnectionSettings>(QStringLiteral("test"), SshServer::host(),
                                                       server->port(), SshTestAccount::userName(),
                                                       server->plainKey(), true);
}

// The server was given the fixture's directory, so it stops before the fixture goes.
void TestBootCounts::cleanupTestCase()
{
    server.reset();
    fixture.reset();
}

// A line counts only when it consists of one digit from 0 to 4: 0 to 3 are errors, 4 is a warning.
// "33" therefore is not an error although it starts with a 3, and "4\n3" gives one of each
// although its last line has no line feed.
void TestBootCounts::count_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("warnings");
    QTest::newRow("nothing") << "" << 0 << 0;
    QTest::newRow("every priority up to warning") << "0\n1\n2\n3\n4\n4\n" << 4 << 2;
    QTest::newRow("no final line feed") << "4\n3" << 1 << 1;
    QTest::newRow("other lines count nothing") << "5\n-- No entries --\n33\n\n" << 0 << 0;
}

void TestBootCounts::count()
{
    QFETCH(QString, output);
    QFETCH(int, errors);
    QFETCH(int, warnings);
    const BootCounts::Counts counts = BootCounts::count(output);
    QCOMPARE(counts.errors, errors);
    QCOMPARE(counts.warnings, warnings);
}

// Gives the reference value independently of BootCounts. For boot 1 and "0..3" journalctl prints
// five lines, the two-line error being one of them. A journalctl that does not start or finish in
// time gives -1, which no count can equal, and the caller checks for it.
int TestBootCounts::journalCount(int boot, const QString &range) const
{
    // One JSON line an entry, however many lines its message has.
    QProcess journalctl;
    journalctl.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                     { QStringLiteral("-D"), fixture->journalDirectory(), QStringLiteral("-q"),
                       QStringLiteral("-b"), QString::fromLatin1(JournalFixture::bootId(boot)),
                       QStringLiteral("-p"), range, QStringLiteral("-o"), QStringLiteral("json") });
    if (!journalctl.waitForFinished(20000))
        return -1;
    return int(journalctl.readAllStandardOutput().count('\n'));
}

// Row 1 gets no items at all, so item() returns null there. The boot ID goes into column 1, and
// the model has columns 0 to 4, so the counts in 5 and 6 are new columns. `parent` owns the model.
QStandardItemModel *TestBootCounts::table(QObject *parent) const
{
    // The newest boot on top, as the main window lists them, and an empty
    // row where journalctl printed a line of another shape.
    auto *model = new QStandardItemModel(4, 5, parent);
    const int boots[] = { 3, 0, 2, 1 };
    for (int row = 0; row < 4; ++row) {
        if (boots[row] == 0)
            continue;
        model->setItem(row, 0, new QStandardItem(QString::number(row)));
        model->setItem(row, 1,
                       new QStandardItem(QString::fromLatin1(JournalFixture::bootId(boots[row]))));
    }
    return model;
}

// Returns null when the SSH connection fails, after logging why; the caller's QVERIFY turns that
// into a failure.
std::unique_ptr<Connection> TestBootCounts::connect(bool overSsh)
{
    if (!overSsh)
        return std::make_unique<Connection>(nullptr);
    ModalAnswer unexpected(ModalAnswer::reject());
    try {
        // A failure arrives as a thrown pointer, so the handler catches a pointer and has to
        // delete it.
        return std::make_unique<Connection>(nullptr, settings.get());
    } catch (Error *error) {
        qWarning("%s %s", qPrintable(error->text()), qPrintable(error->reason()));
        delete error;
    }
    return nullptr;
}

void TestBootCounts::countsEachBoot_data()
{
    QTest::addColumn<bool>("overSsh");
    QTest::newRow("local") << false;
    QTest::newRow("over ssh") << true;
}

void TestBootCounts::countsEachBoot()
{
    QFETCH(bool, overSsh);
    if (overSsh && !server)
        QSKIP("no SSH test account");
    const std::unique_ptr<Connection> connection = connect(overSsh);
    QVERIFY(connection);
    // Declared after the connection and so destroyed before it: the table is gone while the
    // connection that serves its look-ups still exists.
    QObject owner;
    QStandardItemModel *model = table(&owner);
    auto *counts = new BootCounts(connection.get(), connection->journalSource(), model, 5, 4);
    QSignalSpy done(counts, &BootCounts::done);
    // Every cell of a boot says that its count is on the way.
    QCOMPARE(model->item(0, 5)->text(), BootCounts::pendingText());
    // These checks come before the wait below runs the event loop, while the cells still show the
    // placeholder.
    QCOMPARE(model->item(3, 6)->text(), BootCounts::pendingText());
    QVERIFY(!model->item(1, 5));
    // wait() returns true only for a signal that arrives during the wait, so one already recorded
    // has to be looked for first. The next line then makes sure that the signal comes once for the
    // table, not once per boot.
    QVERIFY(done.count() > 0 || done.wait(30000));
    QCOMPARE(done.count(), 1);

    const int boots[] = { 3, 0, 2, 1 };
    for (int row = 0; row < 4; ++row) {
        if (boots[row] == 0) {
            QVERIFY(!model->item(row, 5) && !model->item(row, 6));
            continue;
        }
        const int errors = journalCount(boots[row], QStringLiteral("0..3"));
        const int warnings = journalCount(boots[row], QStringLiteral("4..4"));
        // Stops at a failed reference count, which would otherwise look like a wrong number in the
        // table.
        QVERIFY(errors >= 0 && warnings >= 0);
        QCOMPARE(model->item(row, 5)->text(), QString::number(errors));
        QCOMPARE(model->item(row, 6)->text(), QString::number(warnings));
    }
    // What the fixture holds, so that the comparison above compares counts.
    QCOMPARE(model->item(3, 5)->text(), QStringLiteral("5"));
    // Row 3 is boot 1, row 2 is boot 2 and row 0 is boot 3, as the newest boot stands on top.
    QCOMPARE(model->item(3, 6)->text(), QStringLiteral("2"));
    QCOMPARE(model->item(2, 6)->text(), QStringLiteral("5"));
    QCOMPARE(model->item(0, 5)->text(), QStringLiteral("0"));
}

void TestBootCounts::tableGoneStopsLookups()
{
    // A look-up that hangs until the table is gone: a journalctl that never
    // answers the count.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile script(bin.filePath(QStringLiteral("journalctl")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The shell notes its own process ID and then exec replaces it with sleep under the same ID,
    // so the file names the process that hangs and not a parent of it.
    script.write("#!/bin/sh\necho $$ >> '" + QFile::encodeName(bin.filePath("pids"))
                 + "'\nexec sleep 60\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    Connection connection(nullptr);
    // A plain pointer, because deleting the owner, and the model with it, is the step under test.
    auto *owner = new QObject;
    QStandardItemModel *model = table(owner);
    new BootCounts(&connection, connection.journalSource(), model, 5, 4);
    // The table's three boots are asked for at once.
    QFile pids(bin.filePath(QStringLiteral("pids")));
    // The macro evaluates its expression again on each try, so the lambda reads the file anew
    // every time, and a file not yet written counts as 0. The wait is for exactly
    // BootCounts::parallel lines, so the table needs at least that many boots.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&pids] {
            if (!pids.open(QIODevice::ReadOnly))
                return 0;
            const int lines = int(pids.readAll().count('\n'));
            pids.close();
            return lines;
        }(),
        BootCounts::parallel, 10000);
    QVERIFY(pids.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = pids.readAll().split('\n');
    pids.close();
    delete owner;
    // Each hanging journalctl was stopped with its table.
    for (const QByteArray &pid : started) {
        // Splitting "12\n13\n14\n" gives a fourth, empty piece; its path would be "/proc/", which
        // always exists, and the check below could never pass.
        if (pid.isEmpty())
            continue;
        // The entry in /proc vanishes once the process has ended and its parent has collected it.
        // The limit of ten seconds is well below the script's sixty, so a sleep that simply runs
        // out does not pass for one that was stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid), 10000);
    }
}

TAVRIN_SSH_TEST_MAIN(TestBootCounts)
#include "tst_bootcounts.moc"
