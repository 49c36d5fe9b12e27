/*
 * Compares ProblemSeek::find() with an answer worked out another way. The generated entries carry
 * their priority in the identifier, so entriesAtMost() reads the expected lines from the text,
 * while the search works on the store that LineIngestion filled from coloured output. Both sides
 * start from the same run of the real journalctl. The journal is written once in initTestCase()
 * and only read afterwards.
 */
#include "journalfixture.h"
#include "text/logview.h"
#include "viewer/lineingestion.h"
#include "viewer/problemseek.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Entries of every priority, named after it ("p3"), some of several lines:
// an error of three, a warning and an info of two.
QVector<JournalEntry> problemEntries()
{
    // Ten entries make 14 lines. Five of them are of priority 4 or worse (4, 3, 0, 4, 2) and three
    // of priority 3 or worse (3, 0, 2); the tests rely on these counts.
    const struct
    {
        int priority;
        QByteArray message;
    } entries[] = {
        { 6, "service started" },
        { 4, "disk almost full" },
        { 6, "first info line\nsecond info line" },
        { 3, "request failed\n  at frame one\n  at frame two" },
        { 5, "configuration reloaded" },
        { 0, "system is unusable" },
        { 7, "debugging detail" },
        { 4, "slow answer\nfrom the disk" },
        { 2, "controller lost" },
        { 6, "service stopped" },
    };
    QVector<JournalEntry> journal;
    // Ten seconds between entries fix their order and give each a process number of its own: the
    // error, fourth in the table, gets 100 + 30 = 130.
    int second = 0;
    for (const auto &entry : entries) {
        journal << JournalFixture::entry(1, second, QStringLiteral("p%1").arg(entry.priority),
                                         100 + second, entry.message, entry.priority);
        second += 10;
    }
    return journal;
}

// What the real journalctl prints on the fixture with its colours.
QString colouredOutput(const JournalFixture &fixture, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // journalctl leaves colours out when it writes to a pipe, so they are asked for here, limited
    // to the 16 basic ones.
    environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("16"));
    // Keeps terminal links out of the output, which would add escape sequences that are not
    // colours.
    environment.insert(QStringLiteral("SYSTEMD_URLIFY"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture.journalDirectory() } + arguments);
    // An empty string stands for a run that did not end in time; the checks on the number of lines
    // or on the escape character then fail.
    if (!process.waitForFinished(30000))
        return QString();
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The last newline would otherwise become an empty fifteenth line in the view.
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output;
}

// The lines of `text` that begin an entry of `priority` or worse, read by
// the fixture's names: "p3[130]: " after the time and host.
QList<qint64> entriesAtMost(const QStringList &lines, int priority)
{
    // A further line of an entry is indented, so the non-blank first character rules it out.
    static const QRegularExpression start(QStringLiteral("^\\S.* p(\\d)\\[\\d+\\]: "));
    QList<qint64> found;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = start.match(lines.at(i));
        // Lower numbers are worse, so priority 4 also takes in 3, 2 and 0.
        if (match.hasMatch() && match.captured(1).toInt() <= priority)
            found << i;
    }
    return found;
}

} // namespace

// ProblemSeek's search over the real journalctl's output on a generated
// journal, taken in as the viewer takes it: from every line, forward and
// backward, warnings or errors, with the colours drawn or not, oldest or
// newest first.
class TestProblemSeek : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fromEveryLine_data();
    void fromEveryLine();
    void furtherLinesBelongToTheirEntry();
    void noneFound();

private:
    // Shared by the tests, which only read it once initTestCase() has filled it.
    JournalFixture fixture;
};

void TestProblemSeek::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(problemEntries()), qPrintable(fixture.errorString()));
}

void TestProblemSeek::fromEveryLine_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("backward");
    // Sixteen rows, each tried from all 14 lines.
    for (const bool reversed : { false, true }) {
        for (const bool drawn : { true, false }) {
            for (const int priority : { 4, 3 }) {
                for (const bool backward : { false, true }) {
                    QTest::addRow(
                        "%s, colours %s, %s, %s", reversed ? "newest first" : "oldest first",
                        drawn ? "drawn" : "not drawn", priority == 4 ? "warnings" : "errors",
                        backward ? "backward" : "forward")
                        << reversed << drawn << priority << backward;
                }
            }
        }
    }
}

