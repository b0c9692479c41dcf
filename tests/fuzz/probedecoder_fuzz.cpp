// Probe streams from a hub, arriving in polls of any size and decoded the way the hub mirror
// drains its buffer: nothing past the offered bytes is read (each poll's bytes sit in a buffer of
// their exact size), consumption never exceeds what was offered, spans stay contiguous and within
// the events, committed spans and their release agree, the uncommitted events stay within their
// bound, and what the drain leaves behind is less than one longest record.

#include "device/probedecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void checkSpans(const ProbeDecoder &decoder)
{
    const auto &events = decoder.events();
    const auto &spans = decoder.spans();
    if (decoder.committedCount() > events.size())
        abort();
    uint32_t next = 0;
    for (const auto &span : spans) {
        if (span.first != next || span.end <= span.first)
            abort();
        next = span.end;
    }
    if (next != events.size())
        abort();
    size_t handedOut = 0;
    for (const auto &span : decoder.committedSpans()) {
        if (span.begin != events.data() + handedOut || span.end <= span.begin)
            abort();
        handedOut += size_t(span.end - span.begin);
    }
    if (handedOut != decoder.committedCount())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    ProbeDecoder decoder;
    decoder.setExtended(data[0] & 1);
    std::vector<uint8_t> buffer;

    // Each step: a control byte (bits 0-5: poll size, bits 6-7: what to release), then the poll.
    size_t i = 1;
    while (i < size) {
        const uint8_t control = data[i++];
        const size_t chunk = std::min<size_t>(control & 0x3F, size - i);
        buffer.insert(buffer.end(), data + i, data + i + chunk);
        i += chunk;

        while (!buffer.empty()) {
            std::unique_ptr<uint8_t[]> offered(new uint8_t[buffer.size()]);
            std::memcpy(offered.get(), buffer.data(), buffer.size());
            const size_t n = decoder.feed(offered.get(), buffer.size());
            if (n > buffer.size())
                abort();
            checkSpans(decoder);
            if (decoder.uncommittedCount() > ProbeDecoder::MAX_UNCOMMITTED_EVENTS)
                abort();
            // The longest record (a caught-up marker) is 12 bytes: with that many offered and
            // nothing consumed, the stream is out of step.
            if (n == 0 && buffer.size() >= 12) {
                decoder.reset();
                buffer.clear();
                break;
            }
            buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
            if (n == 0)
                break;
        }
        // What stays behind is one incomplete record.
        if (buffer.size() >= 12)
            abort();

        const auto spans = decoder.committedSpans();
        if (!spans.empty()) {
            const size_t release = (control >> 6) == 3 ? spans.size() : (control >> 6);
            decoder.release(release);
            checkSpans(decoder);
        }
    }
    return 0;
}
