#include "journal/journalcolours.h"
#include "journal/linepriority.h"
#include "journal/shortline.h"
#include "journalfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// journalctl's colours taken out of its real output: what is left is what
// the same journalctl query prints without colours, byte for byte, and the
// lines' priorities are the entries' own.
class TestJournalColours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plainAsJournalctlPrints_data();
    void plainAsJournalctlPrints();
    void codesDecodeToPriorityStyles();

private:
    QString journalctl(const QStringList &arguments, bool colours) const;

    std::unique_ptr<JournalFixture> fixture;
};

namespace {

// Messages with sequences of their own, each written at every priority.
const QByteArray ownSequences[] = {
    "plain text",
    "\x1b[31mred at the start",
    "err \x1b[1mbold\x1b[0m in the middle",
    "at the end\x1b[0m",
    "lone \x1b escape",
    "unfinished \x1b[",
    "\x1b[0m",
    // journalctl's own codes of an error line.
    "\x1b[0;1;31m\x1b[0;1;39m\x1b[0;1;31mmimic\x1b[0m",
    "bold \x1b[0;1;39mhighlight\x1b[0;1;31m and red",
    "multi\nline\x1b[32mg\x1b[0m\nthird",
    "\nfirst line empty\n\x1b[0;1;39m\x1b[0;1;31m",
    "abcdefgh\nabcdefgh\nabc\nabcdefghij\n\nxyz",
    "match foo and FOO and foo",
    "trailing line feed\n",
    "",
};

} // namespace

void TestJournalColours::initTestCase()
{
    fixture = std::make_unique<JournalFixture>();
    QVERIFY2(fixture->isValid(), qPrintable(fixture->errorString()));
    QVector<JournalEntry> entries;
    int second = 0;
    // The identifier tells the priority: "p3" for 3.
    for (int boot = 1; boot <= 2; ++boot) {
        for (int priority = 0; priority <= 7; ++priority) {
            for (const QByteArray &message : ownSequences)
                entries << JournalFixture::entry(
                    boot, ++second, QStringLiteral("p%1").arg(priority), 42, message, priority);
            JournalEntry audit = JournalFixture::entry(boot, ++second, QStringLiteral("audit"), 1,
                                                       "audit \x1b[1mfoo\x1b[0m", priority);
            audit.fields << qMakePair(QByteArray("_TRANSPORT"), QByteArray("audit"));
            entries << audit;
        }
    }
    QVERIFY(fixture->append(entries));
}

QString TestJournalColours::journalctl(const QStringList &arguments, bool colours) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SYSTEMD_COLORS"));
    if (colours) {
        environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("16"));
        environment.insert(QStringLiteral("SYSTEMD_URLIFY"), QStringLiteral("0"));
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture->journalDirectory(),
                                QStringLiteral("-p"), QStringLiteral("7") }
                      + arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("<journalctl did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput());
}

void TestJournalColours::plainAsJournalctlPrints_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Lines a piece; 0 for the whole output in one.
    QTest::addColumn<int>("pieceLines");

    for (const int lines : { 0, 1, 7 }) {
        const QByteArray pieces = lines == 0 ? "one piece" : QByteArray::number(lines) + " a piece";
        QTest::addRow("every priority, %s", pieces.constData()) << QStringList { "-a" } << lines;
        QTest::addRow("reversed, %s", pieces.constData()) << QStringList { "-a", "-r" } << lines;
    }
    // As the viewer follows a journal: journalctl takes a message's own
    // colour sequences out itself then.
    QTest::newRow("without -a") << QStringList() << 0;
    // -g as the message filter gives it: journalctl's rules on case.
    for (const char *pattern : { "foo", "FOO", "(?i)foo", "o", "line", "mimic", "cdefg", "fgh",
                                 "highlight", "^", "abc", "empty", "\\x1b" }) {
        QTest::addRow("match of %s", pattern) << QStringList { "-a", "-g", pattern } << 0;
        QTest::addRow("match of %s, reversed, a line a piece", pattern)
            << QStringList { "-a", "-r", "-g", pattern } << 1;
    }
}