void TestProblemSeek::fromEveryLine()
{
    QFETCH(bool, reversed);
    QFETCH(bool, drawn);
    QFETCH(int, priority);
    QFETCH(bool, backward);
    QStringList arguments { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7") };
    // Newest first turns the order of the entries round, but the further lines of an entry still
    // follow its first line.
    if (reversed)
        arguments << QStringLiteral("-r");
    const QString output = colouredOutput(fixture, arguments);
    // Without escape sequences the search would have nothing to go by, and a failure below would
    // point at the wrong place.
    QVERIFY(output.contains(QChar(0x1b)));

    LogView view;
    LineIngestion ingestion(&view);
    ingestion.setColoured(true);
    // Set before anything is appended. With drawing off the store shows no attributes, and the
    // search has to find the same lines all the same.
    ingestion.setColoursDrawn(drawn);
    // In two pieces, as output comes: the second's lines are numbered on.
    const int half = int(output.indexOf(QLatin1Char('\n'), output.size() / 2));
    QVERIFY(half > 0);
    ingestion.append(output.left(half));
    ingestion.append(output.mid(half + 1));
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 14);
    if (!drawn) {
        for (qint64 line = 0; line < view.lineCount(); ++line)
            QCOMPARE(view.store().lineAttributes(line), quint8(0));
    }

    const QList<qint64> targets = entriesAtMost(lines, priority);
    QCOMPARE(targets.size(), priority == 4 ? 5 : 3);
    const auto direction
        = backward ? ProblemSeek::Direction::Backward : ProblemSeek::Direction::Forward;
    int wraps = 0;
    for (qint64 from = 0; from < lines.size(); ++from) {
        // The nearest target past `from`, else the first from the far end.
        qint64 expected = -1;
        bool wrapped = false;
        if (!backward) {
            // Strictly greater: a search that starts on a target has to leave it.
            const auto after = std::find_if(targets.begin(), targets.end(),
                                            [from](qint64 line) { return line > from; });
            wrapped = after == targets.end();
            expected = wrapped ? targets.first() : *after;
        } else {
            const auto before = std::find_if(targets.rbegin(), targets.rend(),
                                             [from](qint64 line) { return line < from; });
            wrapped = before == targets.rend();
            expected = wrapped ? targets.last() : *before;
        }
        wraps += wrapped ? 1 : 0;
        const ProblemSeek::Found found = ProblemSeek::find(view.store(), from, priority, direction);
        QVERIFY2(found.line == expected && found.wrapped == wrapped,
                 qPrintable(QStringLiteral("from line %1: line %2%3, not %4%5")
                                .arg(from)
                                .arg(found.line)
                                .arg(found.wrapped ? QStringLiteral(" wrapped") : QString())
                                .arg(expected)
                                .arg(wrapped ? QStringLiteral(" wrapped") : QString())));
    }
    // Makes sure that the wrapped case really came up in this row.
    QVERIFY(wraps > 0);
}

void TestProblemSeek::furtherLinesBelongToTheirEntry()
{
    const QString output = colouredOutput(
        fixture, { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7") });
    LogView view;
    LineIngestion ingestion(&view);
    ingestion.setColoured(true);
    ingestion.append(output);
    const QStringList lines = view.toPlainText().split(QLatin1Char('\n'));
    // indexOf() needs the expression to match the whole line, hence the ".*" at both ends.
    const qint64 error = lines.indexOf(QRegularExpression(QStringLiteral(".* p3\\[\\d+\\]: .*")));
    QVERIFY(error > 0);
    QVERIFY(lines.at(error + 2).endsWith(QLatin1String("at frame two")));
    for (qint64 further = error + 1; further <= error + 2; ++further) {
        // Backward from a further line is the entry's own first line.
        QCOMPARE(ProblemSeek::find(view.store(), further, 3, ProblemSeek::Direction::Backward).line,
                 error);
        // Forward goes past the entry: the next error is the emergency.
        const qint64 next
            = ProblemSeek::find(view.store(), further, 3, ProblemSeek::Direction::Forward).line;
        QVERIFY2(lines.at(int(next)).contains(QLatin1String(" p0[")),
                 qPrintable(lines.at(int(next))));
    }
}

void TestProblemSeek::noneFound()
{
    // Only the infos: no warning anywhere, from any line.
    const QString output = colouredOutput(
        fixture, { QStringLiteral("-a"), QStringLiteral("-t"), QStringLiteral("p6") });
    LogView view;
    LineIngestion ingestion(&view);
    ingestion.setColoured(true);
    ingestion.append(output);
    // Two entries of one line and one of two lines make four.
    QCOMPARE(view.lineCount(), qint64(4));
    for (qint64 from = 0; from < view.lineCount(); ++from) {
        for (const auto direction :
             { ProblemSeek::Direction::Forward, ProblemSeek::Direction::Backward }) {
            const ProblemSeek::Found found = ProblemSeek::find(view.store(), from, 4, direction);
            // No hit is told by line -1, and it does not count as wrapped although the whole store
            // was searched.
            QCOMPARE(found.line, qint64(-1));
            QVERIFY(!found.wrapped);
        }
    }
    // Nor in an empty view.
    LogView empty;
    QCOMPARE(ProblemSeek::find(empty.store(), 0, 4, ProblemSeek::Direction::Forward).line,
             qint64(-1));
}

QTEST_MAIN(TestProblemSeek)
#include "tst_problemseek.moc"
