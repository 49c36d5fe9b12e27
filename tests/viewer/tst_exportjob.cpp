#include "modalhelper.h"
#include "run/pendingwait.h"
#include "smallfilesystem.h"
#include "text/logview.h"
#include "viewer/exportjob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char childFlag[] = "--export-as-child";
const uid_t nobody = 65534;

// Answers the save dialog with `path` once `duringDialog` has run, and
// records which window the dialog and a box after it belonged to.
struct DialogAnswer
{
    DialogAnswer(const QString &path, std::function<void()> duringDialog)
        : dialog([this, path, duringDialog](QWidget *w) {
            auto *fileDialog = qobject_cast<QFileDialog *>(w);
            if (!fileDialog) {
                w->close();
                return;
            }
            dialogParent = fileDialog->parentWidget();
            if (duringDialog)
                duringDialog();
            box = std::make_unique<ModalAnswer>([this](QWidget *shown) {
                boxParent = shown->parentWidget();
                if (auto *message = qobject_cast<QMessageBox *>(shown))
                    boxText = message->text();
                ModalAnswer::accept()(shown);
            });
            fileDialog->selectFile(path);
            if (auto *name = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            QMetaObject::invokeMethod(fileDialog, "accept");
        })
    { }

    ModalAnswer dialog;
    std::unique_ptr<ModalAnswer> box;
    QWidget *dialogParent = nullptr;
    QWidget *boxParent = nullptr;
    QString boxText;
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

// The export on its own, with a real view and the real save dialog: which
// text it takes when, how it converts for a locale that is not UTF-8, and
// which window its dialog and its failure box belong to.
class TestExportJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void takesTheTextAtItsTime_data();
    void takesTheTextAtItsTime();
    void convertsForTheLocale_data();
    void convertsForTheLocale();
    void failureToldInTheWindow();
    void fileInUnwritableFolderKept_data();
    void fileInUnwritableFolderKept();

private:
    // Exports over `path` in a child process of this program, as the user
    // nobody or as this one; returns the child's result (4: it could not
    // run), its windows in `output`.
    static int exportInChild(const QString &path, bool cancelled, bool asNobody,
                             const QString &configFolder, QString *output);

    QTemporaryDir files;
};

void TestExportJob::initTestCase()
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(files.isValid());
}

