// Prints how long the main window takes to start and to close (where it
// remembers its place) and how long one change of a remembered value stalls
// the event loop, for settings files of several sizes in a private
// configuration folder. Usage: bench_settings [megabytes of the largest
// file]   (default 100)
#include "app/mainwindow.h"
#include "desktop/rememberedstate.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QByteArray settingsOf(qint64 size)
{
    QByteArray content = "[MainWindow]\nreverse=false\n[Junk]\n";
    const QByteArray line = "key%1=a value that fills the file up\n";
    content.reserve(int(size + line.size() + 16));
    for (int i = 0; content.size() < size; ++i)
        content += QByteArray(line).replace("%1", QByteArray::number(i));
    return content;
}

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    QDir().mkpath(home.path() + "/config");
    QApplication application(argc, argv);
    const qint64 largest = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 100) * 1000 * 1000;
    const QString file = home.path() + "/config/tavrin.conf";
    // A file that is not read is told in a warning box, which is closed here
    // as the user would close it.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            ++boxes;
            box->close();
        }
    });
    closer.start(20);

    std::printf("%-12s %10s %10s %14s  %s\n", "file", "start ms", "close ms", "one change ms",
                "warning");
    for (const qint64 size : { qint64(0), qint64(1000), qint64(250 * 1000), largest }) {
        QFile::remove(file);
        if (size > 0) {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(settingsOf(size));
        }
        RememberedState::useFile(file);
        boxes = 0;

        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<MainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            std::printf("the window was not shown\n");
        const double startMs = msSince(clock);

        // A remembered choice changes, and the event loop writes it.
        clock.start();
        RememberedState::setValue(QStringLiteral("Viewer/priority"), 5);
        RememberedState::setValue(QStringLiteral("Viewer/fixedFont"), true);
        QCoreApplication::processEvents();
        const double changeMs = msSince(clock);

        window->resize(window->size() + QSize(10, 10));
        QCoreApplication::processEvents();
        clock.start();
        window.reset();
        QCoreApplication::processEvents();
        const double closeMs = msSince(clock);

        RememberedState::useFile(QString());
        std::printf("%-12s %10.1f %10.1f %14.1f  %s\n",
                    size == 0 ? "none" : qPrintable(QString::number(size / 1000.0) + " kB"),
                    startMs, closeMs, changeMs, boxes > 0 ? "shown" : "-");
        std::fflush(stdout);
    }
    return 0;
}
