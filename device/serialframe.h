#pragma once

// The serial frame that carries one HubCom packet over the byte stream, both directions:
//   offset 0..1   payload length N, big-endian
//   offset 2      N payload bytes (one packet)
//   offset 2+N    check bytes C0, C1
// The check bytes make the Fletcher-16 of payload, C0 and C1 together 0, which is the receiver's
// test. N is at most 1023 when sending. Example: the packet 01 01 travels as 00 02 01 01 FA 03.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t SERIAL_FRAME_MAX_PAYLOAD = 1023; // largest packet we send
constexpr uint32_t SERIAL_FRAME_OVERHEAD = 4;       // length and check bytes

// Fletcher-16 over a byte range: S1 = (S1 + B) mod 255, S2 = (S2 + S1) mod 255 for each byte;
// the result is S2 << 8 | S1 ("abc" gives 0x4C27).
uint16_t fletcher16(const uint8_t *data, size_t length);

// Appends the frame of one packet (length at most SERIAL_FRAME_MAX_PAYLOAD) to out.
void appendSerialFrame(std::vector<uint8_t> &out, const uint8_t *packet, uint32_t length);

// Takes at most one frame from the front of a receive buffer (bytes read from a port and not yet
// returned). Returns 0 and keeps the bytes while the frame is incomplete. A length above size
// (the caller's buffer) is refused as soon as the two length bytes are present: the whole buffer
// is emptied and the result is -1. A whole frame is removed; its payload is copied to buffer and
// the result is N when its check holds, else -1.
int32_t takeSerialFrame(std::vector<uint8_t> &received, uint8_t *buffer, uint32_t size);
