/*
 * Runs the store's search over journal output with some lines added, and holds its results against
 * an oracle that reads the same lines one by one with QString and QRegularExpression. checkFinds()
 * builds both sides for a table row, and the rows serve forward and backward alike. Further tests
 * search many packed chunks, where the right line follows from arithmetic, and check that a
 * cancelled or replaced search stays silent. The pattern tests hold the conversion from QRegExp
 * syntax against QRegExp itself. initTestCase() must run first, because the rows and the oracle
 * read the lines it gathers.
 */
#include "journalfixture.h"
#include "text/linestore.h"
#include "text/storesearch.h"
#include "viewertesting.h"

#include <QRegExp>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <climits>

using namespace viewertest;

namespace {

using Position = LineStore::Position;

// Extra lines after the journal's, for the cases its output lacks.
const QStringList extraLines = {
    QStringLiteral("May 01 10:00:00 host app[7]: \U0001F600 emoji then needle"),
    QStringLiteral("May 01 10:00:01 host app[7]: value\u00a0with no-break space"),
    QStringLiteral("May 01 10:00:02 host app[7]: A=41 ok"),
    QStringLiteral("   continuation needle"),
    QStringLiteral("May 01 10:00:03 host app[7]: 5 \u212A and the \u017Fign"),
};

} // namespace

Q_DECLARE_METATYPE(LineStore::Position)

// Find in the store's chunks on worker threads: plain text and regular
// expressions, from a place with wrap-around, the first match in text order
// over many chunks, and a search cancelled or replaced before its end.
class TestStoreSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void finds_data();
    void finds();
    // The same cases searched backward: the last match before the place.
    void findsBackward_data() { finds_data(); }
    void findsBackward() { checkFinds(StoreSearch::Direction::Backward); }
    void firstMatchOverManyChunks();
    void lastMatchOverManyChunks();
    void cancelledSearchReportsNothing();
    void regExpSyntax_data();
    void regExpSyntax();
    void validity_data();
    void validity();

private:
    StoreSearch::Result search(LineStore &store, Position from, const StoreSearch::Query &query,
                               StoreSearch::Direction direction = StoreSearch::Direction::Forward);
    void checkFinds(StoreSearch::Direction direction);

    // One entry for each line of text. An index here is also the line number in the store, which
    // is what lets the oracle's positions be compared with the search's.
    QStringList lines;
};

void TestStoreSearch::initTestCase()
{
    JournalFixture journal;
    QVERIFY2(journal.append(standardEntries()), qPrintable(journal.errorString()));
    lines = shownAs(journalOutput(journal, { QStringLiteral("-a") })).split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 10);
    // The extra lines must come last: finds_data() counts back from the end to place a search
    // behind every "Accepted".
    lines += extraLines;
}

// Turns the asynchronous search into a plain call by running the event loop until finished()
// arrives. After 15 seconds without it a default Result comes back, which reads as nothing found.
StoreSearch::Result TestStoreSearch::search(LineStore &store, Position from,
                                            const StoreSearch::Query &query,
                                            StoreSearch::Direction direction)
{
    StoreSearch finder;
    // The spy has to be connected before start(), or an early signal would be lost.
    QSignalSpy done(&finder, &StoreSearch::finished);
    finder.start(store.snapshot(), from, query, direction);
    // wait() only notices signals that arrive while it runs, so a report that already came is
    // looked for first.
    if (done.count() == 0 && !done.wait(15000))
        return {};
    return done.at(0).at(0).value<StoreSearch::Result>();
}

