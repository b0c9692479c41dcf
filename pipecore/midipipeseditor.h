#pragma once

// The only way the editor changes the structure of a pipe store: inserting and removing pipes
// and rows while keeping chains (byte 11), source lists (byte 2), row indices (byte 1), list
// heads and the used-slot count consistent, and keeping the virtual-bus routing free of cycles
// by marking offending Input and Output pipes broken. GUI thread only.
//
// Every walk stops after at most the store's slot count steps and treats an id at or above the
// count as the end, so a damaged store can be edited without hanging or reading past its array.

#include "pipecore/midipipes.h"

#include <array>
#include <cstdint>
#include <utility>

class IMidiEventTransport;

// Directed graph on the eight virtual buses: byte o (bus o, port 8 + o) has bit i set when a
// pipeline that starts at virtual input bus i ends in an Output on bus o.
typedef uint8_t routing_matrix_t[8];

// Adds the edge (input port -> output port) when both are virtual ports (8-15).
void routing_add_route(routing_matrix_t matrix, port_t input, port_t output);
// Kahn's topological sort; a bus that feeds itself is a cycle.
bool routing_is_acyclic(const routing_matrix_t matrix);

class MidiPipesEditor
{
public:
    MidiPipesEditor() = default;
    // Counts the store's used slots and builds the routing from it.
    explicit MidiPipesEditor(MidiPipes *store);

    MidiPipes *store() const { return m_store; }
    uint16_t capacity() const;
    uint16_t usedCount() const { return m_used; }
    uint16_t freeCount() const;
    const uint8_t *routing() const { return m_routing; }

    pipe_id_t firstFreeSlot() const;
    // Lowest row index 0-255 no source uses; false when all are taken.
    bool freeRowIndex(uint8_t *out) const;

    // Adds `record` behind `after` (0: as a new row). A generator kind becomes a modifier when
    // added behind a pipe and a generator when added as a row. Returns the new id, or 0 when
    // refused (store full, bad position such as behind an Output or an Output in front of another
    // pipe, an empty record, no free row index).
    pipe_id_t addPipe(pipe_id_t after, const pipe_t &record);
    std::pair<pipe_id_t, MidiPipesEditor *> insertPipe(pipe_id_t after, const pipe_t &record);

    // Removes `id` from the chain behind `predecessor` (whose next must be id); a source goes
    // with its whole row. False when refused.
    bool removePipe(pipe_id_t predecessor, pipe_id_t id);
    void removeSource(pipe_id_t id);

    // Stores a record keeping lists and routing consistent (an Input that changes port moves to
    // its new list; an Input or Output that would close a virtual-bus cycle is stored broken).
    void setPipe(pipe_id_t id, const pipe_t &record);
    // The store's parameter write on the record the context names.
    void setParam(const PipeContext &ctx, int param, int value);
    // A parameter change of a pipe in the store. Input and Output ports go through setPipe.
    void applyParam(pipe_id_t id, int param, int value, IMidiEventTransport *transport = nullptr,
                    PipeState *state = nullptr);
    void setPort(pipe_id_t id, port_t port, IMidiEventTransport *transport = nullptr, PipeState *state = nullptr);

    // The pipe that leads to `id`: for a source the previous member of its list (`port` names
    // the list; 255 = the source's own list), for any other pipe the lowest slot whose next is
    // id. 0 when there is none.
    pipe_id_t previousPipe(pipe_id_t id, uint8_t port) const;

    void allowedInputPorts(bool out[16], pipe_id_t id) const;
    void allowedOutputPorts(bool out[16], pipe_id_t id) const;

    // Rebuilds the routing from the store; true when it is acyclic.
    bool updateRouting();

private:
    // The list a source belongs to: an Input's port, else 16.
    static uint8_t sourceList(const pipe_t &record);
    // The Output that ends the chain starting at `start` (first pipe of type 0 or 2), or 0.
    // Reaching `storing`, an Output about to be written, ends the chain there.
    pipe_id_t chainOutput(pipe_id_t start, pipe_id_t storing = 0) const;
    // The same answer for many starts in one pass over the store: the end found for each pipe
    // passed is kept in `ends` (one per slot id; -1 not yet known).
    struct ChainEnds
    {
        std::array<int16_t, 256> end;
        bool filled = false;
    };
    pipe_id_t chainOutputShared(pipe_id_t start, pipe_id_t storing, ChainEnds &ends) const;
    // Builds a routing matrix from the store, leaving out the rows whose chain ends at `skipOutput`
    // (0: none); sources ending there are reported through `endingAt`.
    template <class Fn>
    void buildRouting(routing_matrix_t matrix, pipe_id_t skipOutput, Fn endingAt) const;
    void moveInputPort(pipe_id_t id, pipe_t &record, port_t oldPort, port_t newPort);
    void unlinkFromList(uint8_t list, pipe_id_t id);

    MidiPipes *m_store = nullptr;
    uint16_t m_used = 0;
    routing_matrix_t m_routing = {};
};

// An editor over the store when it has slots (true), else the empty editor (false).
bool makePipesEditor(MidiPipesEditor *out, MidiPipes *store);

// Empties the store inside one change batch (clear, empty slot 0, dirty bits reset) and gives
// a fresh editor over it; false, with the empty editor, for a store without slots.
bool resetPipeStore(MidiPipes *store, MidiPipesEditor *out);
