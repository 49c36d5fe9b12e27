/*
 * Checks SgrDecoder::decode, which turns coloured terminal output into plain text plus two lists:
 * runs, the places where the style changes, and lineStyles, one style per coloured line. Some
 * tests append entries to a fixture journal, have the real journalctl print them with and without
 * colours, and expect the decoded coloured output to equal the plain one. Others feed in escape
 * sequences written by hand, with the results spelled out in a table. Lines and columns count from
 * 0 and refer to the decoded text, not to the input.
 */
#include "journal/sgrdecoder.h"
#include "journalfixture.h"
#include "text/textscan.h"

#include <QProcess>
#include <QTest>

using Run = SgrDecoder::Run;
using LineStyle = SgrDecoder::LineStyle;

// Lets the vectors serve as column types: addColumn and QFETCH find a column's type by its
// metatype.
Q_DECLARE_METATYPE(QVector<SgrDecoder::Run>)
Q_DECLARE_METATYPE(QVector<SgrDecoder::LineStyle>)

namespace QTest {
// QTest releases the returned string with delete[], so it has to come from new[], as qstrdup's
// does. The style is printed in hexadecimal because it packs flags and a colour into one byte.
template<> char *toString(const SgrDecoder::Run &run)
{
    return qstrdup(QByteArray("{line " + QByteArray::number(run.line) + ", column "
                              + QByteArray::number(run.column) + ", style 0x"
                              + QByteArray::number(run.style, 16) + "}")
                       .constData());
}
template<> char *toString(const SgrDecoder::LineStyle &style)
{
    return qstrdup(QByteArray("{line " + QByteArray::number(style.line) + ", style 0x"
                              + QByteArray::number(style.style, 16) + "}")
                       .constData());
}
} // namespace QTest

namespace {

const quint8 errorStyle = SgrDecoder::priorityStyle(3);
const quint8 warningStyle = SgrDecoder::priorityStyle(4);
const quint8 noticeStyle = SgrDecoder::priorityStyle(5);
const quint8 debugStyle = SgrDecoder::priorityStyle(7);
// A style is the Bold flag OR-ed with a colour value; the cast brings the int result back to the
// byte that runs and line styles hold.
const quint8 boldRed = quint8(SgrDecoder::Bold | SgrDecoder::colour(SgrDecoder::Red));

// The prefix of every line of the fixture's short output up to the message.
const QString prefix = QStringLiteral("May 01 10:00:00 testhost app[42]: ");

// Writes ESC as a tilde, which keeps the sequences readable and avoids a hexadecimal escape
// swallowing the characters after it. A test text therefore cannot contain a real tilde.
QString esc(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('~'), QChar(0x1b));
}

} // namespace

class TestSgrDecoder : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a slot with the one of the same name ending in _data and calls the former once
    // per row.
    void journalctlPriorities_data();
    void journalctlPriorities();
    void multiLineMessage();
    void sequences_data();
    void sequences();
    void linesStandAlone();
    void plainPieceUnchanged();

private:
    // journalctl's short output of one entry, with or without colours.
    QString journalctl(const JournalFixture &fixture, const QStringList &arguments, bool colours);
};

QString TestSgrDecoder::journalctl(const JournalFixture &fixture, const QStringList &arguments,
                                   bool colours)
{
    QProcess process;
    // Starts from the caller's environment so that the child still finds its paths. SYSTEMD_COLORS
    // is then set or removed explicitly, or a value from the calling shell would colour the output
    // meant to be plain.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (colours)
        environment.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("16"));
    else
        environment.remove(QStringLiteral("SYSTEMD_COLORS"));
    process.setProcessEnvironment(environment);
    // Priority 7 is the lowest, so this filter lets all eight priorities through.
    process.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                  QStringList { QStringLiteral("-D"), fixture.journalDirectory(),
                                QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7") }
                      + arguments);
    // The marker differs from the text the tests expect, so a hanging journalctl shows up as a
    // failed comparison that names the cause.
    if (!process.waitForFinished(30000))
        return QStringLiteral("<journalctl did not finish>");
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The runners take the last line feed off.
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return output;
}

