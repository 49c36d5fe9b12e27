#include "journalfixture.h"
#include "run/connection.h"
#include "run/sidecommand.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace viewertest;

namespace {

// `count` lines for the view, numbered from `first`.
QString numberedLines(int first, int count)
{
    QStringList lines;
    for (int i = first; i < first + count; ++i)
        lines << QStringLiteral("May 01 10:00:00 host app[1]: fed line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Counts the paint events of one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// The number of the line shown at `y` in the view.
qint64 blockAt(LogView *view, int y)
{
    return view->positionAt(QPoint(5, y)).line;
}

// The text of the line shown at `y` in the view.
QString lineAt(LogView *view, int y)
{
    return view->store().lineText(blockAt(view, y));
}

} // namespace

// Where the view stands while output arrives: a followed journal keeps its
// newest entries in sight until the user scrolls up, any other query stays
// where the user puts it, and text that lands out of sight is not painted.
class TestViewerScroll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void followedJournalKeepsEndInSight_data();
    void followedJournalKeepsEndInSight();
    void normalLoadKeepsTop();
    void viewStaysWhereUserPutsIt_data();
    void viewStaysWhereUserPutsIt();
    void outputOutOfSightIsNotPainted();
    void placeKeptAcrossDisplaySwitch_data();
    void placeKeptAcrossDisplaySwitch();

private:
    // A shown viewer of a query with no output: it holds what the test feeds.
    std::unique_ptr<ShowBootLog> fedViewer(bool realtime);
    void scrollUp(LogView *view, const QString &how);

    QTemporaryDir home;
    JournalFixture empty;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestViewerScroll::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(empty.append({ JournalFixture::entry(1, 0, QStringLiteral("x"), 1, "only", 3) }),
             qPrintable(empty.errorString()));
    connection.reset(new Connection(&processParent));
}

void TestViewerScroll::cleanup()
{
    connection->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

std::unique_ptr<ShowBootLog> TestViewerScroll::fedViewer(bool realtime)
{
    empty.installOnPath();
    // Boot 99 is not in the journal: journalctl prints nothing on its
    // standard output, followed or not.
    // Its end comes with a notice, which takes room above the text: the
    // view has its final size once the end is in.
    QueryEndWatch end(connection.get());
    auto viewer = std::make_unique<ShowBootLog>(nullptr, false, realtime, false,
                                                QStringLiteral("99"), connection.get());
    viewer->show();
    if (!QTest::qWaitForWindowExposed(viewer.get()) || !end.wait()
        || !viewText(viewer.get()).isEmpty())
        return nullptr;
    // The commands beside the query (the unit list, the journal's header)
    // fail on boot 99 too, and what they say may change the layout: the
    // view is settled once they have ended.
    if (!QTest::qWaitFor([&] { return viewer->findChildren<SideCommand *>().isEmpty(); }, 30000))
        return nullptr;
    QApplication::processEvents();
    return viewer;
}

void TestViewerScroll::scrollUp(LogView *view, const QString &how)
{
    if (how == QLatin1String("page up")) {
        QTest::keyClick(view, Qt::Key_PageUp);
    } else if (how == QLatin1String("wheel")) {
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 360),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    } else if (how == QLatin1String("ctrl+home")) {
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    }
}

void TestViewerScroll::followedJournalKeepsEndInSight_data()
{
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("back");
    QTest::newRow("page up, back with Ctrl+End")
        << QStringLiteral("page up") << QStringLiteral("ctrl+end");
    QTest::newRow("wheel, back with End") << QStringLiteral("wheel") << QStringLiteral("end");
    QTest::newRow("Ctrl+Home, back with the scroll bar")
        << QStringLiteral("ctrl+home") << QStringLiteral("scroll bar to the end");
}

void TestViewerScroll::followedJournalKeepsEndInSight()
{
    QFETCH(QString, up);
    QFETCH(QString, back);

    JournalFixture live;
    QVERIFY(live.append(numberedEntries(0, 200)));
    live.installOnPath();
    ShowBootLog viewer(nullptr, false, true, false, QString(), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QScrollBar *bar = view->verticalScrollBar();

    // The view starts at its end.
    QTRY_VERIFY(viewText(&viewer).endsWith(QLatin1String("entry number 199")));
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(blockAt(view, view->viewport()->height() - 5), qint64(199));
    QTRY_COMPARE(live.readyFollowers(), 1);

    // New entries come into sight.
    int maximum = bar->maximum();
    QVERIFY(live.appendForFollowers(numberedEntries(200, 100)));
    QTRY_VERIFY2_WITH_TIMEOUT(viewText(&viewer).endsWith(QLatin1String("entry number 299")),
                              qPrintable(viewText(&viewer).section(QLatin1Char('\n'), -1)), 20000);
    QTRY_VERIFY(bar->maximum() > maximum);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(blockAt(view, view->viewport()->height() - 5), qint64(299));
    // Searches still start at the top.
    QVERIFY(cursorAtStart(view));

    // Scrolled up, the view stays put while entries arrive.
    view->setFocus();
    scrollUp(view, up);
    QVERIFY(bar->value() < bar->maximum());
    const int kept = bar->value();
    const qint64 topLine = blockAt(view, 5);
    maximum = bar->maximum();
    QVERIFY(live.appendForFollowers(numberedEntries(300, 100)));
    QTRY_VERIFY2_WITH_TIMEOUT(viewText(&viewer).endsWith(QLatin1String("entry number 399")),
                              qPrintable(viewText(&viewer).section(QLatin1Char('\n'), -1)), 20000);
    QTRY_VERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), kept);
    QCOMPARE(blockAt(view, 5), topLine);

