#pragma once

// Addresses of the editor's help pages: HTML files "<name>.html" in the documentation directory,
// the "doc" folder beside the program (the build copies the pages there), else "doc" in the
// current directory. The main window shows them in its context-help dock. GUI thread only.

#include <QString>
#include <QUrl>

// The context help pages, by number; numbers outside 0-7 mean the index page.
enum ContextHelpPage : int {
    HELP_PAGE_INDEX = 0,                    // "index"
    HELP_PAGE_INSERT_PREVIEW = 1,           // "insert-preview"
    HELP_PAGE_INSERTING_FROM_LOOMCRATE = 2, // "inserting-from-loomcrate"
    HELP_PAGE_MIDI_MONITOR = 3,             // "midi-monitor"
    HELP_PAGE_PORT_NAMING = 4,              // "port-naming"
    HELP_PAGE_MIDI_MAPPINGS = 5,            // "midi-mappings"
    HELP_PAGE_AI_TOOLS = 6,                 // "ai-tools"
    HELP_PAGE_ACCOUNT = 7,                  // "account"
};

// The directory the pages are read from (absolute). Until one is set: the program's "doc" folder
// when it exists, else "doc" under the current directory.
QString documentationDirectory();
// Sets it (the window at construction; tests point it at a folder of their own). An empty text
// goes back to the default.
void setDocumentationDirectory(const QString &directory);
// The default: the program's "doc" folder when it exists, else "doc" under the current directory.
QString defaultDocumentationDirectory();

// The file URL of "<name>.html" in the documentation directory.
QUrl helpPageUrl(const QString &name);
// The page of a context help number.
QUrl contextHelpUrl(int page);
