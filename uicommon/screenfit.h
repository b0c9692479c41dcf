#pragma once

// Windows that fit their screen. Every top-level window and dialog of the editor is kept within the
// available geometry of its screen when it is shown: sized down (never below its own minimum
// size) and moved so that its frame lies on the screen, whatever size a form, a first-start rule
// or saved settings gave it. Maximised, full-screen and minimised windows are left as they are;
// popups, menus and tool tips are not windows in this sense.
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
// keeps its centre where the area allows. A window whose minimum is larger than the area is put at
// the area's top-left corner.
void fitWindowToScreen(QWidget *window);

// Fits every window and dialog of the application as it is shown (an event filter on the
// application object, installed once; later calls do nothing).
void installWindowFitting();
