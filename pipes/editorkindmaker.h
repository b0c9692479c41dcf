#pragma once

// The maker a kind group registers for a kind class with a default constructor.

#include "pipes/editorpipefactory.h"

#include <memory>

template <class Kind>
std::unique_ptr<BasePipe> makeEditorKind(const pipe_t &)
{
    return std::make_unique<Kind>();
}
