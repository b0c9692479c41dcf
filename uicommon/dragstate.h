#pragma once

// Whether a pipe dragged from the pipe palette is on its way, process-wide. The palette sets it
// right before it runs its drag and clears it right after; the document widens its table to every
// possible column meanwhile, so that a pipe can be dropped behind the longest row. GUI thread only.

bool paletteDragActive();
void setPaletteDragActive(bool active);
