/*
 * Keeps the controller-mapping table: 8-byte records in caller-owned arrays, chained per key (note
 * or controller number) through 15-bit links that start at a head array, with index 0 ending a
 * chain and never handed out by addMapping. addMapping, removeMapping and clear notify the
 * listener inside one begin/end bracket; the raw setters and copyFrom write without notifying.
 * dispatch walks the chain of an incoming note or control-change key, and applyMapping transforms
 * the value by the record's mode and hands it to the target pipe's engine object working on a
 * copy, committed through the editor. A value byte per record keeps the last applied value, 255
 * meaning none yet.
 */
#include "pipecore/midimappings.h"

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_remap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- record accessors ----------------------------------------------------------------------

mapping_t mapping_free()
{
    // Pipe byte 0 marks a record free; the range reads 0-127 through the high byte 0x7F.
    return mapping_t{{0, 0, 0, 0x7F, 0, 0, 0, 0}};
}

// Byte 0 becomes the low byte; this is the mapping0 word the kinds receive, and mapping_word1
// gives mapping1.
uint32_t mapping_word0(const mapping_t *m)
{
    return uint32_t(m->bytes[0]) | uint32_t(m->bytes[1]) << 8 | uint32_t(m->bytes[2]) << 16 |
           uint32_t(m->bytes[3]) << 24;
}

uint32_t mapping_word1(const mapping_t *m)
{
    return uint32_t(m->bytes[4]) | uint32_t(m->bytes[5]) << 8 | uint32_t(m->bytes[6]) << 16 |
           uint32_t(m->bytes[7]) << 24;
}

// Inverse of mapping_word0/1: byte i of each word goes to bytes i and 4 + i.
mapping_t mapping_from_words(uint32_t word0, uint32_t word1)
{
    mapping_t m;
    for (int i = 0; i < 4; ++i) {
        m.bytes[i] = uint8_t(word0 >> (8 * i));
        m.bytes[4 + i] = uint8_t(word1 >> (8 * i));
    }
    return m;
}

// Byte 0 holds the channel in the low nibble and the port in the high nibble; dispatch compares
// them with the event's channel and cable.
uint8_t mapping_get_channel(const mapping_t *m) { return m->bytes[0] & 0x0F; }
void mapping_set_channel(mapping_t *m, uint8_t channel) { m->bytes[0] = uint8_t((m->bytes[0] & 0xF0) | (channel & 0x0F)); }
uint8_t mapping_get_port(const mapping_t *m) { return m->bytes[0] >> 4; }
void mapping_set_port(mapping_t *m, uint8_t port) { m->bytes[0] = uint8_t((m->bytes[0] & 0x0F) | (port << 4)); }
pipe_id_t mapping_get_pipe(const mapping_t *m) { return m->bytes[1]; }
void mapping_set_pipe(mapping_t *m, pipe_id_t id) { m->bytes[1] = id; }
uint8_t mapping_get_range_low(const mapping_t *m) { return m->bytes[2]; }
uint8_t mapping_get_range_high(const mapping_t *m) { return m->bytes[3]; }
void mapping_set_range(mapping_t *m, uint8_t low, uint8_t high)
{
    m->bytes[2] = low;
    m->bytes[3] = high;
}
// Byte 4 holds the trigger in bits 0-1, the value mode in bits 5-6 and skip in bit 7; each setter
// keeps the other bits.
uint8_t mapping_get_trigger(const mapping_t *m) { return m->bytes[4] & 0x03; }
void mapping_set_trigger(mapping_t *m, uint8_t trigger) { m->bytes[4] = uint8_t((m->bytes[4] & ~0x03) | (trigger & 0x03)); }
uint8_t mapping_get_value_mode(const mapping_t *m) { return (m->bytes[4] >> 5) & 0x03; }
void mapping_set_value_mode(mapping_t *m, uint8_t mode)
{
    m->bytes[4] = uint8_t((m->bytes[4] & ~0x60) | ((mode & 0x03) << 5));
}
bool mapping_get_skip(const mapping_t *m) { return m->bytes[4] & 0x80; }
void mapping_set_skip(mapping_t *m, int skip) { m->bytes[4] = uint8_t(skip ? m->bytes[4] | 0x80 : m->bytes[4] & 0x7F); }
uint8_t mapping_get_param(const mapping_t *m) { return m->bytes[5]; }
void mapping_set_param(mapping_t *m, uint8_t param) { m->bytes[5] = param; }
// The link spans 15 bits of bytes 6-7; bit 7 of byte 7 is the busy flag, which mapping_set_link
// keeps. Example: index 300 gives byte 6 = 0x2C and 0x01 in byte 7's low bits.
uint16_t mapping_get_link(const mapping_t *m) { return uint16_t((m->bytes[6] | (m->bytes[7] << 8)) & 0x7FFF); }
void mapping_set_link(mapping_t *m, uint16_t index)
{
    m->bytes[6] = uint8_t(index);
    m->bytes[7] = uint8_t((m->bytes[7] & 0x80) | ((index >> 8) & 0x7F));
}
bool mapping_get_busy(const mapping_t *m) { return m->bytes[7] & 0x80; }
void mapping_set_busy(mapping_t *m, int busy) { m->bytes[7] = uint8_t(busy ? m->bytes[7] | 0x80 : m->bytes[7] & 0x7F); }

