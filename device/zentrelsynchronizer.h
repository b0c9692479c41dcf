#pragma once

// The store synchronizer: the listener of the document's pipe store and mapping store that keeps
// the hub's active preset in step with the document. Every change the stores report becomes a
// queued device operation (SyncOp); when the outermost change batch of either store closes, the
// queue goes to the hub as one write batch (key 12 = 1, the operations, key 12 = 0, then the
// hub's verdict, key 8) while the mirror is in sync (status 3), and is dropped otherwise. Changes
// made outside any batch wait for the next batch to close. A failed batch is reported through
// the mirror's errorOccured with one of the codes below and drops the link.
//
// A member of ZentrelSync, which hands it to the window as pipesListener and paramListener. GUI
// thread only: the flush runs synchronously inside the store call that closes the outermost
// batch, so an edit returns once the hub has it (or the link is gone).

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"

#include <cstdint>
#include <deque>

class ZentrelSync;

// One queued device operation. The payload p depends on the kind: the new record (kind 0), a
// 32-bit word at offset 0 and one at 4 in host order (kinds 1, 2 and 7), the new mapping record
// (kind 6), the key at byte 8 (kind 5), nothing (kinds 3 and 4).
struct SyncOp
{
    enum Kind : uint32_t {
        PIPE = 0,            // SetPipe (id, record)
        PIPELINE_HEAD = 1,   // SetPipelineHead (word 0 = list, id = pipe)
        PIPELINE_ORDER = 2,  // SetPipelineOrder (id, word 0 = order index)
        CLEAR_PIPES = 3,     // ClearStore 0
        CLEAR_MAPPINGS = 4,  // ClearStore 1
        KEY_HEAD = 5,        // SetKeyHead (byte 8 = key, id = head index)
        MAPPING = 6,         // SetMapping (id = index, record)
        PARAM = 7,           // SetParam (id, word 0 = parameter, word 1 = value)
    };

    uint32_t kind = PIPE;
    uint16_t id = 0; // a pipe id, or for kinds 5 and 6 a mapping index
    uint8_t p[12] = {};

    uint32_t word(int at) const;
    void setWord(int at, uint32_t value);
};

namespace zentrelsync_detail {

// Both store interfaces name their clear notice cleared(); these bases give each its own name so
// that one object can tell the two apart.
class PipesListenerBase : public MidiPipes::IListener
{
public:
    void cleared() final { pipesCleared(); }

protected:
    virtual void pipesCleared() = 0;
};

class MappingsListenerBase : public MidiMappings::IParamListener
{
public:
    void cleared() final { mappingsCleared(); }

protected:
    virtual void mappingsCleared() = 0;
};

} // namespace zentrelsync_detail

class ZentrelSynchronizer : public zentrelsync_detail::PipesListenerBase, public zentrelsync_detail::MappingsListenerBase
{
public:
    // Codes of a failed flush, reported through ZentrelSync::errorOccured.
    enum FlushError : int {
        ERROR_PIPE = 100,
        ERROR_PIPELINE_HEAD = 101,
        ERROR_CLEAR_PIPES = 102,
        ERROR_UNKNOWN_OPERATION = 103,
        ERROR_CLOSE_BATCH = 104,    // closing the batch failed, or opening it did and nothing followed
        ERROR_READ_VERDICT = 105,
        ERROR_REJECTED = 106,       // the hub's verdict (key 8) was not 0
        ERROR_PIPELINE_ORDER = 107,
        ERROR_CLEAR_MAPPINGS = 108,
        ERROR_KEY_HEAD = 109,
        ERROR_MAPPING = 110,
        ERROR_PARAM = 111,
    };

    ZentrelSynchronizer() = default;
    ZentrelSynchronizer(const ZentrelSynchronizer &) = delete;
    ZentrelSynchronizer &operator=(const ZentrelSynchronizer &) = delete;

    // The mirror that runs the requests (not owned); without one nothing is sent.
    void setSync(ZentrelSync *sync) { m_sync = sync; }

    const std::deque<SyncOp> &queue() const { return m_queue; }
    int nesting() const { return m_nesting; }

    // MidiPipes::IListener (the old values are not needed).
    void pipeChanged(pipe_id_t id, pipe_t oldPipe, pipe_t newPipe) override;
    void paramChanged(pipe_id_t id, int param, int value) override;
    void pipelineHeadChanged(uint8_t port, pipe_id_t id) override;
    void pipelineOrderChanged(pipe_id_t id, uint8_t index) override;

    // MidiMappings::IParamListener.
    void keyHeadChanged(uint8_t key, uint16_t oldHead, uint16_t newHead) override;
    void mappingChanged(uint16_t index, uint32_t old0, uint32_t old1, uint32_t new0, uint32_t new1) override;

    // Both stores: one count of open batches.
    void beginChanges() override;
    void endChanges() override;

protected:
    void pipesCleared() override;
    void mappingsCleared() override;

private:
    void append(const SyncOp &op) { m_queue.push_back(op); }
    // Sends the queue as one write batch; on failure reports the code and drops the link.
    void flush();
    // The error code of the operation when its request failed, else 0.
    int send(const SyncOp &op);

    std::deque<SyncOp> m_queue;
    int m_nesting = 0;
    ZentrelSync *m_sync = nullptr;
    bool m_flushing = false;
};
