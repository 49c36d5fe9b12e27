/*
 * Stores one made-up entry in a journal, reads it back as JSON through the real journalctl and
 * checks how EntryDetailsDialog groups, words, dates and copies its fields. initTestCase has to
 * write the entry before fieldsOfRealEntry reads it, and Qt Test runs it first. The other tests
 * need no journal: valueTexts and timeText call static functions of the dialog, and failureTold
 * drives its error texts and its width.
 */
#include "journal/journalquery.h"
#include "journalfixture.h"
#include "viewer/entrydetailsdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

namespace {

// The one entry of the fixture as journalctl's JSON output gives it.
QJsonObject journalEntry(const JournalFixture &fixture)
{
    QProcess process;
    // Prints the whole journal, one JSON object per entry. Two entries would not parse as one
    // document and would give an empty object, so the fixture has to hold exactly one. Without -a,
    // journalctl writes null for a very large field.
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  { QStringLiteral("-D"), fixture.journalDirectory(), QStringLiteral("-a"),
                    QStringLiteral("-o"), QStringLiteral("json") });
    // Also false when the program could not be started; the empty object then fails the caller's
    // first check.
    if (!process.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput().trimmed()).object();
}

// Joins name and value of the children in the order shown, so that one comparison covers content,
// order and count.
QStringList rows(const QTreeWidgetItem *group)
{
    QStringList out;
    for (int i = 0; i < group->childCount(); ++i)
        out << group->child(i)->text(0) + QLatin1Char('=') + group->child(i)->text(1);
    return out;
}

} // namespace

class TestEntryDetailsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fieldsOfRealEntry();
    void valueTexts_data();
    void valueTexts();
    void timeText();
    void failureTold();

private:
    JournalFixture fixture;
};

void TestEntryDetailsDialog::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    JournalEntry entry = JournalFixture::entry(1, 0, QStringLiteral("app"), 42,
                                               "first line\nsecond <b>line</b>", 3);
    // Digits below the millisecond, so that a time cut to milliseconds would show in the label.
    entry.realtimeUsec += 123456;
    entry.unit = QStringLiteral("app.service");
    // Added out of alphabetical order, with a repeated name, a value that is not text and a name
    // with an underscore: sorting, repeats, bytes and grouping all show in the rows expected
    // later.
    entry.fields << qMakePair(QByteArray("CODE_FILE"), QByteArray("src/app.c"))
                 << qMakePair(QByteArray("TAGGED"), QByteArray("one"))
                 << qMakePair(QByteArray("TAGGED"), QByteArray("two"))
                 << qMakePair(QByteArray("BLOB"), QByteArray("\x01\x02\xff text", 8))
                 << qMakePair(QByteArray("_UID"), QByteArray("1000"));
    QVERIFY2(fixture.append({ entry }), qPrintable(fixture.errorString()));
}

void TestEntryDetailsDialog::fieldsOfRealEntry()
{
    const QJsonObject entry = journalEntry(fixture);
    QVERIFY(!entry.isEmpty());

    QWidget parent;
    auto *dialog = new EntryDetailsDialog({}, &parent);
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->objectName(), QStringLiteral("EntryDetailsDialog"));
    auto *copy = dialog->findChild<QPushButton *>(QStringLiteral("copyButton"));
    QVERIFY(!copy->isEnabled());
    dialog->showEntry(entry);
    // The entry is read on a worker thread.
    QVERIFY(dialog->isLookingUp());
    // QTRY_VERIFY processes events while it waits, which lets the result of the read reach the
    // dialog.
    QTRY_VERIFY(copy->isEnabled());
    QVERIFY(!dialog->isLookingUp());

    auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"));
    // Leading underscores of the name decide the group: none, one or two. The last group starts
    // collapsed, yet its rows are there.
    QCOMPARE(tree->topLevelItemCount(), 3);
    const QTreeWidgetItem *own = tree->topLevelItem(0);
    const QTreeWidgetItem *trusted = tree->topLevelItem(1);
    const QTreeWidgetItem *internal = tree->topLevelItem(2);
    QVERIFY(own->isExpanded() && trusted->isExpanded());
    QVERIFY(!internal->isExpanded());
    // MESSAGE leads, the others follow by name, and the two TAGGED values keep their order in rows
    // of their own.
    QCOMPARE(rows(own),
             (QStringList { QStringLiteral("MESSAGE=first line\nsecond <b>line</b>"),
                            QStringLiteral("BLOB=8 bytes: 01 02 ff 20 74 65 78 74"),
                            QStringLiteral("CODE_FILE=src/app.c"), QStringLiteral("PRIORITY=3"),
                            QStringLiteral("SYSLOG_IDENTIFIER=app"), QStringLiteral("TAGGED=one"),
                            QStringLiteral("TAGGED=two") }));
    QCOMPARE(
        rows(trusted),
        (QStringList { QStringLiteral("_BOOT_ID=") + QString::fromLatin1(JournalFixture::bootId(1)),
                       QStringLiteral("_HOSTNAME=testhost"), QStringLiteral("_PID=42"),
                       QStringLiteral("_SYSTEMD_UNIT=app.service"), QStringLiteral("_UID=1000") }));
    // Names only, as the cursor is made by the journal and cannot be foretold here.
    QStringList internalNames;
    for (int i = 0; i < internal->childCount(); ++i)
        internalNames << internal->child(i)->text(0);
    QCOMPARE(internalNames,
             (QStringList { QStringLiteral("__CURSOR"), QStringLiteral("__MONOTONIC_TIMESTAMP"),
                            QStringLiteral("__REALTIME_TIMESTAMP") }));

    const QString time = QStringLiteral("Time: 2024-05-01 10:00:00.123456 UTC");
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("timeLabel"))->text(), time);
    const QString text = dialog->detailsText();
    // Further lines of a value are indented by four blanks, which sets them apart from the lines
    // that start a field.
    QVERIFY2(text.startsWith(time
                             + QStringLiteral("\nMESSAGE=first line\n    second <b>line</b>\n"
                                              "BLOB=8 bytes: 01 02 ff 20 74 65 78 74\n")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("\n_SYSTEMD_UNIT=app.service\n")));
    QVERIFY(text.contains(QStringLiteral("\n__CURSOR=s=")));
    // 1714557600 seconds in microseconds plus the 123456 added in initTestCase; the collapsed
    // group is copied too.
    QVERIFY(text.endsWith(QStringLiteral("\n__REALTIME_TIMESTAMP=1714557600123456\n")));

    QGuiApplication::clipboard()->clear();
    copy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestEntryDetailsDialog::valueTexts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("text") << QByteArray("\"a <i>b</i>\"") << QStringList { "a <i>b</i>" };
    QTest::newRow("bytes") << QByteArray("[0,27,255]") << QStringList { "3 bytes: 00 1b ff" };
    // An empty array is one value of zero bytes, not a list without values.
    QTest::newRow("empty bytes") << QByteArray("[]") << QStringList { "0 bytes: " };
    QTest::newRow("several texts") << QByteArray("[\"x\",\"y\"]") << QStringList { "x", "y" };
    // An element that is not a number makes the outer array a list of values; the inner [1] is
    // then a value of one byte.
    QTest::newRow("text and bytes")
        << QByteArray("[\"x\",[1]]") << QStringList { "x", "1 bytes: 01" };
    QTest::newRow("left out") << QByteArray("null") << QStringList { "(not given)" };
}