    // Back at the end, it follows again.
    if (back == QLatin1String("ctrl+end"))
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    else if (back == QLatin1String("end"))
        QTest::keyClick(view, Qt::Key_End);
    else
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), bar->maximum());
    maximum = bar->maximum();
    QVERIFY(live.appendForFollowers(numberedEntries(400, 100)));
    QTRY_VERIFY2_WITH_TIMEOUT(viewText(&viewer).endsWith(QLatin1String("entry number 499")),
                              qPrintable(viewText(&viewer).section(QLatin1Char('\n'), -1)), 20000);
    QTRY_VERIFY(bar->maximum() > maximum);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QCOMPARE(blockAt(view, view->viewport()->height() - 5), qint64(499));
    viewer.close();
}

void TestViewerScroll::normalLoadKeepsTop()
{
    JournalFixture large;
    QVERIFY(large.append(numberedEntries(0, 3000)));
    large.installOnPath();
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QScrollBar *bar = view->verticalScrollBar();
    const QString output
        = journalOutput(large, QProcess::splitCommand(viewer.commandLine()).mid(1));
    QCOMPARE(output.count(QLatin1Char('\n')), 3000);
    QTRY_COMPARE(viewText(&viewer), shownAs(output));
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(blockAt(view, 5), qint64(0));
    QVERIFY(cursorAtStart(view));
    viewer.close();
}

void TestViewerScroll::viewStaysWhereUserPutsIt_data()
{
    QTest::addColumn<bool>("realtime");
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("atEnd"); // where the view should be after more output
    QTest::newRow("normal load, untouched: top") << false << QString() << false;
    QTest::newRow("normal load, scrolled to the end: end")
        << false << QStringLiteral("ctrl+end") << true;
    QTest::newRow("normal load, dragged to the middle: middle")
        << false << QStringLiteral("middle") << false;
    QTest::newRow("followed, untouched: end") << true << QString() << true;
    QTest::newRow("followed, scrolled up: stays") << true << QStringLiteral("page up") << false;
    QTest::newRow("followed, found text above: stays") << true << QStringLiteral("find") << false;
}

void TestViewerScroll::viewStaysWhereUserPutsIt()
{
    QFETCH(bool, realtime);
    QFETCH(QString, move);
    QFETCH(bool, atEnd);

    auto viewer = fedViewer(realtime);
    QVERIFY(viewer);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    QScrollBar *bar = view->verticalScrollBar();
    emit connection->connectionDataAvailable(numberedLines(0, 300));
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), realtime ? bar->maximum() : 0);

    view->setFocus();
    if (move == QLatin1String("ctrl+end")) {
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    } else if (move == QLatin1String("middle")) {
        // A drag reports each position it passes.
        bar->setSliderDown(true);
        bar->setSliderPosition(bar->maximum() / 2);
        bar->setSliderDown(false);
    } else if (move == QLatin1String("find")) {
        QVERIFY(QTest::qWaitForWindowActive(viewer.get()));
        QTest::keyClick(viewer.get(), Qt::Key_F, Qt::ControlModifier);
        auto *find = child<QLineEdit>(viewer.get(), "findLineEdit");
        QTRY_VERIFY(find->hasFocus());
        find->setText(QStringLiteral("fed line 20"));
        QTest::keyClick(find, Qt::Key_Return);
        QTRY_COMPARE(view->selectedText(), QStringLiteral("fed line 20"));
    } else if (!move.isEmpty()) {
        scrollUp(view, move);
    }
    const int before = bar->value();
    const qint64 topLine = blockAt(view, 5);
    QCOMPARE(before == bar->maximum(),
             realtime ? move.isEmpty() || move == QLatin1String("ctrl+end")
                      : move == QLatin1String("ctrl+end"));

    // More output, in several pieces, as a long load delivers it.
    const int maximum = bar->maximum();
    for (int piece = 1; piece <= 3; ++piece) {
        emit connection->connectionDataAvailable(numberedLines(piece * 300, 300));
        QApplication::processEvents();
    }
    QTRY_VERIFY(bar->maximum() > maximum);
    if (atEnd) {
        QTRY_COMPARE(bar->value(), bar->maximum());
        QCOMPARE(blockAt(view, view->viewport()->height() - 5), qint64(1199));
    } else {
        QCOMPARE(bar->value(), before);
        QCOMPARE(blockAt(view, 5), topLine);
    }
    viewer->close();
}

