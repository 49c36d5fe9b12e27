#include "app/aboutdialog.h"
#include "app/mainwindow.h"
#include "connections/connectiondialog.h"
#include "connections/connectionmanager.h"
#include "connections/sshconnectionserializer.h"
#include "viewer/showbootlog.h"

#include "connectionsandbox.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

// Every window opens inside its screen's available geometry, also when the
// screen is small for it: here the offscreen platform's 800 x 600 screen,
// scaled by 2 as a high-DPI desktop would.
class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void windowsOpenInsideTheScreen_data();
    void windowsOpenInsideTheScreen();
};

void TestScreenFit::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestScreenFit::windowsOpenInsideTheScreen_data()
{
    QTest::addColumn<QString>("window");
    // Windows laid out by a layout keep every button on a screen this
    // small; the two laid out at fixed places keep the window inside it,
    // and Escape closes them.
    QTest::addColumn<bool>("buttonsInside");
    QTest::newRow("main window") << QStringLiteral("main") << true;
    QTest::newRow("viewer") << QStringLiteral("viewer") << true;
    QTest::newRow("connection manager") << QStringLiteral("manager") << true;
    QTest::newRow("connection dialog") << QStringLiteral("connection") << false;
    QTest::newRow("about dialog") << QStringLiteral("about") << false;
}

void TestScreenFit::windowsOpenInsideTheScreen()
{
    QFETCH(QString, window);
    QFETCH(bool, buttonsInside);
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
    ConnectionSandbox sandbox;
    SSHConnectionSerializer serializer;
    SSHConnectionSettings *result = nullptr;

    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("main"))
        shown = std::make_unique<MainWindow>();
    else if (window == QLatin1String("viewer"))
        shown = std::make_unique<ShowBootLog>(nullptr);
    else if (window == QLatin1String("connection"))
        shown = std::make_unique<ConnectionDialog>(nullptr, &result, &serializer, false);
    else if (window == QLatin1String("manager"))
        shown = std::make_unique<ConnectionManager>(nullptr, &serializer);
    else
        shown = std::make_unique<AboutDialog>(nullptr);

    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    const QRect available = shown->screen()->availableGeometry();
    QVERIFY2(available.contains(shown->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2 at %3, %4 on a screen of %5 x %6")
                            .arg(shown->frameGeometry().width())
                            .arg(shown->frameGeometry().height())
                            .arg(shown->frameGeometry().x())
                            .arg(shown->frameGeometry().y())
                            .arg(available.width())
                            .arg(available.height())));
    if (!buttonsInside)
        return;
    // The buttons stay on the screen, where they can be pressed.
    const QList<QPushButton *> buttons = shown->findChildren<QPushButton *>();
    for (const QPushButton *button : buttons) {
        if (!button->isVisible())
            continue;
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(onScreen), qPrintable(button->objectName()));
    }
}

int main(int argc, char **argv)
{
    // Set before the application exists: Qt reads it once, at start.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScreenFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
