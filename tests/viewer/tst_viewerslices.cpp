#include "journal/slicedquery.h"
#include "journalfixture.h"
#include "run/connection.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace viewertest;

// The viewer on a complete journal of many boots, read by one journalctl
// per boot at once: its view, counter and offered identifiers are those of
// the same viewer reading with one journalctl, and its text is what the
// one journalctl prints.
class TestViewerSlices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void sameAsOneJournalctl_data();
    void sameAsOneJournalctl();

private:
    struct Shown
    {
        QString text;
        QString counter;
        QStringList identifiers;
        int queries = 0; // journalctl commands of the query, boot by boot or one
        int wholeQueries = 0; // of them, those of the whole journal (the head)
    };
    // A viewer of the complete journal loaded to its end with `slices`
    // journalctl at most (1: one command), at `priority`.
    Shown load(int slices, bool reverse, bool colours, int priority);

    QTemporaryDir home;
    JournalFixture fixture;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

namespace {

constexpr int bootCount = 9;

QVector<JournalEntry> bootsOfOneMachine()
{
    static const char *const identifiers[] = { "sshd", "cron", "kernel", "app", "nginx", "su" };
    QVector<JournalEntry> entries;
    for (int boot = 1; boot <= bootCount; ++boot) {
        for (int i = 0; i < 30; ++i) {
            QByteArray message
                = "boot " + QByteArray::number(boot) + " entry " + QByteArray::number(i);
            if (i % 9 == 4)
                message += "\nwith a second line";
            // Some identifiers only in some boots.
            const char *identifier = identifiers[(i + boot) % 6];
            entries << JournalFixture::entry(boot, i * 20, QString::fromLatin1(identifier),
                                             1000 + i, message, (i * 3 + boot) % 8);
        }
    }
    return entries;
}

} // namespace

void TestViewerSlices::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(bootsOfOneMachine()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestViewerSlices::cleanup()
{
    SlicedQuery::setLimitsForTesting(0, -1);
}

TestViewerSlices::Shown TestViewerSlices::load(int slices, bool reverse, bool colours, int priority)
{
    SlicedQuery::setLimitsForTesting(slices, 0);
    fixture.clearInvocations();
    Shown shown;
    {
        QueryEndWatch ends(connection.get());
        auto viewer = std::make_unique<ShowBootLog>(nullptr, true, true, reverse, QString(),
                                                    connection.get());
        viewer->show();
        auto *coloursBox = child<QCheckBox>(viewer.get(), "colorsCheckBox");
        auto *slider = child<QSlider>(viewer.get(), "horizontalSlider");
        if (coloursBox->isChecked() != colours || slider->value() != priority) {
            if (!ends.wait(30000))
                return shown;
            fixture.clearInvocations();
            if (coloursBox->isChecked() != colours)
                coloursBox->click();
            slider->setValue(priority);
        }
        QueryEndWatch last(connection.get());
        if (!last.wait(30000))
            return shown;
        // The counter shows its final figures once the end is in.
        QTest::qWait(0);
        shown.text = viewText(viewer.get());
        shown.counter = child<QLabel>(viewer.get(), "numberOfEntriesLabel")->text();
        const QAbstractItemModel *model
            = child<QLineEdit>(viewer.get(), "identifiersLineEdit")->completer()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            shown.identifiers << model->index(row, 0).data().toString();
    }
    const QList<QStringList> calls = fixture.invocations();
    const QString wanted = QStringLiteral("-p");
    if (!calls.isEmpty()) {
        // The commands of the last query: those with its priority.
        for (const QStringList &call : calls) {
            const int at = int(call.indexOf(wanted));
            if (at >= 0 && call.value(at + 1) == QString::number(priority)) {
                ++shown.queries;
                if (!call.contains(QStringLiteral("-b")))
                    ++shown.wholeQueries;
            }
        }
    }
    return shown;
}

void TestViewerSlices::sameAsOneJournalctl_data()
{
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("colours");
    QTest::addColumn<int>("priority");

    QTest::newRow("every priority") << false << false << 7;
    QTest::newRow("priority 3") << false << false << 3;
    QTest::newRow("reversed") << true << false << 7;
    QTest::newRow("coloured") << false << true << 7;
    QTest::newRow("coloured, reversed, priority 5") << true << true << 5;
}

void TestViewerSlices::sameAsOneJournalctl()
{
    QFETCH(bool, reverse);
    QFETCH(bool, colours);
    QFETCH(int, priority);

    const Shown sliced = load(4, reverse, colours, priority);
    const Shown one = load(1, reverse, colours, priority);
    // The whole query starts at once; the slices of the boots after the
    // one it prints when the plan comes carry it on, the first boot's
    // never.
    QCOMPARE(sliced.wholeQueries, 1);
    QVERIFY2(sliced.queries <= bootCount, qPrintable(QString::number(sliced.queries)));
    QCOMPARE(one.queries, 1);
    QCOMPARE(one.wholeQueries, 1);
    QVERIFY(!one.text.isEmpty());
    QCOMPARE(sliced.text.split(QLatin1Char('\n')), one.text.split(QLatin1Char('\n')));
    QCOMPARE(sliced.text, one.text);
    QCOMPARE(sliced.counter, one.counter);
    QCOMPARE(sliced.identifiers, one.identifiers);
    QVERIFY(sliced.text.contains(QLatin1String("-- Boot ")));

    // And the text is journalctl's own, uncoloured.
    QStringList arguments { QStringLiteral("-a"), QStringLiteral("-p"), QString::number(priority) };
    if (reverse)
        arguments << QStringLiteral("-r");
    QCOMPARE(sliced.text, shownAs(journalOutput(fixture, arguments)));
}

QTEST_MAIN(TestViewerSlices)
#include "tst_viewerslices.moc"
