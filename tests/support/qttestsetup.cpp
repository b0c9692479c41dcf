#include "qttestsetup.h"

#include "uicommon/dialogs.h"
#include "uicommon/urlopener.h"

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

namespace {

class UnscriptedDialogs final : public IDialogs
{
public:
    MessageBoxAnswer messageBox(const MessageBoxRequest &request) override
    {
        ADD_FAILURE() << "unscripted message box: " << request.title.toStdString() << ": " << request.text.toStdString();
        return {};
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        ADD_FAILURE() << "unscripted open-file dialog: " << caption.toStdString();
        return {};
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        ADD_FAILURE() << "unscripted save-file dialog: " << caption.toStdString();
        return {};
    }
    int exec(QDialog *dialog) override
    {
        ADD_FAILURE() << "unscripted modal dialog: " << (dialog ? dialog->metaObject()->className() : "null");
        return QDialog::Rejected;
    }
    void runWindow(QWidget *window) override
    {
        ADD_FAILURE() << "unscripted modal window: " << (window ? window->metaObject()->className() : "null");
        if (window)
            window->close();
    }
};

class UnexpectedUrlOpener final : public IUrlOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        ADD_FAILURE() << "unexpected browser address: " << url.toString().toStdString();
        return false;
    }
};

} // namespace

int runQtTests(int &argc, char **argv, const QtTestApplicationMaker &makeApplication)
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
    // The standard paths' test mode lives under the home folder: test programs run in parallel,
    // so each gets a home of its own too.
    qputenv("HOME", (home.path() + QStringLiteral("/home")).toLocal8Bit());

    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnek"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentrel Editor"));

    UnscriptedDialogs unscripted;
    setDialogs(&unscripted);
    UnexpectedUrlOpener unexpectedUrls;
    setUrlOpener(&unexpectedUrls);

    return RUN_ALL_TESTS();
}
