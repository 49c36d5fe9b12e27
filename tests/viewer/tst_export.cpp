/*
 * Clicks the export buttons of a ShowBootLog and checks the file written or the box shown. Text
 * enters through the connection's signal, as journal output would, and ModalAnswer objects operate
 * the save dialog and any box after it. They have to be set up before the click, which returns
 * only once those dialogs are closed. The connection is shared by all tests, while init and
 * cleanup make and destroy a viewer around each data row. The last test calls writeToExportFile
 * directly, without a window.
 */
#include "journalfixture.h"
#include "modalhelper.h"
#include "run/connection.h"
#include "viewer/exportjob.h"
#include "viewer/showbootlog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace viewertest;

namespace {

// The line and column of `offset` in `text`, whose lines end in line feeds.
LineStore::Position positionOf(const QString &text, int offset)
{
    const int lineStart = offset > 0 ? text.lastIndexOf(QLatin1Char('\n'), offset - 1) + 1 : 0;
    return { text.leftRef(lineStart).count(QLatin1Char('\n')), offset - lineStart };
}

} // namespace

// Saving the whole view or the selection to a file, through the save
// dialog, and what the user is told when the file cannot be written.
class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportsText_data();
    void exportsText();
    void cancelledWritesNothing_data();
    void cancelledWritesNothing();
    void unwritablePathIsReported_data();
    void unwritablePathIsReported();
    void sizeLimitIsReported_data();
    void sizeLimitIsReported();
    void writeToExportFile_data();
    void writeToExportFile();

private:
    // What the handlers saw, and the handlers themselves. They write here by reference while the
    // click runs, so the object has to outlive the click.
    struct Answers
    {
        bool dialogSeen = false;
        QString dialogTitle;
        std::unique_ptr<ModalAnswer> dialog;
        std::unique_ptr<ModalAnswer> followUp;
        // Starts as a value other than the PlainText a test expects, so a box that was not seen
        // cannot pass.
        Qt::TextFormat followUpFormat = Qt::AutoText;
    };
    // Answers the save dialog with `path`, or cancels it when `path` is
    // empty; `duringDialog` runs while the dialog is open. A box that the
    // export shows after the dialog is answered by `followUp`, if expected.
    void answerSaveDialog(Answers &answers, const QString &path,
                          const std::function<void()> &duringDialog, bool expectFollowUp);
    void feed(const QStringList &pieces);

    QTemporaryDir home;
    // Shared by the tests and their rows, so file names have to differ where an earlier file would
    // disturb.
    QTemporaryDir files;
    JournalFixture fixture;
    QObject processParent;
    // Declared before the viewer that holds a pointer to it, and therefore destroyed after it.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ShowBootLog> viewer;
};

void TestExport::initTestCase()
{
    // answerSaveDialog looks for a QFileDialog and its name field, which a native dialog would not
    // offer.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(home.isValid());
    QVERIFY(files.isValid());
    // Set before the first window exists, so that settings found through these variables come from
    // the temporary directory and not from the user's own.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QVERIFY2(fixture.append(standardEntries()), qPrintable(fixture.errorString()));
    fixture.installOnPath();
    connection.reset(new Connection(&processParent));
}

void TestExport::init()
{
    // A boot the journal lacks gives no output: the view holds only what
    // the test feeds it.
    viewer.reset(
        new ShowBootLog(nullptr, false, false, false, QStringLiteral("99"), connection.get()));
    // The constructor starts a run on the shared connection. Waiting for its end keeps that run
    // from mixing with the text a test feeds.
    QVERIFY(QTest::qWaitFor([&] { return !connection->isRunning(); }, 15000));
}

