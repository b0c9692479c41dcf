#pragma once

// What the window knows of the AI clients' configuration and what its "AI Tools" button shows.
// The start-up check and the AI-tools dialog report a state per tool id ("not_detected",
// "configured", "unconfigured", "outdated") and how many report entries could not be read; the
// button invites the user while nothing is configured and again when an entry is outdated.
// Plain value; GUI thread only.

#include <QString>
#include <QVariantMap>

struct AiToolsButton
{
    bool visible = false;
    QString text;
};

struct AiToolsState
{
    bool enabled = true;       // the "aiToolsEnabled" setting
    bool checkDone = false;    // a report has been applied
    bool updateNeeded = false; // some entry is "outdated" (only while enabled)
    QVariantMap toolStates;    // tool id -> state text of the last report
    int invalidEntries = 0;    // unreadable entries of the last report

    // Takes a report: the states and the count replace the old ones, the check counts as done,
    // and an update is needed when AI tools are on and any state is "outdated".
    void applyReport(const QVariantMap &states, int invalid);
    // Forgets that a check ran (AI tools switched off, or the check could not run).
    void clearCheck();
    // Some tool is "configured" or "outdated".
    bool anyConfigured() const;
    // Shown while AI tools are on, the check is done and (an update is available or nothing is
    // configured); "AI Tools (Update)" with an update, else "AI Tools".
    AiToolsButton button() const;
};
