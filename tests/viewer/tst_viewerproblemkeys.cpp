/*
 * Presses the problem keys in a shown viewer of a fixed journal of seven lines, and after each
 * press compares the current line, and for the search keys the status label, with a table. Journal
 * and connection are set up once; every test and table row gets a fresh viewer, loaded in init()
 * and destroyed in cleanup(). The steps of a row build on each other, since a search starts from
 * the line where the step before left off.
 */
#include "journalfixture.h"
#include "run/connection.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// The view's lines: 0 info, 1 warning, 2 and 3 an error of two lines,
// 4 info, 5 warning, 6 info.
QVector<JournalEntry> entries()
{
    // The last number is the priority: 6 info, 4 warning, 3 error. Six entries give seven lines
    // because one message holds a line break; load() relies on that count.
    return {
        JournalFixture::entry(1, 0, QStringLiteral("app"), 10, "started", 6),
        JournalFixture::entry(1, 10, QStringLiteral("app"), 10, "disk almost full", 4),
        JournalFixture::entry(1, 20, QStringLiteral("app"), 10, "request failed\n  at frame one",
                              3),
        JournalFixture::entry(1, 30, QStringLiteral("cron"), 11, "job ran", 6),
        JournalFixture::entry(1, 40, QStringLiteral("app"), 10, "slow answer", 4),
        JournalFixture::entry(1, 50, QStringLiteral("cron"), 11, "job ran again", 6),
    };
}

// A key pressed where the focus is, and where the current line is then,
// with the status line's text after a key of the search.
struct Step
{
    QString key;
    qint64 line;
    // Empty means that the label must be hidden. It is not looked at for steps with Up or Down.
    QString status;
};

const QString fromStart = QStringLiteral("Search started from the beginning");
const QString fromEnd = QStringLiteral("Search started from the end");

} // namespace

// Needed to carry the steps through QTest's table and QFETCH; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

// F8 and Shift+F8, Ctrl+F8 and Ctrl+Shift+F8 in a viewer of a real journal
// whose colours are not drawn: the current line goes from problem to
// problem, wrapping with find's words, and says when there is none.
class TestViewerProblemKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keys_data();
    void keys();
    void noneToGoTo();

private:
    LogView *view() const { return child<LogView>(viewer.get(), "plainTextEdit"); }
    QLabel *status() const { return child<QLabel>(viewer.get(), "problemStatusLabel"); }
    bool load(int priority = 7);

    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
    // Declared last and so destroyed first, before the connection it uses.
    std::unique_ptr<ShowBootLog> viewer;
};

void TestViewerProblemKeys::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before the first viewer exists, so that configuration found through these variables lies
    // in the temporary directory and not in the user's home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(entries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection = std::make_unique<Connection>(&processParent);
}

bool TestViewerProblemKeys::load(int priority)
{
    // The watch is made before the priority changes, so that the end of the query this starts
    // can't be missed.
    QueryEndWatch end(connection.get());
    viewer->setPriority(priority);
    return end.wait() && view()->lineCount() == 7;
}

void TestViewerProblemKeys::init()
{
    viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    auto *colours = child<QCheckBox>(viewer.get(), "colorsCheckBox");
    // A click toggles the box, so it is clicked only when ticked.
    if (colours->isChecked())
        colours->click();
    QVERIFY(!colours->isChecked());
    QVERIFY2(load(), qPrintable(viewText(viewer.get())));
    viewer->show();
    // Active and not merely exposed: the keys go to the focus widget, and hasFocus() needs an
    // active window.
    QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
}

void TestViewerProblemKeys::cleanup()
{
    // Destroying the viewer must leave the shared connection idle for the next test.
    viewer.reset();
    QVERIFY(!connection->isRunning());
}

