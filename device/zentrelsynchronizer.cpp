/*
 * Turns each store notice into a SyncOp at the back of m_queue, and sends the whole queue when
 * endChanges closes the outermost batch. Each notice packs its arguments into the op's id and its
 * 12-byte payload. send unpacks them into one endpoint request. flush wraps those requests in the
 * transfer open and close, then reads the hub's verdict. m_nesting counts open batches and
 * m_flushing keeps a flush from starting another, so both decide when the queue leaves.
 */
#include "device/zentrelsynchronizer.h"

#include "device/devicekeys.h"
#include "device/hubcompacket.h"
#include "device/zentrelsync.h"

#include <cstring>

// Copies four bytes at byte offset at through memcpy, so the payload needs no alignment; at must
// stay within 0 to 8 for the 12-byte array, and only 0 and 4 are used.
uint32_t SyncOp::word(int at) const
{
    uint32_t value = 0;
    std::memcpy(&value, p + at, sizeof value);
    return value;
}

// The write side of word, with the same offsets and host byte order.
void SyncOp::setWord(int at, uint32_t value) { std::memcpy(p + at, &value, sizeof value); }

// ---- Queueing ------------------------------------------------------------------------------------

void ZentrelSynchronizer::pipeChanged(pipe_id_t id, pipe_t, pipe_t newPipe)
{
    // A whole-record write of the pipe that the last operation writes too replaces that record:
    // only the newest record matters, and only the last operation is looked at, so the order of
    // writes to different pipes is kept.
    if (!m_queue.empty() && m_queue.back().kind == SyncOp::PIPE && m_queue.back().id == id) {
        // Only the payload is overwritten, so the op keeps its place in the queue.
        std::memcpy(m_queue.back().p, newPipe.bytes, sizeof newPipe.bytes);
        return;
    }
    SyncOp op;
    op.kind = SyncOp::PIPE;
    op.id = id;
    std::memcpy(op.p, newPipe.bytes, sizeof newPipe.bytes);
    append(op);
}

void ZentrelSynchronizer::paramChanged(pipe_id_t id, int param, int value)
{
    SyncOp op;
    op.kind = SyncOp::PARAM;
    op.id = id;
    // Both go in as raw 32-bit words: a value of -1 is stored as 0xFFFFFFFF, and send hands it on
    // unchanged through word(4).
    op.setWord(0, uint32_t(param));
    op.setWord(4, uint32_t(value));
    append(op);
}

void ZentrelSynchronizer::pipelineHeadChanged(uint8_t port, pipe_id_t id)
{
    SyncOp op;
    op.kind = SyncOp::PIPELINE_HEAD;
    op.id = id;
    // The 8-bit port is widened to a word here and narrowed again in send.
    op.setWord(0, port);
    append(op);
}

void ZentrelSynchronizer::pipelineOrderChanged(pipe_id_t id, uint8_t index)
{
    SyncOp op;
    op.kind = SyncOp::PIPELINE_ORDER;
    op.id = id;
    op.setWord(0, index);
    append(op);
}

void ZentrelSynchronizer::pipesCleared()
{
    SyncOp op;
    op.kind = SyncOp::CLEAR_PIPES;
    append(op);
}

void ZentrelSynchronizer::keyHeadChanged(uint8_t key, uint16_t, uint16_t newHead)
{
    SyncOp op;
    op.kind = SyncOp::KEY_HEAD;
    // The id carries the new head index and byte 8 the key, past both words; the old head is
    // ignored.
    op.id = newHead;
    op.p[8] = key;
    append(op);
}

void ZentrelSynchronizer::mappingChanged(uint16_t index, uint32_t, uint32_t, uint32_t new0, uint32_t new1)
{
    SyncOp op;
    op.kind = SyncOp::MAPPING;
    op.id = index;
    // The record is rebuilt from the two new words, and its bytes become the payload.
    const mapping_t record = mapping_from_words(new0, new1);
    std::memcpy(op.p, record.bytes, sizeof record.bytes);
    append(op);
}

void ZentrelSynchronizer::mappingsCleared()
{
    SyncOp op;
    op.kind = SyncOp::CLEAR_MAPPINGS;
    append(op);
}

void ZentrelSynchronizer::beginChanges() { ++m_nesting; }

void ZentrelSynchronizer::endChanges()
{
    // An end without its begin closes nothing more than the outermost batch.
    if (m_nesting > 0)
        --m_nesting;
    // A nonzero count means an inner batch closed. m_flushing stops a batch closed during a flush
    // from sending the same queue again.
    if (m_nesting != 0 || m_flushing)
        return;
    if (m_sync && m_sync->status() == ZentrelSync::STATUS_IN_SYNC)
        flush();
    else
        m_queue.clear();
}

// ---- The flush -----------------------------------------------------------------------------------

