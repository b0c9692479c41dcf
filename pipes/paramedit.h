#pragma once

// What an edit of a pipe's parameters asks for. Editor pipes never write a record: they answer an
// edit with the writes the caller applies, in order, through the engine's parameter write (the
// properties panel through the document, the pipe JSON import on its staging store). A write may
// name the same parameter more than once; a value spread over several fields is written with its
// count last, so the engine never sees a half-written value. GUI thread only.

#include "pipecore/pipe.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// The machine identity of a parameter as the document's signals carry it.
typedef uint32_t ParamIndex;

// One write: the engine parameter index (-1: none, skipped) and the value.
struct ParamChange
{
    int32_t paramIndex = -1;
    int32_t value = 0;

    bool operator==(const ParamChange &other) const = default;
};

// What the properties model offers the edits it runs.
class IPipeModelActions
{
public:
    virtual ~IPipeModelActions() = default;

    // Open the port-name editor at a port name id (0-15 inputs, 16-31 outputs).
    virtual void editPortName(uint16_t portNameId) = 0;
    // Restart the preview curve of the shown pipe.
    virtual void resetPreview() = 0;
};

struct ParamEdit
{
    using Changes = std::vector<ParamChange>;

    Changes changes; // applied in order
    bool preview = false;  // a preview write: no undo step, no version change
    bool relayout = false; // the parameter list must be rebuilt after the edit
    pipe_t record = {};    // the record the edit was computed from; the properties model fills it
    // Run by the properties model with itself before the changes are applied; may be empty.
    std::function<void(IPipeModelActions &)> action;

    ParamEdit() = default;
    ParamEdit(int32_t paramIndex, int32_t value) : changes{{paramIndex, value}} {}
    ParamEdit(std::initializer_list<ParamChange> list) : changes(list) {}
    explicit ParamEdit(Changes list) : changes(std::move(list)) {}

    // The shared edit that means "no change".
    static const ParamEdit &none();

    // Appends one write.
    void add(int32_t paramIndex, int32_t value) { changes.push_back({paramIndex, value}); }
    // Whether some write names a parameter (writes of -1 are skipped by every caller).
    bool hasWrites() const;
    // No write and no action: nothing to do at all.
    bool isNoChange() const { return !hasWrites() && !action; }

    // Compares the writes, flags and record; the action takes no part.
    bool operator==(const ParamEdit &other) const;
};