// ---- MidiMappings --------------------------------------------------------------------------

namespace {

// Which trigger kinds (1 control change, 2 note on, 4 note off) each trigger source answers.
constexpr uint8_t kTriggerMasks[4] = {1, 2, 6, 0};

} // namespace

// Brackets the notifications of one operation for the listener.
class MidiMappings::ChangeScope
{
public:
    // beginChanges on construction and endChanges on destruction, so every return after the scope
    // exists closes the bracket.
    explicit ChangeScope(IParamListener *listener) : m_listener(listener)
    {
        if (m_listener)
            m_listener->beginChanges();
    }
    ~ChangeScope()
    {
        if (m_listener)
            m_listener->endChanges();
    }
    ChangeScope(const ChangeScope &) = delete;
    ChangeScope &operator=(const ChangeScope &) = delete;

private:
    IParamListener *m_listener;
};

template <class Fn>
void MidiMappings::walkKey(uint8_t key, Fn fn) const
{
    // The walk ends at link 0, at a link not below capacity, when fn returns false, or after
    // capacity steps, so a cyclic chain cannot loop forever.
    if (!m_records || !m_heads || key >= MAPPING_KEY_COUNT)
        return;
    uint16_t index = m_heads[key];
    for (uint16_t steps = 0; index != 0 && index < m_capacity && steps < m_capacity; ++steps) {
        const mapping_t &record = m_records[index];
        if (!fn(index, record))
            return;
        index = mapping_get_link(&record);
    }
}

void MidiMappings::init(MidiPipes *pipes, mapping_t *records, uint16_t capacity, uint16_t *heads, uint8_t *values)
{
    m_pipes = pipes;
    m_records = records;
    // Without records the capacity is 0, so every later index check fails.
    m_capacity = records ? capacity : 0;
    m_heads = heads;
    setValues(values);
}

void MidiMappings::setValues(uint8_t *values)
{
    m_values = values;
    // 255 marks every record as having no last value yet.
    if (m_values)
        std::memset(m_values, 255, m_capacity);
}

int MidiMappings::usedCount() const
{
    int used = 0;
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        // Only records reachable from a head are counted, and only those with a nonzero pipe byte.
        walkKey(key, [&](uint16_t, const mapping_t &record) {
            if (mapping_get_pipe(&record) != 0)
                ++used;
            return true;
        });
    }
    return used;
}

// The subtracted 1 is slot 0, which ends chains and is never allocated.
int MidiMappings::freeCount() const
{
    // A damaged table may chain a record twice; never report less than nothing.
    return std::max(0, int(m_capacity) - usedCount() - 1);
}