void TestViewerScroll::outputOutOfSightIsNotPainted()
{
    auto viewer = fedViewer(false);
    QVERIFY(viewer);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    emit connection->connectionDataAvailable(numberedLines(0, 300));
    auto *paints = new PaintCounter(view->viewport());
    // The first fill is in sight and painted; the counting starts after it.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(paints->count > 0);
    QApplication::processEvents();
    paints->count = 0;
    const QString firstShown = lineAt(view, 5);

    for (int piece = 1; piece <= 10; ++piece) {
        emit connection->connectionDataAvailable(numberedLines(piece * 300, 300));
        QApplication::processEvents();
    }
    QTRY_COMPARE(child<QLabel>(viewer.get(), "numberOfEntriesLabel")->text(),
                 QStringLiteral("Showing <b>3300</b> lines (%1 bytes)")
                     .arg((numberedLines(0, 3300) + QLatin1Char('\n')).toUtf8().size()));
    QCOMPARE(paints->count, 0);
    QCOMPARE(lineAt(view, 5), firstShown);

    // Text that lands in sight is painted.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTRY_VERIFY(paints->count > 0);
    const int afterScroll = paints->count;
    emit connection->connectionDataAvailable(numberedLines(3300, 5));
    QTRY_VERIFY(paints->count > afterScroll);
    QCOMPARE(lineAt(view, view->viewport()->height() - 5),
             QStringLiteral("May 01 10:00:00 host app[1]: fed line 3304"));
    viewer->close();
}

void TestViewerScroll::placeKeptAcrossDisplaySwitch_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("nearEnd");
    // The colours come from journalctl, so switching them loads the text
    // anew; the font only lays it out anew.
    QTest::newRow("colours, in the middle") << QStringLiteral("colorsCheckBox") << false;
    QTest::newRow("colours, near the end") << QStringLiteral("colorsCheckBox") << true;
    QTest::newRow("fixed font, in the middle") << QStringLiteral("fixedFontCheckBox") << false;
}

void TestViewerScroll::placeKeptAcrossDisplaySwitch()
{
    QFETCH(QString, box);
    QFETCH(bool, nearEnd);

    JournalFixture large;
    QVERIFY(large.append(numberedEntries(0, 3000)));
    large.installOnPath();
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QScrollBar *bar = view->verticalScrollBar();
    const QString shown
        = shownAs(journalOutput(large, QProcess::splitCommand(viewer.commandLine()).mid(1)));
    QTRY_COMPARE(viewText(&viewer), shown);
    QTRY_VERIFY(bar->maximum() > 0);

    bar->setSliderDown(true);
    bar->setSliderPosition(nearEnd ? bar->maximum() - 3 : bar->maximum() / 2);
    bar->setSliderDown(false);
    const qint64 topLine = blockAt(view, 5);
    const QString topText = lineAt(view, 5);
    QVERIFY(topLine > 0);

    // Both ways: switched, and switched back.
    auto *check = child<QCheckBox>(&viewer, qPrintable(box));
    for (int i = 0; i < 2; ++i) {
        int starts = 0;
        connect(&viewer, &ShowBootLog::queryStarted, this, [&starts] { ++starts; });
        check->click();
        QTRY_COMPARE(viewText(&viewer), shown);
        // The last pieces are in: the place must stand now, not only
        // while the text was still arriving.
        QTRY_COMPARE(lineAt(view, 5), topText);
        QCOMPARE(blockAt(view, 5), topLine);
        QCOMPARE(bar->value(), int(topLine));
        QCOMPARE(starts, box == QLatin1String("colorsCheckBox") ? 1 : 0);
        disconnect(&viewer, &ShowBootLog::queryStarted, this, nullptr);
    }
    viewer.close();
}

QTEST_MAIN(TestViewerScroll)
#include "tst_viewerscroll.moc"
