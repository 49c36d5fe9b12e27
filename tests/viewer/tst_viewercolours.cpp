/*
 * Runs the viewer against a journal fixture and compares its view with the output of journalctl
 * for the same arguments. openViewer() sets the choices and waits for the whole output, and
 * shown() then gathers what a user can read or export, so that a run with colours can be held
 * against one without. Other tests look at the styles in the LineStore, at drawn pixels, at the
 * font and at the environment the query gets. The fixture and one connection are shared by the
 * tests, and each viewer lives only within its test.
 */
#include "journal/sgrdecoder.h"
#include "modalhelper.h"
#include "shellscript.h"
#include "text/logview.h"
#include "text/sgrpalette.h"
#include "viewer/lineingestion.h"
#include "viewertesting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace viewertest;

namespace {

// A journal with every priority, a multi-line message and a message with
// characters beyond ASCII.
QVector<JournalEntry> colourEntries()
{
    QVector<JournalEntry> entries = standardEntries();
    // The process IDs run from 700 to 707, so the last digit of "prio[703]" tells the priority, 3.
    // The style tests read it from there. Each message holds "timeout" for the message filter to
    // find.
    for (int p = 0; p <= 7; ++p)
        entries << JournalFixture::entry(3, 200 + p, QStringLiteral("prio"), 700 + p,
                                         "priority " + QByteArray::number(p) + " timeout here", p);
    // The match stands in the second line only, and the lines after the first are the ones shown
    // indented.
    entries << JournalFixture::entry(3, 300, QStringLiteral("multi"), 800,
                                     "first line\nsecond timeout line\nthird", 4);
    return entries;
}

// What must not differ between a viewer with colours and one without.
struct Shown
{
    QString text;
    QString counter;
    QStringList identifiers;
    QByteArray exported;
};

} // namespace

// The viewer's query with journalctl's colours shows the same text as
// without them, and draws each priority as journalctl does.
class TestViewerColours : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sameTextWithAndWithoutColours_data();
    void sameTextWithAndWithoutColours();
    void priorityStyles();
    void messageMatchHighlighted();
    void coloursDrawnOnLightAndDark_data();
    void coloursDrawnOnLightAndDark();
    void fixedWidthFont();
    void environmentOfTheQueryOnly();

private:
    // Opens a viewer of the complete journal at `priority` with colours on or
    // off, and waits for the whole output.
    std::unique_ptr<ShowBootLog> openViewer(bool colours, int priority,
                                            const QString &extraFilter = QString());
    Shown shown(ShowBootLog *viewer);

    JournalFixture fixture;
    // Declared before the connection, which is therefore destroyed first.
    QObject processParent;
    std::unique_ptr<Connection> connection;
    QTemporaryDir exports;
};

