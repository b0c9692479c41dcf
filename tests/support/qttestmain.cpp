// GoogleTest main for the Qt test programs: the application object exists before any test, widgets
// render on the offscreen platform, and every settings, data and cache location points into a
// temporary folder so that no test reads or writes the user's own files.

#include <QApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

// Qt 5.15's offscreen platform never frees the screen it adds; LeakSanitizer would fail every Qt
// test program at exit for it. Only what the plugin allocated, and what hangs off it, is passed
// over: a leaked object of the program's own is still reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Varnek"));
    QApplication::setApplicationName(QStringLiteral("Zentrel Editor"));

    return RUN_ALL_TESTS();
}
