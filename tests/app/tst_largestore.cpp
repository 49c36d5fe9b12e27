#include "app/mainwindow.h"
#include "connections/sshconnectionserializer.h"
#include "desktop/shortname.h"
#include "modalhelper.h"
#include "stallmeter.h"

#include "connectionsandbox.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <memory>

namespace {

QByteArray entry(const QByteArray &name)
{
    return "        \"" + name
        + "\": { \"hostname\": \"127.0.0.1\", \"keyfile\": \"/home/someone/.ssh/id_ed25519\", "
          "\"port\": 22, \"useKeyfile\": true, \"username\": \"someone\" }";
}

QByteArray store(const QList<QByteArray> &names)
{
    QByteArray content = "{\n    \"connections\": {\n";
    for (int i = 0; i < names.size(); ++i)
        content += entry(names.at(i)) + (i + 1 < names.size() ? ",\n" : "\n");
    return content + "    }\n}\n";
}

// The saved-connection entries of the Remote menu: those below its heading.
QList<QAction *> savedEntries(const MainWindow &window)
{
    const QList<QAction *> actions = window.findChild<QMenu *>("menuRemote")->actions();
    const auto *heading = window.findChild<QAction *>("actionYour_last_connections");
    return actions.mid(actions.indexOf(const_cast<QAction *>(heading)) + 1);
}

} // namespace

// The largest saved-connections files the store reads keep the window
// turning: at start, in the Remote menu and after every dialog that
// rebuilds it.
class TestLargeStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void manyConnections();
    void longName();
    void tooLargeReportedAtStart();

private:
    // Opens the Remote menu, then "Edit saved connections" and closes it:
    // the longest stall of either.
    qint64 useRemoteMenu(MainWindow &window);

    std::unique_ptr<ConnectionSandbox> sandbox;
};

void TestLargeStore::init()
{
    sandbox = std::make_unique<ConnectionSandbox>();
    QVERIFY(sandbox->isValid());
}

void TestLargeStore::cleanup()
{
    sandbox.reset();
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

qint64 TestLargeStore::useRemoteMenu(MainWindow &window)
{
    StallMeter meter;
    auto *menu = window.findChild<QMenu *>("menuRemote");
    menu->popup(window.mapToGlobal(QPoint(0, 0)));
    if (!QTest::qWaitForWindowExposed(menu))
        return -1;
    QTest::qWait(50);
    menu->hide();

    ModalAnswer close(ModalAnswer::close());
    window.findChild<QAction *>("actionEdit_saved_connections")->trigger();
    if (!close.fired())
        return -1;
    QTest::qWait(50);
    return meter.longestMs();
}

void TestLargeStore::manyConnections()
{
    // As many entries as the size limit lets in. Under the sanitizers every
    // allocation walks the whole stack (a third of a millisecond for each
    // entry read), which makes reading such a store alone take seconds.
    const int count = sanitizedBuild ? 500 : 26000;
    QList<QByteArray> names;
    for (int i = 0; i < count; ++i)
        names << "connection " + QByteArray::number(i).rightJustified(5, '0');
    const QByteArray content = store(names);
    QVERIFY(content.size() <= SSHConnectionSerializer::fileSizeLimit);
    QVERIFY(sandbox->writeFile(content));

    StallMeter meter;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qint64 startMs = meter.longestMs();
    const qint64 menuMs = useRemoteMenu(window);
    qInfo("%d saved connections (%lld KiB): start stalled %lld ms, the Remote menu and closing "
          "the connection manager %lld ms",
          int(names.size()), qint64(content.size() / 1024), startMs, menuMs);

    // The first entries, then "More…" for the rest.
    const QList<QAction *> entries = savedEntries(window);
    QCOMPARE(entries.size(), 21);
    QCOMPARE(entries.first()->text(), QStringLiteral("connection 00000"));
    QCOMPARE(entries.at(19)->text(), QStringLiteral("connection 00019"));
    QCOMPARE(entries.last()->text(), QStringLiteral("More…"));
    QVERIFY2(startMs <= StallMeter::allowedMs, qPrintable(QString::number(startMs)));
    QVERIFY2(menuMs >= 0 && menuMs <= StallMeter::allowedMs, qPrintable(QString::number(menuMs)));

    // "More…" offers every one of them.
    int rows = 0;
    QString last;
    ModalAnswer choose([&rows, &last](QWidget *dialog) {
        if (auto *list = dialog->findChild<QListView *>("connectionList")) {
            rows = list->model()->rowCount();
            last = list->model()->index(rows - 1, 0).data().toString();
        }
        dialog->close();
    });
    meter.restart();
    entries.last()->trigger();
    QVERIFY(choose.fired());
    QCOMPARE(rows, count);
    QCOMPARE(last, QStringLiteral("connection %1").arg(count - 1, 5, 10, QLatin1Char('0')));
    QVERIFY2(meter.longestMs() <= StallMeter::allowedMs,
             qPrintable(QString::number(meter.longestMs())));
}

void TestLargeStore::longName()
{
    // One name that takes nearly all of the size limit.
    const QByteArray name(int(SSHConnectionSerializer::fileSizeLimit) - 4096, 'n');
    QVERIFY(sandbox->writeFile(store({ name })));

    StallMeter meter;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qint64 startMs = meter.longestMs();
    const qint64 menuMs = useRemoteMenu(window);
    qInfo("a name of %d KiB: start stalled %lld ms, the Remote menu and closing the connection "
          "manager %lld ms",
          int(name.size() / 1024), startMs, menuMs);

    const QList<QAction *> entries = savedEntries(window);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()->text(),
             QString(ShortName::maximumLength, QLatin1Char('n')) + QChar(0x2026));
    QVERIFY2(startMs <= StallMeter::allowedMs, qPrintable(QString::number(startMs)));
    QVERIFY2(menuMs >= 0 && menuMs <= StallMeter::allowedMs, qPrintable(QString::number(menuMs)));
}

void TestLargeStore::tooLargeReportedAtStart()
{
    // Beyond the size limit: neither read nor written, and the user told.
    const QByteArray name(int(SSHConnectionSerializer::fileSizeLimit), 'n');
    const QByteArray content = store({ name });
    QVERIFY(sandbox->writeFile(content));

    ModalAnswer warning(ModalAnswer::accept());
    StallMeter meter;
    {
        MainWindow window;
        window.show();
        QTRY_VERIFY(warning.fired());
        QVERIFY(savedEntries(window).isEmpty());
    }
    QVERIFY2(warning.text().contains(sandbox->filePath())
                 && warning.text().contains(QLatin1String("larger than 4 MiB")),
             qPrintable(warning.text()));
    QCOMPARE(sandbox->readFile(), content);
}

QTEST_MAIN(TestLargeStore)

#include "tst_largestore.moc"