bool MidiMappings::isEmpty() const
{
    // Only heads are read: a key whose head is 0 has no chain, whatever the records hold.
    if (!m_heads)
        return true;
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        if (m_heads[key] != 0)
            return false;
    }
    return true;
}

bool MidiMappings::hasMappingsForPipe(pipe_id_t id) const
{
    bool found = false;
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT && !found; ++key) {
        walkKey(key, [&](uint16_t, const mapping_t &record) {
            // A match ends this walk and, through the loop condition, the remaining keys.
            found = mapping_get_pipe(&record) == id;
            return !found;
        });
    }
    return found;
}

bool MidiMappings::mapping(uint16_t index, mapping_t *out) const
{
    if (!m_records || index >= m_capacity)
        return false;
    *out = m_records[index];
    return true;
}

bool MidiMappings::keyHead(uint8_t key, uint16_t *out) const
{
    if (key >= MAPPING_KEY_COUNT)
        return false;
    *out = m_heads ? m_heads[key] : 0;
    return true;
}

bool MidiMappings::setMappingRaw(uint16_t index, uint32_t word0, uint32_t word1)
{
    // Raw writes skip the listener, the value reset and all chain checks.
    if (!m_records || index >= m_capacity)
        return false;
    m_records[index] = mapping_from_words(word0, word1);
    return true;
}

bool MidiMappings::setKeyHeadRaw(uint8_t key, uint16_t index)
{
    // An index of 0 empties the key's chain.
    if (!m_heads || key >= MAPPING_KEY_COUNT || index >= m_capacity)
        return false;
    m_heads[key] = index;
    return true;
}

void MidiMappings::writeRecord(uint16_t index, const mapping_t &record)
{
    if (m_listener) {
        // The listener gets the old and new words before the store changes; callers guarantee
        // records exist and index is below capacity.
        const mapping_t &old = m_records[index];
        m_listener->mappingChanged(index, mapping_word0(&old), mapping_word1(&old), mapping_word0(&record),
                                   mapping_word1(&record));
    }
    m_records[index] = record;
}

void MidiMappings::writeHead(uint8_t key, uint16_t index)
{
    if (m_listener)
        m_listener->keyHeadChanged(key, m_heads[key], index);
    m_heads[key] = index;
}

uint16_t MidiMappings::addMapping(uint16_t *predecessor, pipe_id_t id, uint8_t key, const mapping_t &record)
{
    // predecessor ends as the last chained record before the append point, or 0 when the new
    // record becomes the head.
    if (predecessor)
        *predecessor = 0;
    if (id == 0 || key >= MAPPING_KEY_COUNT || !m_records || !m_heads)
        return 0;

    mapping_t added = record;
    mapping_set_pipe(&added, id);
    // The link is cleared so the new record ends its chain; the given record's busy bit is kept.
    added.bytes[6] = 0;
    added.bytes[7] &= 0x80;

    uint16_t freeIndex = 0;
    // First fit from index 1; a full table returns 0 before any notification.
    for (uint16_t i = 1; i < m_capacity; ++i) {
        if (mapping_get_pipe(&m_records[i]) == 0) {
            freeIndex = i;
            break;
        }
    }
    if (freeIndex == 0)
        return 0;

    uint16_t previous = 0;
    uint16_t existing = 0;
    walkKey(key, [&](uint16_t index, const mapping_t &chained) {
        // The walk stops at the first chained record whose pipe byte is 0.
        if (mapping_get_pipe(&chained) == 0)
            return false;
        // A duplicate has equal bytes 0-5 (port, channel, pipe, range, byte 4 and parameter); its
        // index is returned and nothing is written.
        if (std::memcmp(chained.bytes, added.bytes, 6) == 0) {
            existing = index;
            return false;
        }
        previous = index;
        if (predecessor)
            *predecessor = index;
        return true;
    });
    if (existing != 0)
        return existing;

    ChangeScope scope(m_listener);
    // The predecessor's link, or the key's head, is written first, then the new record, all within
    // one bracket.
    if (previous != 0) {
        mapping_t linked = m_records[previous];
        mapping_set_link(&linked, freeIndex);
        writeRecord(previous, linked);
    } else {
        writeHead(key, freeIndex);
    }
    writeRecord(freeIndex, added);
    // The new record starts without a last value.
    if (m_values)
        m_values[freeIndex] = 255;
    return freeIndex;
}

