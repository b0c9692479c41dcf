// Windows fitted to the available area of their screen (set through the provider): sized down but
// not below their minimum, moved so that they lie inside it, a shrunk window keeping its centre
// where the area allows; maximised windows and popups left alone; the application-wide fitting
// on show.

#include "uicommon/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace file_screenfit_test {
namespace {

// A screen of 1280 x 770 below a 30-pixel panel.
const QRect kArea(0, 30, 1280, 770);

class ScreenFit : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = setScreenAreaProvider([](const QWidget *) { return kArea; }); }
    void TearDown() override { setScreenAreaProvider(std::move(m_previous)); }

private:
    ScreenAreaProvider m_previous;
};

TEST_F(ScreenFit, WindowsAreSizedDownAndMovedIntoTheArea)
{
    struct Case
    {
        const char *name;
        QRect before;
        QSize minimum;
        QRect after;
    };
    const Case cases[] = {
        {"inside already", QRect(100, 100, 600, 400), QSize(), QRect(100, 100, 600, 400)},
        {"past the right edge", QRect(900, 100, 600, 400), QSize(), QRect(680, 100, 600, 400)},
        {"above the panel", QRect(100, 0, 600, 400), QSize(), QRect(100, 30, 600, 400)},
        {"wider than the area, centre kept", QRect(100, 100, 1437, 479), QSize(), QRect(0, 100, 1280, 479)},
        {"larger than the area", QRect(129, 0, 1573, 1000), QSize(), QRect(0, 30, 1280, 770)},
        {"down to its minimum only", QRect(0, 30, 1500, 400), QSize(1400, 100), QRect(0, 30, 1400, 400)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        if (c.minimum.isValid())
            window.setMinimumSize(c.minimum);
        window.setGeometry(c.before);
        fitWindowToScreen(&window);
        EXPECT_EQ(window.geometry(), c.after);
    }
}

TEST_F(ScreenFit, AShrunkWindowKeepsItsCentreWhereTheAreaAllows)
{
    QWidget window;
    window.setGeometry(200, 100, 1200, 1000);
    fitWindowToScreen(&window);
    EXPECT_EQ(window.size(), QSize(1200, 770));
    EXPECT_EQ(window.geometry().left(), 80); // moved back in from 200
    EXPECT_EQ(window.geometry().top(), 30);
}

TEST_F(ScreenFit, MaximisedWindowsAreLeftAlone)
{
    QWidget window;
    window.setGeometry(100, 100, 2000, 1500);
    window.setWindowState(Qt::WindowMaximized);
    fitWindowToScreen(&window);
    EXPECT_EQ(window.size(), QSize(2000, 1500));
}

TEST_F(ScreenFit, EveryShownWindowAndDialogIsFittedButNoPopup)
{
    installWindowFitting();
    installWindowFitting(); // once is enough

    QWidget parent;
    parent.setGeometry(100, 100, 400, 300);
    parent.show();
    auto dialog = std::make_unique<QDialog>(&parent);
    dialog->resize(2000, 1500);
    dialog->show();
    EXPECT_TRUE(kArea.contains(dialog->frameGeometry()));

    QMenu menu;
    for (int i = 0; i < 3; ++i)
        menu.addAction(QStringLiteral("Entry %1").arg(i));
    const QSize menuSize = menu.sizeHint();
    menu.popup(QPoint(1270, 790));
    EXPECT_EQ(menu.size(), menuSize) << "popups place themselves";
    menu.close();
}

} // namespace
} // namespace file_screenfit_test
