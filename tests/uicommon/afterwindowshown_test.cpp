// Work held during the editor's start-up: run at once outside it, in order on release, never for
// an object already gone, and at once when passed while the held work runs.

#include "uicommon/afterwindowshown.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Releases whatever a test left held, so no later test finds its work held.
struct HoldGuard
{
    ~HoldGuard()
    {
        if (windowShownWorkHeld())
            releaseWindowShownWork();
    }
};

TEST(AfterWindowShown, RunsAtOnceUnlessHeld)
{
    QObject context;
    std::vector<std::string> ran;
    ASSERT_FALSE(windowShownWorkHeld());
    runAfterWindowShown(&context, [&] { ran.push_back("now"); });
    EXPECT_EQ(ran, std::vector<std::string>{"now"});
}

TEST(AfterWindowShown, HeldWorkRunsInOrderOnReleaseForObjectsStillThere)
{
    HoldGuard guard;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    std::vector<std::string> ran;
    holdWorkUntilWindowShown();
    EXPECT_TRUE(windowShownWorkHeld());
    runAfterWindowShown(&kept, [&] { ran.push_back("first"); });
    runAfterWindowShown(gone.get(), [&] { ran.push_back("gone"); });
    runAfterWindowShown(&kept, [&] {
        ran.push_back("second");
        // Passed while the held work runs: at once, before the work held after it.
        runAfterWindowShown(&kept, [&] { ran.push_back("nested"); });
    });
    runAfterWindowShown(&kept, [&] { ran.push_back("third"); });
    gone.reset();
    EXPECT_TRUE(ran.empty());

    releaseWindowShownWork();
    EXPECT_FALSE(windowShownWorkHeld());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "nested", "third"}));

    // Released work does not run twice; later work runs at once.
    releaseWindowShownWork();
    runAfterWindowShown(&kept, [&] { ran.push_back("later"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "nested", "third", "later"}));
}

} // namespace
