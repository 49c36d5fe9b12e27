/*
 * Drives the boot log window's time controls and compares the arguments journalctl was called
 * with. The fixture records its calls; init empties that record and lastQuery reads the newest
 * one, which the tests poll because a click does not wait for the query it starts. One test covers
 * a boot's own times as bounds, one the recent times that replace them, and one the whole way from
 * the main window's boot table to the window opened from it.
 */
#include "app/mainwindow.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// Local time in May 2024, the month of the fixture's entries: at(1, 10, 6, 35) is 2024-05-01
// 10:06:35.
QDateTime at(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second));
}

} // namespace

// Where the viewer's time bounds start for a boot, and journalctl's own
// recent times: the command lines they make, and that journalctl shows
// what they choose.
class TestViewerTimes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boundsStartAtTheBoot();
    void recentTimes_data();
    void recentTimes();
    void mainWindowHandsTheBootsTimes();

private:
    QStringList lastQuery() const;
    std::unique_ptr<ShowBootLog> openBoot(const QString &boot);

    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> local;
};

void TestViewerTimes::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    // Boot 1 ends with an entry in the middle of a minute.
    QVector<JournalEntry> entries = standardEntries();
    // The second argument counts seconds from the boot's start at 10:00:00, so 395 puts the entry
    // at 10:06:35. Priority 3 lets it pass the -p 3 the window asks with.
    entries.insert(7, JournalFixture::entry(1, 395, QStringLiteral("app"), 300, "last of one", 3));
    QVERIFY2(fixture.append(entries), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    local = std::make_unique<Connection>(&processParent);
}

void TestViewerTimes::init()
{
    // Without this, lastQuery could return a call made by an earlier test and a comparison could
    // pass too soon.
    fixture.clearInvocations();
}

void TestViewerTimes::cleanup()
{
    local->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

QStringList TestViewerTimes::lastQuery() const
{
    const QList<QStringList> calls = fixture.invocations();
    // Before the first call the result is an empty list, as last() must not be used on an empty
    // one; a polling comparison then just tries again.
    return calls.isEmpty() ? QStringList() : calls.last();
}

std::unique_ptr<ShowBootLog> TestViewerTimes::openBoot(const QString &boot)
{
    auto viewer = std::make_unique<ShowBootLog>(nullptr, false, false, false, boot, local.get());
    viewer->show();
    return viewer;
}

void TestViewerTimes::boundsStartAtTheBoot()
{
    const std::unique_ptr<ShowBootLog> viewer = openBoot(QStringLiteral("-2"));
    viewer->setBootTimes(at(1, 10, 0, 0), at(1, 10, 6, 35));
    auto *since = child<QCheckBox>(viewer.get(), "sinceCheckBox");
    auto *until = child<QCheckBox>(viewer.get(), "untilCheckBox");
    QCOMPARE(child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->dateTime(), at(1, 10, 0, 0));

    // Ticked, both bounds are the boot's, to the second: every entry of
    // the boot shows, its last one in the middle of a minute too.
    since->click();
    until->click();
    // The window is given 10:06:35, but an entry may lie later within that second, so the upper
    // bound reaches to its last microsecond. A plain 10:06:35 would cut off such an entry.
    const QStringList bounded = { QStringLiteral("-a"),
                                  QStringLiteral("-p"),
                                  QStringLiteral("3"),
                                  QStringLiteral("-b"),
                                  QStringLiteral("-2"),
                                  QStringLiteral("--since"),
                                  QStringLiteral("2024-05-01 10:00:00"),
                                  QStringLiteral("--until"),
                                  QStringLiteral("2024-05-01 10:06:35.999999") };
    QTRY_COMPARE(lastQuery(), bounded);
    const QString whole
        = shownAs(journalOutput(fixture,
                                { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                                  QStringLiteral("-b"), QStringLiteral("-2") }));
    // Makes sure that the unbounded output holds the late entry; otherwise the comparison after it
    // would prove nothing about the end of the boot.
    QVERIFY(whole.contains(QLatin1String("last of one")));
    QTRY_COMPARE(viewText(viewer.get()), whole);

    // A date the user sets counts to the minute, as the edit shows it.
    child<QDateTimeEdit>(viewer.get(), "untilDateTimeEdit")->setDateTime(at(1, 10, 3, 0));
    // The first five arguments, -a -p 3 -b -2, are skipped. The end the user set goes out without
    // the added fraction, and 10:03:00 leaves out the entry at 10:06:35.
    QTRY_COMPARE(
        lastQuery().mid(5),
        (QStringList { QStringLiteral("--since"), QStringLiteral("2024-05-01 10:00:00"),
                       QStringLiteral("--until"), QStringLiteral("2024-05-01 10:03:00") }));
    QTRY_VERIFY(!viewText(viewer.get()).contains(QLatin1String("last of one")));
}

void TestViewerTimes::recentTimes_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("since");
    QTest::newRow("last 15 minutes") << 1 << "last 15 minutes"
                                     << "-15min";
    QTest::newRow("last hour") << 2 << "last hour"
                               << "-1h";
    QTest::newRow("last 24 hours") << 3 << "last 24 hours"
                                   << "-24h";
    QTest::newRow("today") << 4 << "today"
                           << "today";
}

