// What the "AI Tools" button shows for the reports of the AI clients.

#include "app/aitoolsstate.h"

#include <gtest/gtest.h>

namespace {

// Builds a report map from pairs of Latin-1 texts. A repeated id keeps only its last state,
// because QVariantMap::insert replaces the earlier value.
QVariantMap states(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    QVariantMap map;
    for (const auto &[id, state] : entries)
        map.insert(QString::fromLatin1(id), QString::fromLatin1(state));
    return map;
}

TEST(AiToolsState, TheButtonFollowsTheReport)
{
    struct Case
    {
        const char *name;
        bool enabled;
        bool reported;
        QVariantMap report;
        bool visible;
        const char *text;
        bool updateNeeded;
    };
    // In these rows an outdated entry is the only thing that turns on updateNeeded and the
    // "(Update)" text. A configured entry with nothing outdated hides the button. A report with no
    // configured entry, even an empty one, shows it. With enabled false the button stays hidden
    // even over an outdated report.
    const Case cases[] = {
        {"before any report", true, false, {}, false, "AI Tools", false},
        {"nothing configured invites", true, true, states({{"claude", "unconfigured"}, {"cursor", "not_detected"}}),
         true, "AI Tools", false},
        {"an empty report invites", true, true, {}, true, "AI Tools", false},
        {"one configured, none outdated: hidden", true, true,
         states({{"claude", "configured"}, {"cursor", "unconfigured"}}), false, "AI Tools", false},
        {"an outdated entry asks for the update", true, true,
         states({{"claude", "configured"}, {"cursor", "outdated"}}), true, "AI Tools (Update)", true},
        {"AI tools off hides everything", false, true, states({{"claude", "outdated"}}), false, "AI Tools", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AiToolsState state;
        state.enabled = c.enabled;
        // Rows with reported false never call applyReport, so checkDone stays false and the button
        // stays hidden under its plain text.
        if (c.reported)
            state.applyReport(c.report, 2);
        EXPECT_EQ(state.checkDone, c.reported);
        EXPECT_EQ(state.updateNeeded, c.updateNeeded);
        const AiToolsButton button = state.button();
        EXPECT_EQ(button.visible, c.visible);
        EXPECT_EQ(button.text, QString::fromLatin1(c.text));
    }
}

TEST(AiToolsState, ANewReportReplacesTheOldAndClearingForgetsTheCheck)
{
    AiToolsState state;
    // The second report replaces the first outright rather than merging with it: "claude"
    // disappears from toolStates, so its outdated state no longer sets updateNeeded.
    state.applyReport(states({{"claude", "outdated"}}), 1);
    EXPECT_TRUE(state.updateNeeded);
    state.applyReport(states({{"cursor", "configured"}}), 0);
    EXPECT_FALSE(state.updateNeeded);
    EXPECT_EQ(state.toolStates.keys(), QStringList({"cursor"}));
    // After 0 is passed as applyReport's second argument, invalidEntries reads 0.
    EXPECT_EQ(state.invalidEntries, 0);
    EXPECT_TRUE(state.anyConfigured());

    // clearCheck resets checkDone, which hides the button, but it leaves toolStates untouched.
    state.clearCheck();
    EXPECT_FALSE(state.checkDone);
    EXPECT_FALSE(state.button().visible);
    EXPECT_EQ(state.toolStates.size(), 1) << "the states stay for telemetry";
}

} // namespace