void TestStoreSearch::finds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("regexp");
    QTest::addColumn<Position>("from");
    QTest::addColumn<int>("chunkSize");

    // With five extra lines this is the fourth, "   continuation needle". Neither it nor the last
    // line holds "Accepted", so a forward search from here has to wrap.
    const Position nearEnd { lines.size() - 2, 0 };
    QTest::newRow("plain, case-sensitive") << "Accepted key" << true << false << Position() << 64;
    QTest::newRow("plain, ignoring case") << "ACCEPTED KEY" << false << false << Position() << 64;
    QTest::newRow("plain, case-sensitive misses other case")
        << "ACCEPTED KEY" << true << false << Position() << 64;
    QTest::newRow("ignoring case beyond ASCII")
        << "CAF\u00c9 CR\u00c8ME" << false << false << Position() << 64;
    QTest::newRow("after the first match") << "alice" << true << false << Position { 1, 60 } << 64;
    QTest::newRow("wraps to the beginning") << "Accepted" << true << false << nearEnd << 64;
    // The emoji takes two UTF-16 units and columns count units, so "needle" starts one column
    // later than a count of characters would give.
    QTest::newRow("column after a character beyond the BMP")
        << "needle" << true << false << Position() << 64;
    QTest::newRow("ignoring case, after a character beyond the BMP")
        << "NEEDLE" << false << false << Position() << 64;
    QTest::newRow("ignoring case, the Kelvin sign is a k")
        << "5 k and" << false << false << Position() << 64;
    QTest::newRow("ignoring case, the long s is an s")
        << "THE SIGN" << false << false << Position() << 64;
    QTest::newRow("regular expression")
        << "boot (two|three) \\w+" << true << true << Position() << 64;
    QTest::newRow("regular expression ignoring case")
        << "BOOT TWO LOG\\w*" << false << true << Position() << 64;
    QTest::newRow("caret anchors at each line") << "^   cont" << true << true << Position() << 64;
    QTest::newRow("no-break space is a blank to expressions")
        << "value with" << true << true << Position() << 64;
    // 0x34 is "4", so this must find "A=4" in "A=41 ok". QRegularExpression alone takes at most
    // two digits after \x and would look for a NUL followed by "34".
    QTest::newRow("QRegExp's four-digit hex escape")
        << "A=\\x0034" << true << true << Position() << 64;
    QTest::newRow("empty text never matches") << "" << false << false << Position() << 64;
    QTest::newRow("empty expression never matches") << "" << false << true << Position() << 64;
    QTest::newRow("no match across a line break")
        << "alice\nMay" << false << false << Position() << 64;
    QTest::newRow("in one large chunk")
        << "crème" << false << false << Position { 2, 3 } << int(LineStore::defaultChunkSize);
}

void TestStoreSearch::finds()
{
    checkFinds(StoreSearch::Direction::Forward);
}

