/*
 * Measures how well status labels stand out from their window under a light and a dark palette,
 * and asks for a contrast of at least 4.5 each time. One test styles a bare label through
 * StatusColour; the other brings a real ShowBootLog to show its notice and find messages, fed by a
 * shell script that takes the place of journalctl. The palette belongs to the whole application,
 * so each test sets it before creating widgets and cleanup() puts the light one back.
 */
#include "desktop/statuscolour.h"
#include "run/connection.h"
#include "shellscript.h"
#include "text/sgrpalette.h"
#include "viewer/showbootlog.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    return dark;
}

// How a label's text stands out from the window behind it, once the label
// is polished (a style sheet's colour is in its palette then).
double labelContrast(QLabel *label)
{
    label->ensurePolished();
    const QWidget *window = label->window();
    // The label's own palette gives the text colour, but the background is taken from the
    // top-level window it lies on.
    return SgrPalette::contrast(label->palette().color(QPalette::WindowText),
                                window->palette().color(QPalette::Window));
}

} // namespace

// Status labels read on light and dark colour schemes alike.
class TestStatusColour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void labels_data();
    void labels();
    void viewerStatus_data();
    void viewerStatus();

private:
    void usePalette(bool dark);

    QPalette lightPalette;
};

void TestStatusColour::initTestCase()
{
    // The style is set first because standardPalette() answers for the style in use. Naming Fusion
    // keeps the platform's default style out of the measured colours.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    lightPalette = QApplication::style()->standardPalette();
}

void TestStatusColour::cleanup()
{
    // Runs after each row, also a failed one, so a dark palette does not reach the next test.
    QApplication::setPalette(lightPalette);
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestStatusColour::usePalette(bool dark)
{
    QApplication::setPalette(dark ? darkPalette() : lightPalette);
}

void TestStatusColour::labels_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestStatusColour::labels()
{
    QFETCH(bool, dark);
    usePalette(dark);
    QWidget window;
    // The label belongs to the window and is deleted with it. Neither is ever shown, which is why
    // labelContrast() has to polish the label itself.
    auto *label = new QLabel(QStringLiteral("status"), &window);
    StatusColour::apply(label, StatusColour::Kind::Warning);
    QVERIFY2(labelContrast(label) >= 4.5, qPrintable(QString::number(labelContrast(label))));
    // A warning looks different from what is merely said.
    QVERIFY(label->palette().color(QPalette::WindowText)
            != window.palette().color(QPalette::WindowText));
    // Going back to Normal must undo the warning colour completely, leaving exactly the window's
    // text colour.
    StatusColour::apply(label, StatusColour::Kind::Normal);
    QCOMPARE(label->palette().color(QPalette::WindowText),
             window.palette().color(QPalette::WindowText));
}

void TestStatusColour::viewerStatus_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("fails");
    // Each palette is paired with both exit codes, since the same remark on standard error may
    // come from a run that succeeds or one that fails.
    QTest::newRow("light, a remark") << false << false;
    QTest::newRow("light, a failure") << false << true;
    QTest::newRow("dark, a remark") << true << false;
    QTest::newRow("dark, a failure") << true << true;
}

void TestStatusColour::viewerStatus()
{
    QFETCH(bool, dark);
    QFETCH(bool, fails);
    usePalette(dark);

    // A journalctl that says something on standard error, and fails or not.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // Two lines go to standard output for the searches below, one to standard error for the
    // notice, and the exit code follows the row.
    QVERIFY(writeShellScript(bin.path() + QStringLiteral("/journalctl"),
                             QByteArray("echo alpha\necho beta\necho 'a remark' >&2\nexit ")
                                 + (fails ? "1" : "0") + "\n"));
    const QByteArray path = qgetenv("PATH");
    // Put in front, so that a lookup of journalctl through PATH finds the script first while other
    // commands are still found.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    // Declared before the viewer, which is given its address, and therefore destroyed after it.
    Connection connection(nullptr);
    ShowBootLog viewer(nullptr, false, false, false, QStringLiteral("0"), &connection);
    viewer.show();
    auto *notice = viewer.findChild<QLabel *>(QStringLiteral("noticeLabel"));
    // Once the remark is shown the script has been started, so PATH can be restored.
    QTRY_VERIFY(notice->isVisible() && notice->text().contains(QLatin1String("a remark")));
    qputenv("PATH", path);
    const double noticeContrast = labelContrast(notice);
    QVERIFY2(noticeContrast >= 4.5, qPrintable(QString::number(noticeContrast)));

    // The find status, for a search that went round to the beginning.
    QSignalSpy searched(&viewer, &ShowBootLog::searchFinished);
    auto *status = viewer.findChild<QLabel *>(QStringLiteral("findStatusLabel"));
    viewer.execute_find(QStringLiteral("alpha"), {});
    QTRY_COMPARE(searched.count(), 1);
    // "alpha" stands on one line of the script's output only, so looking for it again has to go
    // round to the beginning.
    viewer.execute_find(QStringLiteral("alpha"), {});
    QTRY_COMPARE(searched.count(), 2);
    QCOMPARE(status->text(), QStringLiteral("Search started from the beginning"));
    const double wrappedContrast = labelContrast(status);
    QVERIFY2(wrappedContrast >= 4.5, qPrintable(QString::number(wrappedContrast)));
    // The script never prints "gamma", which brings up the other message in the same label.
    viewer.execute_find(QStringLiteral("gamma"), {});
    QTRY_COMPARE(searched.count(), 3);
    QCOMPARE(status->text(), QStringLiteral("Not found"));
    const double notFoundContrast = labelContrast(status);
    QVERIFY2(notFoundContrast >= 4.5, qPrintable(QString::number(notFoundContrast)));
    connection.close();
}

// Widgets need a QApplication, which this main function creates.
QTEST_MAIN(TestStatusColour)

#include "tst_statuscolour.moc"
