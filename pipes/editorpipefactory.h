#pragma once

// createEditorPipe: the editor class of a record's kind, chosen by its type id (bits 0-5 of byte
// 10). Each kind group registers its classes in a registration function of its own (editorkinds.h),
// so adding a kind touches only its group's file. A type id without a registered class, or a maker
// that declines the record, gives an UnknownPipe. GUI thread only.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/basepipe.h"
#include "pipes/imodelpipe.h"

#include <array>
#include <memory>

class IEditorPipeOwner;

// Makes the editor class for a record of the type it was registered for; null declines the record
// (for example a lookup mode without a class).
using EditorPipeMaker = std::unique_ptr<BasePipe> (*)(const pipe_t &pipe);

// Which maker answers each of the 64 type ids.
class EditorPipeRegistry
{
public:
    static constexpr int kTypeIds = 64;

    // Registers `maker` for a type id below 64 (a later registration replaces an earlier one).
    void add(uint8_t typeId, EditorPipeMaker maker);
    // Null when none is registered.
    EditorPipeMaker maker(uint8_t typeId) const;
    // The object for a record: the registered maker's, else an UnknownPipe. Never null.
    std::unique_ptr<BasePipe> make(const pipe_t &pipe) const;

    // The registry of every kind group (built on first use).
    static const EditorPipeRegistry &editorKinds();

private:
    std::array<EditorPipeMaker, kTypeIds> m_makers = {};
};

// The editor pipe of a record: made by the kind's maker, given its owner (may be null, for example
// a headless model), its record-dependent parameters added once with the pipe's mappings. Never
// null; the returned pointer deletes the object.
std::shared_ptr<IModelPipe> createEditorPipe(const pipe_t &pipe, IEditorPipeOwner *owner = nullptr,
                                             const IModelPipe::Mappings &mappings = {});
// The same over another registry (for tests of a kind in isolation).
std::shared_ptr<IModelPipe> createEditorPipe(const EditorPipeRegistry &registry, const pipe_t &pipe,
                                             IEditorPipeOwner *owner = nullptr, const IModelPipe::Mappings &mappings = {});