// Computes the expected result from `lines` first, then runs the real search on a store with the
// same lines and compares the two. Whether a match is found, where it lies and whether the search
// wrapped must all agree.
void TestStoreSearch::checkFinds(StoreSearch::Direction direction)
{
    const bool backward = direction == StoreSearch::Direction::Backward;
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, regexp);
    QFETCH(Position, from);
    QFETCH(int, chunkSize);

    // Two lines go in with each append, so pieces with a line break inside are covered too. With
    // an odd number of lines, the last piece is a single line.
    LineStore store(chunkSize);
    for (int i = 0; i < lines.size(); i += 2)
        store.append(lines.mid(i, 2).join(QLatin1Char('\n')));

    // What the result must be, found the plain way on the same lines.
    struct
    {
        bool found = false;
        bool wrapped = false;
        Position start;
        Position end;
    } expected;
    // These can match nothing by rule. The oracle has to skip them, since QString::indexOf() finds
    // an empty text at once, and the check that a case finds something must not apply to them.
    const bool hopeless = text.isEmpty() || text.contains(QLatin1Char('\n'));
    QRegularExpression expression;
    if (regexp) {
        // The oracle uses the converted pattern, so it judges where matches lie and not the
        // conversion, which regExpSyntax() tests.
        expression.setPattern(StoreSearch::fromRegExpSyntax(text));
        expression.setPatternOptions(caseSensitive ? QRegularExpression::NoPatternOption
                                                   : QRegularExpression::CaseInsensitiveOption);
        QVERIFY(expression.isValid());
    }
    // Returns the column of the first match at or after `column`, or -1, and puts the length of a
    // match in `length`.
    auto findIn = [&](int line, int column, int *length) {
        QString subject = lines.at(line);
        if (regexp) {
            // One character replaces one, so the columns found in the changed subject are valid in
            // the line itself.
            subject.replace(QChar::Nbsp, QLatin1Char(' '));
            // The column is passed as an offset instead of cutting the subject, so that a caret
            // still matches only at the start of the line.
            const QRegularExpressionMatch match = expression.match(subject, column);
            *length = match.capturedLength();
            return match.hasMatch() ? match.capturedStart() : -1;
        }
        *length = text.size();
        return subject.indexOf(text, column,
                               caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    };
    // Backward: the last match in the line that starts before `before`.
    auto findLastIn = [&](int line, int before, int *length) {
        int last = -1;
        // Walks the matches from left to right and keeps the last one that starts early enough. It
        // goes on one column after each start, not after its end, so overlapping matches count:
        // "aa" in "aaa" is found at 0 and at 1, and with `before` at 3 the result is 1.
        for (int start = 0;;) {
            int matchLength = 0;
            const int at = findIn(line, start, &matchLength);
            if (at < 0 || at >= before)
                break;
            last = at;
            *length = matchLength;
            start = at + 1;
        }
        return last;
    };
    for (int pass = 0; backward && pass < 2 && !expected.found && !hopeless; ++pass) {
        const int firstLine = pass == 0 ? int(from.line) : int(lines.size()) - 1;
        for (int line = firstLine; line >= 0 && !expected.found; --line) {
            int length = 0;
            // The starting column limits only the starting line in the first pass; INT_MAX lets a
            // match anywhere in the other lines count.
            const int at
                = findLastIn(line, pass == 0 && line == from.line ? from.column : INT_MAX, &length);
            if (at >= 0)
                expected = { true, pass == 1, { line, at }, { line, at + length } };
        }
    }
    for (int pass = 0; !backward && pass < 2 && !expected.found && !hopeless; ++pass) {
        const int firstLine = pass == 0 ? int(from.line) : 0;
        for (int line = firstLine; line < lines.size() && !expected.found; ++line) {
            int length = 0;
            const int at = findIn(line, pass == 0 && line == from.line ? from.column : 0, &length);
            if (at >= 0)
                expected = { true, pass == 1, { line, at }, { line, at + length } };
        }
        // A search from the very beginning has read everything in its first pass; a second would
        // only read the same lines again.
        if (from == Position())
            break;
    }
    // The row's name chooses the check: one with "misses" must find nothing, the others must find
    // something. This keeps a row from passing emptily when the journal text changes, but it also
    // means that renaming a row can change what is checked.
    if (!hopeless && QByteArray(QTest::currentDataTag()).contains("misses"))
        QVERIFY(!expected.found);
    else if (!hopeless)
        QVERIFY2(expected.found, "the case must find something");
    // Only forward: going backward from the same place, "Accepted" lies ahead and no wrap is
    // needed.
    if (QByteArray(QTest::currentDataTag()).contains("wraps") && !backward)
        QVERIFY(expected.wrapped);
    // From the very beginning, a backward search can only wrap.
    if (backward && expected.found && from == Position())
        QVERIFY(expected.wrapped);

    StoreSearch::Query query;
    query.text = text;
    query.sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    query.regularExpression = regexp;
    const StoreSearch::Result result = search(store, from, query, direction);
    QCOMPARE(result.found, expected.found);
    // When nothing is found, the expected value is still false, so a search that went round in
    // vain must not report a wrap.
    QCOMPARE(result.wrapped, expected.wrapped);
    if (expected.found) {
        QCOMPARE(result.start, expected.start);
        QCOMPARE(result.end, expected.end);
        const QString matched = store.text(result.start.line, result.start.column, result.end.line,
                                           result.end.column);
        // For an expression `text` is the pattern and not the matched text, so there is nothing to
        // compare. Case is ignored here because the positions above already settle which
        // occurrence it is.
        if (!regexp)
            QCOMPARE(matched.compare(text, Qt::CaseInsensitive), 0);
    }
}

