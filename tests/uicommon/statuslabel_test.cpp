/*
 * Checks StatusLabel, which fixes its height to heightForWidth() of whatever width its layout
 * gives it, so it grows when its text wraps more. setWrappedLabelText does the same for a plain
 * QLabel. The file also checks that arrowIcon returns one cached icon and that mainWindow returns
 * what setMainWindow registered.
 */
#include "uicommon/arrowicon.h"
#include "uicommon/mainwindow.h"
#include "uicommon/statuslabel.h"

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kHint = QStringLiteral(
    "Click on text boxes to replace the names with the ones from device defaults. Names highlighted in red "
    "indicate name conflicts. Default name edits are not stored in undo history.");

TEST(StatusLabel, ItsHeightFollowsItsTextAtTheWidthItIsGiven)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *label = new StatusLabel(&window);
    label->setWordWrap(true);
    layout->addWidget(label);
    window.resize(600, 400);
    window.show();
    // Events are processed so the layout has given the label its width before any text is set.
    QApplication::processEvents();

    label->setText(QStringLiteral("One line."));
    const int oneLine = label->height();
    // Minimum and maximum height being equal shows the height is fixed rather than left to the
    // layout.
    EXPECT_EQ(label->minimumHeight(), label->maximumHeight());
    EXPECT_EQ(oneLine, label->heightForWidth(label->width()));

    label->setText(kHint);
    QApplication::processEvents();
    const int wide = label->height();
    EXPECT_EQ(wide, label->heightForWidth(label->width()));
    EXPECT_GE(wide, oneLine);

    // Narrower: the label takes the layout's width and grows to its text's height there.
    window.resize(200, 400);
    // The label's height is recomputed for the narrower width, so the hint wraps onto more lines
    // and the label grows.
    QApplication::processEvents();
    EXPECT_LE(label->width(), 200);
    EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(label->height(), wide);
}

TEST(StatusLabel, SetWrappedLabelTextFixesAPlainLabel)
{
    QLabel label;
    label.setWordWrap(true);
    label.resize(150, 20);
    // The height is computed for the label's current width of 150.
    setWrappedLabelText(&label, kHint);
    EXPECT_EQ(label.text(), kHint);
    EXPECT_EQ(label.minimumHeight(), label.heightForWidth(150));
    EXPECT_EQ(label.maximumHeight(), label.heightForWidth(150));
    EXPECT_GT(label.maximumHeight(), label.fontMetrics().height());
}

TEST(SharedUi, TheArrowIconLoadsOnce)
{
    const QIcon icon = arrowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    // An equal cacheKey shows the same icon data was returned rather than loaded again.
    EXPECT_EQ(arrowIcon().cacheKey(), icon.cacheKey());
}

TEST(SharedUi, TheMainWindowPointerIsWhatWasRegistered)
{
    // Nothing is registered at the start; resetting to nullptr at the end leaves the same state
    // for later tests.
    EXPECT_EQ(mainWindow(), nullptr);
    QMainWindow window;
    setMainWindow(&window);
    EXPECT_EQ(mainWindow(), &window);
    setMainWindow(nullptr);
    EXPECT_EQ(mainWindow(), nullptr);
}

} // namespace