uint16_t MidiMappings::previousInKey(uint8_t key, uint16_t index, bool *found) const
{
    uint16_t previous = 0;
    bool inChain = false;
    walkKey(key, [&](uint16_t current, const mapping_t &) {
        if (current == index) {
            inChain = true;
            return false;
        }
        previous = current;
        return true;
    });
    if (found)
        *found = inChain;
    // 0 is returned both for the head and for an index not in the chain; found tells them apart.
    return inChain ? previous : 0;
}

void MidiMappings::removeMapping(uint8_t key, uint16_t index)
{
    if (index == 0 || index >= m_capacity || key >= MAPPING_KEY_COUNT || !m_records || !m_heads)
        return;
    bool inChain = false;
    const uint16_t previous = previousInKey(key, index, &inChain);
    // Unlinking a record that is not in this key's chain would replace the key's head with a
    // foreign link and lose the whole chain.
    if (!inChain)
        return;

    ChangeScope scope(m_listener);
    // The link is read before the record is freed, so the chain resumes after it.
    const uint16_t link = mapping_get_link(&m_records[index]);
    if (previous != 0) {
        mapping_t relinked = m_records[previous];
        mapping_set_link(&relinked, link);
        writeRecord(previous, relinked);
    } else {
        writeHead(key, link);
    }
    writeRecord(index, mapping_free());
    if (m_values)
        m_values[index] = 255;
}

void MidiMappings::clear()
{
    ChangeScope scope(m_listener);
    if (m_values)
        std::memset(m_values, 255, m_capacity);
    if (m_records) {
        // Records are zeroed, not set to mapping_free, and heads and the cleared notification
        // happen only when records exist; the begin/end bracket is always sent.
        std::memset(static_cast<void *>(m_records), 0, size_t(m_capacity) * sizeof(mapping_t));
        if (m_heads)
            std::memset(m_heads, 0, MAPPING_KEY_COUNT * sizeof(uint16_t));
        if (m_listener)
            m_listener->cleared();
    }
}

void MidiMappings::copyFrom(const MidiMappings &other)
{
    // Only the common prefix of records and values is copied; records past it stay, heads are
    // copied whole, and no listener is told.
    const uint16_t common = std::min(m_capacity, other.m_capacity);
    if (m_records && other.m_records)
        std::copy(other.m_records, other.m_records + common, m_records);
    if (m_values) {
        if (other.m_values)
            std::copy(other.m_values, other.m_values + common, m_values);
        else
            std::memset(m_values, 255, m_capacity);
    }
    if (m_heads && other.m_heads)
        std::copy(other.m_heads, other.m_heads + MAPPING_KEY_COUNT, m_heads);
}

std::vector<MidiMappings::param_info_t> MidiMappings::paramInfos(pipe_id_t id) const
{
    std::vector<param_info_t> infos;
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        walkKey(key, [&](uint16_t index, const mapping_t &record) {
            if (mapping_get_pipe(&record) == id)
                infos.push_back(param_info_t{record, index, key});
            return true;
        });
    }
    // After reversal the last visited record comes first: higher keys first, and within a key the
    // chain's tail first.
    std::reverse(infos.begin(), infos.end());
    return infos;
}

std::array<std::vector<MidiMappings::param_info_t>, 256> MidiMappings::paramInfosOfAll() const
{
    std::array<std::vector<param_info_t>, 256> infos;
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        walkKey(key, [&](uint16_t index, const mapping_t &record) {
            // Indexed by the pipe byte, so the 256 entries cover every id, and free records still
            // chained land under 0.
            infos[mapping_get_pipe(&record)].push_back(param_info_t{record, index, key});
            return true;
        });
    }
    for (std::vector<param_info_t> &pipe : infos)
        std::reverse(pipe.begin(), pipe.end());
    return infos;
}

