// The hub mirror's probe slots and probe event stream.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"

#include <cstring>

namespace {

constexpr size_t FULL_PROBE_READ = 50; // a fetch of this many bytes means more are waiting
constexpr int PROBE_READS = 2;
constexpr int PROBE_BURST_READS = 4;
constexpr uint32_t DROP_CONSUMED_AT = 256;
// The longest record the decoder waits for whole: the caught-up marker, FF 8E t t and two u32.
constexpr size_t LONGEST_PROBE_RECORD = 12;

} // namespace

uint32_t unwrap15(uint32_t reference, uint32_t t)
{
    const uint32_t candidate = (reference & ~uint32_t(0x7FFF)) | (t & 0x7FFF);
    const int32_t difference = int32_t(candidate - reference);
    if (difference > 0x4000)
        return candidate - 0x8000;
    if (difference < -0x4000)
        return candidate + 0x8000;
    return candidate;
}

// ---- Probe slots ---------------------------------------------------------------------------------

uint8_t ZentrelSync::probeSlotMode(uint8_t slot) const { return slot < PROBE_SLOT_COUNT ? m_probeSlots[slot].mode : 0; }

uint32_t ZentrelSync::probeSlotValue(uint8_t slot) const
{
    return slot < PROBE_SLOT_COUNT ? m_probeSlots[slot].value : 0;
}

pipe_t ZentrelSync::probeSlotPipe(uint8_t slot) const
{
    return slot < PROBE_SLOT_COUNT ? m_probeSlots[slot].pipe : pipe_t{};
}

void ZentrelSync::clearProbeSlots()
{
    for (ProbeSlot &slot : m_probeSlots)
        slot = ProbeSlot();
}

bool ZentrelSync::setProbeSlotMode(uint8_t slot, uint8_t mode)
{
    if (slot >= PROBE_SLOT_COUNT)
        return false;
    // Inside the connect sequence the link is up although the status is still 0; resetting the
    // stream here would undo the format the connect has just chosen.
    if (!isConnected() && !(m_inConnect && linkUp())) {
        clearProbeSlots();
        resetProbeStream(false);
        return false;
    }
    uint8_t modes[PROBE_SLOT_COUNT];
    for (int i = 0; i < PROBE_SLOT_COUNT; ++i)
        modes[i] = m_probeSlots[i].mode;
    modes[slot] = mode;
    if (!request([this, &modes] { return m_endpoint.setData(DeviceKey::ProbeSlotModes, modes, sizeof modes); }))
        return false;
    uint32_t reference = m_timeReference;
    m_lastValue = LastValue();
    if (request([this] { return m_endpoint.getValue(DeviceKey::ProbeTimeReference); })
        && m_lastValue.key == DeviceKey::ProbeTimeReference)
        reference = m_lastValue.value;
    // A failed read of the reference has dropped the link (and reported it): the slot is not on.
    if (!linkUp())
        return false;
    resetProbeStream(hasCapability(CAPABILITY_EXTENDED_PROBES));
    m_timeReference = reference;
    m_probeSlots[slot].mode = mode;
    m_probeSlots[slot].value = mode != 0 ? reference : 0;
    return true;
}

bool ZentrelSync::setProbeSlotPipe(uint8_t slot, const pipe_t &pipe)
{
    if (slot >= PROBE_SLOT_COUNT || !isConnected())
        return false;
    uint8_t pipes[PROBE_SLOT_COUNT * sizeof(pipe_t)];
    for (int i = 0; i < PROBE_SLOT_COUNT; ++i)
        std::memcpy(pipes + i * sizeof(pipe_t), i == slot ? &pipe : &m_probeSlots[i].pipe, sizeof(pipe_t));
    if (!request([this, &pipes] { return m_endpoint.setData(DeviceKey::ProbeSlotPipes, pipes, sizeof pipes); }))
        return false;
    const uint32_t reference = m_timeReference;
    resetProbeStream(hasCapability(CAPABILITY_EXTENDED_PROBES));
    m_timeReference = reference;
    m_probeSlots[slot].pipe = pipe;
    return true;
}

ProbeFilter ZentrelSync::probeSlotFilter(uint8_t slot) const
{
    return probeFilterFromRecord(probeSlotPipe(slot));
}

bool ZentrelSync::setProbeSlotFilter(uint8_t slot, const ProbeFilter &filter)
{
    return setProbeSlotPipe(slot, probeFilterRecord(filter));
}

// ---- Probe stream --------------------------------------------------------------------------------

void ZentrelSync::resetProbeStream(bool extended)
{
    m_decoder.reset();
    m_decoder.setExtended(extended);
    m_probeBuffer.clear();
    m_consumed = 0;
    m_rawTime = 0;
    m_timeReference = 0;
    m_timeOffset = 0;
    m_timeBaseValid = false;
    m_needTimeReference = false;
    m_probeBurst = false;
    m_probeStreamIdle = true;
    m_nextSequence = 1;
}

void ZentrelSync::resetProbeDecoder(bool full)
{
    m_needTimeReference = true;
    if (!full)
        return;
    m_decoder.reset();
    m_decoder.setExtended(hasCapability(CAPABILITY_EXTENDED_PROBES));
    m_probeBuffer.clear();
    m_consumed = 0;
    m_rawTime = 0;
    m_timeOffset = 0;
    m_timeBaseValid = false;
    m_probeBurst = false;
}

