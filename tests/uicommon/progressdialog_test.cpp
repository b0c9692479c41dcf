/*
 * Checks SizedProgressDialog, which limits its width to the width available to it. That is the
 * outermost window of its parent, or the primary screen when it has no parent. It word-wraps its
 * plain-text message and fits itself again when the window is resized or the text changes.
 * BProgressDialog is checked as well: Escape does not close it, and its Cancel button only emits
 * canceled, leaving the owner to decide what happens.
 */
#include "uicommon/bprogressdialog.h"
#include "uicommon/sizedprogressdialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The message is long enough that it has to wrap at 300 pixels.
const QString kLongMessage = QStringLiteral(
    "Updating the firmware of the hub. Do not disconnect the hub or close the editor until the update "
    "has finished; the hub restarts by itself when it is done.");

// The label is found by matching its text to labelText(); null comes back when nothing matches,
// which is why the callers assert on it.
QLabel *messageLabel(QProgressDialog &dialog)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() == dialog.labelText())
            return label;
    }
    return nullptr;
}

TEST(SizedProgressDialog, FitsAWindowOf300Pixels)
{
    QWidget window;
    window.resize(300, 400);
    SizedProgressDialog dialog(kLongMessage, QStringLiteral("Cancel"), 0, 100, &window);

    EXPECT_EQ(availableWidth(&dialog), 300);
    // The default minimum width of 360, seen with the 800-pixel window below, is capped at the 300
    // pixels available.
    EXPECT_EQ(dialog.minimumSize(), QSize(300, 120));
    EXPECT_EQ(dialog.maximumWidth(), 300);
    EXPECT_LE(dialog.sizeHint().width(), 300);
    EXPECT_GE(dialog.sizeHint().height(), 120);

    QLabel *label = messageLabel(dialog);
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // 236 is 300 minus 64, the room the dialog keeps beside the label, as the 320 - 64 check
    // further down also assumes.
    EXPECT_LE(label->sizeHint().width(), 236);
    // Wrapped: taller than one line.
    EXPECT_GT(label->sizeHint().height(), label->fontMetrics().height());
}

TEST(SizedProgressDialog, AShortMessageKeepsItsOwnWidth)
{
    QWidget window;
    window.resize(800, 600);
    SizedProgressDialog dialog(QStringLiteral("Erasing..."), QStringLiteral("Cancel"), 0, 0, &window);
    QLabel *label = messageLabel(dialog);
    ASSERT_NE(label, nullptr);
    // A short message keeps its single-line width and height instead of being stretched to the
    // dialog.
    EXPECT_EQ(label->sizeHint().width(), label->fontMetrics().size(Qt::TextExpandTabs, label->text()).width());
    EXPECT_EQ(label->sizeHint().height(), label->fontMetrics().height());
    EXPECT_EQ(dialog.minimumSize(), QSize(360, 120));
    EXPECT_EQ(dialog.maximumWidth(), 800);
    EXPECT_EQ(dialog.sizeHint().width(), 360);
}

TEST(SizedProgressDialog, FollowsTheOutermostWindowAsItIsResized)
{
    QWidget window;
    window.resize(900, 600);
    auto *inner = new QWidget(&window); // the dialog's parent sits inside the window
    window.show();
    // The parent is a child widget, yet the limit of 900 comes from the outermost window.
    SizedProgressDialog dialog(kLongMessage, QStringLiteral("Cancel"), 0, 100, inner);
    EXPECT_EQ(dialog.maximumWidth(), 900);

    window.resize(320, 600);
    // Processing events lets the dialog see the window's resize, which lowers both its limits to
    // 320.
    QApplication::processEvents();
    ASSERT_EQ(window.width(), 320);
    EXPECT_EQ(dialog.maximumWidth(), 320);
    EXPECT_EQ(dialog.minimumSize(), QSize(320, 120));
    EXPECT_LE(dialog.width(), 320);
    QLabel *label = messageLabel(dialog);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->sizeHint().width(), 320 - 64);
}

TEST(SizedProgressDialog, WithoutAParentTheScreenSetsTheWidth)
{
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    SizedProgressDialog dialog(kLongMessage, QStringLiteral("Cancel"), 0, 100);
    EXPECT_EQ(availableWidth(&dialog), screenWidth);
    EXPECT_EQ(dialog.maximumWidth(), screenWidth);
    EXPECT_LE(dialog.sizeHint().width(), screenWidth);
}

TEST(SizedProgressDialog, ANewMessageIsFittedAgain)
{
    QWidget window;
    window.resize(300, 400);
    SizedProgressDialog dialog(QStringLiteral("Erasing..."), QStringLiteral("Cancel"), 0, 100, &window);
    dialog.setLabelText(kLongMessage);
    // setLabelText only posts a layout request; delivering it makes the dialog refit before the
    // checks.
    QCoreApplication::sendPostedEvents(); // the label's layout request
    EXPECT_LE(dialog.width(), 300);
    QLabel *label = messageLabel(dialog);
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->sizeHint().width(), 236);
}

TEST(BProgressDialog, EscapeDoesNothingAndCancelOnlyTellsTheOwner)
{
    QWidget window;
    window.resize(300, 400);
    window.show();
    BProgressDialog dialog(QStringLiteral("Flashing..."), QStringLiteral("Cancel"), 0, 100, &window);
    QSignalSpy shown(&dialog, &BProgressDialog::shown);
    QSignalSpy canceled(&dialog, &QProgressDialog::canceled);
    dialog.show();
    // shown is emitted exactly once when the dialog is shown.
    EXPECT_EQ(shown.count(), 1);
    // A non-zero value makes it visible later whether Cancel reset the progress.
    dialog.setValue(10);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    // Escape is accepted and swallowed: the dialog stays open, emits no canceled signal and its
    // result stays 0.
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(canceled.count(), 0);
    EXPECT_EQ(dialog.result(), 0);

    QPushButton *cancel = dialog.findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    // Clicking Cancel emits canceled once, but the dialog stays visible, wasCanceled() stays false
    // and the value remains 10.
    cancel->click();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.wasCanceled());
    EXPECT_EQ(dialog.value(), 10);
}

TEST(SizedProgressDialog, CancelStillCancelsAnOrdinaryDialog)
{
    // The contrast to BProgressDialog: Qt's own behaviour is kept.
    SizedProgressDialog dialog(QStringLiteral("Checking..."), QStringLiteral("Cancel"), 0, 100);
    dialog.show();
    QPushButton *cancel = dialog.findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // An ordinary dialog reports wasCanceled() and hides itself.
    EXPECT_TRUE(dialog.wasCanceled());
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
