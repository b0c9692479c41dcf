#pragma once

// Where the main window gets the parts of the editor that later libraries provide: the loopback
// API server, the account menu, the patch-sharing browser, telemetry, the AI-tools integration
// and the update check. Each is made through a factory; an empty factory (or one that answers
// null) gives the window its inert default: a server that never listens, a menu that adds
// nothing, an empty browser, telemetry kept in memory, no AI tools and no update check.
//
// The program installs the factories once before it builds the window; tests install their own
// stand-ins and put the previous set back. GUI thread only.

#include <functional>
#include <memory>

class AccountMenu;
class IAiTools;
class IEditorTelemetry;
class IUpdateCheck;
class LocalApiServer;
class LoomcrateBrowser;
class QAction;
class QToolBar;
class QWidget;
class zentrel_editor;

struct EditorSeams
{
    // Parented to the window, which deletes it first in its destructor.
    std::function<LocalApiServer *(zentrel_editor *window)> makeApiServer;
    // Parented to the window.
    std::function<AccountMenu *(zentrel_editor *window, QToolBar *toolBar, QAction *aiToolsAction)> makeAccountMenu;
    // Parented to the dock contents it is made for.
    std::function<LoomcrateBrowser *(QWidget *parent)> makePatchBrowser;
    std::function<std::unique_ptr<IEditorTelemetry>(zentrel_editor *window)> makeTelemetry;
    std::function<std::unique_ptr<IAiTools>(zentrel_editor *window)> makeAiTools;
    std::function<std::unique_ptr<IUpdateCheck>(zentrel_editor *window)> makeUpdateCheck;
};

const EditorSeams &editorSeams();
// Replaces the set; answers the previous one, for putting it back.
EditorSeams setEditorSeams(EditorSeams seams);
