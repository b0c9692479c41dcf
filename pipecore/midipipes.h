#pragma once

// The store of pipe records that mirrors the hub's pipe memory: `pipe_t` slots indexed by
// `pipe_id_t`, the heads of the 17 source lists, optional per-slot runtime state and a change
// listener. The store never owns its arrays: the owner hands them in and detaches the store
// (setStorage with empty storage) before freeing them. Keeping links, rows and routing
// consistent is MidiPipesEditor's job; this class only writes what it is told, telling its
// listener first. GUI thread only.
//
// Stores come from outside (presets, backups, hub memory) and may hold any bytes, so every walk
// along a chain stops after at most count() steps and treats an id at or above count() as the end.

#include "pipecore/pipe.h"

#include <bitset>
#include <cstdint>

struct PipeContext;
class MidiPipes;

// Source lists: 0-15 hold the Input pipes of that port; list 16 holds the sources without an
// input port (generators) and every timed pipe that is not a source (the tick list).
constexpr uint8_t PIPE_LIST_COUNT = 17;
constexpr uint8_t PIPE_TICK_LIST = 16;

// Runtime state of one slot, laid out by the kind occupying it; all zero when reset. Aligned
// for the 16- and 32-bit fields the kinds keep in it (see pipe_state_as in enginestate.h).
struct alignas(4) PipeState
{
    uint8_t bytes[280];
};
static_assert(sizeof(PipeState) == 280, "a slot's runtime state is 280 bytes");

// A position in a store, used to walk pipelines (list numbers 0-16), the sources of one list
// (through byte 2) or a chain (through byte 11) without copying records. Equal when store and
// position are equal. Source and chain walks end after count() steps, so a looped store cannot
// keep a walk going.
class PipeCursor
{
public:
    PipeCursor() = default;
    PipeCursor(const MidiPipes *store, pipe_id_t position) : m_store(store), m_position(position) {}

    const MidiPipes *store() const { return m_store; }
    pipe_id_t position() const { return m_position; }
    // The record at the position, null for position 0 or one at or above the store's count.
    const pipe_t *pipe() const;

    // Pipelines walk: positions 0 to 16, end is 17.
    PipeCursor &nextPipeline();
    // Sources of the list at this (pipeline) position: its head when that record has a source
    // link, else the end (position 0).
    PipeCursor sourcesBegin() const;
    PipeCursor sourcesEnd() const { return PipeCursor(m_store, 0); }
    PipeCursor &nextSource();

    // Chain walk through byte 11; stays at 0 once there.
    PipeCursor &nextInChain();
    PipeCursor chainEnd() const { return PipeCursor(m_store, 0); }
    // A fresh cursor on the current pipe, to start a chain walk from a source.
    PipeCursor operator*() const { return PipeCursor(m_store, m_position); }

    bool operator==(const PipeCursor &other) const
    {
        return m_store == other.m_store && m_position == other.m_position;
    }

private:
    bool stepLimitReached();

    const MidiPipes *m_store = nullptr;
    pipe_id_t m_position = 0;
    uint16_t m_steps = 0;
};

class MidiPipes
{
public:
    // Told of every change before the store writes it, so the old state can still be read.
    // Implemented by the device synchronizer; it counts nested begin/end brackets itself.
    class IListener
    {
    public:
        virtual ~IListener() = default;