void TestStoreSearch::firstMatchOverManyChunks()
{
    // Matches in almost every chunk; the threads find many, the first wins.
    LineStore store(4096);
    for (int i = 0; i < 20000; ++i)
        store.append(QStringLiteral("line %1 %2").arg(i).arg(i % 7 == 3 ? "hit" : "miss"));
    QVERIFY(store.snapshot().size() > 20);
    // Searched as packed chunks, each unpacked by the thread that takes it.
    QTRY_VERIFY(!store.adoptPacked());
    // Taken only after adoptPacked() has returned false; the next check makes sure that no
    // unpacked chunk is left and the test covers what it is meant to.
    const LineStore::ChunkList chunks = store.snapshot();
    QVERIFY(std::all_of(chunks.begin(), chunks.end(), [](const auto &c) { return c->isPacked(); }));
    StoreSearch::Query query;
    query.text = QStringLiteral("hit");
    for (const qint64 from : { 0, 5000, 19999 }) {
        const StoreSearch::Result result = search(store, { from, 0 }, query);
        QVERIFY(result.found);
        // From 5000 this stops at 5001, with no wrap. From 19999 it goes on to 0 and stops at 3,
        // which is less than the start and so a wrapped match.
        qint64 expected = from;
        while (expected % 7 != 3)
            expected = (expected + 1) % 20000;
        QCOMPARE(result.start.line, expected);
        QCOMPARE(result.wrapped, expected < from);
    }
    query.text = QStringLiteral("line 1999\\d hit");
    query.regularExpression = true;
    const StoreSearch::Result result = search(store, { 10000, 0 }, query);
    QVERIFY(result.found);
    // 19995 is the one of 19990 to 19999 that ends in "hit".
    QCOMPARE(result.start.line, qint64(19995));
}

void TestStoreSearch::lastMatchOverManyChunks()
{
    // Backward over many packed chunks: the last match before the place
    // wins, though every thread finds matches of its own.
    LineStore store(4096);
    for (int i = 0; i < 20000; ++i)
        store.append(QStringLiteral("line %1 %2").arg(i).arg(i % 7 == 3 ? "hit hit" : "miss"));
    QTRY_VERIFY(!store.adoptPacked());
    QVERIFY(store.snapshot().size() > 20);
    StoreSearch::Query query;
    query.text = QStringLiteral("hit");
    for (const qint64 from : { 0, 5000, 19999 }) {
        const StoreSearch::Result result
            = search(store, { from, 0 }, query, StoreSearch::Direction::Backward);
        QVERIFY(result.found);
        // Adding 19999 modulo 20000 is one step back that never goes negative. It begins with the
        // line before `from`, since nothing starts before column 0 of `from` itself. From 0 it
        // steps to 19999 and stops at 19995, a wrapped match; from 5000 it stops at 4994.
        qint64 expected = (from + 19999) % 20000;
        while (expected % 7 != 3)
            expected = (expected + 19999) % 20000;
        QCOMPARE(result.start.line, expected);
        QCOMPARE(result.wrapped, expected >= from);
        // The second of the line's two.
        QCOMPARE(result.start.column, store.lineText(expected).lastIndexOf(query.text));
    }
    // From within a line: the match before the place in the same line.
    const qint64 line = 5001; // one of the lines with two
    const int second = store.lineText(line).lastIndexOf(query.text);
    const StoreSearch::Result result
        = search(store, { line, second }, query, StoreSearch::Direction::Backward);
    QCOMPARE(result.start, (Position { line, store.lineText(line).indexOf(query.text) }));
    QVERIFY(!result.wrapped);
    query.text = QStringLiteral("line 1\\d hit");
    query.regularExpression = true;
    const StoreSearch::Result expression
        = search(store, { 10000, 0 }, query, StoreSearch::Direction::Backward);
    QVERIFY(expression.found);
    // 17 is the last of 10 to 19 that ends in "hit".
    QCOMPARE(expression.start.line, qint64(17));
}

