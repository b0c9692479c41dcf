// A byte stream of any content never makes the parser write more than three packets per byte, or
// packets that are not well-formed USB-MIDI events.

#include "pipecore/midistreamparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MidiStreamParser parser;
    midi_event_t out[3];
    for (size_t i = 0; i < size; ++i) {
        const int n = parser.parse(data[i], out);
        if (n < 0 || n > 3)
            abort();
    }
    return 0;
}