void TestViewerColours::initTestCase()
{
    // Signal spies and queued signals can carry a type of our own only once it is registered.
    qRegisterMetaType<CommandStatus>();
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(colourEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection = std::make_unique<Connection>(&processParent);
}

void TestViewerColours::cleanup()
{
    // Runs after each data row as well, so a window left open is blamed on the row that left it.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

// Returns null when the output is not the expected one, after a warning that shows both texts. The
// QVERIFY macros return without a value and cannot be used here, so callers check the pointer.
std::unique_ptr<ShowBootLog> TestViewerColours::openViewer(bool colours, int priority,
                                                           const QString &extraFilter)
{
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    auto *box = child<QCheckBox>(viewer.get(), "colorsCheckBox");
    // Clicked only when the state differs, since a click toggles the box.
    if (box->isChecked() != colours)
        box->click(); // restarts the query
    if (!extraFilter.isEmpty()) {
        auto *edit = child<QLineEdit>(viewer.get(), "identifiersLineEdit");
        edit->setText(extraFilter);
        viewer->acceptIdentifier();
    }
    // Made after the box and the identifier are set and before the priority starts the last query,
    // whose output is the one compared.
    QueryEndWatch end(connection.get());
    viewer->setPriority(priority);
    // The same filters as the viewer's, given to journalctl directly: priority 3 and identifier
    // "prio" make "-a -p 3 -t prio".
    QStringList arguments { QStringLiteral("-a"), QStringLiteral("-p"), QString::number(priority) };
    if (!extraFilter.isEmpty())
        arguments << QStringLiteral("-t") << extraFilter;
    const QString expected = shownAs(journalOutput(fixture, arguments));
    // The wait comes first in the condition, so the text is read only after the query has ended.
    if (!end.wait() || viewText(viewer.get()) != expected) {
        qWarning("the view shows:\n%s\ninstead of:\n%s", qPrintable(viewText(viewer.get())),
                 qPrintable(expected));
        return nullptr;
    }
    return viewer;
}

Shown TestViewerColours::shown(ShowBootLog *viewer)
{
    Shown result;
    result.text = viewText(viewer);
    QTest::qWait(150); // the counter shows new figures at most every 100 ms
    result.counter = child<QLabel>(viewer, "numberOfEntriesLabel")->text();
    const QAbstractItemModel *model
        = child<QLineEdit>(viewer, "identifiersLineEdit")->completer()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        result.identifiers << model->index(row, 0).data().toString();
    // Sorted so that the two lists are compared by content and not by the order in which
    // identifiers turned up.
    result.identifiers.sort();

    // Numbered, not named by the viewer's address: a viewer made after
    // another was deleted may have the same, and the file dialog would ask
    // whether to overwrite its export.
    static int exportNumber = 0;
    const QString path = exports.filePath(QStringLiteral("export-%1.txt").arg(++exportNumber));
    // Set up before the click on the export button, since the file is read as soon as that click
    // returns. A window other than a file dialog is closed, which leaves no file and an empty
    // export.
    ModalAnswer save([path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        dialog->selectFile(path);
        // Qt's own dialog takes the name from this field, so the full path is written there too.
        if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameEdit->setText(path);
        // accept() is protected in QFileDialog, so it is called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    child<QPushButton>(viewer, "exportButton")->click();
    QFile file(path);
    // Without an answered dialog or a readable file the export stays empty, which the caller
    // checks for.
    if (save.fired() && file.open(QIODevice::ReadOnly))
        result.exported = file.readAll();
    return result;
}

void TestViewerColours::sameTextWithAndWithoutColours_data()
{
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("identifier");
    QTest::newRow("errors and worse") << 3 << QString();
    QTest::newRow("everything") << 7 << QString();
    QTest::newRow("one identifier") << 7 << QStringLiteral("prio");
}

void TestViewerColours::sameTextWithAndWithoutColours()
{
    QFETCH(int, priority);
    QFETCH(QString, identifier);
    // The plain viewer is read completely and deleted before the coloured one opens. What it
    // showed lives on in the Shown copy.
    auto plain = openViewer(false, priority, identifier);
    QVERIFY(plain);
    const Shown withoutColours = shown(plain.get());
    // Without colours nothing is styled.
    const LineStore &plainStore = child<LogView>(plain.get(), "plainTextEdit")->store();
    for (qint64 line = 0; line < plainStore.lineCount(); ++line) {
        QCOMPARE(plainStore.lineAttributes(line), quint8(0));
        QVERIFY(plainStore.lineSpans(line).isEmpty());
    }
    // plainStore refers into this viewer and must not be used from here on.
    plain.reset();
    auto coloured = openViewer(true, priority, identifier);
    QVERIFY(coloured);
    const Shown withColours = shown(coloured.get());

    // No escape character may be left in the text: the colour sequences have to be taken out, not
    // shown.
    QVERIFY(!withColours.text.contains(QChar(0x1b)));
    QCOMPARE(withColours.text, withoutColours.text);
    QCOMPARE(withColours.counter, withoutColours.counter);
    // Makes sure that the counter had figures to compare. The checks for empty identifiers and
    // exports below serve the same end: two empty results would also be equal.
    QVERIFY(withColours.counter.contains(QStringLiteral(" bytes)")));
    QCOMPARE(withColours.identifiers, withoutColours.identifiers);
    QVERIFY(!withColours.identifiers.isEmpty());
    QVERIFY(!withColours.exported.isEmpty());
    QCOMPARE(withColours.exported, withoutColours.exported);
}

void TestViewerColours::priorityStyles()
{
    auto viewer = openViewer(true, 7);
    QVERIFY(viewer);
    const LineStore &store = child<LogView>(viewer.get(), "plainTextEdit")->store();
    const QStringList lines = viewText(viewer.get()).split(QLatin1Char('\n'));
    int checked = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int p = line.indexOf(QLatin1String("prio[7"));
        if (p < 0)
            continue;
        // "prio[7" is six characters long, so p + 6 is the middle digit and p + 7 the last one: 3
        // in "prio[703]".
        const int priority = line.mid(p + 7, 1).toInt();
        const quint8 style = SgrDecoder::priorityStyle(priority);
        // The colons in the time have no space after them, so the first ": " is the one that ends
        // the identifier and process ID.
        const int message = int(line.indexOf(QLatin1String(": ")) + 2);
        if (style == 0) {
            QCOMPARE(store.lineAttributes(i), quint8(0));
            QVERIFY(store.lineSpans(i).isEmpty());
        } else {
            // The line's attribute carries the style beside a flag that marks the line as
            // coloured. The style alone would not compare equal.
            QCOMPARE(store.lineAttributes(i), quint8(LineIngestion::colouredLine | style));
            const QVector<LineStore::Span> spans = store.lineSpans(i);
            // One span covers the message to the end of the line. The time, host and identifier
            // before it have none.
            QCOMPARE(spans.size(), 1);
            QCOMPARE(spans.first().start, message);
            QCOMPARE(spans.first().length, int(line.size()) - message);
            QCOMPARE(spans.first().attributes, style);
        }
        ++checked;
    }
    // Without this the test would pass if no line had matched the search.
    QCOMPARE(checked, 8);

    // Every line of a multi-line message has its colour after the indentation.
    const int first
        = int(lines.indexOf(QRegularExpression(QStringLiteral(".* multi\\[800\\]: .*"))));
    QVERIFY(first >= 0);
    // The entry's three lines follow one another. The later two are indented to the column where
    // the message starts, so the start worked out from the first line holds for all of them.
    for (int i = first; i < first + 3; ++i) {
        const QVector<LineStore::Span> spans = store.lineSpans(i);
        QCOMPARE(spans.size(), 1);
        QCOMPARE(spans.first().attributes, SgrDecoder::priorityStyle(4));
        QCOMPARE(spans.first().start, int(lines.at(first).indexOf(QLatin1String(": ")) + 2));
    }
}

void TestViewerColours::messageMatchHighlighted()
{
    // The message filter's match as journalctl highlights it: bold in the
    // line's own colour for errors and warnings, bold red for notices and
    // debug, nothing on an info line, which journalctl leaves uncoloured.
    auto viewer = openViewer(true, 7);
    QVERIFY(viewer);
    // Made before the key press that starts the filtered query, so its end cannot be missed.
    QueryEndWatch end(connection.get());
    auto *box = child<QLineEdit>(viewer.get(), "messageLineEdit");
    box->setText(QStringLiteral("timeout"));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(end.wait());
    const QString expected
        = shownAs(journalOutput(fixture,
                                { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("7"),
                                  QStringLiteral("-g"), QStringLiteral("timeout") }));
    // Tried repeatedly, as the view may still be filling when the query has ended.
    QTRY_COMPARE(viewText(viewer.get()), expected);

    const LineStore &store = child<LogView>(viewer.get(), "plainTextEdit")->store();
    const QStringList lines = expected.split(QLatin1Char('\n'));
    const quint8 boldRed = quint8(SgrDecoder::Bold | SgrDecoder::colour(SgrDecoder::Red));
    int checked = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int p = int(line.indexOf(QLatin1String("prio[70")));
        if (p < 0)
            continue;
        const int priority = line.mid(p + 7, 1).toInt();
        const quint8 style = SgrDecoder::priorityStyle(priority);
        const int message = int(line.indexOf(QLatin1String(": ")) + 2);
        const int match = int(line.indexOf(QLatin1String("timeout")));
        const QVector<LineStore::Span> spans = store.lineSpans(i);
        // An info line matches the filter too, but has no span even at the match.
        if (style == 0) {
            QVERIFY(spans.isEmpty());
        } else {
            // Priorities 0 to 4 keep their own colour and get plain bold, the other styled ones
            // get bold red.
            const quint8 highlight = priority <= 4 ? quint8(SgrDecoder::Bold) : boldRed;
            // The match splits the message into three spans. In "priority 3 timeout here" they are
            // 11, 7 and 5 characters long: "priority 3 ", "timeout" and " here".
            QCOMPARE(spans.size(), 3);
            QCOMPARE(spans.at(0).start, message);
            QCOMPARE(spans.at(0).attributes, style);
            QCOMPARE(spans.at(1).start, match);
            QCOMPARE(spans.at(1).length, 7);
            QCOMPARE(spans.at(1).attributes, highlight);
            QCOMPARE(spans.at(2).start, match + 7);
            QCOMPARE(spans.at(2).attributes, style);
            // The last span has to reach the end of the line, so that the colour does not stop
            // after the match.
            QCOMPARE(spans.at(2).start + spans.at(2).length, int(line.size()));
        }
        ++checked;
    }
    QCOMPARE(checked, 8);
}

void TestViewerColours::coloursDrawnOnLightAndDark_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("text");
    QTest::newRow("light") << "#ffffff"
                           << "#000000";
    QTest::newRow("dark") << "#232629"
                          << "#eff0f1";
}

void TestViewerColours::coloursDrawnOnLightAndDark()
{
    QFETCH(QString, base);
    QFETCH(QString, text);
    // At priority 3 only errors and worse are shown. Their messages are drawn in red and what
    // stands before them in the text colour, so both colours are on screen.
    auto viewer = openViewer(true, 3);
    QVERIFY(viewer);
    QPalette palette = viewer->palette();
    palette.setColor(QPalette::Base, QColor(base));
    palette.setColor(QPalette::Text, QColor(text));
    // Set on the viewer and not on the log view, which has to take the palette over from its
    // parent.
    viewer->setPalette(palette);
    viewer->resize(1000, 700);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));

    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    const QImage image = view->viewport()->grab().toImage();
    // Asked for with the view's palette, since the red differs with the background.
    const QColor red = SgrPalette::colour(SgrDecoder::Red, view->palette());
    // Anti-aliased glyphs have the colour at their cores.
    int redPixels = 0;
    int textPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only exact matches count. The blended edges of glyphs have other colours, so the
            // limits below are kept low.
            if (pixel == red)
                ++redPixels;
            else if (pixel == QColor(text))
                ++textPixels;
        }
    }
    QVERIFY2(redPixels > 50, qPrintable(QString::number(redPixels)));
    QVERIFY2(textPixels > 50, qPrintable(QString::number(textPixels)));
    // A pixel near the lower right corner, clear of text, shows that the background was drawn in
    // the base colour.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), QColor(base));
    viewer->close();
}

