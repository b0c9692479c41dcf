#pragma once

// The set-up every Qt test program shares, for its own main: GoogleTest initialised, the offscreen
// platform unless one is named, every settings, data and cache location in a private temporary
// folder so that no test reads or writes the user's own files, the fonts, screen and style pinned
// (the DejaVu faces of fonts-dejavu-core alone, no desktop scaling, theme or style override) so that
// no test's text widths or layout follow the machine, and the dialog and browser seams
// set so that a dialog a test did not script (tests/support/scripteddialogs.h), or an address
// handed to the system's browser without a recording opener (tests/support/recordingurlopener.h),
// fails that test instead of blocking it or starting a browser.

#include <QCoreApplication>

#include <functional>
#include <memory>

// Makes the program's application object (QApplication or a subclass) from main's arguments; it
// lives until the tests have run.
using QtTestApplicationMaker = std::function<std::unique_ptr<QCoreApplication>(int &argc, char **argv)>;

// Sets everything up, makes the application, runs every test and returns RUN_ALL_TESTS()'s
// result (1 when the temporary folder could not be made). `argc` must outlive the call.
int runQtTests(int &argc, char **argv, const QtTestApplicationMaker &makeApplication);
