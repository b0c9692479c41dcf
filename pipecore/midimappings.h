#pragma once

// Controller mappings: a table of 8-byte records chained per key (note or controller number
// 0-127) that let an incoming note or controller drive one parameter of one pipe. The byte
// layout is the hub's and travels unchanged to the hub and into preset files. The table never
// owns its arrays. GUI thread only.
//
// Tables come from outside (presets, backups, hub memory) and may hold any bytes, so every walk
// along a key's chain stops after at most capacity() steps and treats an index at or above
// capacity() as the end.

#include "pipecore/ipipe.h"

#include <array>
#include <cstdint>
#include <vector>

class MidiPipes;
class MidiPipesEditor;

// Byte 0: source channel (bits 0-3) and source port (bits 4-7). Byte 1: target pipe id, 0 = free
// record. Bytes 2-3: range low and high. Byte 4: trigger source (bits 0-1), kept bits 2-4,
// value mode (bits 5-6), skip pipeline processing (bit 7). Byte 5: target parameter index.
// Bytes 6-7: little-endian index of the next record of the same key (bits 0-14), busy (bit 15).
struct mapping_t
{
    uint8_t bytes[8];

    bool operator==(const mapping_t &other) const = default;
};
static_assert(sizeof(mapping_t) == 8, "mapping_t is the hub's 8-byte record");

constexpr uint8_t MAPPING_KEY_COUNT = 128; // notes or controller numbers 0-127

enum : uint8_t {
    MAPPING_TRIGGER_CC = 0,
    MAPPING_TRIGGER_NOTE_ON = 1,
    MAPPING_TRIGGER_NOTE_ON_OFF = 2,
    MAPPING_TRIGGER_NEVER = 3,
};

enum : uint8_t {
    MAPPING_MODE_SCALE = 0,
    MAPPING_MODE_TOGGLE = 1,
    MAPPING_MODE_CLIP = 2,
    MAPPING_MODE_SLICE = 3,
};

// The free record: range 0-127, everything else 0 (00 00 00 7F 00 00 00 00).
mapping_t mapping_free();
// Bytes 0-3 and 4-7 as little-endian words, and back.
uint32_t mapping_word0(const mapping_t *m);
uint32_t mapping_word1(const mapping_t *m);
mapping_t mapping_from_words(uint32_t word0, uint32_t word1);

uint8_t mapping_get_channel(const mapping_t *m);
void mapping_set_channel(mapping_t *m, uint8_t channel);
uint8_t mapping_get_port(const mapping_t *m);
void mapping_set_port(mapping_t *m, uint8_t port);
pipe_id_t mapping_get_pipe(const mapping_t *m);
void mapping_set_pipe(mapping_t *m, pipe_id_t id);
uint8_t mapping_get_range_low(const mapping_t *m);
uint8_t mapping_get_range_high(const mapping_t *m);
void mapping_set_range(mapping_t *m, uint8_t low, uint8_t high);
uint8_t mapping_get_trigger(const mapping_t *m);
void mapping_set_trigger(mapping_t *m, uint8_t trigger);
uint8_t mapping_get_value_mode(const mapping_t *m);
void mapping_set_value_mode(mapping_t *m, uint8_t mode);
bool mapping_get_skip(const mapping_t *m);
void mapping_set_skip(mapping_t *m, int skip);
uint8_t mapping_get_param(const mapping_t *m);
void mapping_set_param(mapping_t *m, uint8_t param);
uint16_t mapping_get_link(const mapping_t *m);
void mapping_set_link(mapping_t *m, uint16_t index); // keeps the busy bit
bool mapping_get_busy(const mapping_t *m);
void mapping_set_busy(mapping_t *m, int busy);

// What a mapped parameter last received, for displays.
class IMappingsInfo
{
public:
    virtual ~IMappingsInfo() = default;

    // True when the table keeps values and the record's last value is known (below 128).
    virtual bool isMapped(uint16_t index) const = 0;
    // The record's stored last value; 255 when unknown or without a values array.
    virtual uint8_t lastValue(uint16_t index) const = 0;
};

class MidiMappings : public IMappingsInfo
{
public:
    // Told of every change (before it is written), inside one begin/end scope per operation.
    // Implemented by the device synchronizer. Records travel as their two 32-bit words.
    class IParamListener
    {
    public:
        virtual ~IParamListener() = default;

        virtual void keyHeadChanged(uint8_t key, uint16_t oldHead, uint16_t newHead) = 0;
        virtual void mappingChanged(uint16_t index, uint32_t old0, uint32_t old1, uint32_t new0, uint32_t new1) = 0;
        virtual void cleared() = 0;
        virtual void beginChanges() = 0;
        virtual void endChanges() = 0;
    };