void TestExportJob::cleanup()
{
    QTextCodec::setCodecForLocale(nullptr);
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestExportJob::takesTheTextAtItsTime_data()
{
    QTest::addColumn<bool>("selection");
    QTest::addColumn<QString>("duringDialog");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("whole view") << false << QString() << QByteArray("alpha one\nbeta two");
    QTest::newRow("whole view with what came meanwhile")
        << false << "more" << QByteArray("alpha one\nbeta two\nmore");
    QTest::newRow("whole view emptied meanwhile") << false << "clear" << QByteArray();
    QTest::newRow("selection") << true << QString() << QByteArray("one\nbeta");
    QTest::newRow("selection as it was, though more came")
        << true << "more" << QByteArray("one\nbeta");
    // The selected text lives on in the chunks taken at the click.
    QTest::newRow("selection of a view emptied meanwhile")
        << true << "clear" << QByteArray("one\nbeta");
}

void TestExportJob::takesTheTextAtItsTime()
{
    QFETCH(bool, selection);
    QFETCH(QString, duringDialog);
    QFETCH(QByteArray, expected);

    QWidget window;
    auto *view = new LogView(&window);
    view->appendText(QStringLiteral("alpha one\nbeta two"));
    view->setSelection({ 0, 6 }, { 1, 4 });
    const QString path = files.filePath(QString::fromLatin1(QTest::currentDataTag()));

    DialogAnswer answer(path, [&] {
        if (duringDialog == QLatin1String("clear"))
            view->clear();
        else if (!duringDialog.isEmpty())
            view->appendText(duringDialog);
    });
    if (selection)
        ExportJob::exportSelection(view, &window);
    else
        ExportJob::exportView(view, &window);
    QVERIFY(answer.dialog.fired());
    QCOMPARE(answer.dialogParent, &window);
    QVERIFY2(!answer.box->fired(), qPrintable(answer.boxText));
    QCOMPARE(contents(path), expected);
}

void TestExportJob::convertsForTheLocale_data()
{
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("UTF-8") << QByteArray("UTF-8")
                           << QByteArray("caf\xc3\xa9 \xe6\x97\xa5\nna\xc3\xafve");
    QTest::newRow("Latin-1, with a substitute for what it lacks")
        << QByteArray("ISO-8859-1") << QByteArray("caf\xe9 ?\nna\xefve");
    QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << QByteArray("caf? ?\nna?ve");
}

void TestExportJob::convertsForTheLocale()
{
    QFETCH(QByteArray, codec);
    QFETCH(QByteArray, expected);
    QTextCodec *locale = QTextCodec::codecForName(codec);
    QVERIFY(locale);
    QTextCodec::setCodecForLocale(locale);

    QWidget window;
    auto *view = new LogView(&window);
    view->appendText(QStringLiteral("caf\u00e9 \u65e5\nna\u00efve"));
    const QString path = files.filePath(QString::fromLatin1(codec));
    for (const bool selection : { false, true }) {
        QFile::remove(path);
        view->selectAll();
        DialogAnswer answer(path, {});
        if (selection)
            ExportJob::exportSelection(view, &window);
        else
            ExportJob::exportView(view, &window);
        QVERIFY(answer.dialog.fired());
        QCOMPARE(contents(path), expected);
    }
}

void TestExportJob::failureToldInTheWindow()
{
    QWidget window;
    auto *view = new LogView(&window);
    view->appendText(QStringLiteral("alpha"));
    // A regular file cannot hold other files, not even for root.
    const QString regular = files.filePath(QStringLiteral("regular"));
    {
        QFile file(regular);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString target = regular + QStringLiteral("/export.txt");
    DialogAnswer answer(target, {});
    ExportJob::exportView(view, &window);
    QVERIFY(answer.dialog.fired());
    QVERIFY(answer.box && answer.box->fired());
    QCOMPARE(answer.box->className(), QStringLiteral("QMessageBox"));
    QCOMPARE(answer.boxParent, &window);
    QVERIFY2(answer.boxText.startsWith(QStringLiteral("The journal could not be written to ")
                                       + target + QStringLiteral(":\n")),
             qPrintable(answer.boxText));
    QVERIFY2(answer.boxText.section(QLatin1Char('\n'), 1).size() > 3, qPrintable(answer.boxText));
    QCOMPARE(contents(regular), QByteArray());
}

void TestExportJob::fileInUnwritableFolderKept_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("cancelled");
    // Root may write into any folder but one on a read-only file system;
    // what the folder's permission says shows only for another user.
    QTest::newRow("folder of another user, cancelled as soon as it runs") << true << true;
    QTest::newRow("folder of another user, left to run") << true << false;
    QTest::newRow("read-only file system, cancelled as soon as it runs") << false << true;
    QTest::newRow("read-only file system, left to run") << false << false;
}

void TestExportJob::fileInUnwritableFolderKept()
{
    QFETCH(bool, asNobody);
    QFETCH(bool, cancelled);
    if (::geteuid() != 0)
        QSKIP("making a folder that its user may not write while its file may be written needs "
              "root");

    // A file that its user may write, in a folder that its user may not.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    SmallFileSystem disk;
    QString folder = root.filePath(QStringLiteral("folder"));
    const QString name = QStringLiteral("export.txt");
    const QByteArray old("the old export\n");
    const auto writeOld = [&old](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(old) == old.size();
    };
    if (asNobody) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv (util-linux) is needed to export as another user");
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QVERIFY(writeOld(folder + QLatin1Char('/') + name));
        QCOMPARE(::chown(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), nobody,
                         nobody),
                 0);
    } else {
        // The folder is a read-only file system; the file is another file
        // system's, mounted over a file of it.
        const QString unmounted = disk.mount();
        if (!unmounted.isEmpty())
            QSKIP(qPrintable(unmounted));
        folder = disk.path();
        const QString source = root.filePath(QStringLiteral("bound"));
        QVERIFY(writeOld(folder + QLatin1Char('/') + name) && writeOld(source));
        const QString readOnly = disk.remountReadOnly();
        QVERIFY2(readOnly.isEmpty(), qPrintable(readOnly));
        const QString bound = disk.bindFile(source, name);
        if (!bound.isEmpty())
            QSKIP(qPrintable(bound));
    }
    const QString path = folder + QLatin1Char('/') + name;

    QString output;
    const int result = exportInChild(path, cancelled, asNobody, root.path(), &output);
    if (result == 4)
        QSKIP(
            qPrintable(QStringLiteral("the user nobody cannot run this test program: ") + output));
    QVERIFY2(result == 0, qPrintable(output));
    QCOMPARE(contents(path), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { name });
    if (cancelled)
        return;
    // Told before anything is written: which folder, and why.
    const QString reason = QString::fromLocal8Bit(std::strerror(asNobody ? EACCES : EROFS));
    QVERIFY2(
        output.contains(QStringLiteral("QMessageBox: The journal could not be written to ") + path)
            && output.contains(QStringLiteral("its folder ") + folder) && output.contains(reason),
        qPrintable(output));
}