void TestSgrDecoder::journalctlPriorities_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<quint8>("lineStyle");
    // Where journalctl highlights the match, and how; no highlight run when
    // journalctl shows none.
    QTest::addColumn<int>("matchColumn");
    // The column type is quint8, and QTest insists on the exact type in each row; that is why the
    // rows cast with quint8(0) instead of passing a plain 0.
    QTest::addColumn<quint8>("matchStyle");

    // The offset of "timeout" within the message: 15, since "message with a " has 15 characters.
    // The test adds the length of the prefix.
    const int match = int(QStringLiteral("message with a ").size());
    for (int p = 0; p <= 7; ++p) {
        const quint8 style = SgrDecoder::priorityStyle(p);
        // Without a pattern there is nothing to highlight, which the column -1 tells the test.
        QTest::addRow("priority %d", p) << p << QString() << style << -1 << quint8(0);
        // The match takes bold in the line's own colour for errors and
        // warnings, bold red for notices and debug; journalctl shows no
        // highlight at all on an info line, which has no colour.
        const quint8 highlight = p <= 4 ? quint8(SgrDecoder::Bold) : boldRed;
        // The match rows expect Bold alone for priorities 0 to 4 and boldRed for 5 and 7. For 6
        // the computed highlight is replaced by column -1 and style 0, so no highlight runs are
        // expected.
        QTest::addRow("priority %d, match", p)
            << p << QStringLiteral("timeout") << style << (p == 6 ? -1 : match)
            << (p == 6 ? quint8(0) : highlight);
    }
}

void TestSgrDecoder::journalctlPriorities()
{
    QFETCH(int, priority);
    QFETCH(QString, pattern);
    QFETCH(quint8, lineStyle);
    QFETCH(int, matchColumn);
    QFETCH(quint8, matchStyle);

    JournalFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    JournalEntry entry = JournalFixture::entry(1, 0, QStringLiteral("app"), 42,
                                               "message with a timeout in it", priority);
    QVERIFY2(fixture.append({ entry }), qPrintable(fixture.errorString()));
    QStringList arguments;
    if (!pattern.isEmpty())
        arguments << QStringLiteral("-g") << pattern;

    const QString plain = journalctl(fixture, arguments, false);
    const QString coloured = journalctl(fixture, arguments, true);
    // Pins the layout that the column arithmetic below builds on: a prefix of 34 characters, then
    // the message.
    QCOMPARE(plain, prefix + QStringLiteral("message with a timeout in it"));
    // Reports a journalctl that ignored the colour setting by name, before the run lists differ
    // for a less obvious reason. Info lines are left out because they have no colour of their own.
    if (priority != 6)
        QVERIFY2(coloured != plain, "journalctl printed no colours");

    const SgrDecoder::Result result = SgrDecoder::decode(coloured);
    QCOMPARE(result.text, plain);

    QVector<LineStyle> expectedLineStyles;
    QVector<Run> expectedRuns;
    // Style 0 means no colour, and such a line appears in neither list. Otherwise the first run
    // starts at column 34, after the prefix, which journalctl leaves uncoloured.
    if (lineStyle != 0) {
        expectedLineStyles << LineStyle { 0, lineStyle };
        expectedRuns << Run { 0, int(prefix.size()), lineStyle };
    }
    // A highlight adds two runs: one where the match starts and one where the line's style
    // resumes. For priority 3 the runs are at columns 34 (errorStyle), 34 + 15 = 49 (Bold) and 49
    // + 7 = 56 (errorStyle). The reset that closes the line adds none, as no text follows it.
    if (matchColumn >= 0) {
        const int start = int(prefix.size()) + matchColumn;
        expectedRuns << Run { 0, start, matchStyle }
                     << Run { 0, start + int(pattern.size()), lineStyle };
    }
    QCOMPARE(result.lineStyles, expectedLineStyles);
    QCOMPARE(result.runs, expectedRuns);
}