void TestJournalColours::plainAsJournalctlPrints()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, pieceLines);

    const QString coloured = journalctl(arguments, true);
    const QString plain = journalctl(arguments, false);
    QVERIFY(!plain.isEmpty());
    QVERIFY(coloured.contains(QChar(0x1b)));

    // Pieces of whole lines, as the runners hand them on: without the last
    // line feed.
    QStringList lines = coloured.split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    JournalColours colours;
    QString text;
    QVector<SgrDecoder::LineStyle> styles;
    const int step = pieceLines == 0 ? int(lines.size()) : pieceLines;
    for (int i = 0; i < lines.size(); i += step) {
        const SgrDecoder::Result result
            = colours.withoutColours(lines.mid(i, step).join(QLatin1Char('\n')));
        QVERIFY(result.runs.isEmpty());
        for (const SgrDecoder::LineStyle &style : result.lineStyles)
            styles.append({ style.line + i, style.style });
        text += result.text + QLatin1Char('\n');
    }

    const QStringList got = text.split(QLatin1Char('\n'));
    QStringList expected = plain.split(QLatin1Char('\n'));
    // An info message of the very shape of journalctl's error line cannot
    // be told from one: its codes are taken out as journalctl's.
    const QString mimic = QString::fromLatin1(ownSequences[7]);
    for (QString &line : expected) {
        if (line.endsWith(QLatin1String("p6[42]: ") + mimic))
            line = line.left(line.size() - mimic.size()) + QStringLiteral("mimic");
    }
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        // Where -g matches after journalctl's very codes in a message, the
        // match's codes cannot be told from the message's: as many are
        // taken out.
        if (arguments.contains(QStringLiteral("-g"))
            && (got.at(i).contains(QLatin1String("mimic"))
                || got.at(i).contains(QLatin1String("highlight"))))
            QCOMPARE(got.at(i).size(), expected.at(i).size());
        else
            QCOMPARE(got.at(i), expected.at(i));
    }

    // Every line of an entry has its entry's priority; audit lines are
    // blue, which tells none.
    int priority = -1;
    int nextStyle = 0;
    for (int i = 0; i < got.size() - 1; ++i) {
        const ShortLine line(got.at(i));
        if (line.startsEntry()) {
            const QStringView identifier = line.identifier();
            if (identifier == QLatin1String("p6") && line.message() == QLatin1String("mimic")
                && lines.at(i).contains(QChar(0x1b)))
                priority = 3;
            else
                priority = identifier == QLatin1String("audit")
                    ? 6
                    : std::max(3, identifier.mid(1).toString().toInt());
        }
        quint8 style = 0;
        while (nextStyle < styles.size() && styles.at(nextStyle).line < i)
            ++nextStyle;
        if (nextStyle < styles.size() && styles.at(nextStyle).line == i)
            style = styles.at(nextStyle).style;
        if (line.startsEntry() || line.continuesEntry()) {
            // journalctl colours neither an empty message nor what it shows
            // for one it does not print (without -a), nor the lines of an
            // info entry.
            const int read = LinePriority::ofStyle(style);
            static const QRegularExpression blob(QStringLiteral("^\\[\\d+B blob data\\]$"));
            const bool uncoloured = line.startsEntry()
                && ((line.message().isEmpty() && !ShortLine(got.at(i + 1)).continuesEntry())
                    || blob.match(line.message()).hasMatch());
            if (uncoloured)
                QCOMPARE(read, 6);
            else
                QVERIFY2(
                    read == priority,
                    qPrintable(
                        QStringLiteral("line %1 read as %2: %3").arg(i).arg(read).arg(got.at(i))));
        } else {
            QCOMPARE(style, quint8(0));
        }
    }
}

// The codes the plain text is rid of are those whose styles the drawn
// colours show.
void TestJournalColours::codesDecodeToPriorityStyles()
{
    for (int priority = 0; priority <= 7; ++priority) {
        const SgrDecoder::Result result
            = SgrDecoder::decode(QString(JournalColours::lineCode(priority)) + QStringLiteral("x"));
        QCOMPARE(result.text, QStringLiteral("x"));
        QCOMPARE(result.lineStyles.isEmpty() ? quint8(0) : result.lineStyles.first().style,
                 SgrDecoder::priorityStyle(priority));
    }
}

QTEST_GUILESS_MAIN(TestJournalColours)
#include "tst_journalcolours.moc"
