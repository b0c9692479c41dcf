#pragma once

// How the editor process comes up and goes down, for the program's main: the message handler
// first, the hub model's kind table, the display attributes and value converters, the resources,
// the application object with its names, the --nrpndb option and the current catalog, the
// version and the program's applicationReady hook, the style, the main window (registered, shown
// and following its screen's DPI), the first-turn update check, the event loop, and the window
// before the application object at the end.
//
// A bad option or a catalog file that cannot be loaded writes its error and a line feed on
// standard error and ends with status 2 before any window, setting or telemetry exists.

#include <functional>

class zentrel_editor;

// The exit status for a bad command line or catalog.
inline constexpr int kStartupFailureStatus = 2;

struct EditorStartupHooks
{
    // Called once the application object exists with its names and version, before the style and
    // the window (the account's message filter and diagnostics log start here).
    std::function<void()> applicationReady;
    // Called once the window is registered, shown and following its DPI, right before the event
    // loop runs (measurements of the start-up use it).
    std::function<void(zentrel_editor &window)> windowShown;
};

// Runs the editor; the exit status: the event loop's result, or kStartupFailureStatus.
int runEditor(int &argc, char **argv, const EditorStartupHooks &hooks = {});
