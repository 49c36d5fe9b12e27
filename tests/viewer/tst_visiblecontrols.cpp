/*
 * Writes one message with control or direction characters to a journal of its own and follows it
 * to each place where it comes out again. A data row gives the raw bytes and the text expected on
 * screen. The test first makes sure that journalctl prints the bytes unchanged, then goes through
 * the store, the clipboard, the export and the details dialog. The painted image comes last,
 * because that step replaces the view's text.
 */
#include "modalhelper.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewer/exportjob.h"
#include "viewertesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace viewertest;

// Control characters and bidi controls in a message, through the real
// viewer on the real journalctl: the view draws them as marks, a copy and
// the entry details carry the marks, and the export writes journalctl's
// text unchanged.
class TestVisibleControls : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void controlsShownAsMarks_data();
    void controlsShownAsMarks();

private:
    QObject processParent;
};

void TestVisibleControls::cleanup()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestVisibleControls::controlsShownAsMarks_data()
{
    QTest::addColumn<bool>("colours");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("priority");

    // The mark of a control below 0x20 is its code plus 0x2400: ESC, 0x1b, becomes U+241B and BEL,
    // 0x07, becomes U+2407.
    QTest::newRow("escape sequences, colours off")
        << false << QByteArray("\x1b[2J\x1b[31mred\x1b[0m \x1b]0;title\x07 end")
        << QStringLiteral("\u241b[2J\u241b[31mred\u241b[0m \u241b]0;title\u2407 end") << 6;
    // journalctl colours these lines; only its own codes are taken out.
    for (const int priority : { 3, 4, 5, 7 })
        QTest::addRow("escape sequences at priority %d, colours off", priority)
            << false << QByteArray("\x1b[2J\x1b[31mred\x1b[0m \x1b]0;title\x07 end\x1b[0m")
            << QStringLiteral("\u241b[2J\u241b[31mred\u241b[0m \u241b]0;title\u2407 "
                              "end\u241b[0m")
            << priority;
    for (const bool colours : { false, true }) {
        const char *mode = colours ? "colours on" : "colours off";
        QTest::addRow("right-to-left override, %s", mode)
            << colours << QByteArray("user \u202enimda\u202c logged in")
            << QStringLiteral("user \u21c4nimda\u21c4 logged in") << 6;
        QTest::addRow("isolates and marks, %s", mode)
            << colours << QByteArray("\u2067abc\u2069 \u200fx\u200e \u202bq\u202c")
            << QStringLiteral("\u21c4abc\u21c4 \u21c4x\u21c4 \u21c4q\u21c4") << 6;
        // DEL, 0x7f, lies outside the rule of code plus 0x2400 and gets U+2421, and a tab stays a
        // tab. The spaces after the \x escapes matter: C++ reads on as long as hex digits follow,
        // so \x07back would swallow b, a and c.
        QTest::addRow("C0 controls, %s", mode)
            << colours << QByteArray("bell\x07 back\x08 cr\r vt\x0b ff\x0c del\x7f tab\tkept")
            << QStringLiteral("bell\u2407 back\u2408 cr\u240d vt\u240b ff\u240c del\u2421 "
                              "tab\tkept")
            << 6;
        // In the journal these are two UTF-8 bytes each, such as 0xC2 0x9B for U+009B, yet each
        // must give a single mark.
        QTest::addRow("C1 controls, %s", mode)
            << colours << QByteArray("csi\u009b31m nel\u0085 st\u009c")
            << QStringLiteral("csi\u2b1a31m nel\u2b1a st\u2b1a") << 6;
    }
}