void ZentrelSync::setProbeTimeReference(uint32_t reference)
{
    m_timeReference = reference;
    m_timeOffset = 0;
    m_timeBaseValid = false;
    m_needTimeReference = false;
    m_rawTime = 0;
}

bool ZentrelSync::fetchProbeData(bool burst, bool *more)
{
    const int dataMs = deviceTimeouts().monitorDataMs;
    const int reads = burst ? PROBE_BURST_READS : PROBE_READS;
    bool fetched = false;
    *more = false;
    for (int read = 0; read < reads; ++read) {
        m_lastData = LastData();
        if (!requestWithin([this] { return m_endpoint.getData(DeviceKey::ProbeStream); }, dataMs))
            return false;
        if (m_lastData.key != DeviceKey::ProbeStream || m_lastData.bytes.empty()) {
            *more = false;
            break;
        }
        if (m_consumed != 0 && 2 * size_t(m_consumed) >= m_probeBuffer.size()) {
            m_probeBuffer.erase(m_probeBuffer.begin(), m_probeBuffer.begin() + m_consumed);
            m_consumed = 0;
        }
        m_probeBuffer.insert(m_probeBuffer.end(), m_lastData.bytes.begin(), m_lastData.bytes.end());
        fetched = true;
        *more = m_lastData.bytes.size() >= FULL_PROBE_READ;
        if (!*more)
            break;
    }
    m_probeBurst = *more;

    // The stream carries only 15 bits of time, which wrap every 10.5 s, and the time base is
    // carried on by the events alone. When data arrives after a quiet pass (or the first data
    // after a reset), the hub's clock may have wrapped unseen since the reference was taken, so
    // a fresh reference is read before the new events are placed.
    if (fetched && m_probeStreamIdle)
        m_needTimeReference = true;
    m_probeStreamIdle = !fetched;

    if (m_needTimeReference) {
        m_lastValue = LastValue();
        if (!requestWithin([this] { return m_endpoint.getValue(DeviceKey::ProbeTimeReference); }, dataMs)
            || m_lastValue.key != DeviceKey::ProbeTimeReference)
            return false;
        setProbeTimeReference(m_lastValue.value);
    }
    if (!m_probeBuffer.empty())
        drainProbeBuffer();
    return true;
}

void ZentrelSync::drainProbeBuffer()
{
    for (;;) {
        const size_t offered = m_probeBuffer.size() - m_consumed;
        const size_t n = m_decoder.feed(m_probeBuffer.data() + m_consumed, offered);
        if (n > 0) {
            m_consumed += uint32_t(n);
            if (m_consumed >= m_probeBuffer.size()) {
                m_probeBuffer.clear();
                m_consumed = 0;
            } else if (m_consumed >= DROP_CONSUMED_AT && 2 * size_t(m_consumed) >= m_probeBuffer.size()) {
                m_probeBuffer.erase(m_probeBuffer.begin(), m_probeBuffer.begin() + m_consumed);
                m_consumed = 0;
            }
        }
        // The decoder consumes nothing only when the record at the front is incomplete. A record
        // needs at most LONGEST_PROBE_RECORD bytes, so a record cut by the end of a read waits for
        // the next one; with that many bytes offered the stream is out of step: start again from
        // a new time reference.
        if (n == 0 && offered >= LONGEST_PROBE_RECORD) {
            resetProbeDecoder(true);
            return;
        }
        // Every call that consumes something is followed by another, so the whole buffer is
        // decoded in one pass and only an incomplete record stays behind.
        if (n == 0)
            break;
    }
    if (m_consumed > 0) {
        m_probeBuffer.erase(m_probeBuffer.begin(), m_probeBuffer.begin() + m_consumed);
        m_consumed = 0;
    }

    const uint32_t t = m_decoder.time();
    if (t != m_rawTime) {
        if (!m_timeBaseValid) {
            m_timeOffset = unwrap15(m_timeReference, t) - t;
            m_timeBaseValid = true;
        }
        m_timeReference = m_timeOffset + t;
        m_rawTime = t;
    }

    // The batches are copied out and released before any signal goes out: a receiver may change
    // a probe slot or drop the link, which resets the decoder under its spans.
    struct Batch
    {
        ProbeBatchMetadata metadata;
        std::vector<ProbeDecoder::event_t> events;
    };
    const std::vector<ProbeDecoder::CommittedSpan> spans = m_decoder.committedSpans();
    std::vector<Batch> batches;
    batches.reserve(spans.size());
    bool lostEvents = false;
    for (const ProbeDecoder::CommittedSpan &span : spans) {
        Batch batch;
        batch.events.assign(span.begin, span.end);
        for (ProbeDecoder::event_t &event : batch.events) {
            event.ticks += m_timeOffset;
            lostEvents = lostEvents || event.type == EVENT_TYPE_MONITOR_BEHIND || event.type == EVENT_TYPE_MONITOR_CAUGHT_UP;
        }
        batch.metadata.firstSequence = m_nextSequence;
        batch.metadata.lastSequence = m_nextSequence + batch.events.size() - 1;
        batch.metadata.slot = span.slot;
        batch.metadata.slotMode = probeSlotMode(span.slot);
        m_nextSequence += batch.events.size();
        batches.push_back(std::move(batch));
    }
    m_decoder.release(spans.size());
    // The hub dropped events: the next pass takes a new time reference.
    if (lostEvents)
        resetProbeDecoder(false);

    for (const Batch &batch : batches) {
        emit probedEventsWithMetadata(batch.metadata, batch.events);
        emit probedEvents(batch.events);
    }
}