bool MidiMappings::dispatch(IMidiProcessor *processor, IMidiEventTransport *transport, midi_event_t event)
{
    // mask uses the trigger-kind bits of kTriggerMasks. Example: note on with velocity 0 gives
    // mask 4 and value 0, matched only by trigger 2 records (mask 6).
    uint8_t mask = 0;
    uint8_t value = 0;
    switch (event.cin()) {
    case 8:
        mask = 4;
        break;
    case 9:
        if (event.bytes[3] > 0) {
            mask = 2;
            value = event.bytes[3];
        } else {
            mask = 4;
        }
        break;
    case 11:
        mask = 1;
        value = event.bytes[3];
        break;
    default:
        return false;
    }
    // MIDI data bytes are 7 bits; a packet from outside may carry anything.
    value &= 0x7F;
    // The key is the note or controller number; the port is the packet's cable.
    const uint8_t key = event.bytes[2];
    const uint8_t channel = event.bytes[1] & 0x0F;
    const uint8_t port = midi_event_cable(event);
    if (!m_records || !m_heads || key >= MAPPING_KEY_COUNT || m_heads[key] == 0)
        return false;

    bool skip = false;
    uint16_t index = m_heads[key];
    for (uint16_t steps = 0; index != 0 && index < m_capacity && steps < m_capacity; ++steps) {
        // Events that loop back through virtual buses are dispatched again and again, and each
        // application may rebuild the routing: the running pipeline bounds how many records
        // one outside event may look at.
        if (processor && !processor->admitWork(1))
            break;
        const mapping_t record = m_records[index];
        const pipe_id_t target = mapping_get_pipe(&record);
        // busy excludes a record already being applied further up the call stack.
        const bool matches = target != 0 && !mapping_get_busy(&record) && mapping_get_channel(&record) == channel &&
                             mapping_get_port(&record) == port &&
                             (kTriggerMasks[mapping_get_trigger(&record)] & mask) != 0;
        if (matches) {
            // A record whose pipe id is no longer valid is not applied, but its skip bit still
            // counts.
            if (m_pipes && m_pipes->isValidId(target)) {
                // busy is set on the stored record, not the local copy, so a nested dispatch
                // caused by this application sees it.
                mapping_set_busy(&m_records[index], 1);
                applyMapping(processor, transport, target, event, index, m_records[index], value);
                mapping_set_busy(&m_records[index], 0);
            }
            if (mapping_get_skip(&record))
                skip = true;
        }
        // The link is read from the stored record after applying, because applying may have
        // rewritten the table.
        index = mapping_get_link(&m_records[index]);
    }
    // True when any matching record had skip set.
    return skip;
}

