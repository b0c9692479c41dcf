// The window's update settings and its start-up update check through the update seam.

#include "windowrig.h"

#include <QAction>
#include <QSettings>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// Writes one key inside a group and syncs, giving a full key path such as
// "version/automaticUpdateCheck".
void writeSetting(const QString &group, const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
}

// An absent key gives an invalid QVariant, which SeenVersions checks with isValid.
QVariant readSetting(const QString &group, const QString &key)
{
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(key);
}

class WindowUpdateCheck : public ::testing::Test
{
protected:
    // Both clear the store, so each WindowRig starts with no update settings.
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
};

TEST_F(WindowUpdateCheck, UpdateSettingsAreReadAtConstruction)
{
    struct Case
    {
        const char *name;
        QVariant stored; // "version" / "automaticUpdateCheck"; invalid: absent
        bool expected;
    };
    // An absent key counts as on, the same as a stored true.
    const Case cases[] = {
        {"absent means on", QVariant(), true},
        {"stored on", true, true},
        {"stored off", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        if (c.stored.isValid())
            writeSetting(QStringLiteral("version"), QStringLiteral("automaticUpdateCheck"), c.stored);
        // Each case also stores a news blob, which the window must hand once, unchanged, to the
        // seam's stored-news load.
        writeSetting(QStringLiteral("version3"), QStringLiteral("whatsNew"), QByteArray("{\"news\":1}"));
        WindowRig rig;
        EXPECT_EQ(rig.window->automaticUpdateCheck(), c.expected);
        EXPECT_EQ(rig.window->form().actionAutomaticUpdateCheck->isChecked(), c.expected);
        EXPECT_EQ(rig.log.storedNewsLoads, 1);
        EXPECT_EQ(rig.log.storedNews, QByteArray("{\"news\":1}"));
        // Reading the setting at construction must not record a "setting_change" telemetry event.
        EXPECT_TRUE(rig.log.lastEvent("setting_change") == nullptr) << "reading the setting is no change";
    }
}

TEST_F(WindowUpdateCheck, StartUpAsksForWhatsNewWhenAutomaticChecksAreOff)
{
    writeSetting(QStringLiteral("version"), QStringLiteral("automaticUpdateCheck"), false);
    WindowRig rig;
    // Set to true to show the result is not consulted: with checks off, no check runs and What's
    // New is asked once with {1, false}.
    rig.log.updateCheckResult = true;
    rig.window->runStartupUpdateCheck();
    EXPECT_TRUE(rig.log.updateChecks.empty()) << "no check runs";
    EXPECT_EQ(rig.log.whatsNew, (std::vector<std::pair<int, bool>>{{1, false}}));
}

TEST_F(WindowUpdateCheck, StartUpChecksSilentlyWhenAutomaticChecksAreOn)
{
    struct Case
    {
        const char *name;
        bool checkResult;
        std::vector<std::pair<int, bool>> whatsNew;
    };
    // With checks on, one check runs with true; when it showed something, What's New is not asked,
    // and when it did not run, the same {1, false} request follows as with checks off.
    const Case cases[] = {
        {"a check that showed something", true, {}},
        {"a check that did not run", false, {{1, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        rig.log.updateCheckResult = c.checkResult;
        rig.window->runStartupUpdateCheck();
        EXPECT_EQ(rig.log.updateChecks, std::vector<bool>{true});
        EXPECT_EQ(rig.log.whatsNew, c.whatsNew);
    }
}

TEST_F(WindowUpdateCheck, MenuCommandsReachTheSeam)
{
    WindowRig rig;
    rig.window->form().actionCheckForUpdates->trigger();
    rig.window->form().actionWhatsNew->trigger();
    // The menu's check runs with false, unlike the start-up check's true, and What's New is asked
    // with {3, false}.
    EXPECT_EQ(rig.log.updateChecks, std::vector<bool>{false});
    EXPECT_EQ(rig.log.whatsNew, (std::vector<std::pair<int, bool>>{{3, false}}));
}

TEST_F(WindowUpdateCheck, TogglingAutomaticChecksWritesTheSettingAndRecordsTheChange)
{
    WindowRig rig;
    QAction *action = rig.window->form().actionAutomaticUpdateCheck;
    ASSERT_TRUE(action->isChecked());

    action->setChecked(false);
    EXPECT_FALSE(rig.window->automaticUpdateCheck());
    EXPECT_EQ(readSetting(QStringLiteral("version"), QStringLiteral("automaticUpdateCheck")), QVariant(false));
    const TelemetryEvent *change = rig.log.lastEvent("setting_change");
    ASSERT_NE(change, nullptr);
    // The change is recorded as a "setting_change" event whose property "u" holds the new state.
    EXPECT_EQ(change->properties, (QVariantMap{{"u", false}}));

    // A change of the action that leaves its tick records nothing.
    const size_t events = rig.log.events.size();
    // setText changes the action without changing its tick, and the event count must not grow.
    action->setText(QStringLiteral("Check automatically"));
    EXPECT_EQ(rig.log.events.size(), events);

    // trigger flips a checkable action back on and goes through the same path as setChecked: the
    // setting is written and exactly one event is added.
    action->trigger();
    EXPECT_TRUE(rig.window->automaticUpdateCheck());
    EXPECT_EQ(readSetting(QStringLiteral("version"), QStringLiteral("automaticUpdateCheck")), QVariant(true));
    EXPECT_EQ(rig.log.events.size(), events + 1);
    EXPECT_EQ(rig.log.events.back().properties, (QVariantMap{{"u", true}}));
}

TEST_F(WindowUpdateCheck, SeenVersions)
{
    WindowRig rig;
    // An empty text stores no firmware version but still writes the editor's own version, "1.17.0"
    // here.
    rig.window->saveSeenVersions(QString());
    EXPECT_FALSE(readSetting(QStringLiteral("version3"), QStringLiteral("firmwareVersion")).isValid());
    EXPECT_EQ(readSetting(QStringLiteral("version3"), QStringLiteral("editorVersion")), QVariant("1.17.0"));

    rig.window->saveSeenVersions(QStringLiteral("1.16.8"));
    EXPECT_EQ(readSetting(QStringLiteral("version3"), QStringLiteral("firmwareVersion")), QVariant("1.16.8"));
    rig.window->saveSeenVersions(QString());
    EXPECT_EQ(readSetting(QStringLiteral("version3"), QStringLiteral("firmwareVersion")), QVariant("1.16.8"))
        << "an empty text keeps the version seen before";
}

} // namespace
} // namespace app_test
