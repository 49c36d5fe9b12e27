#include "modalhelper.h"
#include "stallmeter.h"
#include "text/logview.h"
#include "viewer/entrydetailsdialog.h"
#include "viewertesting.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace viewertest;

namespace {

// 4 MiB of text without a line feed or a blank: no break opportunity.
QByteArray largeValue()
{
    QByteArray value;
    const int size = 4 * 1024 * 1024;
    value.reserve(size);
    for (int i = 0; value.size() < size; ++i)
        value += "0123456789abcdef-" + QByteArray::number(i % 10);
    value.truncate(size);
    return value;
}

} // namespace

// Entry details of an entry with a field of megabytes, in the real viewer
// on the real journalctl: the window keeps turning while the entry is read,
// the dialog stays inside its screen, and the whole value can be copied and
// saved.
class TestDetailsLargeField : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void largeFieldWithoutStall();

private:
    JournalFixture fixture;
    QObject processParent;
    QByteArray value;
};

void TestDetailsLargeField::initTestCase()
{
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    value = largeValue();
    JournalEntry entry = JournalFixture::entry(1, 0, QStringLiteral("app"), 42, "a large field", 3);
    entry.fields << qMakePair(QByteArray("LARGE"), value)
                 << qMakePair(QByteArray("SMALL"), QByteArray("small value"));
    QVERIFY2(fixture.append({ entry }), qPrintable(fixture.errorString()));
    fixture.installOnPath();
}

void TestDetailsLargeField::cleanup()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *w : widgets)
        QVERIFY2(!w->isVisible(), w->metaObject()->className());
}

void TestDetailsLargeField::largeFieldWithoutStall()
{
    Connection connection(&processParent);
    auto viewer
        = std::make_unique<ShowBootLog>(nullptr, true, false, false, QString(), &connection);
    QTRY_VERIFY_WITH_TIMEOUT(viewText(viewer.get()).endsWith(QStringLiteral("a large field")),
                             20000);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));

    // Generous for a loaded machine of two cores; reading the entry in the
    // window's own thread took seconds.
    const qint64 allowedMs = sanitizedBuild ? 3000 : 1500;
    StallMeter meter;
    EntryDetailsDialog *dialog = viewer->showEntryDetails(0);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLookingUp(), 60000);
    QVERIFY2(meter.longestMs() <= allowedMs, qPrintable(QString::number(meter.longestMs())));
    const auto *status = dialog->findChild<QLabel *>(QStringLiteral("statusLabel"));
    QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));

    // The tree and the pane show the start of it and its size.
    QTreeWidgetItem *large = detailsItem(dialog, QStringLiteral("LARGE"));
    QVERIFY(large);
    const QString size = QLocale().formattedDataSize(value.size(), 1);
    QCOMPARE(large->text(1),
             QString::fromLatin1(value.left(EntryDetailsDialog::cellLength))
                 + QStringLiteral("… %1 in all").arg(size));
    auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("fieldsTree"));
    tree->setCurrentItem(large);
    const auto *pane = dialog->findChild<QPlainTextEdit *>(QStringLiteral("valueView"));
    QCOMPARE(pane->toPlainText(),
             QString::fromLatin1(value.left(EntryDetailsDialog::paneLength))
                 + QStringLiteral("… %1 in all").arg(size));
    QCOMPARE(size, QStringLiteral("4.0 MiB"));

    // An unbroken line and value wrap inside their fields: the dialog stays
    // inside its screen.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(
        dialog->frameGeometry().width() <= screen.width(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(dialog->frameGeometry().width()).arg(screen.width())));
    QVERIFY(dialog->minimumSizeHint().width() <= screen.width());

    // Copy value gives all of it, Save value… its bytes.
    QGuiApplication::clipboard()->clear();
    meter.restart();
    dialog->findChild<QPushButton *>(QStringLiteral("copyValueButton"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(value));
    QTemporaryDir saves;
    const QString path = saves.filePath(QStringLiteral("large.txt"));
    {
        ModalAnswer answer(ModalAnswer::chooseFile(path));
        dialog->findChild<QPushButton *>(QStringLiteral("saveValueButton"))->click();
        QVERIFY(answer.fired());
    }
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == value);
    QVERIFY2(meter.longestMs() <= allowedMs, qPrintable(QString::number(meter.longestMs())));

    // A value that cannot be written says why.
    const QString missing = saves.filePath(QStringLiteral("missing/large.txt"));
    {
        // The box that tells it, whether or not the wait's progress box
        // showed before it.
        QString failure;
        QTimer boxWatch;
        boxWatch.setInterval(20);
        connect(&boxWatch, &QTimer::timeout, [&failure] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                failure = box->text();
                box->close();
            }
        });
        boxWatch.start();
        ModalAnswer answer(ModalAnswer::chooseFile(missing));
        dialog->findChild<QPushButton *>(QStringLiteral("saveValueButton"))->click();
        QVERIFY(answer.fired());
        QVERIFY2(failure.startsWith(QStringLiteral("The value could not be written to ")
                                    + QDir::toNativeSeparators(missing) + QLatin1Char(':')),
                 qPrintable(failure));
    }
    QVERIFY(!QFile::exists(missing));

    // Copy all holds the whole value too.
    QVERIFY(dialog->detailsText().contains(QStringLiteral("\nLARGE=") + QString::fromLatin1(value)
                                           + QLatin1Char('\n')));
    dialog->close();
    QTRY_VERIFY(!viewer->findChild<EntryDetailsDialog *>());
    viewer->close();
}

QTEST_MAIN(TestDetailsLargeField)
#include "tst_detailslargefield.moc"