void MidiMappings::applyMapping(IMidiProcessor *processor, IMidiEventTransport *transport, pipe_id_t id,
                                midi_event_t event, uint16_t index, const mapping_t &record, uint8_t value)
{
    if (!m_pipes || !m_pipes->isValidId(id) || !m_editor || value > 127)
        return;
    // The engine works on a copy; it reaches the store only through editor.setPipe when the kind
    // reports a change.
    pipe_t copy = m_pipes->pipe(id);
    const midilib::IPipe *impl = pipeImplementation(&copy);
    if (!impl)
        return;

    // counter tells the processor how many of the transport's latest events this application
    // produced.
    CountedEventTransport counter(transport);
    PipeContext ctx;
    ctx.pipes = m_pipes;
    ctx.environment = m_environment;
    ctx.mappings = this;
    ctx.transport = &counter;
    ctx.state = m_pipes->state(id);
    ctx.pipe = &copy;
    ctx.id = id;

    // Range bytes are 0-127 in tables the editor writes; one from a file or a hub may hold any
    // byte, and the kinds take only 7-bit values, so a larger bound acts as 127.
    const int lo = std::min<int>(mapping_get_range_low(&record), 127);
    const int hi = std::min<int>(mapping_get_range_high(&record), 127);
    // lo and hi keep the record's order as the target range; a and b are the sorted bounds used as
    // the input window of clip and slice.
    const int a = std::min(lo, hi);
    const int b = std::max(lo, hi);
    // prev is 255 when no value is stored.
    const uint8_t prev = lastValue(index);
    const bool hasValue = m_values && index < m_capacity;
    uint8_t mapped = 0;
    uint8_t stored = 0;
    // Mapping values and bounds are 7-bit, so the byte form of the remap serves.
    const auto remap = [&mapped, lo, hi](int v, int inLow, int inHigh) {
        mapped = uint8_t(v);
        return range_remap_value(&mapped, uint8_t(inLow), uint8_t(inHigh), uint8_t(lo), uint8_t(hi));
    };

    switch (mapping_get_value_mode(&record)) {
    case MAPPING_MODE_SCALE:
        // Scale remaps the whole 0-127 input to lo..hi; when the remap fails nothing is applied
        // and the stored value stays.
        if (!remap(value, 0, 127))
            return;
        stored = uint8_t(mapped);
        break;
    case MAPPING_MODE_TOGGLE: {
        bool toggle = false;
        // Trigger 3 never toggles.
        switch (mapping_get_trigger(&record)) {
        case MAPPING_TRIGGER_CC:
            // A rise across 64; an unknown previous value counts as high.
            toggle = (prev & 0x40) == 0 && value >= 64;
            break;
        case MAPPING_TRIGGER_NOTE_ON:
        case MAPPING_TRIGGER_NOTE_ON_OFF:
            toggle = true;
            break;
        default:
            break;
        }
        if (!toggle) {
            // Without a toggle the current value is stored with the old toggle bit, so the next
            // rise across 64 can be detected. Example: prev 0x85, value 30 stores 0x9E.
            if (hasValue)
                m_values[index] = uint8_t(value | (prev & 0x80));
            return;
        }
        // Bit 7 of the stored byte is the toggle state: when set, this toggle sends hi and clears
        // it; when clear, it sends lo and sets it. An unknown 255 counts as set, so the first
        // toggle sends hi.
        const bool wasHigh = prev & 0x80;
        mapped = wasHigh ? hi : lo;
        stored = uint8_t(value | (wasHigh ? 0 : 0x80));
        break;
    }
    case MAPPING_MODE_CLIP:
        // The clamped value always lies in the window, so the remap result goes unchecked.
        // Example: a = 20, b = 100, value 5 is remapped as 20.
        remap(std::clamp(int(value), a, b), a, b);
        stored = uint8_t(mapped);
        break;
    default: // slice
        // Slice remaps the window a..b; a failed remap applies nothing and keeps the stored value.
        if (!remap(value, a, b))
            return;
        stored = uint8_t(mapped);
        break;
    }

    if (impl->applyMappedValue(ctx, *m_editor, index, mapping_word0(&record), mapping_word1(&record),
                               uint8_t(mapped))) {
        m_editor->setPipe(id, copy);
        if (m_observer)
            m_observer->mappedPipeChanged(id);
    }
    // The stored value is written even when the kind reported no change.
    if (hasValue)
        m_values[index] = stored;
    if (counter.count() > 0 && processor) {
        const uint32_t trigger = event.word();
        // Kind 3 passes the triggering event word as its one argument.
        processor->onEvents(3, &trigger, id, counter.count());
    }
}

bool MidiMappings::isMapped(uint16_t index) const
{
    // Bytes with bit 7 set, that is 255 and toggle entries in their set state, read as not mapped.
    return m_values && index < m_capacity && m_values[index] < 128;
}

uint8_t MidiMappings::lastValue(uint16_t index) const
{
    return m_values && index < m_capacity ? m_values[index] : 255;
}
