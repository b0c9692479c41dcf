#pragma once

// Reads a telemetry upload body into its parts, as the collector does, without any cryptography:
// key headers (4 bytes big-endian, key length with the high bit set, then the sealed key) and
// events (4 bytes big-endian length, high bit clear, then the encrypted event), in body order.
// Shared by the fake collector and the stream packer's fuzz target; plain C++.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zttest {

struct TelemetryStreamItem
{
    bool isKey = false;
    size_t offset = 0; // of its length field in the body
    std::string bytes;
};

struct TelemetryStreamContent
{
    bool ok = false;
    std::string error; // what made the body unreadable
    std::vector<TelemetryStreamItem> items;
};

inline TelemetryStreamContent readTelemetryStream(std::string_view body)
{
    TelemetryStreamContent content;
    size_t pos = 0;
    bool haveKey = false;
    while (pos < body.size()) {
        if (body.size() - pos < 4) {
            content.error = "a length field is cut off at " + std::to_string(pos);
            return content;
        }
        const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(body[pos + i])); };
        const uint32_t field = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        TelemetryStreamItem item;
        item.isKey = (field & 0x80000000u) != 0;
        item.offset = pos;
        const uint32_t length = field & 0x7fffffffu;
        pos += 4;
        if (length == 0 || length > body.size() - pos) {
            content.error = "the length at " + std::to_string(item.offset) + " is not that of the bytes that follow";
            return content;
        }
        if (!item.isKey && !haveKey) {
            content.error = "an event before any key at " + std::to_string(item.offset);
            return content;
        }
        haveKey = haveKey || item.isKey;
        item.bytes.assign(body.substr(pos, length));
        pos += length;
        content.items.push_back(std::move(item));
    }
    content.ok = true;
    return content;
}

} // namespace zttest