void TestStoreSearch::cancelledSearchReportsNothing()
{
    // The only match is in the very last line, after 50000 without one, so that a search has much
    // to read before it can report.
    LineStore store(64 * 1024);
    const QString line
        = QStringLiteral("a line without the word that is looked for, ") + QString(100, 'x');
    for (int i = 0; i < 50000; ++i)
        store.append(line);
    store.append(QStringLiteral("the needle at the end"));

    StoreSearch finder;
    QSignalSpy done(&finder, &StoreSearch::finished);
    StoreSearch::Query query;
    query.text = QStringLiteral("nee+dle");
    query.regularExpression = true;
    finder.start(store.snapshot(), Position(), query);
    // The event loop is not entered between start(), cancel() and these checks, so isRunning()
    // must change at once, without waiting for a signal.
    QVERIFY(finder.isRunning());
    finder.cancel();
    QVERIFY(!finder.isRunning());
    // A new search replaces one that runs; only the new one reports.
    finder.start(store.snapshot(), Position(), query);
    query.text = QStringLiteral("needle at");
    query.regularExpression = false;
    finder.start(store.snapshot(), Position(), query);
    QVERIFY(done.wait(15000));
    QCOMPARE(done.count(), 1);
    const auto result = done.at(0).at(0).value<StoreSearch::Result>();
    QVERIFY(result.found);
    QCOMPARE(result.start, (Position { 50000, 4 }));
    // Leaves time for a late report from one of the two dropped searches to show itself.
    QVERIFY(!done.wait(200));

    // Destroyed while it runs, it stops its threads first.
    auto running = std::make_unique<StoreSearch>();
    running->start(store.snapshot(), Position(), query);
    running.reset();
}

void TestStoreSearch::regExpSyntax_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("converted");
    QTest::newRow("plain pattern") << "a+b"
                                   << "a+b";
    QTest::newRow("two hex digits") << "\\x41"
                                    << "\\x{41}";
    QTest::newRow("four hex digits") << "\\x0041"
                                     << "\\x{0041}";
    // The leading 0 marks an octal number for QRegExp and is dropped in the braces; the row below
    // keeps one digit when nothing else follows.
    QTest::newRow("octal") << "\\0101"
                           << "\\o{101}";
    QTest::newRow("NUL") << "\\0"
                         << "\\o{0}";
    // The two backslashes form a pair, so the x after them is plain text and must not be taken for
    // a hex escape.
    QTest::newRow("escaped backslash before x") << "\\\\x41"
                                                << "\\\\x41";
    QTest::newRow("other escapes") << "\\d\\s\\("
                                   << "\\d\\s\\(";
}

void TestStoreSearch::regExpSyntax()
{
    QFETCH(QString, pattern);
    QFETCH(QString, converted);
    QCOMPARE(StoreSearch::fromRegExpSyntax(pattern), converted);
    // Both read the same text the same way.
    const QString subject = QStringLiteral("xA+b A\u0000AAb");
    QRegExp old(pattern);
    QRegularExpression now(converted);
    // Both give -1 without a match, so patterns that are not in the subject, such as a+b in lower
    // case, must fail in both. \x41 is found at 1 and \0 at 6.
    QCOMPARE(now.match(subject).capturedStart(), old.indexIn(subject));
}

void TestStoreSearch::validity_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("valid");
    QTest::newRow("unbalanced parenthesis") << "(two" << false;
    QTest::newRow("alternatives") << "one|two" << true;
    // QRegularExpression would accept this one; it must be refused because patterns are held to
    // QRegExp's syntax.
    QTest::newRow("look-behind QRegExp lacks") << "(?<=a)b" << false;
}

void TestStoreSearch::validity()
{
    QFETCH(QString, pattern);
    QFETCH(bool, valid);
    StoreSearch::Query query;
    query.text = pattern;
    query.regularExpression = true;
    QCOMPARE(StoreSearch::isValid(query), valid);
    query.regularExpression = false;
    // As plain text each of these is valid, "(two" with its open parenthesis included.
    QVERIFY(StoreSearch::isValid(query));
}

QTEST_GUILESS_MAIN(TestStoreSearch)
#include "tst_storesearch.moc"
