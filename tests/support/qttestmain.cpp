// GoogleTest main for the Qt test programs: a plain QApplication, with the shared set-up of
// qttestsetup.h (offscreen platform, private settings and data folders, unscripted dialogs and
// browser addresses failing the test).

#include "qttestsetup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return runQtTests(argc, argv, [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QApplication>(count, arguments);
    });
}
