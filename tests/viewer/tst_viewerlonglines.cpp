#include "journal/sgrdecoder.h"
#include "journalfixture.h"
#include "modalhelper.h"
#include "residentmemory.h"
#include "run/connection.h"
#include "run/lineassembler.h"
#include "shellscript.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace viewertest;

namespace {

// Text without a single break opportunity, as hex dumps and base64 blobs
// are written into the journal.
QByteArray unbreakable(int size, const char *alphabet)
{
    const int letters = int(qstrlen(alphabet));
    QByteArray text(size, '0');
    for (int i = 0; i < size; ++i)
        text[i] = alphabet[(i * 7 + i / letters) % letters];
    return text;
}

const char hexDigits[] = "0123456789abcdef";
const char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// One line far longer than the view is wide, without a place to break it:
// the viewer shows it while the window keeps turning, and its text, counter
// and export stay exactly the command's output. A line beyond the runner's
// limit shows its first part, and the notice says what was left out.
class TestViewerLongLines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void longLineOfRealOutput_data();
    void longLineOfRealOutput();
    void longLineInFollowedView();
    void shortLineBesideLongLine();
    void lineBeyondTheLimit();
    void endlessLineInBoundedMemory();

private:
    QByteArray exportWholeView(ShowBootLog *viewer);

    QTemporaryDir home;
    QTemporaryDir files;
    QObject processParent;
    std::unique_ptr<Connection> connection;
};

void TestViewerLongLines::initTestCase()
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(home.isValid());
    QVERIFY(files.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    connection.reset(new Connection(&processParent));
}

void TestViewerLongLines::cleanup()
{
    connection->close();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible() || w->inherits("QMenu"), w->metaObject()->className());
}

QByteArray TestViewerLongLines::exportWholeView(ShowBootLog *viewer)
{
    const QString path = files.filePath(QStringLiteral("export.txt"));
    QFile::remove(path);
    ModalAnswer answer([path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        dialog->selectFile(path);
        if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            nameEdit->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    child<QPushButton>(viewer, "exportButton")->click();
    if (!answer.fired())
        return "<the save dialog did not open>";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<nothing exported>";
    return file.readAll();
}

void TestViewerLongLines::longLineOfRealOutput_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("1 MiB of hex digits") << unbreakable(1 << 20, hexDigits);
    QTest::newRow("1 MiB of base64") << unbreakable(1 << 20, base64Digits);
    QTest::newRow("256 KiB of one letter") << QByteArray(256 << 10, 'x');
}

void TestViewerLongLines::longLineOfRealOutput()
{
    QFETCH(QByteArray, message);

    JournalFixture journal;
    QVERIFY(
        journal.append({ JournalFixture::entry(1, 0, QStringLiteral("sshd"), 10, "before", 3),
                         JournalFixture::entry(1, 1, QStringLiteral("dump"), 11, message, 3),
                         JournalFixture::entry(1, 2, QStringLiteral("sshd"), 12, "after", 3) }));
    journal.installOnPath();
    const QString output
        = journalOutput(journal,
                        { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                          QStringLiteral("-b"), QStringLiteral("0") });
    QVERIFY(output.contains(QString::fromLatin1(message)));

    StallMeter loop;
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QTRY_COMPARE_WITH_TIMEOUT(viewText(&viewer), shownAs(output), 60000);
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    // The line is laid out over many rows of the view's width.
    QTRY_VERIFY_WITH_TIMEOUT(view->rowCount(1) > 100, 60000);
    QVERIFY2(loop.longestMs() < 5000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(loop.longestMs())));

    QTRY_COMPARE(child<QLabel>(&viewer, "numberOfEntriesLabel")->text(),
                 QStringLiteral("Showing <b>3</b> lines (%1 bytes)").arg(output.toUtf8().size()));
    QCOMPARE(exportWholeView(&viewer), shownAs(output).toUtf8());

    // Scrolling through the line keeps the window turning too.
    QScrollBar *bar = view->verticalScrollBar();
    for (int step = 0; step < 5; ++step) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QApplication::processEvents();
    }
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    QVERIFY(loop.longestMs() < 5000);

    // Only the long line breaks anywhere: the view's wrapping stays the same.
    QCOMPARE(view->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewer.close();
}