void TestViewerColours::fixedWidthFont()
{
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), connection.get());
    auto *box = child<QCheckBox>(viewer.get(), "fixedFontCheckBox");
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    // Fixed width as a reader sees it: every column as wide as the others.
    // fontconfig's own flag is not asked, it calls some monospaced fonts
    // proportional.
    const auto advancesAlike = [view] {
        // Made anew at each call, so that the font in force after a click is the one measured.
        const QFontMetrics metrics(view->font());
        const int width = metrics.horizontalAdvance(QStringLiteral("iiii"));
        for (const char *text : { "MMMM", "0000", "....", "WWWW", "::[]" }) {
            if (metrics.horizontalAdvance(QLatin1String(text)) != width)
                return false;
        }
        return true;
    };
    // The box starts ticked, so the first click below turns the fixed width off and the second
    // turns it on again.
    QVERIFY(box->isChecked());
    QVERIFY(advancesAlike());
    QVERIFY(view->font().styleStrategy() & QFont::PreferNoShaping);
    box->click();
    QCOMPARE(view->font().family(), viewer->font().family());
    // Needs a proportional font as the application's own.
    QVERIFY(!advancesAlike());
    QVERIFY(view->font().styleStrategy() & QFont::PreferNoShaping);
    box->click();
    QVERIFY(advancesAlike());
}