void TestExport::cleanup()
{
    // Destroyed first, so that a window still visible below is one that a test left behind.
    viewer.reset();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

// Each piece begins a new line in the view: "a\nb" and "c" give "a\nb\nc".
void TestExport::feed(const QStringList &pieces)
{
    for (const QString &piece : pieces)
        emit connection->connectionDataAvailable(piece);
}

void TestExport::answerSaveDialog(Answers &answers, const QString &path,
                                  const std::function<void()> &duringDialog, bool expectFollowUp)
{
    // Only sets up the handler, which runs during the later click. Path, callback and flag are
    // captured by value because this function has returned by then.
    answers.dialog.reset(
        new ModalAnswer([&answers, path, duringDialog, expectFollowUp](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            // Another modal window is closed so that it cannot block the test; dialogSeen stays
            // false and the test fails on that.
            if (!dialog) {
                w->close();
                return;
            }
            answers.dialogSeen = true;
            answers.dialogTitle = dialog->windowTitle();
            if (duringDialog)
                duringDialog();
            if (path.isEmpty()) {
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            // Has to be ready before accept below: the question about replacing a file opens while
            // accept is still running, and an error box follows it inside the same click.
            if (expectFollowUp) {
                answers.followUp.reset(new ModalAnswer([&answers](QWidget *box) {
                    if (auto *question = qobject_cast<QMessageBox *>(box)) {
                        // Read before the click, which closes the box.
                        answers.followUpFormat = question->textFormat();
                        // The question about replacing a file has a Yes button, and only Yes lets
                        // the export go on. An error box without one falls through to a plain
                        // accept.
                        if (QAbstractButton *yes = question->button(QMessageBox::Yes)) {
                            yes->click();
                            return;
                        }
                    }
                    ModalAnswer::accept()(box);
                }));
            }
            dialog->selectFile(path);
            // The field gets the full path even if selectFile filled in just the name, which
            // matters for a path below something that is no directory.
            if (auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                nameEdit->setText(path);
            // accept is protected in QFileDialog, so it is called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        }));
}

void TestExport::exportsText_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<int>("selectionStart"); // -1: export the whole view
    // Offsets into the text of the whole view; the end is exclusive.
    QTest::addColumn<int>("selectionEnd");
    // A null array means that no file exists beforehand; any other creates one and makes the test
    // expect the question about replacing it.
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("duringDialog");
    QTest::addColumn<QByteArray>("expected");

    const QStringList abc = { QStringLiteral("a\nb"), QStringLiteral("c") };
    QTest::newRow("whole view of local pieces")
        << abc << -1 << -1 << QByteArray() << QString() << QByteArray("a\nb\nc");
    // The empty piece counts as an empty line, so the line feed here separates two lines. No line
    // feed is added after the last one.
    QTest::newRow("whole view ending in an empty line")
        << QStringList { QStringLiteral("a"), QString() } << -1 << -1 << QByteArray() << QString()
        << QByteArray("a\n");
    QTest::newRow("whole view starting with an empty line")
        << QStringList { QString(), QStringLiteral("b") } << -1 << -1 << QByteArray() << QString()
        << QByteArray("\nb");
    QTest::newRow("empty view") << QStringList() << -1 << -1 << QByteArray() << QString()
                                << QByteArray();
    // The no-break space has to arrive as c2 a0 and not as an ordinary blank.
    QTest::newRow("non-ASCII in a UTF-8 locale")
        << QStringList { QStringLiteral("caf\u00e9 \u00a0\u65e5") } << -1 << -1 << QByteArray()
        << QString() << QByteArray("caf\xc3\xa9 \xc2\xa0\xe6\x97\xa5");
    // Without truncation, 995 of the old bytes would remain after the five new ones.
    QTest::newRow("existing longer file is replaced")
        << abc << -1 << -1 << QByteArray(1000, 'x') << QString() << QByteArray("a\nb\nc");
    QTest::newRow("existing file emptied by an empty view")
        << QStringList() << -1 << -1 << QByteArray("old content") << QString() << QByteArray();
    // The whole view is read after the dialog, so the late "d" is part of it. A selection is taken
    // at the click instead, as a later row shows.
    QTest::newRow("whole view includes output that arrived meanwhile")
        << abc << -1 << -1 << QByteArray() << QStringLiteral("d") << QByteArray("a\nb\nc\nd");
    // Character 6 is the "o" of "one", 9 the line feed and 12 the "t" of "beta"; 13 is no longer
    // included.
    QTest::newRow("selection spanning lines")
        << QStringList { QStringLiteral("alpha one\nbeta two\ngamma") } << 6 << 13 << QByteArray()
        << QString() << QByteArray("one\nbet");
    QTest::newRow("selection over three lines")
        << QStringList { QStringLiteral("alpha one\nbeta two\ngamma") } << 2 << 21 << QByteArray()
        << QString() << QByteArray("pha one\nbeta two\nga");
    QTest::newRow("selection within a line")
        << QStringList { QStringLiteral("alpha one\nbeta two") } << 10 << 14 << QByteArray()
        << QString() << QByteArray("beta");
    QTest::newRow("selection as it was when the button was clicked")
        << QStringList { QStringLiteral("alpha one\nbeta two") } << 0 << 5 << QByteArray()
        << QStringLiteral("more") << QByteArray("alpha");
    QTest::newRow("selection over an existing longer file")
        << QStringList { QStringLiteral("alpha one\nbeta two") } << 0 << 5 << QByteArray(300, 'y')
        << QString() << QByteArray("alpha");
}

void TestExport::exportsText()
{
    QFETCH(QStringList, pieces);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(QByteArray, existing);
    QFETCH(QString, duringDialog);
    QFETCH(QByteArray, expected);

    feed(pieces);
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");
    const bool selection = selectionStart >= 0;
    if (selection) {
        const QString text = view->toPlainText();
        view->setSelection(positionOf(text, selectionStart), positionOf(text, selectionEnd));
        // isHidden and not isVisible, since the viewer itself is not shown and its children would
        // not count as visible.
        QVERIFY(!child<QPushButton>(viewer.get(), "exportSelectionButton")->isHidden());
    }

    // Named after the data row, which gives each row a file of its own in the shared directory.
    const QString path = files.filePath(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
        + QStringLiteral(".txt"));
    if (!existing.isNull()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(existing);
    }

    Answers answers;
    answerSaveDialog(
        answers, path,
        [&] {
            if (!duringDialog.isEmpty()) {
                emit connection->connectionDataAvailable(duringDialog);
                // Column INT_MAX lies past the end of the line. Moving the cursor makes sure that
                // an export of the selection depends on what was taken at the click.
                view->setCursorPosition({ view->lineCount() - 1, INT_MAX });
            }
        },
        !existing.isNull());
    child<QPushButton>(viewer.get(), selection ? "exportSelectionButton" : "exportButton")->click();

    QVERIFY(answers.dialogSeen);
    QCOMPARE(answers.dialogTitle,
             selection ? QStringLiteral("Export selected journal entries")
                       : QStringLiteral("Export filtered journal entries"));
    if (!existing.isNull()) {
        // The dialog's own question before replacing a file.
        QVERIFY(answers.followUp && answers.followUp->fired());
        QCOMPARE(answers.followUp->className(), QStringLiteral("QMessageBox"));
    }
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), expected);
}

void TestExport::cancelledWritesNothing_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("whole view") << false;
    QTest::newRow("selection") << true;
}

void TestExport::cancelledWritesNothing()
{
    QFETCH(bool, selection);
    feed({ QStringLiteral("alpha one\nbeta two") });
    if (selection)
        child<LogView>(viewer.get(), "plainTextEdit")->selectAll();

    // Other tests have left files here, so the listing is compared with this one and not with an
    // empty list.
    const QStringList before
        = QDir(files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    Answers answers;
    answerSaveDialog(answers, QString(), {}, false);
    // Any box after the dialog would run inside the click and be caught here.
    ModalAnswer unexpected(ModalAnswer::accept());
    child<QPushButton>(viewer.get(), selection ? "exportSelectionButton" : "exportButton")->click();
    QVERIFY(answers.dialogSeen);
    QVERIFY(!unexpected.fired());
    QCOMPARE(QDir(files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

void TestExport::unwritablePathIsReported_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("whole view") << false;
    QTest::newRow("selection") << true;
}

void TestExport::unwritablePathIsReported()
{
    QFETCH(bool, selection);
    feed({ QStringLiteral("alpha one\nbeta two") });
    if (selection)
        child<LogView>(viewer.get(), "plainTextEdit")->selectAll();

    // A regular file cannot hold other files, not even for root.
    const QString regular = files.filePath(QStringLiteral("regular-file"));
    {
        QFile file(regular);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    // Uses the file as if it were a directory, so creating the export has to fail.
    const QString target = regular + QStringLiteral("/export.txt");

    Answers answers;
    answerSaveDialog(answers, target, {}, true);
    child<QPushButton>(viewer.get(), selection ? "exportSelectionButton" : "exportButton")->click();

    QVERIFY(answers.dialogSeen);
    QVERIFY(answers.followUp && answers.followUp->fired());
    QCOMPARE(answers.followUp->className(), QStringLiteral("QMessageBox"));
    const QString text = answers.followUp->text();
    QVERIFY2(text.contains(target), qPrintable(text));
    // The reason follows the file name.
    QVERIFY2(text.section(target, 1).size() > 3, qPrintable(text));
    // The file name is shown as typed, never taken for markup.
    QCOMPARE(answers.followUpFormat, Qt::PlainText);
    // The file in the way keeps its content after the failed export.
    QFile kept(regular);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
}

void TestExport::sizeLimitIsReported_data()
{
    QTest::addColumn<bool>("selection");
    QTest::newRow("whole view") << false;
    QTest::newRow("selection") << true;
}

void TestExport::sizeLimitIsReported()
{
    QFETCH(bool, selection);
    // Short enough to stay in Qt's write buffer, where a failed write showed
    // only inside the commit that did not check it.
    feed({ QStringLiteral("alpha one\nbeta two\ngamma three\ndelta four") });
    if (selection)
        child<LogView>(viewer.get(), "plainTextEdit")->selectAll();
    const QString target = files.filePath(QStringLiteral("limited-%1.txt").arg(selection));

    Answers answers;
    struct rlimit previous;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG,
    // so this has to come before the limit.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A file size limit fails the write the way a full disk does, for root
    // too; it is set only while the save dialog hands over the name.
    answerSaveDialog(
        answers, target,
        [&previous] {
            struct rlimit small = previous;
            // The text has 41 bytes, well over 16. Only the soft limit is lowered, which allows
            // raising it again without privileges.
            small.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &small);
        },
        true);
    child<QPushButton>(viewer.get(), selection ? "exportSelectionButton" : "exportButton")->click();
    // Restored before any check, since a failing check returns at once and would leave the limit
    // on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(answers.dialogSeen);
    QVERIFY(answers.followUp && answers.followUp->fired());
    const QString text = answers.followUp->text();
    QVERIFY2(text.contains(target), qPrintable(text));
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(text));
    // No cut export is left behind under the name the user chose.
    QVERIFY(!QFileInfo::exists(target));
    // The pattern and QDir::Hidden also find a temporary file whose name adds something before or
    // after the chosen one.
    QCOMPARE(
        QDir(files.path()).entryList({ QStringLiteral("*limited*") }, QDir::Files | QDir::Hidden),
        QStringList());
}

void TestExport::writeToExportFile_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary directory
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("new file") << QStringLiteral("new.txt") << QByteArray() << true;
    QTest::newRow("longer existing file")
        << QStringLiteral("long.txt") << QByteArray(500, 'z') << true;
    QTest::newRow("directory as target") << QStringLiteral("adir") << QByteArray() << false;
    QTest::newRow("inside a regular file")
        << QStringLiteral("plain/inside.txt") << QByteArray() << false;
    QTest::newRow("missing directory")
        << QStringLiteral("missing/out.txt") << QByteArray() << false;
}

void TestExport::writeToExportFile()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, existing);
    QFETCH(bool, succeeds);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("adir")));
    {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    const QString path = dir.filePath(target);
    if (!existing.isNull()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(existing);
    }

    QString error;
    // The leading :: picks the free function; inside the class the test slot of the same name
    // hides it.
    QCOMPARE(::writeToExportFile(path, "line one\nline two", &error), succeeds);
    if (succeeds) {
        QVERIFY(error.isEmpty());
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("line one\nline two"));
    } else {
        QVERIFY(!error.isEmpty());
        // isFile and not exists, because the target "adir" is a directory that stays.
        QVERIFY(!QFileInfo(path).isFile());
    }
    // No temporary file is left behind either way.
    const QStringList left = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // "adir" and "plain" are there in each row; a successful write adds the target as the third,
    // whether or not it existed before.
    QVERIFY2(left.size() == (succeeds ? 3 : 2), qPrintable(left.join(QLatin1Char(' '))));

    // An empty name, as from a cancelled dialog, writes nothing and is no
    // failure.
    QVERIFY(::writeToExportFile(QString(), "data", &error));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
