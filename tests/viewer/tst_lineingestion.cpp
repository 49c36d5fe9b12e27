/*
 * Feeds hand-written pieces of journal output to a LineIngestion bound to a real LogView and looks
 * at the result in three places: the text append() returns, the lines with their attributes and
 * spans in the view's store, and the identifiersSeen signal caught by a spy. The tests share no
 * state, since each builds its own view and ingestion. The pieces carry no final newline, and each
 * append() starts on a new line of the store.
 */
#include "journal/sgrdecoder.h"
#include "text/logview.h"
#include "viewer/lineingestion.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString esc = QStringLiteral("\x1b");

// The result has no newline at its end, so callers join lines with '\n' themselves. The identifier
// may carry a process number, as in "sshd[1]".
QString line(const QString &identifier, const QString &message)
{
    return QStringLiteral("May 01 10:00:00 host ") + identifier + QStringLiteral(": ") + message;
}

// The identifiers reported, one list per report.
QList<QStringList> reports(const QSignalSpy &spy)
{
    QList<QStringList> lists;
    // A spy holds one argument list per emission, and the identifiers are the signal's first
    // argument.
    for (const QList<QVariant> &arguments : spy)
        lists << arguments.first().toStringList();
    return lists;
}

using Spans = QVector<LineStore::Span>;

} // namespace

// Test data columns hold their values in a QVariant, which needs this declaration for the type,
// and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Spans)

// Pieces of journalctl's output into a real view: the text they leave in
// its store, the styles and spans of coloured lines, and the identifiers,
// each reported the first time it shows.
class TestLineIngestion : public QObject
{
    Q_OBJECT

private slots:
    void identifiersReportedOnce();
    void colours_data();
    void colours();
    void plainQueryKeepsTheTextAsItCame();
};

void TestLineIngestion::identifiersReportedOnce()
{
    LogView view;
    LineIngestion ingestion(&view);
    QSignalSpy seen(&ingestion, &LineIngestion::identifiersSeen);

    // sshd comes twice with different process numbers, yet counts as one identifier, and the
    // report keeps the order of first appearance.
    const QString first = line(QStringLiteral("sshd[1]"), QStringLiteral("one")) + '\n'
        + line(QStringLiteral("cron[2]"), QStringLiteral("two")) + '\n'
        + line(QStringLiteral("sshd[3]"), QStringLiteral("three"));
    QCOMPARE(ingestion.append(first), first);
    // A continuation line and a remark of journalctl's hold none.
    const QString second = QStringLiteral("    nested host fake[9]: continued\n-- Boot 1 --\n")
        + line(QStringLiteral("kernel"), QStringLiteral("usb 1-1: new")) + '\n'
        + line(QStringLiteral("cron[4]"), QStringLiteral("again"));
    ingestion.append(second);
    ingestion.append(line(QStringLiteral("sshd[5]"), QStringLiteral("nothing new")));
    // Three pieces give two reports: the second adds only kernel, as cron is known by then, and
    // the third adds nothing and so emits nothing.
    QCOMPARE(reports(seen),
             (QList<QStringList> { { QStringLiteral("sshd"), QStringLiteral("cron") },
                                   { QStringLiteral("kernel") } }));
    // Three lines, then four, then one. The second piece therefore starts at index 3.
    QCOMPARE(view.lineCount(), qint64(8));
    QCOMPARE(view.store().lineText(3), QStringLiteral("    nested host fake[9]: continued"));

    // Forgotten, they are reported again.
    seen.clear();
    ingestion.forgetIdentifiers();
    ingestion.append(line(QStringLiteral("sshd[6]"), QStringLiteral("after")) + '\n'
                     + line(QStringLiteral("app[7]"), QStringLiteral("new")));
    QCOMPARE(reports(seen),
             (QList<QStringList> { { QStringLiteral("sshd"), QStringLiteral("app") } }));
}

