#include "device/probedecoder.h"

#include <algorithm>

namespace {

constexpr uint8_t ESCAPE = 0xFF;

// Escape codes after FF (below 0x80 the byte is the first byte of a time instead).
enum : uint8_t {
    CODE_MAPPED_DROP = 0x80,
    CODE_EVENT = 0x81,
    CODE_TIMED = 0x82,
    CODE_MAPPING = 0x83,
    CODE_PARAM_CHANGE = 0x84,
    CODE_NEXT_ITEM = 0x85,  // another item of the current record at the same time
    CODE_SENT_TIME = 0x86,  // a time, then sent events
    CODE_RAW = 0x87,        // the next MIDI event is four raw bytes
    CODE_SLOT = 0x88,       // one byte: the probe slot of the following events
    CODE_CAUGHT_UP = 0x8E,  // time u16, two u32 values
    CODE_BEHIND = 0x8F,
};

// Bytes an escape needs in all, FF included, before it is taken.
constexpr size_t RAW_ESCAPE_SIZE = 6;
constexpr size_t SLOT_ESCAPE_SIZE = 3;
constexpr size_t CAUGHT_UP_ESCAPE_SIZE = 12;
constexpr size_t TIME_SIZE = 2;
constexpr size_t PARAM_CHANGE_SIZE = 5; // value u32, pipe byte
constexpr size_t RAW_EVENT_SIZE = 4;
constexpr size_t MAX_COUNT_BYTES = 5;

uint32_t readBig32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

ProbeDecoder::ProbeDecoder() { reset(); }

void ProbeDecoder::reset()
{
    m_state = Idle;
    m_recordType = 0;
    m_time = 0;
    m_slot = 0;
    m_incomingParser.reset();
    m_sentParser.reset();
    m_events.clear();
    m_spans.clear();
    m_committed = 0;
    clearGroupCounts();
    m_savedIncoming = event_t{};
    m_saved = false;
    m_repeat = false;
    m_raw = false;
}

uint16_t ProbeDecoder::kindOf(uint16_t recordType)
{
    switch (recordType) {
    case RECORD_MAPPED_DROP:
        return EVENT_TYPE_MAPPED_DROP;
    case RECORD_EVENT:
        return EVENT_TYPE_EVENT;
    case RECORD_TIMED:
        return EVENT_TYPE_TIMED;
    case RECORD_MAPPING:
        return EVENT_TYPE_MAPPING;
    case RECORD_PARAM_CHANGE:
        return EVENT_TYPE_PARAM_CHANGE;
    case RECORD_CAUGHT_UP:
        return EVENT_TYPE_MONITOR_CAUGHT_UP;
    case RECORD_BEHIND:
        return EVENT_TYPE_MONITOR_BEHIND;
    default:
        return UNKNOWN_KIND;
    }
}

// The record types that carry an incoming item before their sent events.
bool ProbeDecoder::isDataType(uint16_t recordType)
{
    return recordType == RECORD_MAPPED_DROP || recordType == RECORD_EVENT || recordType == RECORD_MAPPING
        || recordType == RECORD_PARAM_CHANGE;
}

size_t ProbeDecoder::feed(const uint8_t *bytes, size_t length)
{
    size_t total = 0;
    while (total < length) {
        const size_t n = decode(bytes + total, length - total);
        total += n;
        if (n < 4)
            break;
    }
    return total;
}

size_t ProbeDecoder::decode(const uint8_t *bytes, size_t length)
{
    size_t pos = 0;
    while (pos < length) {
        // FF opens a record except where it can be a data byte: in the times, and in the value
        // and pipe byte of a parameter change.
        const bool opensRecord = bytes[pos] == ESCAPE
            && (m_state == Idle || m_state == Sent || m_state == GroupCount
                || (m_state == Incoming && m_recordType != RECORD_PARAM_CHANGE));
        const Step step = opensRecord ? escape(bytes, length, pos) : dataByte(bytes, length, pos);
        // One step adds at most three events, so the bound is overshot by that much at most.
        if (uncommittedCount() > MAX_UNCOMMITTED_EVENTS)
            dropUncommitted();
        if (step != Step::Continue)
            break;
    }
    return pos;
}

// pos is at an FF that opens a record. Continue and Return leave pos after what was taken; Stop
// leaves it at the FF.
ProbeDecoder::Step ProbeDecoder::escape(const uint8_t *bytes, size_t length, size_t &pos)
{
    if (length - pos < 2)
        return Step::Stop;
    const uint8_t code = bytes[pos + 1];
    if (code < 0x80) {
        // A new record of the current type; the code is the first byte of its time.
        pos += 1;
        m_state = isDataType(m_recordType) ? IncomingTime : SentTime;
        return Step::Continue;
    }
    if (code == ESCAPE) {
        // The data byte FF, taken in the current state.
        size_t dataPos = pos + 1;
        const Step step = dataByte(bytes, length, dataPos);
        if (step != Step::Stop)
            pos = dataPos;
        return step;
    }
    switch (code) {
    case CODE_MAPPED_DROP:
    case CODE_EVENT:
    case CODE_TIMED:
    case CODE_MAPPING:
    case CODE_PARAM_CHANGE:
        m_recordType = uint16_t(0xFF00 | code);
        m_state = isDataType(m_recordType) ? IncomingTime : SentTime;
        pos += 2;
        return Step::Continue;
    case CODE_BEHIND:
        pos += 2;
        addEvent(event_make_behind(m_time));
        commit();
        m_state = Idle;
        m_recordType = 0;
        return Step::Continue;
    case CODE_NEXT_ITEM:
        m_state = isDataType(m_recordType) ? Incoming : stateAfterIncoming();
        clearGroupCounts();
        pos += 2;
        return Step::Continue;
    case CODE_SENT_TIME:
        m_state = SentTime;
        pos += 2;
        return Step::Continue;
    case CODE_RAW:
        if (length - pos < RAW_ESCAPE_SIZE)
            return Step::Stop;
        if (m_state == Incoming || m_state == Sent || m_state == GroupCount) {
            m_raw = true;
            pos += 2;
            return Step::Continue;
        }
        pos += RAW_ESCAPE_SIZE; // nothing to take raw here: skip the event
        return Step::Return;
    case CODE_SLOT:
        if (length - pos < SLOT_ESCAPE_SIZE)
            return Step::Stop;
        m_slot = bytes[pos + 2];
        m_state = Idle;
        m_recordType = 0;
        clearGroupCounts();
        pos += SLOT_ESCAPE_SIZE;
        return Step::Continue;
    case CODE_CAUGHT_UP:
        if (length - pos < CAUGHT_UP_ESCAPE_SIZE)
            return Step::Stop;
        readTime(bytes + pos + 2);
        addEvent(event_make_caught_up(m_time, readBig32(bytes + pos + 4), readBig32(bytes + pos + 8)));
        commit();
        m_state = Idle;
        m_recordType = 0;
        pos += CAUGHT_UP_ESCAPE_SIZE;
        return Step::Continue;
    default:
        // Damaged or unknown: start over at the next FF.
        m_state = Idle;
        m_recordType = 0;
        pos += 1;
        return Step::Return;
    }
}

ProbeDecoder::Step ProbeDecoder::dataByte(const uint8_t *bytes, size_t length, size_t &pos)
{
    switch (m_state) {
    case Idle:
        pos += 1;
        return Step::Continue;
    case IncomingTime:
        if (length - pos < TIME_SIZE)
            return Step::Stop;
        readTime(bytes + pos);
        pos += TIME_SIZE;
        m_state = Incoming;
        return Step::Continue;
    case SentTime:
        if (length - pos < TIME_SIZE)
            return Step::Stop;
        readTime(bytes + pos);
        pos += TIME_SIZE;
        m_state = m_recordType != 0 ? stateAfterIncoming() : Idle;
        clearGroupCounts();
        return Step::Return;
    case Incoming:
        return incomingItem(bytes, length, pos);
    case Sent:
        return sentEvents(bytes, length, pos);
    case GroupCount:
        return groupCount(bytes, length, pos);
    }
    pos += 1;
    return Step::Continue;
}

int ProbeDecoder::takeMidi(MidiStreamParser &parser, const uint8_t *bytes, size_t length, size_t &pos,
                           midi_event_t *out)
{
    if (m_raw) {
        if (length - pos < RAW_EVENT_SIZE)
            return -1;
        out[0] = {{bytes[pos], bytes[pos + 1], bytes[pos + 2], bytes[pos + 3]}};
        pos += RAW_EVENT_SIZE;
        m_raw = false;
        return 1;
    }
    const int n = parser.parse(bytes[pos], out);
    pos += 1;
    return n;
}

void ProbeDecoder::finishIncoming(const event_t &event)
{
    m_savedIncoming = event;
    m_saved = true;
    m_repeat = false;
    m_raw = false;
    clearGroupCounts();
    m_state = stateAfterIncoming();
    if (!m_extended)
        commit();
}

ProbeDecoder::Step ProbeDecoder::incomingItem(const uint8_t *bytes, size_t length, size_t &pos)
{
    switch (m_recordType) {
    case RECORD_MAPPED_DROP:
    case RECORD_EVENT:
    case RECORD_MAPPING: {
        midi_event_t out[3];
        const int n = takeMidi(m_incomingParser, bytes, length, pos, out);
        if (n < 0)
            return Step::Stop;
        if (n > 0) {
            // One byte yields more than one event only when the parser flushes unfinished bytes;
            // the first of them is the incoming item.
            const event_t event = event_make_midi(m_time, kindOf(m_recordType), EVENT_DIRECTION_INPUT, out[0]);
            addEvent(event);
            finishIncoming(event);
        }
        return Step::Continue;
    }
    case RECORD_PARAM_CHANGE: {
        if (length - pos < PARAM_CHANGE_SIZE)
            return Step::Stop;
        const uint32_t value = readBig32(bytes + pos);
        const uint8_t pipe = bytes[pos + 4];
        pos += PARAM_CHANGE_SIZE;
        const event_t event = event_make_param(m_time, EVENT_DIRECTION_INPUT, pipe, value);
        addEvent(event);
        finishIncoming(event);
        return Step::Continue;
    }
    default:
        pos += 1;
        return Step::Continue;
    }
}

ProbeDecoder::Step ProbeDecoder::sentEvents(const uint8_t *bytes, size_t length, size_t &pos)
{
    midi_event_t out[3];
    const int n = takeMidi(m_sentParser, bytes, length, pos, out);
    if (n < 0)
        return Step::Stop;
    if (n == 0)
        return Step::Continue;
    for (int i = 0; i < n; ++i)
        addEvent(event_make_midi(m_time, kindOf(m_recordType), EVENT_DIRECTION_OUTPUT, out[i]));
    m_seen += uint32_t(n);
    if (!m_extended || m_expected == 0) {
        commit();
        return Step::Continue;
    }
    if (m_seen > m_expected) {
        // More than announced: the group is damaged; drop what this byte added.
        removeLastEvents(size_t(n));
        m_state = Idle;
        m_recordType = 0;
        clearGroupCounts();
    } else if (m_seen == m_expected) {
        commit();
        m_repeat = true;
        clearGroupCounts();
        m_state = GroupCount;
    }
    return Step::Continue;
}

ProbeDecoder::Step ProbeDecoder::groupCount(const uint8_t *bytes, size_t length, size_t &pos)
{
    if (m_recordType == 0) {
        m_state = Idle;
        pos += 1; // skipped, as in the idle state
        return Step::Continue;
    }
    uint32_t count = 0;
    const size_t used = readGroupCount(bytes + pos, length - pos, count);
    if (used == 0)
        return Step::Stop; // the rest comes with the next poll, or it is never a number
    pos += used;

    if (m_saved && m_repeat && isDataType(m_recordType)) {
        event_t again = m_savedIncoming;
        again.ticks = m_time;
        addEvent(again);
        m_repeat = false;
    }
    if (count == 0) {
        commit();
        m_repeat = true;
    } else {
        m_expected = count;
        m_state = Sent;
    }
    return Step::Continue;
}

size_t ProbeDecoder::readGroupCount(const uint8_t *bytes, size_t length, uint32_t &count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < MAX_COUNT_BYTES && i < length; ++i) {
        value = value << 7 | (bytes[i] & 0x7F);
        if ((bytes[i] & 0x80) == 0) {
            count = uint32_t(std::min<uint64_t>(value, UINT32_MAX));
            return i + 1;
        }
    }
    return 0;
}

