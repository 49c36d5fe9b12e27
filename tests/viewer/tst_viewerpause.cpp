/*
 * Drives a real viewer window over journals that JournalFixture writes, and checks what the pause
 * button and the Space key do to a followed view and to one that isn't followed. The followed case
 * runs once per row of a table that pairs a way to pause with a way to resume. The tests share one
 * Connection, made before the first of them and closed after each, while journal and viewer belong
 * to the single run. Steps that depend on journal output are waited for; the effects of a key or
 * click are mostly checked at once.
 */
#include "journalfixture.h"
#include "run/connection.h"
#include "viewertesting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

using namespace viewertest;

// Pausing a followed journal in the viewer: the view stands still while
// the journal's new lines are taken in and counted below it, and follows
// again from Resume, Space or End, with nothing dropped.
class TestViewerPause : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void pauseCountsAndResumes_data();
    void pauseCountsAndResumes();
    void onlyAFollowedViewPauses();

private:
    // Declared before the connection that is given its address: members are destroyed in reverse
    // order, so it outlives the connection.
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestViewerPause::initTestCase()
{
    connection = std::make_unique<Connection>(&processParent);
}

void TestViewerPause::cleanup()
{
    connection->close();
    // A viewer on a test's stack is gone by now, even when a failed check returned early. A window
    // still visible here is therefore another one, and its class name becomes the failure message.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestViewerPause::pauseCountsAndResumes_data()
{
    // The test compares these words: a pause other than "button" presses Space, and a resume other
    // than "button" or "space" presses End.
    QTest::addColumn<QString>("pause");
    QTest::addColumn<QString>("resume");
    QTest::newRow("button, button") << "button"
                                    << "button";
    QTest::newRow("Space, Space") << "space"
                                  << "space";
    QTest::newRow("Space, End") << "space"
                                << "end";
}

void TestViewerPause::pauseCountsAndResumes()
{
    QFETCH(QString, pause);
    QFETCH(QString, resume);

    JournalFixture live;
    QVERIFY2(live.append(numberedEntries(0, 200)), qPrintable(live.errorString()));
    live.installOnPath();
    ShowBootLog viewer(nullptr, false, true, false, QString(), connection.get());
    viewer.resize(900, 500);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    auto *button = child<QPushButton>(&viewer, "pauseButton");
    auto *arrived = child<QLabel>(&viewer, "newLinesLabel");
    QVERIFY(button && arrived);
    QVERIFY(button->isVisible() && button->isCheckable());
    QCOMPARE(button->text(), QStringLiteral("Pause"));
    QTRY_VERIFY(viewText(&viewer).endsWith(QLatin1String("entry number 199")));
    // The top line must be past 0, or a view that stands still could not be told from one that
    // never had to scroll.
    QTRY_VERIFY(view->isAtEnd() && view->firstVisibleLine() > 0);
    // Entries are appended only once the follower is ready to take them.
    QTRY_COMPARE(live.readyFollowers(), 1);

    view->setFocus();
    if (pause == QLatin1String("button"))
        button->click();
    else
        QTest::keyClick(view, Qt::Key_Space);
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Resume"));
    QVERIFY(!arrived->isVisible());
    // Taken after the pause, as the reference for the view standing still.
    const qint64 top = view->firstVisibleLine();

    // Paused, the view stays where it was; what arrives is taken in and
    // counted.
    QVERIFY(live.appendForFollowers(numberedEntries(200, 30)));
    QTRY_VERIFY_WITH_TIMEOUT(viewText(&viewer).endsWith(QLatin1String("entry number 229")), 20000);
    QCOMPARE(view->firstVisibleLine(), top);
    QVERIFY(!view->isAtEnd());
    // The label may appear a little later than the text, so it is waited for.
    QTRY_VERIFY(arrived->isVisible());
    QCOMPARE(arrived->text(), QStringLiteral("30 new lines below — End or Resume to follow"));
    // The 200 lines loaded plus the 30 that came during the pause: they are in the view's text,
    // not held back until it resumes.
    QCOMPARE(view->lineCount(), qint64(230));

    if (resume == QLatin1String("button"))
        button->click();
    else if (resume == QLatin1String("space"))
        QTest::keyClick(view, Qt::Key_Space);
    else
        QTest::keyClick(view, Qt::Key_End);
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Pause"));
    QVERIFY(!arrived->isVisible());
    QVERIFY(view->isAtEnd());
    // Standing at the end is not enough: the view must also be set to follow what comes next.
    QVERIFY(view->followsEnd());

    // Following again, new lines bring the view along.
    QVERIFY(live.appendForFollowers(numberedEntries(230, 5)));
    QTRY_VERIFY_WITH_TIMEOUT(viewText(&viewer).endsWith(QLatin1String("entry number 234")), 20000);
    QTRY_VERIFY(view->isAtEnd());
    QVERIFY(!arrived->isVisible());
    viewer.close();
}

void TestViewerPause::onlyAFollowedViewPauses()
{
    JournalFixture journal;
    QVERIFY2(journal.append(numberedEntries(0, 5)), qPrintable(journal.errorString()));
    journal.installOnPath();
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTRY_VERIFY(viewText(&viewer).endsWith(QLatin1String("entry number 4")));
    auto *button = child<QPushButton>(&viewer, "pauseButton");
    QVERIFY(!button->isVisible());
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Space);
    // A hidden button can still be checked, so its state is tested apart from its visibility.
    QVERIFY(!button->isChecked());
    viewer.close();
}

QTEST_MAIN(TestViewerPause)
#include "tst_viewerpause.moc"