void TestLineIngestion::colours_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint8>("attributes"); // of the piece's first line
    QTest::addColumn<Spans>("spans");

    // Style flag and colour share one byte, in the form in which the store keeps them for a line
    // and for a span.
    const quint8 boldRed = quint8(SgrDecoder::Bold | SgrDecoder::colour(SgrDecoder::Red));
    const quint8 grey = SgrDecoder::colour(SgrDecoder::BrightBlack);
    const QString prefix = QStringLiteral("May 01 10:00:00 host app[1]: ");
    // Spans count columns in the decoded text, so the message starts at 29, the length of the
    // prefix without any escape sequence.
    const int message = int(prefix.size());
    QTest::newRow("message in bold red")
        << prefix + esc + "[0;1;31mfailed" + esc + "[0m" << prefix + "failed"
        << quint8(LineIngestion::colouredLine | boldRed) << Spans { { message, 6, boldRed } };
    // "bad" takes 3 columns and " and " 5, so the grey run starts at 29 + 8 = 37. The line's own
    // attributes hold the style of its first run.
    QTest::newRow("two runs on one line")
        << prefix + esc + "[0;1;31mbad" + esc + "[0m and " + esc + "[0;90mgrey" + esc + "[0m"
        << prefix + "bad and grey" << quint8(LineIngestion::colouredLine | boldRed)
        << Spans { { message, 3, boldRed }, { message + 8, 4, grey } };
    // The run is left open here, and the line after it must still come out plain.
    QTest::newRow("a run to the end of the line")
        << prefix + esc + "[0;90mdebug text" << prefix + "debug text"
        << quint8(LineIngestion::colouredLine | grey) << Spans { { message, 10, grey } };
    QTest::newRow("no colour at all") << prefix + "info" << prefix + "info" << quint8(0) << Spans();
}

void TestLineIngestion::colours()
{
    QFETCH(QString, piece);
    QFETCH(QString, text);
    QFETCH(quint8, attributes);
    QFETCH(Spans, spans);

    LogView view;
    LineIngestion ingestion(&view);
    ingestion.setColoured(true);
    QVERIFY(ingestion.isColoured());
    QSignalSpy seen(&ingestion, &LineIngestion::identifiersSeen);
    // After a plain line, so the styles go to the lines they belong to.
    ingestion.append(QStringLiteral("first"));
    // The store then holds "first" at 0, "plain before" at 1, the piece at 2 and "plain after" at
    // 3.
    const QString second
        = QStringLiteral("plain before\n") + piece + QStringLiteral("\nplain after");
    QCOMPARE(ingestion.append(second),
             QStringLiteral("plain before\n") + text + QStringLiteral("\nplain after"));

    const LineStore &store = view.store();
    QCOMPARE(store.lineText(2), text);
    QCOMPARE(store.lineAttributes(2), attributes);
    const Spans stored = store.lineSpans(2);
    // The sizes are compared first because a failed comparison leaves the function before at(i)
    // could go past the end.
    QCOMPARE(stored.size(), spans.size());
    for (int i = 0; i < spans.size(); ++i) {
        QCOMPARE(stored.at(i).start, spans.at(i).start);
        QCOMPARE(stored.at(i).length, spans.at(i).length);
        QCOMPARE(stored.at(i).attributes, spans.at(i).attributes);
    }
    for (const qint64 plain : { 0, 1, 3 }) {
        QCOMPARE(store.lineAttributes(plain), quint8(0));
        QVERIFY(store.lineSpans(plain).isEmpty());
    }
    // The identifier is read from the text without its colours.
    QCOMPARE(reports(seen), QList<QStringList> { { QStringLiteral("app") } });
}

void TestLineIngestion::plainQueryKeepsTheTextAsItCame()
{
    LogView view;
    LineIngestion ingestion(&view);
    QVERIFY(!ingestion.isColoured());
    // Without colours asked for, nothing in a piece is taken for one.
    const QString piece = line(QStringLiteral("app[1]"), esc + QStringLiteral("[31mred"));
    // The escape character stays in the returned text and in the store, and no style is made of
    // it.
    QCOMPARE(ingestion.append(piece), piece);
    QCOMPARE(view.store().lineText(0), piece);
    QCOMPARE(view.store().lineAttributes(0), quint8(0));
    QVERIFY(view.store().lineSpans(0).isEmpty());
}

// Views are widgets, so the main function has to create a QApplication.
QTEST_MAIN(TestLineIngestion)
#include "tst_lineingestion.moc"