void ProbeDecoder::readTime(const uint8_t *twoBytes)
{
    // Only the low 15 bits count: the hub's clock wraps every 32768 ticks.
    const uint32_t value = uint32_t(twoBytes[0]) << 8 | twoBytes[1];
    m_time += (value - m_time) & 0x7FFF;
}

void ProbeDecoder::addEvent(const event_t &event)
{
    const uint32_t index = uint32_t(m_events.size());
    m_events.push_back(event);
    if (!m_spans.empty() && m_spans.back().slot == m_slot && m_spans.back().end == index)
        m_spans.back().end = index + 1;
    else
        m_spans.push_back({m_slot, index, index + 1});
}

void ProbeDecoder::removeLastEvents(size_t count)
{
    count = std::min(count, m_events.size() - m_committed);
    for (size_t i = 0; i < count; ++i) {
        m_events.pop_back();
        Span &last = m_spans.back();
        if (--last.end == last.first)
            m_spans.pop_back();
    }
}

void ProbeDecoder::dropUncommitted()
{
    removeLastEvents(uncommittedCount());
    m_state = Idle;
    m_recordType = 0;
    m_raw = false;
    clearGroupCounts();
}

std::vector<ProbeDecoder::CommittedSpan> ProbeDecoder::committedSpans() const
{
    std::vector<CommittedSpan> result;
    for (const Span &span : m_spans) {
        if (span.first >= m_committed)
            break;
        const size_t end = std::min<size_t>(span.end, m_committed);
        result.push_back({span.slot, m_events.data() + span.first, m_events.data() + end});
    }
    return result;
}

void ProbeDecoder::release(size_t count)
{
    if (count == 0 || m_committed == 0)
        return;
    size_t committedSpanCount = 0;
    while (committedSpanCount < m_spans.size() && m_spans[committedSpanCount].first < m_committed)
        ++committedSpanCount;
    const size_t removed = count >= committedSpanCount ? m_committed : m_spans[count - 1].end;

    m_events.erase(m_events.begin(), m_events.begin() + std::ptrdiff_t(removed));
    std::vector<Span> kept;
    for (const Span &span : m_spans) {
        if (span.end <= removed)
            continue;
        const Span moved{span.slot, uint32_t(span.first > removed ? span.first - removed : 0),
                         uint32_t(span.end - removed)};
        if (!kept.empty() && kept.back().slot == moved.slot && kept.back().end == moved.first)
            kept.back().end = moved.end;
        else
            kept.push_back(moved);
    }
    m_spans = std::move(kept);
    m_committed -= removed;
}
