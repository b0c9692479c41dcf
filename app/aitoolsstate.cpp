/*
 * Keeps the last AI-tools report and derives the button from it. applyReport stores the states and
 * marks the check done, clearCheck takes that back, and button combines the enabled setting, the
 * check and the stored states.
 */
#include "app/aitoolsstate.h"

#include <QCoreApplication>

namespace {

// An empty b is skipped, so a call with one state text tests for that state alone.
bool anyStateIs(const QVariantMap &states, const QString &a, const QString &b = QString())
{
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        const QString state = it.value().toString();
        if (state == a || (!b.isEmpty() && state == b))
            return true;
    }
    return false;
}

} // namespace

void AiToolsState::applyReport(const QVariantMap &states, int invalid)
{
    toolStates = states;
    invalidEntries = invalid;
    checkDone = true;
    // Computed only here, so switching enabled later does not change updateNeeded until the next
    // report or clearCheck.
    updateNeeded = enabled && anyStateIs(toolStates, QStringLiteral("outdated"));
}

void AiToolsState::clearCheck()
{
    checkDone = false;
    updateNeeded = false;
}

bool AiToolsState::anyConfigured() const
{
    return anyStateIs(toolStates, QStringLiteral("configured"), QStringLiteral("outdated"));
}

AiToolsButton AiToolsState::button() const
{
    AiToolsButton result;
    // Example: one tool "configured" and none "outdated" hides the button; every tool
    // "not_detected" shows "AI Tools"; any "outdated" while enabled shows "AI Tools (Update)".
    result.visible = enabled && checkDone && (updateNeeded || !anyConfigured());
    result.text = updateNeeded ? QCoreApplication::translate("zentrel_editor", "AI Tools (Update)")
                               : QCoreApplication::translate("zentrel_editor", "AI Tools");
    return result;
}
