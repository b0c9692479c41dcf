#pragma once

// Asked by the document when a pipeline to be duplicated needs more pipe slots than are free. The
// main window implements it with a message box; the document may have none. GUI thread only.

#include <cstdint>

class IDuplicateCornerCaseHandler
{
public:
    virtual ~IDuplicateCornerCaseHandler() = default;

    // True when only the first `freePipes` pipes of the row are to be duplicated; false cancels.
    virtual bool askDuplicateCount(uint16_t freePipes, uint16_t neededPipes) = 0;
};