int ZentrelSynchronizer::send(const SyncOp &op)
{
    // Only flush calls this, after checking that m_sync is set.
    ZentrelSync &sync = *m_sync;
    HubCom::Endpoint &endpoint = sync.m_endpoint;
    // Pipe ids fit in 8 bits; the KEY_HEAD and MAPPING cases pass the full 16-bit id instead.
    const uint8_t pipeId = uint8_t(op.id);
    switch (op.kind) {
    case SyncOp::PIPE: {
        pipe_t record;
        std::memcpy(record.bytes, op.p, sizeof record.bytes);
        return sync.request([&] { return endpoint.setPipe(pipeId, record); }) ? 0 : ERROR_PIPE;
    }
    case SyncOp::PIPELINE_HEAD: {
        const uint8_t list = uint8_t(op.word(0));
        return sync.request([&] { return endpoint.setPipelineHead(list, pipeId); }) ? 0 : ERROR_PIPELINE_HEAD;
    }
    case SyncOp::PIPELINE_ORDER: {
        const uint8_t index = uint8_t(op.word(0));
        return sync.request([&] { return endpoint.setPipelineOrder(pipeId, index); }) ? 0 : ERROR_PIPELINE_ORDER;
    }
    case SyncOp::CLEAR_PIPES:
        return sync.request([&] { return endpoint.clearStore(0); }) ? 0 : ERROR_CLEAR_PIPES;
    case SyncOp::CLEAR_MAPPINGS:
        return sync.request([&] { return endpoint.clearStore(1); }) ? 0 : ERROR_CLEAR_MAPPINGS;
    case SyncOp::KEY_HEAD: {
        const uint8_t key = op.p[8];
        return sync.request([&] { return endpoint.setKeyHead(key, op.id); }) ? 0 : ERROR_KEY_HEAD;
    }
    case SyncOp::MAPPING: {
        mapping_t record;
        std::memcpy(record.bytes, op.p, sizeof record.bytes);
        // The wire form is computed before the request, so the lambda only captures a finished
        // value.
        const uint64_t wire = HubCom::mappingToWire(record);
        return sync.request([&] { return endpoint.setMapping(op.id, wire); }) ? 0 : ERROR_MAPPING;
    }
    case SyncOp::PARAM: {
        const uint8_t param = uint8_t(op.word(0));
        const uint32_t value = op.word(4);
        return sync.request([&] { return endpoint.setParam(pipeId, param, value); }) ? 0 : ERROR_PARAM;
    }
    default:
        // Any kind outside the enum stops the flush like a failed request.
        return ERROR_UNKNOWN_OPERATION;
    }
}

void ZentrelSynchronizer::flush()
{
    if (!m_sync)
        return;
    ZentrelSync &sync = *m_sync;
    HubCom::Endpoint &endpoint = sync.m_endpoint;
    m_flushing = true;
    int error = 0;
    {
        // No monitor pass between the writes of the batch.
        ZentrelSync::MonitorPause pause(sync);
        // A failed open does not stop the flush: the operations behind it fail at once (the
        // link is gone), and without any the close reports it.
        bool lastSucceeded = sync.request([&] { return endpoint.setValue(DeviceKey::TransferState, 1); }) != 0;
        while (!m_queue.empty()) {
            // A copy is taken because the front reference dangles after pop_front; the failing op
            // itself is removed, the ones behind it are not.
            const SyncOp op = m_queue.front();
            m_queue.pop_front();
            error = send(op);
            if (error != 0)
                break; // the operations behind it stay queued
            lastSucceeded = true;
        }
        if (error == 0) {
            // With a failed open and an empty queue, lastSucceeded is still false, so the close is
            // not even attempted and the code is ERROR_CLOSE_BATCH.
            if (!lastSucceeded || !sync.request([&] { return endpoint.setValue(DeviceKey::TransferState, 0); })) {
                error = ERROR_CLOSE_BATCH;
            } else {
                sync.m_lastValue = ZentrelSync::LastValue();
                // The key is preset to its complement, so an answer carrying any other key leaves
                // it unequal and gives ERROR_READ_VERDICT instead of passing with a stale value.
                sync.m_lastValue.key = uint16_t(~DeviceKey::PipelineVerdict);
                if (!sync.request([&] { return endpoint.getValue(DeviceKey::PipelineVerdict); })
                    || sync.m_lastValue.key != DeviceKey::PipelineVerdict)
                    error = ERROR_READ_VERDICT;
                else if (sync.m_lastValue.value != 0)
                    error = ERROR_REJECTED;
            }
        }
    }
    // Reported only after the pause's scope has ended; disconnectDevice then drops the link.
    if (error != 0) {
        sync.syncError(error);
        sync.disconnectDevice();
    }
    // Cleared last, so a batch closed while the error is reported still finds a flush running.
    m_flushing = false;
}
