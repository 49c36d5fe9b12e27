#include "app/commandline.h"
#include "app/displayguard.h"
#include "app/mainwindow.h"
#include "connections/sshconnectionserializer.h"
#include "connections/sshconnectionsettings.h"
#include "desktop/rememberedstate.h"
#include "desktop/translations.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

QStringList savedConnectionNames()
{
    SSHConnectionSerializer store;
    QStringList names;
    for (const SSHConnectionSettings *settings : qAsConst(*store.getConnectionsVector()))
        names << QString::fromUtf8(settings->getName());
    return names;
}

// Answers --help, --version and mistakes without a display: a core
// application suffices for the parser. Returns -1 when the program is to
// start, else its exit status.
int readCommandLine(int argc, char **argv, CommandLine *commandLine)
{
    QCoreApplication core(argc, argv);
    Translations::install(&core, QLocale());
    switch (commandLine->parse(QCoreApplication::arguments(), savedConnectionNames())) {
    case CommandLine::Outcome::Run:
        return -1;
    case CommandLine::Outcome::Help:
    case CommandLine::Outcome::Version:
        std::fputs(commandLine->message().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Outcome::Error:
        break;
    }
    std::fputs(commandLine->message().toLocal8Bit().constData(), stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine commandLine;
    const int status = readCommandLine(argc, argv, &commandLine);
    if (status >= 0)
        return status;

    std::unique_ptr<QApplication> application;
    {
        const DisplayGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    Translations::install(application.get(), QLocale());
    RememberedState::useFile(RememberedState::defaultFileName());
    MainWindow window;
    window.show();
    // Connecting may ask questions and a viewer runs modally: both wait
    // for the event loop, with the main window shown behind them.
    QTimer::singleShot(0, &window, [&window, &commandLine] { window.startWith(commandLine); });
    return application->exec();
}
