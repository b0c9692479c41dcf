#pragma once

// A randomized run of the preset document's editing, as a user with a mouse and an undo key would
// drive it: pipes added, removed and moved, whole rows moved and duplicated, comments added, edited
// and removed, mappings added, removed, replaced and cleared, parameters updated strictly or
// leniently (with the hub now and then reporting changed pipes or another preset), bypass toggled,
// controller bindings applied, every comment deleted at once, cells dragged and dropped (moved,
// copied, as another editor's), the document inserted into itself, and undo and redo in between, all
// chosen from one source of choices. Used by a seeded GoogleTest (with Qt's item-model tester attached to the
// document) and by a libFuzzer target, so it uses no GoogleTest itself. GUI thread.
//
// After every step it checks what must hold for any sequence: a new step raises the document
// version (by one per bracket level) and undo and redo give back the version of their position;
// an undo gives back the stores (pipe slots, list heads, mapping records, key
// heads) and the comments byte for byte as they were before the undone step, and a redo as they
// were after it; a refused edit changes nothing; the pipe store's listener sees exactly one
// outermost change batch per step that ran commands (an inserted preset: one per edit inside its
// step), and every store change inside one; the hub's
// copy of the comments equals the document's; the rows agree with the store; no mapping points at
// a free slot; every hold on the hub's monitoring is released; and the store verifies the way the
// hub would run it. Message boxes are answered quietly and counted.

#include "support/enginestress.h"

#include <cstdint>
#include <memory>
#include <string>

class PipelineModel;

namespace editstress {

struct EditStats
{
    uint32_t pipesAdded = 0;
    uint32_t pipesRemoved = 0;
    uint32_t moves = 0;
    uint32_t commentsAdded = 0;
    uint32_t commentsRemoved = 0;
    uint32_t commentsEdited = 0;
    uint32_t mappingsAdded = 0;
    uint32_t mappingsRemoved = 0;
    uint32_t remaps = 0;
    uint32_t mappingsCleared = 0;
    uint32_t parameterUpdates = 0;
    uint32_t bypassToggles = 0;
    uint32_t duplicates = 0;
    uint32_t bindings = 0;
    uint32_t drops = 0;           // drops carried out (moves and copies)
    uint32_t presetsInserted = 0; // insertions of the document into itself
    uint32_t warnings = 0; // message boxes shown
    uint32_t refused = 0; // edits that pushed nothing
    uint32_t undos = 0;
    uint32_t redos = 0;
    uint32_t undoneWithComments = 0; // undos whose step changed comment keys
};

class EditStress
{
public:
    // A fresh empty document (256 pipe slots, 64 mapping records, comment room 1024 bytes) with a
    // recording hub, a properties-state store and store listeners of its own.
    explicit EditStress(enginestress::Choices &choices);
    ~EditStress();
    EditStress(const EditStress &) = delete;
    EditStress &operator=(const EditStress &) = delete;

    PipelineModel &document();

    // At most `maxSteps` steps (fewer when the choices run out): "" when every check held, else a
    // description of the first that broke. With `trace`, one line per step.
    std::string run(uint32_t maxSteps, std::string *trace = nullptr);

    const EditStats &stats() const;

private:
    struct World;
    std::unique_ptr<World> m_world;
};

} // namespace editstress
