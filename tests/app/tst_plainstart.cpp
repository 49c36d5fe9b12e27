/*
 * Runs the built program, and run.sh, as child processes in an environment the test puts together,
 * then compares exit status, exit code and both output streams with exact texts. A last test stays
 * in this process and swaps Qt's message handler to see what DisplayGuard holds back and when it
 * hands it on. The child processes start from programEnvironment(), based on one temporary home
 * that lives as long as the test object.
 */
#include "app/displayguard.h"
#include "programenvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// How the program starts where no display can be opened: one line that says
// so and status 1, instead of Qt's advice to reinstall and an abort.
class TestPlainStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noDisplay_data();
    void noDisplay();
    void offscreenStillStarts();
    void runScriptRefusesBeforeBuilding();
    void heldMessagesReachThePreviousHandler();

private:
    QTemporaryDir home;
};

void TestPlainStart::initTestCase()
{
    QVERIFY(home.isValid());
}

void TestPlainStart::noDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no display variable")
        << QString() << QString() << "neither DISPLAY nor WAYLAND_DISPLAY is set.";
    // A display number far above any that a test machine runs.
    QTest::newRow("display that does not answer")
        << ":4711" << QString()
        << "no display could be opened (could not connect to display :4711).";
    QTest::newRow("platform that does not exist")
        << QString() << "nonesuch"
        << "no display could be opened (Could not find the Qt platform plugin \"nonesuch\" in "
           "\"\").";
}

void TestPlainStart::noDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, platform);
    QFETCH(QString, reason);

    QProcessEnvironment environment = programEnvironment(home.path());
    // An empty column means the variable is left as programEnvironment() set it up, not set to an
    // empty text.
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), QStringList());
    QVERIFY2(program.waitForFinished(30000), "the program did not end");
    // An abort would count as CrashExit, and exitCode() means something only after a normal exit,
    // so this comes first.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             QStringLiteral("Tavrin needs a graphical session: ") + reason + '\n');
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestPlainStart::offscreenStillStarts()
{
    // The guard must not stand in the way of a platform that needs no
    // display: the program runs until it is ended.
    QProcessEnvironment environment = programEnvironment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(programPath(), QStringList());
    QVERIFY(program.waitForStarted());
    // Here a timeout is the good result: waitForFinished() returns false while the program still
    // runs after two seconds. If it ended sooner, what it wrote to standard error explains the
    // failure.
    QVERIFY2(!program.waitForFinished(2000), program.readAllStandardError().constData());
    program.kill();
    QVERIFY(program.waitForFinished(10000));
}

void TestPlainStart::runScriptRefusesBeforeBuilding()
{
    QProcessEnvironment environment = programEnvironment(home.path());
    // A build folder of its own shows whether anything was configured.
    const QString buildDir = home.path() + "/run-build";
    environment.insert(QStringLiteral("BUILD_DIR"), buildDir);

    QProcess script;
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"), { QStringLiteral(TAVRIN_SOURCE_DIR "/run.sh") });
    QVERIFY2(script.waitForFinished(30000), "run.sh did not end");
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(script.readAllStandardError()),
             QStringLiteral("run.sh: Tavrin needs a graphical session, but neither DISPLAY nor "
                            "WAYLAND_DISPLAY is set.\n"));
    QCOMPARE(script.readAllStandardOutput(), QByteArray());
    // A refusal that came after the configure step would have left this folder behind.
    QVERIFY(!QFileInfo::exists(buildDir));
}

namespace {
// A Qt message handler is a plain function pointer and can capture nothing, so what it records has
// to live outside the test object.
QStringList seenByPrevious;
void recordingHandler(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    seenByPrevious << QString::fromLatin1(context.category) + QLatin1Char(':') + text;
}
} // namespace

void TestPlainStart::heldMessagesReachThePreviousHandler()
{
    seenByPrevious.clear();
    const QtMessageHandler before = qInstallMessageHandler(recordingHandler);
    {
        // The guard must be made after recordingHandler is installed, as that is the handler it
        // has to pass messages to. Inside the block the list stays empty; after it come the held
        // message and then the later one, in that order.
        const DisplayGuard guard;
        qWarning("held back");
        QCOMPARE(seenByPrevious, QStringList());
    }
    qWarning("after the guard");
    // Put back before the comparison, since a failing QCOMPARE returns from the test at once.
    qInstallMessageHandler(before);
    QCOMPARE(seenByPrevious,
             QStringList() << "default:held back"
                           << "default:after the guard");
}

QTEST_GUILESS_MAIN(TestPlainStart)
#include "tst_plainstart.moc"
