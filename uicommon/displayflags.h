#pragma once

// Process-wide display choices of the main window that the lower libraries read while they draw
// texts: how notes are named and whether tool tips are given. The window restores them from its
// settings and its menus change them. GUI thread only; no signal tells of a change (the window
// asks its views to redraw).

// Note naming style: 0 note numbers, 1 names with middle C (60) as C5, 2 names with middle C as
// C4, 3 names with middle C as C3. The value is kept as it is set (a value outside 0-3 is kept
// too; the note texts then say so). Initially 2.
int noteNamingStyle();
void setNoteNamingStyle(int style);

// Whether the properties panel and the pipe descriptions give tool tips. Initially true.
bool tooltipsEnabled();
void setTooltipsEnabled(bool enabled);
