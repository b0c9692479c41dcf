#include "qttestsetup.h"

#include "uicommon/dialogs.h"
#include "uicommon/urlopener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>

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

// The fonts every Qt test sees: the six faces of Debian's fonts-dejavu-core (scripts/install-deps
// installs it), whatever else the machine has. Text widths, row heights and what a view shows
// without scrolling would otherwise follow the fonts installed and the machine's font settings: a
// desktop with more fonts resolves the default sans-serif, and the stand-in for a family that is
// not installed (the editor's UI font is not embedded in test builds), to another face.
const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu";
const char *const kDejaVuFaces[] = {"DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                    "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf"};

// A fontconfig configuration of those faces alone. Every family falls back to DejaVu Sans; the
// rendering settings that change advances and heights (antialiasing, hinting) are Debian's
// defaults, without the desktop's or the administrator's own. The system's font cache is read where
// it is current; anything fontconfig writes goes to `cacheFolder`.
QString pinnedFontConfiguration(const QString &cacheFolder)
{
    QString accepted;
    for (const char *face : kDejaVuFaces)
        accepted += QStringLiteral("      <glob>%1/%2</glob>\n").arg(QLatin1String(kDejaVuFolder), QLatin1String(face));
    return QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>%1</dir>
  <selectfont>
    <rejectfont><glob>%1/*</glob></rejectfont>
    <acceptfont>
%2    </acceptfont>
  </selectfont>
  <cachedir>%3</cachedir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>sans-serif</string></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="lcdfilter" mode="assign"><const>lcddefault</const></edit>
  </match>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <match target="font">
    <test name="pixelsize" compare="less"><double>7.5</double></test>
    <edit name="hinting"><bool>false</bool></edit>
  </match>
</fontconfig>
)")
        .arg(QLatin1String(kDejaVuFolder), accepted, cacheFolder.toHtmlEscaped());
}

// Points fontconfig at the pinned configuration, written into `folder`; false (with a message on
// standard error) when a face is missing or the file cannot be written.
bool pinFonts(const QString &folder)
{
    for (const char *face : kDejaVuFaces) {
        const QString path = QString::fromLatin1(kDejaVuFolder) + QLatin1Char('/') + QLatin1String(face);
        if (!QFile::exists(path)) {
            std::fprintf(stderr, "The Qt tests' font %s is missing: install fonts-dejavu-core (make deps).\n",
                         qPrintable(path));
            return false;
        }
    }
    const QString cache = folder + QStringLiteral("/fontconfig-cache");
    QFile file(folder + QStringLiteral("/fonts.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(pinnedFontConfiguration(cache).toUtf8()) < 0 ||
        !file.flush()) {
        std::fprintf(stderr, "The Qt tests' font configuration could not be written to %s.\n",
                     qPrintable(file.fileName()));
        return false;
    }
    qputenv("FONTCONFIG_FILE", QFile::encodeName(file.fileName()));
    for (const char *name : {"FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        qunsetenv(name);
    return true;
}

// The screen and the style as Qt's defaults have them on the offscreen platform: no scaling or
// font DPI of the desktop's, and no platform theme or style named for the user's desktop (a theme
// brings its own fonts, palette and style). A test entry that runs a program at another scale asks
// for it with ZT_TEST_QT_SCALE_FACTOR, which becomes Qt's own scale factor once the desktop's is gone.
void pinScreenAndStyle()
{
    for (const char *name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_DEVICE_PIXEL_RATIO",
                             "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
        qunsetenv(name);
    const QByteArray testScale = qgetenv("ZT_TEST_QT_SCALE_FACTOR");
    if (!testScale.isEmpty())
        qputenv("QT_SCALE_FACTOR", testScale);
}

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
    if (!pinFonts(home.path()))
        return 1;
    pinScreenAndStyle();

    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnek"));
    QCoreApplication::setApplicationName(QStringLiteral("Zentrel Editor"));

    UnscriptedDialogs unscripted;
    setDialogs(&unscripted);
    UnexpectedUrlOpener unexpectedUrls;
    setUrlOpener(&unexpectedUrls);

    return RUN_ALL_TESTS();
}