void TestViewerLongLines::shortLineBesideLongLine()
{
    // Words of one to nine letters: breaking anywhere would start a row
    // within a word sooner or later.
    auto words = [](int size) {
        QByteArray text;
        for (int i = 0; text.size() < size; ++i)
            text += QByteArray(1 + i % 9, char('a' + i % 26)) + ' ';
        return text.left(size);
    };
    JournalFixture journal;
    QVERIFY(journal.append(
        { JournalFixture::entry(1, 0, QStringLiteral("app"), 10, words(1000), 3),
          JournalFixture::entry(1, 1, QStringLiteral("app"), 10, words(20000), 3) }));
    journal.installOnPath();
    QString text = journalOutput(journal,
                                 { QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("3"),
                                   QStringLiteral("-b"), QStringLiteral("0") });
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList output = text.split(QLatin1Char('\n'));
    QVERIFY(output.size() >= 2 && output.at(1).size() > LogView::longLineLength);

    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    // Tall enough for several rows of each line.
    viewer.resize(900, 900);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QTRY_COMPARE_WITH_TIMEOUT(view->lineCount(), qint64(output.size()), 20000);
    QCOMPARE(view->store().lineText(1), output.at(1));

    // Where the rows of `line` start, as far as they are in sight.
    auto rowStarts = [&](qint64 line) {
        QVector<int> starts;
        view->ensureVisible({ line, 0 }, { line, 0 });
        const QRect first = view->cursorRect({ line, 0 });
        for (int row = 1; first.isValid(); ++row) {
            const QPoint point(1, first.center().y() + row * first.height());
            if (point.y() >= view->viewport()->height())
                break;
            const LineStore::Position at = view->positionAt(point);
            if (at.line != line)
                break;
            starts << at.column;
        }
        return starts;
    };
    const QString shortLine = output.at(0);
    const QVector<int> shortStarts = rowStarts(0);
    QVERIFY(shortStarts.size() > 2);
    for (const int start : shortStarts)
        QVERIFY2(shortLine.at(start - 1) == QLatin1Char(' '),
                 qPrintable(QStringLiteral("a row starts within a word at %1").arg(start)));
    const QString longLine = output.at(1);
    const QVector<int> longStarts = rowStarts(1);
    QVERIFY(longStarts.size() > 2);
    QVERIFY(std::any_of(longStarts.begin(), longStarts.end(),
                        [&](int start) { return longLine.at(start - 1) != QLatin1Char(' '); }));
    viewer.close();
}

void TestViewerLongLines::longLineInFollowedView()
{
    // Boot 99 is not in the journal: the view holds what is fed here.
    JournalFixture journal;
    QVERIFY(journal.append({ JournalFixture::entry(1, 0, QStringLiteral("x"), 1, "only", 3) }));
    journal.installOnPath();
    QueryEndWatch end(connection.get());
    ShowBootLog viewer(nullptr, false, true, false, QStringLiteral("99"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QVERIFY(end.wait());
    auto *view = child<LogView>(&viewer, "plainTextEdit");

    // Normal lines wrap at word boundaries, and a long line among them is
    // shown at the end of the view, where a followed journal stands.
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QStringLiteral("May 01 10:00:00 host app[1]: a normal line %1").arg(i);
    emit connection->connectionDataAvailable(lines.join(QLatin1Char('\n')));
    QCOMPARE(view->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);

    StallMeter loop;
    const QString blob = QString::fromLatin1(unbreakable(1 << 20, hexDigits));
    const QString piece = QStringLiteral("May 01 10:00:01 host dump[2]: ") + blob
        + QStringLiteral("\nMay 01 10:00:02 host app[1]: last");
    QTimer::singleShot(0, this, [&] { emit connection->connectionDataAvailable(piece); });
    QTRY_VERIFY(viewText(&viewer).endsWith(QLatin1String("app[1]: last")));
    QTRY_VERIFY(view->rowCount(50) > 100);
    QTRY_COMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // One more line after it keeps the window turning as well.
    emit connection->connectionDataAvailable(QStringLiteral("one more"));
    QApplication::processEvents();
    QVERIFY2(loop.longestMs() < 5000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(loop.longestMs())));
    QCOMPARE(viewText(&viewer),
             lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + piece
                 + QStringLiteral("\none more"));
    const QByteArray exported = exportWholeView(&viewer);
    QCOMPARE(exported.size(), viewText(&viewer).toUtf8().size());
    QVERIFY(exported == viewText(&viewer).toUtf8());
    viewer.close();
}

namespace {

QString shortenedNotice(qint64 bytesLeftOut)
{
    return QStringLiteral("A line longer than 4 MiB is shown as its first 4 MiB; the other %L1 "
                          "bytes of it are not shown, and the export leaves them out too.")
        .arg(bytesLeftOut);
}

} // namespace

void TestViewerLongLines::lineBeyondTheLimit()
{
    const qint64 limit = LineAssembler::defaultLineLimit;
    const QByteArray message = unbreakable(int(limit) + (1 << 20), hexDigits);
    JournalFixture journal;
    QVERIFY(
        journal.append({ JournalFixture::entry(1, 0, QStringLiteral("sshd"), 10, "before", 3),
                         JournalFixture::entry(1, 1, QStringLiteral("dump"), 11, message, 3),
                         JournalFixture::entry(1, 2, QStringLiteral("sshd"), 12, "after", 3) }));
    journal.installOnPath();

    StallMeter loop;
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    // The viewer's query as the runner receives it, colours and all.
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &assignment : viewer.query().environment())
        environment.insert(assignment.section(QLatin1Char('='), 0, 0),
                           assignment.section(QLatin1Char('='), 1));
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral(TAVRIN_REAL_JOURNALCTL),
                QStringList { QStringLiteral("-D"), journal.journalDirectory() }
                    + QProcess::splitCommand(viewer.commandLine()).mid(1));
    QVERIFY(query.waitForFinished(30000));
    const QList<QByteArray> output = query.readAllStandardOutput().split('\n');
    QCOMPARE(output.size(), 4);
    QVERIFY(output.at(1).contains(message));
    const qint64 leftOut = output.at(1).size() - limit;

    auto *notice = child<QLabel>(&viewer, "noticeLabel");
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), shortenedNotice(leftOut), 60000);
    QVERIFY(notice->isVisible());
    // The line holds its first 4 MiB, between the lines around it.
    auto shown
        = [](const QByteArray &line) { return SgrDecoder::decode(QString::fromUtf8(line)).text; };
    QTRY_COMPARE(viewText(&viewer),
                 QStringList({ shown(output.at(0)), shown(output.at(1).left(int(limit))),
                               shown(output.at(2)) })
                     .join(QLatin1Char('\n')));
    // The counter counts what is shown: the 3 lines, and their bytes with
    // a line feed each.
    QTRY_COMPARE(child<QLabel>(&viewer, "numberOfEntriesLabel")->text(),
                 QStringLiteral("Showing <b>3</b> lines (%1 bytes)")
                     .arg(viewText(&viewer).toUtf8().size() + 1));
    // As the notice says, the export lacks the same bytes.
    QCOMPARE(exportWholeView(&viewer), viewText(&viewer).toUtf8());
    QVERIFY2(loop.longestMs() < 5000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(loop.longestMs())));
    viewer.close();
}