namespace {

// The part of the test that exports: a view of two lines exported over
// `path`, the export's wait cancelled as soon as it runs when `cancelled`
// is "cancel". Prints the class and text of every window it showed;
// returns 0 when the export returned.
int exportAsChild(const QString &path, bool cancelled)
{
    QWidget window;
    auto *view = new LogView(&window);
    view->appendText(QStringLiteral("alpha\nbeta"));
    // As a quick user's click on the progress box's Cancel.
    QTimer canceller;
    canceller.setInterval(1);
    QObject::connect(&canceller, &QTimer::timeout, [&canceller] {
        if (PendingWait::runningCount() == 0)
            return;
        PendingWait::cancelAll();
        canceller.stop();
    });
    std::vector<SeenModal> seen;
    {
        // The save dialog, its own question before it overwrites a file,
        // and whatever the export shows after it.
        ModalSequence windows({
            [&](QWidget *w) {
                auto *dialog = qobject_cast<QFileDialog *>(w);
                if (!dialog) {
                    w->close();
                    return;
                }
                if (cancelled)
                    canceller.start();
                dialog->selectFile(path);
                if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(path);
                QMetaObject::invokeMethod(dialog, "accept");
            },
            ModalAnswer::clickButton(QMessageBox::Yes),
            ModalAnswer::accept(),
        });
        ExportJob::exportView(view, &window);
        seen = windows.seen();
    }
    for (const SeenModal &w : seen)
        std::printf("%s: %s\n", qPrintable(w.className), qPrintable(w.text));
    return 0;
}

} // namespace

int TestExportJob::exportInChild(const QString &path, bool cancelled, bool asNobody,
                                 const QString &configFolder, QString *output)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The save dialog keeps its state in a settings file.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("HOME"), configFolder);
    // A sanitizer build reads its leak suppressions where nobody may not
    // reach; nobody's child gets a copy in its own folder.
    const QString leakOptions = environment.value(QStringLiteral("LSAN_OPTIONS"));
    const QString suppressions = leakOptions.section(QStringLiteral("suppressions="), 1, 1)
                                     .section(QLatin1Char(':'), 0, 0);
    if (asNobody && !suppressions.isEmpty()) {
        const QString copy = configFolder + QStringLiteral("/lsan.supp");
        QFile::remove(copy);
        QFile::copy(suppressions, copy);
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QString(leakOptions).replace(suppressions, copy));
    }
    child.setProcessEnvironment(environment);
    QStringList arguments { QCoreApplication::applicationFilePath(), QString::fromLatin1(childFlag),
                            path, cancelled ? QStringLiteral("cancel") : QStringLiteral("run") };
    if (asNobody) {
        arguments = QStringList { QStringLiteral("--reuid=%1").arg(nobody),
                                  QStringLiteral("--regid=%1").arg(nobody),
                                  QStringLiteral("--clear-groups") }
            + arguments;
        child.start(QStringLiteral("setpriv"), arguments);
    } else {
        child.start(arguments.takeFirst(), arguments);
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        *output = QStringLiteral("did not finish");
        return -1;
    }
    *output = QString::fromLocal8Bit(child.readAll());
    // setpriv could not run the program, or it could not start as nobody.
    if (child.exitCode() == 126 || child.exitCode() == 127)
        return 4;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    if (argc == 4 && std::strcmp(argv[1], childFlag) == 0)
        return exportAsChild(QFile::decodeName(argv[2]), std::strcmp(argv[3], "cancel") == 0);
    TestExportJob test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exportjob.moc"
