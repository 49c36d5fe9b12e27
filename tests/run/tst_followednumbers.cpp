#include "journalfixture.h"
#include "numberedjournalwriter.h"
#include "run/connection.h"
#include "text/linestore.h"
#include "text/logview.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {

// Sends SIGKILL to every process whose command line names `text`.
void killProcessesNaming(const QString &text)
{
    const QByteArray wanted = QFile::encodeName(text);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid == getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.read(64 * 1024).contains(wanted))
            ::kill(pid, SIGKILL);
    }
}

} // namespace

// A journal that grows while it is followed, with entries that carry their
// number: the view shows every entry that journalctl printed, in order, and
// journalctl printed every entry that the file holds afterwards. The
// journalctl that the program follows writes through tee into a file of its
// own, so that a gap says which of the two lost the entry.
class TestFollowedNumbers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyEntryShown_data();
    void everyEntryShown();

private:
    JournalFixture fixture;
};

void TestFollowedNumbers::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
}

void TestFollowedNumbers::everyEntryShown_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("perSecond");

    QTest::newRow("2,000 a second for 3 s") << 6000 << 2000;
    QTest::newRow("20,000 in a burst") << 20000 << 200000;
}

void TestFollowedNumbers::everyEntryShown()
{
    QFETCH(int, count);
    QFETCH(int, perSecond);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir("journal"));
    const QString journal = folder.filePath("journal");
    const QString journalFile = journal + "/remote.journal";
    const QString printed = folder.filePath("printed.txt");
    QVERIFY(fixture.appendTo(
        journalFile,
        { JournalFixture::entry(1, 0, "numbered", 4242, NumberedJournalWriter::message(0)) }));

    QObject processParent;
    auto connection = std::make_unique<Connection>(&processParent);
    LogView view;
    connect(connection.get(), &Connection::connectionDataAvailable, &view,
            [&view](const QString &piece) { view.appendText(piece); });
    connection->run(QStringLiteral("sh -c \"%1 -D '%2' -f --no-tail -a -o short-iso | tee '%3'\"")
                        .arg(QStringLiteral(TAVRIN_REAL_JOURNALCTL), journal, printed));
    // Closing the connection ends the shell; journalctl and tee, waiting for
    // more, would run on. They are ended by what their command lines name.
    const auto endPipeline = qScopeGuard([&] {
        connection->close();
        killProcessesNaming(folder.path());
    });
    QTRY_COMPARE_WITH_TIMEOUT(JournalFixture::readyFollowers(journal), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(view.lineCount(), qint64(1), 20000);

    NumberedJournalWriter writer(journalFile);
    QVERIFY(writer.start(1, count, perSecond));
    QTRY_VERIFY_WITH_TIMEOUT(writer.isFinished(), 60000);
    QVERIFY2(writer.errorString().isEmpty(), qPrintable(writer.errorString()));
    // journalctl 252 may keep the last entry of a write until the next one.
    JournalEntry nudge
        = JournalFixture::entry(1, 0, "numbered", 4242, NumberedJournalWriter::message(count + 1));
    nudge.realtimeUsec = (QDateTime::currentMSecsSinceEpoch() + 1000) * 1000;
    QVERIFY(fixture.appendTo(journalFile, { nudge }));
    const auto shownNumbers = [&view] {
        QList<QByteArray> lines;
        for (qint64 i = 0; i < view.lineCount(); ++i)
            lines << view.store().lineText(i).toUtf8();
        return NumberedJournalWriter::numbersIn(lines);
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownNumbers().contains(count + 1), 30000);
    connection->close();

    QFile printedFile(printed);
    QVERIFY(printedFile.open(QIODevice::ReadOnly));
    const QVector<qint64> followed
        = NumberedJournalWriter::numbersIn(printedFile.readAll().split('\n'));
    const QVector<qint64> shown = shownNumbers();
    QVERIFY2(NumberedJournalWriter::missing(followed, shown).isEmpty(),
             qPrintable("journalctl printed entries that the view lacks: "
                        + NumberedJournalWriter::missing(followed, shown)));
    QCOMPARE(shown, followed);

    QProcess reader;
    reader.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                 { "-D", journal, "-a", "-o", "short-iso" });
    QVERIFY(reader.waitForFinished(30000));
    const QVector<qint64> stored = NumberedJournalWriter::numbersIn(reader.readAll().split('\n'));
    QCOMPARE(stored.size(), count + 2);
    QVERIFY2(NumberedJournalWriter::missing(stored, followed).isEmpty(),
             qPrintable("journalctl -f did not print entries that the file holds: "
                        + NumberedJournalWriter::missing(stored, followed)));
    QCOMPARE(followed, stored);
}

QTEST_MAIN(TestFollowedNumbers)
#include "tst_followednumbers.moc"