void TestSgrDecoder::multiLineMessage()
{
    // journalctl colours every line of a message on its own, and the
    // continuation lines after their indentation.
    JournalFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY(fixture.append({
        JournalFixture::entry(1, 0, QStringLiteral("app"), 42, "first\nsecond\nthird", 4),
        JournalFixture::entry(1, 1, QStringLiteral("app"), 42, "info after it", 6),
        JournalFixture::entry(1, 2, QStringLiteral("app"), 42, "debug", 7),
    }));
    const QString plain = journalctl(fixture, {}, false);
    const SgrDecoder::Result result = SgrDecoder::decode(journalctl(fixture, {}, true));
    QCOMPARE(result.text, plain);
    const QStringList lines = plain.split(QLatin1Char('\n'));
    // Three lines of the first entry, then one each for info and debug. The check also guards the
    // lines.at(1) below.
    QCOMPARE(lines.size(), 5);
    const int indent = int(prefix.size());
    // Continuation lines are indented by as many blanks as the prefix has characters, so their
    // runs start at the same column as that of the first line.
    QVERIFY(lines.at(1).startsWith(QString(indent, QLatin1Char(' ')) + QStringLiteral("second")));
    QCOMPARE(
        result.lineStyles,
        (QVector<LineStyle> {
            { 0, warningStyle }, { 1, warningStyle }, { 2, warningStyle }, { 4, debugStyle } }));
    QCOMPARE(result.runs,
             (QVector<Run> { { 0, indent, warningStyle },
                             { 1, indent, warningStyle },
                             { 2, indent, warningStyle },
                             { 4, indent, debugStyle } }));
}

