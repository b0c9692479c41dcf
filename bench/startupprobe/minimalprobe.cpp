// The yardstick of the start-up benchmark: a Qt Widgets program with one empty QMainWindow, which
// prints "shown" on standard output and quits on the first turn of the event loop after showing
// its window, as the editor's probe does.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    QTimer::singleShot(0, &app, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
