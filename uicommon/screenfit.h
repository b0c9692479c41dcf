#pragma once

// Windows that fit their screen. Every top-level window and dialog of the editor is kept within the
// available geometry of its screen when it is shown: sized down (never below its own minimum
// size) and moved so that its frame lies on the screen, whatever size a form, a first-start rule
// or saved settings gave it. A window whose contents need more room than the screen has (its
// layout's minimum is larger than the area) gets its contents in a scroll area first, so that it
// can be made small enough: a dialog's whole layout, a main window's central widget. Maximised,
// full-screen and minimised windows are left as they are; popups, menus and tool tips are not
// windows in this sense.
//
// The area comes from the widget's screen, or from a provider that tests install to run at a
// screen size of their choice (the offscreen platform has one fixed screen). Process-wide; GUI
// thread only, no locks.

#include <QRect>

#include <functional>

class QWidget;

using ScreenAreaProvider = std::function<QRect(const QWidget *widget)>;

// Installs the provider of the available area; an empty function puts the screens' own back.
// Answers the provider it replaced.
ScreenAreaProvider setScreenAreaProvider(ScreenAreaProvider provider);

// The available geometry a window may take: the provider's answer when one is installed, else
// that of the widget's screen (the primary screen for null or a widget without one); empty
// without any screen.
QRect availableScreenArea(const QWidget *widget);

// Sizes the top-level widget down to the area and moves its frame into it; a window that shrinks
// keeps its centre where the area allows. A window whose layout's minimum is larger than the area
// is made scrollable first (makeScrollable); one that still cannot shrink enough (a minimum set
// by its own code) is put at the area's top-left corner.
void fitWindowToScreen(QWidget *window);

// Puts the window's contents into a scroll area that fills it, so that its minimum no longer
// follows theirs: the layout of a dialog or plain window with everything it holds, or a main
// window's central widget. Once per window; false when it has nothing to put there (no layout, no
// central widget), was made scrollable before, or is a message box (which sizes itself).
bool makeScrollable(QWidget *window);

// Fits every window and dialog of the application as it is shown, once more after the window's
// own show handling and its first layout (a window may size itself then), and again whenever the
// program (not the user) makes a shown window larger than its screen. An event filter on the
// application object, installed once; later calls do nothing.
void installWindowFitting();
