// What every Qt test program's main pins before it makes the application: the fonts (only the
// DejaVu faces of fonts-dejavu-core, whatever else the machine has installed), the screen (the
// offscreen platform's, unscaled) and the style (Qt's own for the platform), so that no test's
// text widths, row heights or pixel positions follow the machine or the desktop it runs on.

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

TEST(QtTestRig, EveryFamilyResolvesToADejaVuFaceWhateverFontsTheMachineHas)
{
    // Qt lists the three generic names as families of their own.
    EXPECT_EQ(QFontDatabase().families().join(QLatin1Char(',')).toStdString(),
              "DejaVu Sans,DejaVu Sans Mono,DejaVu Serif,Monospace,Sans Serif,Serif");

    const struct
    {
        const char *family; // null: the application's default font
        const char *face;
    } cases[] = {
        {nullptr, "DejaVu Sans"},
        {"CircularXX TT Book", "DejaVu Sans"}, // the editor's UI font, not embedded in test builds
        {"Noto Sans", "DejaVu Sans"},          // installed on many desktops
        {"Arial", "DejaVu Sans"},              // the comment rows' font; a metric alias elsewhere
        {"Helvetica", "DejaVu Sans"},
        {"sans-serif", "DejaVu Sans"},
        {"serif", "DejaVu Serif"},
        {"monospace", "DejaVu Sans Mono"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family ? c.family : "default");
        const QFont font = c.family ? QFont(QString::fromLatin1(c.family)) : QApplication::font();
        EXPECT_EQ(QFontInfo(font).family().toStdString(), c.face);
    }
}

TEST(QtTestRig, TheScreenAndTheStyleAreTheOffscreenPlatformsOwn)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The offscreen platform's one screen: 800 x 600 at 100 DPI, no scaling.
    EXPECT_EQ(screen->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(screen->logicalDotsPerInch(), 100.0);
    EXPECT_EQ(screen->devicePixelRatio(), 1.0);
    EXPECT_EQ(qApp->devicePixelRatio(), 1.0);
    EXPECT_EQ(QApplication::style()->objectName().toStdString(), "fusion");
}

} // namespace