        virtual void pipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t newPipe) = 0;
        virtual void paramChanged(pipe_id_t id, int param, int value) = 0;
        virtual void pipelineHeadChanged(uint8_t port, pipe_id_t id) = 0;
        virtual void pipelineOrderChanged(pipe_id_t id, uint8_t index) = 0;
        virtual void cleared() = 0;
        virtual void beginChanges() = 0;
        virtual void endChanges() = 0;
    };

    MidiPipes() = default;
    // `heads` (17 entries, copied) may be null for all-empty lists.
    MidiPipes(pipe_t *slots, uint16_t count, const pipe_id_t *heads, PipeState *states);

    // Re-points the store; dirty bits, listener and batch flag stay. (nullptr, 0, nullptr,
    // nullptr) detaches it before the owner frees the arrays.
    void setStorage(pipe_t *slots, uint16_t count, const pipe_id_t *heads, PipeState *states);
    void setCount(uint16_t count) { m_count = count; }
    void setListener(IListener *listener) { m_listener = listener; }
    IListener *listener() const { return m_listener; }
    uint16_t count() const { return m_count; }

    // The slot's record; an id at or above count() reads as the empty record.
    const pipe_t &pipe(pipe_id_t id) const;
    // The slot itself for in-place engine writes; null at or above count().
    pipe_t *slotRecord(pipe_id_t id);
    // The slot's runtime state, null without a state array or at or above count().
    PipeState *state(pipe_id_t id) const;
    bool hasStates() const { return m_states != nullptr; }

    bool isValidId(pipe_id_t id) const { return id > 0 && id < m_count; }
    // 1 (slot 0) plus the slots from 1 up whose type is not 0.
    uint16_t usedSlotCount() const;

    // heads[port] for port 0-16, 0 above.
    pipe_id_t pipelineHead(uint8_t port) const;
    void setPipelineHead(uint8_t port, pipe_id_t id, bool notify);
    void setPipe(pipe_id_t id, const pipe_t &record);
    // Engine write of one parameter into ctx.pipe (the slot or a copy) for slot ctx.id.
    void setParam(const PipeContext &ctx, int param, int value);
    // Gives a source a new row index and renumbers the other sources around it.
    void setPipelineOrder(pipe_id_t id, uint8_t index);
    bool isRowIndexUsed(uint8_t index) const;

    void markDirty(pipe_id_t id) { m_dirty.set(id); }
    bool isDirty(pipe_id_t id) const { return m_dirty.test(id); }
    void clearDirty() { m_dirty.reset(); }

    void clear();
    // Brackets a batch of changes. Nesting is not counted here: an inner end clears the flag.
    void beginChanges();
    void endChanges();
    bool inBatch() const { return m_inBatch; }

    PipeCursor pipelinesBegin() const { return PipeCursor(this, 0); }
    PipeCursor pipelinesEnd() const { return PipeCursor(this, PIPE_LIST_COUNT); }
    PipeCursor cursor(pipe_id_t id) const { return PipeCursor(this, id); }
    bool isValid(const PipeCursor &c) const { return c.position() != 0; }

    // Calls fn(id, record) for each member of a source list in order, following byte 2 through
    // pipe_get_source_byte2. Stops at a link of 0 or at or above count(), at an empty slot,
    // after count() members, or when fn returns false.
    template <class Fn>
    void forEachListMember(uint8_t list, Fn fn) const
    {
        if (list >= PIPE_LIST_COUNT)
            return;
        pipe_id_t id = m_heads[list];
        for (uint16_t steps = 0; isValidId(id) && steps < m_count; ++steps) {
            const pipe_t &record = m_slots[id];
            if (pipe_get_type(&record) == PIPE_TYPE_EMPTY)
                return;
            if (!fn(id, record))
                return;
            id = pipe_get_source_byte2(&record);
        }
    }

    // Calls fn(id, record) for every source (pipe_t::isSource) of every list 0-16.
    template <class Fn>
    void forEachSource(Fn fn) const
    {
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
            forEachListMember(list, [&](pipe_id_t id, const pipe_t &record) {
                if (record.isSource())
                    fn(id, record);
                return true;
            });
        }
    }

private:
    pipe_t *m_slots = nullptr;
    uint16_t m_count = 0;
    pipe_id_t m_heads[PIPE_LIST_COUNT] = {};
    PipeState *m_states = nullptr;
    std::bitset<256> m_dirty;
    IListener *m_listener = nullptr;
    bool m_inBatch = false;
};
