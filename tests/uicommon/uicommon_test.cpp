/*
 * Checks two pieces of process-wide UI state. The display flags start at note naming style 2 with
 * tooltips on, and they keep any value set, even one outside the usual styles. makeSettings hands
 * out a new settings object on each call, and all of them read and write one per-user store named
 * after the application.
 */
#include "uicommon/displayflags.h"
#include "uicommon/settings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(DisplayFlags, StartAsTheWindowExpectsAndKeepWhatIsSet)
{
    EXPECT_EQ(noteNamingStyle(), 2);
    EXPECT_TRUE(tooltipsEnabled());

    setNoteNamingStyle(0);
    EXPECT_EQ(noteNamingStyle(), 0);
    setNoteNamingStyle(7); // kept as set; the note texts report it
    EXPECT_EQ(noteNamingStyle(), 7);
    // Puts the starting style back, because the flags are global and later tests expect 2.
    setNoteNamingStyle(2);

    setTooltipsEnabled(false);
    EXPECT_FALSE(tooltipsEnabled());
    setTooltipsEnabled(true);
    EXPECT_TRUE(tooltipsEnabled());
}

TEST(Settings, StoreIsNamedByTheApplicationAndSharedAcrossObjects)
{
    const auto first = makeSettings();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->organizationName(), QStringLiteral("Varnek"));
    EXPECT_EQ(first->applicationName(), QStringLiteral("Zentrel Editor"));
    EXPECT_EQ(first->scope(), QSettings::UserScope);
    // The test main points the configuration folder at a private temporary folder.
    EXPECT_TRUE(first->fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME"))) << first->fileName().toStdString();

    first->setValue(QStringLiteral("mainwindow/note_style"), 3u);
    const auto second = makeSettings();
    // Each call gives a distinct object, yet the value written through the first is read back
    // through the second, so both sit on the same store.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(second->value(QStringLiteral("mainwindow/note_style")).toUInt(), 3u);
    // Removes the group again so the value does not carry into later tests that use the same
    // store.
    second->remove(QStringLiteral("mainwindow"));
}

} // namespace