void TestViewerLongLines::endlessLineInBoundedMemory()
{
    // A journalctl that writes 512 MiB without a line feed, as a broken or
    // hostile one may without an end; the lists beside the query are empty.
    const qint64 bytes = qint64(512) << 20;
    const qint64 limit = LineAssembler::defaultLineLimit;
    QTemporaryDir bin;
    QVERIFY(
        writeShellScript(bin.filePath(QStringLiteral("journalctl")),
                         "for a in \"$@\"; do case \"$a\" in -F*|--field*) exit 0;; esac; done\n"
                         "head -c "
                             + QByteArray::number(bytes) + " /dev/zero | tr '\\000' A\n"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    const bool peakKnown = resetPeakResident() && peakResidentKiB() > 0;
    const qint64 before = peakResidentKiB();
    StallMeter loop;
    QueryEndWatch end(connection.get());
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), connection.get());
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QVERIFY(end.wait(120000));
    qputenv("PATH", path);
    const qint64 grownKiB = peakResidentKiB() - before;
    qInfo("512 MiB without a line feed in the viewer: peak resident size grew by %lld MiB",
          grownKiB / 1024);

    // One line of the first 4 MiB; the rest is told, not kept.
    auto *view = child<LogView>(&viewer, "plainTextEdit");
    QTRY_COMPARE(view->lineCount(), qint64(1));
    QCOMPARE(view->store().byteCount(), limit + 1);
    QCOMPARE(view->store().lineText(0), QString(int(limit), QLatin1Char('A')));
    QTRY_COMPARE(child<QLabel>(&viewer, "noticeLabel")->text(), shortenedNotice(bytes - limit));
    QVERIFY2(loop.longestMs() < 5000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(loop.longestMs())));
    if (peakKnown && !sanitizedBuild) {
        // Kept in the store in lines of 4 MiB, the output took more than
        // half its size; the reads, the line and its layout take a few
        // times the line.
        QVERIFY2(grownKiB < 128 * 1024, qPrintable(QString::number(grownKiB)));
    }
    viewer.close();
}

QTEST_MAIN(TestViewerLongLines)
#include "tst_viewerlonglines.moc"