void TestSgrDecoder::sequences_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<Run>>("runs");
    QTest::addColumn<QVector<LineStyle>>("lineStyles");

    // Adding 8 to a basic colour gives its bright variant; the rows below use this for bright red
    // and bright white.
    const quint8 green = SgrDecoder::colour(SgrDecoder::Green);
    const quint8 red = SgrDecoder::colour(SgrDecoder::Red);
    const quint8 grey = SgrDecoder::colour(SgrDecoder::BrightBlack);
    // The last of the 256 colours, a light grey, is the sixteen's bright white.
    const quint8 brightWhiteBold
        = quint8(SgrDecoder::Bold | SgrDecoder::colour(SgrDecoder::Colour(SgrDecoder::White + 8)));

    // An empty parameter counts as 0, a reset. With the sequences taken out, b is at column 1 and
    // c at column 2, and the run with style 0 marks where the red ends.
    QTest::newRow("reset without parameters")
        << esc("a~[31mb~[mc") << QStringLiteral("abc")
        << QVector<Run> { { 0, 1, red }, { 0, 2, 0 } } << QVector<LineStyle> { { 0, red } };
    // 22 takes off only bold and 39 only the colour, so green remains from column 2 and nothing
    // from column 3. The line style stays that of the first run.
    QTest::newRow("bold off, colour off")
        << esc("~[1;32mab~[22mc~[39md") << QStringLiteral("abcd")
        << QVector<Run> { { 0, 0, quint8(SgrDecoder::Bold | green) }, { 0, 2, green }, { 0, 3, 0 } }
        << QVector<LineStyle> { { 0, quint8(SgrDecoder::Bold | green) } };
    // The 245 is folded onto one of the sixteen colours. The closing reset adds no run, as there
    // is no text behind it.
    QTest::newRow("256-colour grey of older journalctl")
        << esc("~[0;38;5;245mdebug~[0m") << QStringLiteral("debug")
        << QVector<Run> { { 0, 0, grey } } << QVector<LineStyle> { { 0, grey } };
    // Parameters may be joined by colons as well as semicolons. Palette entry 9 is red, 1, plus 8
    // for bright; the direct colour 170, 0, 0 comes out as plain red.
    QTest::newRow("colon form and direct colour")
        << esc("~[38:5:9mx~[38;2;170;0;0my") << QStringLiteral("xy")
        << QVector<Run> { { 0, 0, SgrDecoder::colour(SgrDecoder::Colour(SgrDecoder::Red + 8)) },
                          { 0, 1, red } }
        << QVector<LineStyle> { { 0,
                                  SgrDecoder::colour(SgrDecoder::Colour(SgrDecoder::Red + 8)) } };
    // The 5 and 31 belong to the 48 before them and have to be consumed with it. Read on its own,
    // 31 would turn the text red; the 1 after them still means bold.
    QTest::newRow("background skipped with its parameters")
        << esc("~[48;5;31;1mx") << QStringLiteral("x")
        << QVector<Run> { { 0, 0, quint8(SgrDecoder::Bold) } }
        << QVector<LineStyle> { { 0, quint8(SgrDecoder::Bold) } };
    // Only a CSI sequence that ends in m changes the style; those ending in J, H, K or l vanish
    // from the text and leave no run.
    QTest::newRow("cursor movement and erase dropped")
        << esc("~[2J~[1;1Hab~[Kc~[?25l") << QStringLiteral("abc") << QVector<Run>()
        << QVector<LineStyle>();
    // The link target sits inside an OSC sequence ended by ESC and a backslash. Only what lies
    // between the two sequences is text.
    QTest::newRow("hyperlink dropped, its text kept")
        << esc("see ~]8;;https://example.org/~\\here~]8;;~\\ now") << QStringLiteral("see here now")
        << QVector<Run>() << QVector<LineStyle>();
    QTest::newRow("title ended by BEL")
        << esc("~]0;title\ax") << QStringLiteral("x") << QVector<Run>() << QVector<LineStyle>();
    QTest::newRow("charset and two-character escapes")
        << esc("~(Ba~=b~7c") << QStringLiteral("abc") << QVector<Run>() << QVector<LineStyle>();
    // A line feed ends an open sequence and stays in the text, so one broken line cannot swallow
    // those after it. The unfinished 31 sets no colour, and the ESC at the very end is dropped.
    QTest::newRow("unterminated sequence ends with its line")
        << esc("a~[31;\nb~]8;;never\nc~") << QStringLiteral("a\nb\nc") << QVector<Run>()
        << QVector<LineStyle>();
    // The tab breaks off the sequence, so b is text and not the sequence's final character.
    QTest::newRow("CSI cut short by a control character keeps it")
        << esc("a~[3\tb") << QStringLiteral("a\tb") << QVector<Run>() << QVector<LineStyle>();
    // The character after the ESC cannot belong to an escape sequence, so only the ESC goes.
    QTest::newRow("lone escape before text")
        << esc("a~\u00e9b") << QStringLiteral("a\u00e9b") << QVector<Run>() << QVector<LineStyle>();
    // The first number does not fit into 64 bits; it has no effect, and the parameters after it
    // still count. The colour index, far above 255, is taken as 255.
    QTest::newRow("huge parameters")
        << esc("~[99999999999999999999;1;38;5;99999999999mx") << QStringLiteral("x")
        << QVector<Run> { { 0, 0, brightWhiteBold } }
        << QVector<LineStyle> { { 0, brightWhiteBold } };
    // The blank before the m makes this a different control function, so the 1 must not be read as
    // bold.
    QTest::newRow("sequence with intermediate is no colour")
        << esc("~[1 ma") << QStringLiteral("a") << QVector<Run>() << QVector<LineStyle>();
    // The three control characters each take a column, which puts x at column 3.
    QTest::newRow("other control characters stay")
        << esc("\a\b\r~[1mx") << QStringLiteral("\a\b\rx")
        << QVector<Run> { { 0, 3, quint8(SgrDecoder::Bold) } }
        << QVector<LineStyle> { { 0, quint8(SgrDecoder::Bold) } };
    QTest::newRow("empty lines and styles on later lines only")
        << esc("\n\nplain\n~[31mred~[0m\n") << QStringLiteral("\n\nplain\nred\n")
        << QVector<Run> { { 3, 0, red } } << QVector<LineStyle> { { 3, red } };
}

