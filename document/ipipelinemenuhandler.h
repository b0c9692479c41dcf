#pragma once

// What the pipeline view asks the document for its context menu: the entries of a cell as data
// (the view turns them into a QMenu) and the entry chosen. PipelineModel implements it. GUI thread
// only.

#include <QString>

#include <vector>

class IModelDataProvider;

// Codes handed back when an entry is chosen.
enum PipelineMenuAction : int {
    MENU_ACTION_NONE = -1, // submenus and separators
    MENU_ACTION_REMOVE = 0,
    MENU_ACTION_DUPLICATE = 1,
    MENU_ACTION_DUPLICATE_WITH_MAPPINGS = 2,
    MENU_ACTION_BYPASS = 3,
    MENU_ACTION_INSERT_FROM_FILE = 4,
    MENU_ACTION_CHANGE_PORT = 5,
    MENU_ACTION_INSERT_CURRENT_PRESET = 6,
    MENU_ACTION_INSERT_PRESET_SLOT = 7, // 7-14: hub preset slot (code - 7)
    MENU_ACTION_LAST_PRESET_SLOT = 14,
    MENU_ACTION_ADD_COMMENT = 15,
};

// One menu entry: a submenu when it has children, else an action (or a separator).
struct PipelineMenuEntry
{
    enum State : int {
        STATE_PLAIN = 0,
        STATE_UNCHECKED = 1, // checkable
        STATE_CHECKED = 2,   // checkable
        STATE_SEPARATOR = 3,
    };

    std::vector<PipelineMenuEntry> children;
    bool enabled = false;
    int action = MENU_ACTION_NONE;
    int state = STATE_PLAIN;
    QString text; // "&" marks the shortcut letter
};

using PipelineMenuEntries = std::vector<PipelineMenuEntry>;

class IPipelineMenuHandler
{
public:
    virtual ~IPipelineMenuHandler() = default;

    // The entries for the cell; none for a row or column of -1.
    virtual PipelineMenuEntries menuEntries(int row, int column) const = 0;
    // Carries out a chosen entry for the cell; the provider is the window (file names, message
    // box parent, the insert preview). Nothing for a row or column of -1.
    virtual void onMenuAction(IModelDataProvider *provider, int row, int column, int action) = 0;
};
