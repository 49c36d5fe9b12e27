/*
 * Gives EntryDetailsDialog a huge message twice, as the log line through lookUp and as the MESSAGE
 * field through showEntry, then shows it and compares the window and two of its buttons with the
 * usable screen area.
 */
#include "journal/journalquery.h"
#include "viewer/entrydetailsdialog.h"

#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QTest>

// Entry details of a message of 100,000 characters without a blank: the
// dialog stays inside the screen (the offscreen platform's 800 x 600) and
// its buttons can be pressed.
class TestEntryDetailsFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsTheScreen_data();
    void fitsTheScreen();
};

void TestEntryDetailsFit::fitsTheScreen_data()
{
    QTest::addColumn<QString>("message");
    // The first text offers no place to wrap and so strains the width; the second, 20,000 times
    // five characters, wraps into many lines and strains the height.
    QTest::newRow("unbroken") << QString(100000, QLatin1Char('x'));
    QTest::newRow("words") << QStringLiteral("word ").repeated(20000);
}

void TestEntryDetailsFit::fitsTheScreen()
{
    QFETCH(QString, message);
    QWidget parent;
    auto *dialog = new EntryDetailsDialog({}, &parent);
    const QString line = QStringLiteral("May 01 10:00:00 host app[1]: ") + message;
    dialog->lookUp(line, EntryLocator::Target(), JournalQuery(), [&line](int) { return line; });
    dialog->showEntry(QJsonObject {
        { QStringLiteral("MESSAGE"), message },
        { QStringLiteral("__REALTIME_TIMESTAMP"), QStringLiteral("1714557600000000") } });
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QRect available = dialog->screen()->availableGeometry();
    // Stricter than comparing sizes: the whole frame, title bar included, has to lie inside the
    // area.
    QVERIFY2(available.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2").arg(dialog->width()).arg(dialog->height())));
    for (const char *name : { "copyButton", "closeButton" }) {
        const auto *button = dialog->findChild<QPushButton *>(QLatin1String(name));
        // A button's position is relative to its parent, so it is mapped to screen coordinates
        // first.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(onScreen), name);
    }
    dialog->close();
}

QTEST_MAIN(TestEntryDetailsFit)
#include "tst_entrydetailsfit.moc"