void TestViewerColours::environmentOfTheQueryOnly()
{
    // A journalctl that prints what it was given: the viewer's query gets
    // colours (and no hyperlinks), which tell the lines' priorities, whether
    // the box is ticked or not; nothing else gets them.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // The script prints the two variables as it finds them. One that is not set prints as nothing,
    // which is how the last comparison tells that a command got neither.
    QVERIFY(writeShellScript(bin.filePath(QStringLiteral("journalctl")),
                             "echo \"Jan 01 00:00:00 host env[1]: colours=$SYSTEMD_COLORS "
                             "urlify=$SYSTEMD_URLIFY\"\n"));
    const QByteArray path = qgetenv("PATH");
    // Put first, so that the script is found before an installed journalctl. The rest of PATH
    // stays in place behind it.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    {
        ShowBootLog viewer(nullptr, true, false, false, QString(), connection.get());
        QTRY_COMPARE(viewText(&viewer),
                     QStringLiteral("Jan 01 00:00:00 host env[1]: colours=16 urlify=0"));
        QSignalSpy restarted(&viewer, &ShowBootLog::queryStarted);
        child<QCheckBox>(&viewer, "colorsCheckBox")->click();
        // The text is the same before and after the click, so only this count shows that a new
        // query was started.
        QCOMPARE(restarted.count(), 1);
        QTRY_COMPARE(viewText(&viewer),
                     QStringLiteral("Jan 01 00:00:00 host env[1]: colours=16 urlify=0"));
        // Run over the same connection as the viewer's query, which shows that the variables
        // belong to that one query. The raw output keeps its line end, which the view's text does
        // not have.
        QCOMPARE(connection->runAndWait(QStringLiteral("journalctl")),
                 QStringLiteral("Jan 01 00:00:00 host env[1]: colours= urlify=\n"));
    }
    // Put back only after the viewer in the scope above is gone.
    qputenv("PATH", path);
}

QTEST_MAIN(TestViewerColours)
#include "tst_viewercolours.moc"
