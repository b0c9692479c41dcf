#pragma once

// The unsaved-changes policy as data: which copies of the document a reason asks to keep (the
// hub's active preset, a file), and the question the window then shows: its text, its buttons in
// order and its default. The window shows the question through the dialog seam and acts on the
// answer; the loopback interface asks the same table.

#include "uicommon/dialogs.h"

#include <QList>
#include <QString>

// What an action about to replace or leave the document should offer to keep.
struct UnsavedChangesPrompts
{
    bool askStore = false; // store the document to the hub's active preset
    bool askSave = false;  // save the document to a file

    bool any() const { return askStore || askSave; }
    bool operator==(const UnsavedChangesPrompts &other) const = default;
};

// Reasons (the window's REASON_* values): 0, 2, 4 and 6 may ask for a file; 1 and 5 for a file and
// a store; 3 for a store only. A store needs a connected hub whose preset is marked modified; a
// file needs a modified window. Other reasons ask nothing.
UnsavedChangesPrompts unsavedChangesPrompts(int reason, bool connected, bool hubPresetModified, bool windowModified);

// What a button of the question does.
enum class UnsavedChangesChoice
{
    Store,   // store to the hub's active preset
    File,    // save to a file
    Both,    // save to a file, then store
    Discard, // go on without keeping anything
    Cancel,  // abandon the action (also closing the box)
};

struct UnsavedChangesQuestion
{
    QString title;
    QString text;
    QList<MessageBoxButton> buttons;     // in the order shown
    QList<UnsavedChangesChoice> choices; // one per button
    int defaultButton = -1;              // index into buttons; -1: none
};

// The question for `prompts` (at least one set) and `reason`; `currentPreset` is the hub's active
// preset, 0-based (shown 1-based). False for a reason that has no question.
bool unsavedChangesQuestion(int reason, UnsavedChangesPrompts prompts, int currentPreset,
                            UnsavedChangesQuestion *question);

// The choice behind a box's answer: a custom button's, or Cancel for a box closed without one.
UnsavedChangesChoice unsavedChangesChoice(const UnsavedChangesQuestion &question, const MessageBoxAnswer &answer);