void TestVisibleControls::controlsShownAsMarks()
{
    QFETCH(bool, colours);
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    QFETCH(int, priority);

    JournalFixture fixture;
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.append(
                 { JournalFixture::entry(1, 0, QStringLiteral("app"), 42, message, priority) }),
             qPrintable(fixture.errorString()));
    fixture.installOnPath();
    // What journalctl prints, to the byte, without colours.
    const QString printed = shownAs(journalOutput(fixture, { "-a", "-p", "7" }));
    const QString prefix = QStringLiteral("May 01 10:00:00 testhost app[42]: ");
    // Guards the rest of the test: were journalctl itself to change or drop a control character,
    // the marks could not be put down to the viewer.
    QCOMPARE(printed, prefix + QString::fromUtf8(message));
    const QString shownLine = prefix + shown;

    Connection connection(&processParent);
    // Declared after the connection it uses, so it is destroyed before it, even when a check fails
    // and returns early.
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), &connection);
    auto *coloursBox = child<QCheckBox>(viewer.get(), "colorsCheckBox");
    if (coloursBox->isChecked() != colours)
        coloursBox->click();
    // The rows use priorities up to 7; a lower limit would keep some of the messages out of the
    // view.
    viewer->setPriority(7);
    // The store keeps journalctl's text.
    QTRY_COMPARE_WITH_TIMEOUT(viewText(viewer.get()), printed, 20000);
    viewer->resize(900, 400);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    auto *view = child<LogView>(viewer.get(), "plainTextEdit");

    // Copied: the marks.
    QGuiApplication::clipboard()->clear();
    view->selectAll();
    view->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), shownLine);
    view->setCursorPosition({});

    // Exported: journalctl's bytes.
    QTemporaryDir exports;
    const QString path = exports.filePath(QStringLiteral("export.txt"));
    {
        // The answer has to exist before the export, which blocks in its file dialog.
        ModalAnswer answer(ModalAnswer::chooseFile(path));
        ExportJob::exportView(view, viewer.get());
        QVERIFY(answer.fired());
    }
    QFile exported(path);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    // The expected bytes have no final line end, so the export must not add one after the last
    // line.
    QCOMPARE(exported.readAll(), printed.toUtf8());

    // The details: the line, the tree, the pane, Copy all and Copy value
    // with the marks; Save value… the value's bytes.
    EntryDetailsDialog *dialog = viewer->showEntryDetails(0);
    QVERIFY(dialog);
    // The lookup goes on after the dialog has opened, so its fields are read only once it is over.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLookingUp(), 20000);
    const auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lineLabel"))->text(), shownLine);
    QTreeWidgetItem *item = detailsItem(dialog, QStringLiteral("MESSAGE"));
    QVERIFY(item);
    QCOMPARE(item->text(1), shown);
    // The current tree item decides what the value pane shows and what the copy and save buttons
    // below take.
    dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"))->setCurrentItem(item);
    QCOMPARE(dialog->findChild<QPlainTextEdit *>(QStringLiteral("valueView"))->toPlainText(),
             shown);
    QVERIFY(
        dialog->detailsText().contains(QStringLiteral("\nMESSAGE=") + shown + QLatin1Char('\n')));
    dialog->findChild<QPushButton *>(QStringLiteral("copyValueButton"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    const QString valuePath = exports.filePath(QStringLiteral("value.txt"));
    {
        ModalAnswer answer(ModalAnswer::chooseFile(valuePath));
        dialog->findChild<QPushButton *>(QStringLiteral("saveValueButton"))->click();
        QVERIFY(answer.fired());
    }
    QFile value(valuePath);
    QVERIFY(value.open(QIODevice::ReadOnly));
    QCOMPARE(value.readAll(), message);
    dialog->close();
    // Closing need not delete the dialog at once; the wait lets the event loop do it before the
    // view is painted for the comparison.
    QTRY_VERIFY(!viewer->findChild<EntryDetailsDialog *>());

    // Drawn: exactly as the marked text is drawn.
    const QImage drawn = view->viewport()->grab().toImage();
    // The same view is reused, so font and size match and a difference would come from the drawing
    // of the controls.
    view->clear();
    view->appendText(shownLine);
    QTRY_VERIFY(view->lineCount() == 1);
    const QImage marked = view->viewport()->grab().toImage();
    // Two null images would compare equal and prove nothing.
    QVERIFY(!drawn.isNull());
    QVERIFY(drawn == marked);
    viewer->close();
}

QTEST_MAIN(TestVisibleControls)
#include "tst_visiblecontrols.moc"
