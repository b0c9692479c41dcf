#pragma once

// Randomized stress of the hub model, as a hostile preset or hub would drive it: random and
// nearly valid pipe stores, mapping records, events, ticks, editor operations and host step
// calls, all taken from one source of choices, fed through the verifier and the engine. Used by
// a seeded GoogleTest (a bounded number of steps per seed) and by a libFuzzer target (choices
// from the fuzz input), so it uses no GoogleTest itself.
//
// Besides the sanitizers' own reports, a run checks what must hold for any store: after each
// outside event the event queue is empty, and a store made only through the editor from an
// empty one always verifies.

#include <cstddef>
#include <cstdint>
#include <string>

namespace enginestress {

// Where a run takes its choices from.
class Choices
{
public:
    virtual ~Choices() = default;

    // The next byte; 0 once the source is used up.
    virtual uint8_t byte() = 0;
    virtual bool exhausted() const = 0;

    // 0 to n - 1 (0 for n of 0 or 1), from as few bytes as n needs.
    uint32_t below(uint32_t n);
    // True with the given chance in percent.
    bool percent(uint32_t p) { return below(100) < p; }
};

// An endless stream from a 64-bit seed (splitmix64).
class SeededChoices final : public Choices
{
public:
    explicit SeededChoices(uint64_t seed) : m_state(seed) {}

    uint8_t byte() override;
    bool exhausted() const override { return false; }

private:
    uint64_t m_state;
    uint64_t m_word = 0;
    int m_left = 0;
};

// The bytes of a fuzz input, then zeros.
class ByteChoices final : public Choices
{
public:
    ByteChoices(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() override { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool exhausted() const override { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

struct StressStats
{
    uint32_t worlds = 0;
    uint32_t verifiedOk = 0;   // verifications that gave "ok"
    uint32_t verifyRefused = 0; // verifications that gave any other code
    uint32_t inputs = 0;
    uint32_t ticks = 0;
    uint32_t hostSteps = 0;
    uint32_t edits = 0;
    uint32_t mappingEdits = 0;
    uint32_t outputs = 0;      // events that left on physical ports
    uint32_t droppedEvents = 0; // events in which the pipeline dropped anything
    uint64_t slowestStepMicros = 0; // wall time of the slowest step, for information only
};

// Builds one world from the choices and drives it for at most `maxSteps` steps (fewer when the
// choices run out). Gives "" when every check held, else a description of the first that broke.
// With `trace`, the store edits and verifications are logged there, one per line.
std::string runWorld(Choices &choices, uint32_t maxSteps, StressStats *stats = nullptr, std::string *trace = nullptr);

} // namespace enginestress
