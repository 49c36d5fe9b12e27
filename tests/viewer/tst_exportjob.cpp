#include "modalhelper.h"
#include "text/logview.h"
#include "viewer/exportjob.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <functional>
#include <memory>

namespace {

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

private:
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

QTEST_MAIN(TestExportJob)
#include "tst_exportjob.moc"