void TestViewerProblemKeys::keys_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::newRow("warnings forward, round to the first") << QList<Step> {
        { "F8", 1, {} }, { "F8", 2, {} }, { "F8", 5, {} }, { "F8", 1, fromStart }, { "F8", 2, {} }
    };
    QTest::newRow("warnings backward, round to the last")
        << QList<Step> { { "Shift+F8", 5, fromEnd },
                         { "Shift+F8", 2, {} },
                         { "Shift+F8", 1, {} },
                         { "Shift+F8", 5, fromEnd } };
    QTest::newRow("errors only") << QList<Step> {
        { "Ctrl+F8", 2, {} }, { "Ctrl+F8", 2, fromStart }, { "Ctrl+Shift+F8", 2, fromEnd },
        { "Down", 3, {} },    { "Down", 4, {} },           { "Ctrl+Shift+F8", 2, {} }
    };
    QTest::newRow("a further line belongs to its entry") << QList<Step> {
        { "Ctrl+F8", 2, {} }, { "Down", 3, {} }, { "Shift+F8", 2, {} }, { "Down", 3, {} },
        { "F8", 5, {} },      { "Up", 4, {} },   { "Up", 3, {} },       { "Ctrl+F8", 2, fromStart }
    };
}

void TestViewerProblemKeys::keys()
{
    QFETCH(QList<Step>, steps);
    // From a filter box too: the log takes the focus, and its frame.
    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    identifiers->setFocus();
    QTRY_VERIFY(identifiers->hasFocus());
    QCOMPARE(view()->currentLine(), qint64(0));
    for (const Step &step : steps) {
        // Key and modifiers share one number, which the masks split: Ctrl+Shift+F8 becomes F8 with
        // two modifiers.
        const int pressed = QKeySequence(step.key)[0];
        // The first key goes to the filter box and the later ones to the log, which has the focus
        // by then. A row must therefore begin with a search key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(pressed & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(pressed & Qt::KeyboardModifierMask));
        QVERIFY2(view()->hasFocus(), qPrintable(step.key));
        QCOMPARE(view()->currentLine(), step.line);
        QVERIFY(!view()->hasSelection());
        // Only the keys of the search change what it said.
        if (!step.key.endsWith(QLatin1String("F8")))
            continue;
        QCOMPARE(status()->text(), step.status);
        QCOMPARE(status()->isVisible(), !step.status.isEmpty());
        if (!step.status.isEmpty())
            QVERIFY(showsPlainRemark(status()));
    }
    // A new query says nothing of the last one's search.
    if (!status()->text().isEmpty()) {
        // Priority 6 differs from the 7 loaded before, but no entry is above 6, so load() still
        // finds its seven lines. Only rows that end on a wrapped search get here.
        QVERIFY(load(6));
        QVERIFY(!status()->isVisible());
    }
}

void TestViewerProblemKeys::noneToGoTo()
{
    // Only cron's lines, all of them infos.
    auto *identifiers = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
    identifiers->setText(QStringLiteral("cron"));
    QueryEndWatch end(connection.get());
    viewer->acceptIdentifier();
    QVERIFY(end.wait());
    QTRY_COMPARE(view()->lineCount(), qint64(2));
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Down);
    // F8 looks for warnings and errors, Ctrl+F8 for errors alone; the second text must replace the
    // first.
    for (const auto &[modifiers, text] :
         { std::pair { Qt::KeyboardModifiers(Qt::NoModifier),
                       QStringLiteral("No warnings or errors in the view") },
           std::pair { Qt::KeyboardModifiers(Qt::ControlModifier),
                       QStringLiteral("No errors in the view") } }) {
        QTest::keyClick(view(), Qt::Key_F8, modifiers);
        QCOMPARE(view()->currentLine(), qint64(1));
        QCOMPARE(status()->text(), text);
        QVERIFY(status()->isVisible());
        QVERIFY(showsWarning(status()));
    }
}

QTEST_MAIN(TestViewerProblemKeys)
#include "tst_viewerproblemkeys.moc"