void TestViewerTimes::recentTimes()
{
    QFETCH(int, choice);
    QFETCH(QString, text);
    QFETCH(QString, since);
    const std::unique_ptr<ShowBootLog> viewer = openBoot(QStringLiteral("-2"));
    viewer->setBootTimes(at(1, 10, 0, 0), at(1, 10, 6, 35));
    auto *sinceBox = child<QCheckBox>(viewer.get(), "sinceCheckBox");
    // Ticked first, so that there is a bound for the recent time to replace and later to bring
    // back.
    sinceBox->click();
    auto *choices = child<QComboBox>(viewer.get(), "timeChoiceComboBox");
    QVERIFY(choices);
    QCOMPARE(choices->itemText(choice), text);

    // The recent time replaces the ticked bound, and the header says which.
    QueryEndWatch end(local.get());
    choices->setCurrentIndex(choice);
    // A single --since is expected: the ticked bound of 2024 must not be passed beside the recent
    // one.
    const QStringList recent = { QStringLiteral("-a"),
                                 QStringLiteral("-p"),
                                 QStringLiteral("3"),
                                 QStringLiteral("-b"),
                                 QStringLiteral("-2"),
                                 QStringLiteral("--since"),
                                 since };
    QTRY_COMPARE(lastQuery(), recent);
    QVERIFY(!sinceBox->isEnabled());
    QVERIFY(!child<QDateTimeEdit>(viewer.get(), "sinceDateTimeEdit")->isEnabled());
    QCOMPARE(child<QLabel>(viewer.get(), "label")->text(),
             QStringLiteral("Showing journal of boot #-2  (") + text + QLatin1Char(')'));
    // journalctl takes it: the fixture's entries of 2024 lie before it.
    QVERIFY(end.wait());
    // journalctl writes this line to its standard output, so it is shown as text while the notice
    // stays hidden.
    QTRY_COMPARE(viewText(viewer.get()), QStringLiteral("-- No entries --"));
    QVERIFY(!child<QLabel>(viewer.get(), "noticeLabel")->isVisible());

    // Back to the bounds, as they were.
    choices->setCurrentIndex(0);
    QTRY_COMPARE(
        lastQuery(),
        (QStringList { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                       QStringLiteral("-b"), QStringLiteral("-2"), QStringLiteral("--since"),
                       QStringLiteral("2024-05-01 10:00:00") }));
    // The box was disabled during the recent time but kept its tick, which is why its bound
    // returns.
    QVERIFY(sinceBox->isEnabled() && sinceBox->isChecked());
    QCOMPARE(child<QLabel>(viewer.get(), "label")->text(),
             QStringLiteral("Showing journal of boot #-2"));
}

void TestViewerTimes::mainWindowHandsTheBootsTimes()
{
    MainWindow window;
    window.show();
    window.findChild<QPushButton *>(QStringLiteral("listBootsButton"))->click();
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    QCOMPARE(table->model()->rowCount(), 3);
    // Row 2, the last of the three, is the oldest boot, the one of May 1 whose times are expected
    // at the end.
    table->selectRow(2);
    QStringList seen;
    // Set up before the button is clicked, because that click opens the window modally and the
    // handler has to work while the click is still in progress.
    ModalAnswer answer([&](QWidget *w) {
        auto *viewer = qobject_cast<ShowBootLog *>(w);
        if (viewer) {
            child<QCheckBox>(viewer, "sinceCheckBox")->click();
            child<QCheckBox>(viewer, "untilCheckBox")->click();
            // Five arguments plus two for each bound make 9, so a call made after only one tick is
            // not taken. If the wait runs out, seen stays empty, the window is still closed and
            // the comparison below fails.
            if (QTest::qWaitFor([&] { return lastQuery().size() == 9; }))
                seen = lastQuery();
        }
        w->close();
    });
    window.findChild<QPushButton *>(QStringLiteral("showBootLogButton"))->click();
    QVERIFY(answer.fired());
    QCOMPARE(
        seen.mid(5),
        (QStringList { QStringLiteral("--since"), QStringLiteral("2024-05-01 10:00:00"),
                       QStringLiteral("--until"), QStringLiteral("2024-05-01 10:06:35.999999") }));
}

QTEST_MAIN(TestViewerTimes)
#include "tst_viewertimes.moc"
