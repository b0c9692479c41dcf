// GoogleTest main for the Qt test programs: a plain QApplication, with the shared set-up of
// qttestsetup.h (offscreen platform, private settings and data folders, pinned fonts, screen and
// style, unscripted dialogs and browser addresses failing the test).

#include "qttestsetup.h"

#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
#define ZT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_LEAK_CHECKED 1
#endif
#endif
#ifdef ZT_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    return runQtTests(argc, argv, [](int &count, char **arguments) -> std::unique_ptr<QCoreApplication> {
#ifdef ZT_LEAK_CHECKED
        // What Qt allocates while it starts the application, such as the offscreen platform's screen
        // that it never frees, is not a leak of ours. Left to the suppression of qttestsetup.cpp, the
        // leak check at exit would symbolize that screen's allocation stack, which costs every test
        // process a tenth of a second; no code of this suite runs in here.
        const __lsan::ScopedDisabler qtStartUp;
#endif
        return std::make_unique<QApplication>(count, arguments);
    });
}
