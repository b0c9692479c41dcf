#pragma once

// The application library's embedded pictures (Resources/app.qrc, under
// ":/zentrel_editor/Resources/"): registered once per process, by the program's start-up and by
// the window's form, whichever comes first. GUI thread.

void registerAppResources();