    // Told, with the pipe id, after a mapped value changed a pipe.
    class IObserver
    {
    public:
        virtual ~IObserver() = default;

        virtual void mappedPipeChanged(pipe_id_t id) = 0;
    };

    // One mapping of a pipe, as the properties panel and the pipe JSON export list them.
    struct param_info_t
    {
        mapping_t mapping = {};
        uint16_t index = 0;
        uint8_t key = 0;

        bool operator==(const param_info_t &other) const = default;
    };

    MidiMappings() = default;

    // Binds the arrays (`heads` has 128 entries; `values`, one byte per record, may be null and
    // is filled with 255).
    void init(MidiPipes *pipes, mapping_t *records, uint16_t capacity, uint16_t *heads, uint8_t *values);
    void setValues(uint8_t *values);
    void setEditor(MidiPipesEditor *editor) { m_editor = editor; }
    MidiPipesEditor *editor() const { return m_editor; }
    void setParamListener(IParamListener *listener) { m_listener = listener; }
    IParamListener *paramListener() const { return m_listener; }
    void setObserver(IObserver *observer) { m_observer = observer; }
    void setEnvironment(IMidiEnvironment *environment) { m_environment = environment; }
    MidiPipes *pipes() const { return m_pipes; }

    uint16_t capacity() const { return m_capacity; }
    int maxMappings() const { return int(m_capacity) - 1; }
    int usedCount() const;
    int freeCount() const;
    bool isEmpty() const;
    bool hasMappingsForPipe(pipe_id_t id) const;

    bool mapping(uint16_t index, mapping_t *out) const;
    bool keyHead(uint8_t key, uint16_t *out) const;
    // The bound arrays as they are, for copying a whole table at once: capacity() records, and
    // MAPPING_KEY_COUNT key heads; null when none is bound.
    const mapping_t *records() const { return m_records; }
    const uint16_t *keyHeads() const { return m_heads; }

    // Writes without notification, for loading a table read from the hub.
    bool setMappingRaw(uint16_t index, uint32_t word0, uint32_t word1);
    bool setKeyHeadRaw(uint8_t key, uint16_t index);

    // Chains a copy of `record` (target := id, link cleared) under key. Returns the record index,
    // the index of an existing record of the key whose first 6 bytes are equal (no change, no
    // notice), or 0 when refused (id 0, key above 127, table full). *predecessor gets the record
    // the new one was linked behind (0 when it became the head).
    uint16_t addMapping(uint16_t *predecessor, pipe_id_t id, uint8_t key, const mapping_t &record);
    // Unlinks record `index` from the chain of `key` and frees it. Refused (nothing changes)
    // when the record is not in that chain.
    void removeMapping(uint8_t key, uint16_t index);
    void clear();
    // Copies records, values and heads from a table of no larger capacity; notifies nothing.
    void copyFrom(const MidiMappings &other);
    // The mappings that target `id`, from the highest key down and within a key from the last
    // chained record to the first.
    std::vector<param_info_t> paramInfos(pipe_id_t id) const;
    // paramInfos of every pipe id at once, in one walk over the keys (a whole-preset export asks
    // for all of them): [id] holds what paramInfos(id) answers.
    std::array<std::vector<param_info_t>, 256> paramInfosOfAll() const;
    // The record before `index` in key's chain; 0 when it is the head or not in the chain
    // (*found tells the two apart).
    uint16_t previousInKey(uint8_t key, uint16_t index, bool *found = nullptr) const;

    // Applies an incoming note or controller to the records of its key; true when a triggered
    // record asked that the event not go on into the pipelines.
    bool dispatch(IMidiProcessor *processor, IMidiEventTransport *transport, midi_event_t event);
    void applyMapping(IMidiProcessor *processor, IMidiEventTransport *transport, pipe_id_t id, midi_event_t event,
                      uint16_t index, const mapping_t &record, uint8_t value);

    bool isMapped(uint16_t index) const override;
    uint8_t lastValue(uint16_t index) const override;

private:
    class ChangeScope;

    // Calls fn(index, record) along the chain of key (index below capacity, at most capacity
    // steps) until fn returns false.
    template <class Fn>
    void walkKey(uint8_t key, Fn fn) const;
    void writeRecord(uint16_t index, const mapping_t &record);
    void writeHead(uint8_t key, uint16_t index);

    IObserver *m_observer = nullptr;
    MidiPipes *m_pipes = nullptr;
    MidiPipesEditor *m_editor = nullptr;
    mapping_t *m_records = nullptr;
    uint16_t m_capacity = 0;
    uint16_t *m_heads = nullptr;
    uint8_t *m_values = nullptr;
    IParamListener *m_listener = nullptr;
    IMidiEnvironment *m_environment = nullptr;
};
