#pragma once

// The small arrow icon of the editor's lists and buttons (":/zentrel_editor/Resources/arrow.svg"),
// loaded on first use and kept for the process. GUI thread only.

#include <QIcon>

QIcon arrowIcon();
