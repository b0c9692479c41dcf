/*
 * Helpers turn bytes into spaced upper-case hex text and back, so tests can compare whole packets
 * as strings. RecordingTransport copies every packet handed to it into sent, marks whether
 * sendLarge carried it, and returns accept as the send result. RecordingListener turns each
 * callback into one line appended to calls. A test drives an endpoint with these fakes, then
 * checks sent and calls; setting accept to false makes every send report failure.
 */
#pragma once

// A transport that keeps what is sent and a listener that writes down what it is told, for the
// HubCom endpoint tests.

#include "device/hubcomlistener.h"
#include "device/itransport.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Each byte becomes two upper-case digits, with a single space before all but the first and no
// trailing space; a count of 0 gives the empty string. byte[4] holds the space, two digits and the
// terminator.
inline std::string hex(const uint8_t *data, size_t count)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", data[i]);
        text += byte;
    }
    return text;
}

inline std::string hex(const Bytes &bytes) { return hex(bytes.data(), bytes.size()); }

// "83 05 01 2C" -> the bytes; spaces are optional.
inline Bytes unhex(const std::string &text)
{
    Bytes bytes;
    // Digits pair up whatever the spacing, so "8305" and "83 05" give the same bytes; a lone last
    // digit is never pushed.
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(uint8_t(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

struct SentPacket
{
    Bytes bytes;
    // True when the packet came through sendLarge rather than send.
    bool large;
};

class RecordingTransport : public HubCom::ITransport
{
public:
    // Both overrides share take, which widens the length to size_t so the uint8_t and uint16_t
    // limits both fit.
    bool send(const uint8_t *packet, uint8_t length) override { return take(packet, length, false); }
    bool sendLarge(const uint8_t *packet, uint16_t length) override { return take(packet, length, true); }

    std::vector<SentPacket> sent;
    // What every send returns; the packet is recorded whichever way it is set.
    bool accept = true;

private:
    bool take(const uint8_t *packet, size_t length, bool large)
    {
        // The bytes are copied, so the caller may reuse its buffer once send returns.
        sent.push_back({Bytes(packet, packet + length), large});
        return accept;
    }
};

// Each call as one line of text, for example "value 5 258 300" or "data 5 49 [AA BB]".
class RecordingListener : public HubCom::IListener
{
public:
    void onStatus(uint8_t id, uint8_t code) override { note("status " + n(id) + " " + n(code)); }
    void onAcknowledge(uint8_t id) override { note("ack " + n(id)); }
    void onValue(uint8_t id, uint16_t key, uint32_t value) override
    {
        note("value " + n(id) + " " + n(key) + " " + n(value));
    }
    void onPipe(uint8_t id, uint8_t pipeId, const pipe_t &pipe) override
    {
        // The whole pipe record is printed, sizeof pipe.bytes bytes, whatever the callback was
        // about.
        note("pipe " + n(id) + " " + n(pipeId) + " [" + hex(pipe.bytes, sizeof pipe.bytes) + "]");
    }
    void onPipelineHead(uint8_t id, uint8_t port, uint8_t pipeId) override
    {
        note("head " + n(id) + " " + n(port) + " " + n(pipeId));
    }
    void onData(uint8_t id, uint16_t key, const uint8_t *data, uint8_t count) override
    {
        note("data " + n(id) + " " + n(key) + " [" + hex(data, count) + "]");
    }
    void onIndexedData(uint8_t id, uint16_t key, uint16_t index, const uint8_t *data, uint8_t count) override
    {
        note("indexed " + n(id) + " " + n(key) + " " + n(index) + " [" + hex(data, count) + "]");
    }
    void onKeyHead(uint8_t id, uint8_t key, uint16_t head) override
    {
        note("keyhead " + n(id) + " " + n(key) + " " + n(head));
    }
    void onMapping(uint8_t id, uint16_t index, uint64_t mapping) override
    {
        // Mappings print as sixteen zero-padded hex digits so wire values compare as fixed-width
        // text.
        note("mapping " + n(id) + " " + n(index) + " " + x64(mapping));
    }
    void onTuningEntry(uint8_t id, uint8_t slot, uint8_t entry, uint64_t first, uint64_t second) override
    {
        note("tuning " + n(id) + " " + n(slot) + " " + n(entry) + " " + x64(first) + " " + x64(second));
    }

    std::vector<std::string> calls;

private:
    // Every number is widened to uint64_t first, so a uint8_t id prints as digits rather than as a
    // character.
    static std::string n(uint64_t value) { return std::to_string(value); }
    static std::string x64(uint64_t value)
    {
        // Sixteen digits plus the terminator fit in 20 bytes.
        char text[20];
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
        return text;
    }
    void note(std::string line) { calls.push_back(std::move(line)); }
};
