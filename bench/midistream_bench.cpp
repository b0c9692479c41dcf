/*
 * Times MidiStreamParser byte by byte over about a mebibyte of mixed MIDI, reporting bytes
 * processed and emitted packets as rates.
 */
#include "pipecore/midistreamparser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A long stream mixing notes with running status, controllers, SysEx and clock bytes.
std::vector<uint8_t> mixedStream(size_t approxBytes)
{
    std::vector<uint8_t> s;
    s.reserve(approxBytes + 64);
    uint8_t note = 36;
    // Each pass appends 34 bytes, so the stream can pass approxBytes by up to 33, within the 64
    // reserved.
    while (s.size() < approxBytes) {
        s.insert(s.end(), {0x90, note, 100, uint8_t(note + 4), 90, 0xF8, uint8_t(note + 7), 80});
        s.insert(s.end(), {0xB0, 7, 100, 10, 64, 0xE0, 0x00, 0x40});
        s.insert(s.end(), {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
        s.insert(s.end(), {0x80, note, 0, 0xF8, uint8_t(note + 4), 0, uint8_t(note + 7), 0, 0xC3, 5});
        // Steps the note through 36 to 83: 36 gives 37, and 83 gives 36 again.
        note = uint8_t(36 + (note - 35) % 48);
    }
    return s;
}

void BM_MidiStreamParse(benchmark::State &state)
{
    const std::vector<uint8_t> stream = mixedStream(size_t(state.range(0)));
    size_t packets = 0;
    for (auto _ : state) {
        // A fresh parser each iteration, so no parser state carries over from the previous pass.
        MidiStreamParser parser;
        parser.cable = 0x30;
        midi_event_t out[3];
        for (uint8_t b : stream)
            packets += size_t(parser.parse(b, out));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    // kIsRate divides the total by the elapsed time, giving packets per second.
    state.counters["packets"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiStreamParse)->Arg(1 << 20);

} // namespace