void TestSgrDecoder::sequences()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(QVector<Run>, runs);
    QFETCH(QVector<LineStyle>, lineStyles);

    const SgrDecoder::Result result = SgrDecoder::decode(input);
    QCOMPARE(result.text, text);
    QCOMPARE(result.runs, runs);
    QCOMPARE(result.lineStyles, lineStyles);

    // The same into a result that holds another piece's, with where the
    // lines of the text end appended to what the list held.
    SgrDecoder::Result reused = SgrDecoder::decode(esc("old~[31m text\nx~[1my"));
    std::vector<int> ends { 99 };
    SgrDecoder::decode(input, &reused, &ends);
    QCOMPARE(reused.text, text);
    QCOMPARE(reused.runs, runs);
    QCOMPARE(reused.lineStyles, lineStyles);
    std::vector<int> expectedEnds { 99 };
    // The expected ends are computed from the decoded text, so decode must report offsets into its
    // output and not into the longer input. The 99 in front shows that the list is extended, not
    // replaced.
    TextScan::lineEnds(text, &expectedEnds);
    QCOMPARE(ends, expectedEnds);
}

void TestSgrDecoder::linesStandAlone()
{
    // A message's own sequence without a reset colours the rest of its line,
    // not the lines after it; the pieces a runner delivers end at line ends,
    // so two pieces decode as their joined text does.
    const QString first = esc("May 01 10:00:00 testhost app[42]: info ~[31mred without reset");
    const QString second
        = esc("~[0;1;39m-- Boot 0123 --~[0m\nMay 01 10:00:01 testhost app[42]: next");
    const SgrDecoder::Result joined = SgrDecoder::decode(first + QLatin1Char('\n') + second);
    const SgrDecoder::Result one = SgrDecoder::decode(first);
    const SgrDecoder::Result two = SgrDecoder::decode(second);

    QCOMPARE(joined.text, one.text + QLatin1Char('\n') + two.text);
    // The first piece is a single line, so line numbers of the second move up by one in the joined
    // text.
    QVector<Run> runs = one.runs;
    for (Run run : two.runs) {
        ++run.line;
        runs << run;
    }
    QCOMPARE(joined.runs, runs);
    // The red starts at 34 + 5 = 39, after "info ". The boot line resets and sets bold by itself,
    // and the line after it has no run, which shows that neither style carries over.
    QCOMPARE(joined.runs,
             (QVector<Run> { { 0, int(prefix.size()) + 5, SgrDecoder::colour(SgrDecoder::Red) },
                             { 1, 0, noticeStyle } }));
    QCOMPARE(joined.lineStyles.size(), 2);
}

void TestSgrDecoder::plainPieceUnchanged()
{
    const QString piece = QStringLiteral("a\n\nb \u00e9\r\n");
    const SgrDecoder::Result result = SgrDecoder::decode(piece);
    QCOMPARE(result.text, piece);
    // Most pieces of a coloured query that shows info lines hold no colour:
    // they are not copied.
    QVERIFY(result.text.isSharedWith(piece));
    QVERIFY(result.runs.isEmpty());
    QVERIFY(result.lineStyles.isEmpty());
    QCOMPARE(SgrDecoder::decode(QString()).text, QString());
    // A reset while no style is set changes nothing and so records no run.
    QVERIFY(SgrDecoder::decode(esc("~[0m")).runs.isEmpty());
    QCOMPARE(errorStyle, boldRed);
}

QTEST_GUILESS_MAIN(TestSgrDecoder)
#include "tst_sgrdecoder.moc"