void TestEntryDetailsDialog::valueTexts()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, texts);
    // Wrapped in an array because a bare string or null is no document for QJsonDocument; first()
    // takes the value out again.
    const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().first();
    QCOMPARE(EntryDetailsDialog::valueTexts(value), texts);
}

void TestEntryDetailsDialog::timeText()
{
    QCOMPARE(EntryDetailsDialog::timeText(1714557600000001),
             QStringLiteral("2024-05-01 10:00:00.000001 UTC"));
    // A large binary value shows its size and the first bytes only.
    QJsonArray big;
    for (int i = 0; i < EntryDetailsDialog::shownBinaryBytes + 10; ++i)
        big.append(7);
    const QString shown = EntryDetailsDialog::valueTexts(big).first();
    QVERIFY(shown.startsWith(QStringLiteral("%1 bytes: 07 07").arg(big.size())));
    QVERIFY(shown.endsWith(QStringLiteral("07 …")));
    // Counts in the whole text, so it relies on the size in front not containing the digits 07.
    QCOMPARE(shown.count(QStringLiteral("07")), EntryDetailsDialog::shownBinaryBytes);
}

void TestEntryDetailsDialog::failureTold()
{
    QWidget parent;
    auto *dialog = new EntryDetailsDialog({}, &parent);
    dialog->showFailure(QStringLiteral("<b>journalctl</b> said no"));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(status->text(),
             QStringLiteral("The entry could not be looked up: <b>journalctl</b> said no"));
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("copyButton"))->isEnabled());

    // A lookup of a line that is no entry fails at once; a long line is
    // shown by its start.
    const QString line(100000, QLatin1Char('x'));
    // The callback returns this same line for any number, so no neighbouring line can turn up as
    // the start of an entry.
    dialog->lookUp(line, EntryLocator::Target(), JournalQuery(), [&line](int) { return line; });
    QVERIFY(!dialog->isLookingUp());
    QCOMPARE(status->text(),
             QStringLiteral("The entry could not be looked up: This line is not "
                            "the start or the continuation of a journal entry."));
    const auto *shown = dialog->findChild<QLabel *>(QStringLiteral("lineLabel"));
    QCOMPARE(shown->text(), line.left(EntryDetailsDialog::shownLineLength) + QStringLiteral("…"));
    QCOMPARE(shown->textFormat(), Qt::PlainText);

    // Neither that line nor an unbroken reason widens the dialog beyond its
    // screen.
    dialog->showFailure(QString(3000, QLatin1Char('y')));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const int screenWidth = dialog->screen()->availableGeometry().width();
    QVERIFY2(dialog->frameGeometry().width() <= screenWidth,
             qPrintable(
                 QStringLiteral("%1 > %2").arg(dialog->frameGeometry().width()).arg(screenWidth)));
    // A window can be held to the screen while its layout asks for more, so the layout's own
    // minimum is checked as well.
    QVERIFY(dialog->minimumSizeHint().width() <= screenWidth);
    dialog->close();
}

QTEST_MAIN(TestEntryDetailsDialog)
#include "tst_entrydetailsdialog.moc"
