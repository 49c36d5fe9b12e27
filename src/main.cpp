/*
 * Builds the application while a DisplayGuard lives, held by a pointer so that it outlasts the
 * guard's block.
 */
#include "displayguard.h"
#include "mainwindow.h"

#include <QApplication>

#include <memory>

int main(int argc, char **argv)
{
    std::unique_ptr<QApplication> application;
    {
        const DisplayGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    MainWindow window;
    window.show();
    return application->exec();
}
