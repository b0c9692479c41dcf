// Windows fitted to the available area of their screen (set through the provider): sized down but
// not below their minimum, moved so that they lie inside it, a shrunk window keeping its centre
// where the area allows; maximised windows and popups left alone; the application-wide fitting
// on show.

#include "uicommon/screenfit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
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

// A dialog whose layout needs `rows` rows of fixed height, with an OK button at the end.
std::unique_ptr<QDialog> tallDialog(QWidget *parent, int rows)
{
    auto dialog = std::make_unique<QDialog>(parent);
    auto *layout = new QVBoxLayout(dialog.get());
    for (int i = 0; i < rows; ++i) {
        auto *row = new QLabel(QStringLiteral("Row %1").arg(i), dialog.get());
        row->setMinimumHeight(40);
        layout->addWidget(row);
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog.get());
    ok->setObjectName(QStringLiteral("ok"));
    layout->addWidget(ok);
    return dialog;
}

void processEvents()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

TEST_F(ScreenFit, ContentsTallerThanTheAreaScrollInsideTheWindow)
{
    installWindowFitting();
    QWidget parent;
    parent.show();
    // 30 rows of 40 pixels: more than the 770 pixels of the area.
    std::unique_ptr<QDialog> dialog = tallDialog(&parent, 30);
    ASSERT_GT(dialog->minimumSizeHint().height(), kArea.height());
    dialog->show();
    processEvents();
    EXPECT_TRUE(kArea.contains(dialog->frameGeometry()));
    auto *area = dialog->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(area->widget()->isAncestorOf(ok)) << "the layout moved with its widgets";
    EXPECT_EQ(ok->window(), dialog.get());

    // Once is enough; a dialog that fits is left as it was built.
    EXPECT_FALSE(makeScrollable(dialog.get()));
    std::unique_ptr<QDialog> small = tallDialog(&parent, 3);
    small->show();
    processEvents();
    EXPECT_EQ(small->findChild<QScrollArea *>(), nullptr);

    // A main window's central widget goes into the scroll area; its docks stay.
    QMainWindow window(&parent, Qt::Window);
    auto *central = new QWidget;
    central->setMinimumSize(1500, 900);
    window.setCentralWidget(central);
    window.show();
    processEvents();
    EXPECT_TRUE(kArea.contains(window.frameGeometry()));
    auto *scroll = qobject_cast<QScrollArea *>(window.centralWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), central);
}

TEST_F(ScreenFit, AWindowTheProgramMakesLargerThanTheScreenIsFittedAgain)
{
    installWindowFitting();
    QWidget parent;
    parent.show();
    QDialog dialog(&parent);
    dialog.resize(400, 300);
    dialog.show();
    processEvents();
    dialog.resize(1600, 1000);
    processEvents();
    EXPECT_TRUE(kArea.contains(dialog.frameGeometry()));

    // One that sizes itself while it is shown.
    class Growing : public QDialog
    {
    public:
        using QDialog::QDialog;

    protected:
        void showEvent(QShowEvent *event) override
        {
            QDialog::showEvent(event);
            resize(1400, 1200);
        }
    } growing(&parent);
    growing.show();
    processEvents();
    EXPECT_TRUE(kArea.contains(growing.frameGeometry()));
}

} // namespace
} // namespace file_screenfit_test
