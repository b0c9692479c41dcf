#pragma once

// The custom MIDI message of the hub's Button as the user types it: pairs of hexadecimal digits,
// spaces anywhere. Pure functions; any thread.

#include <QString>

#include <cstdint>
#include <vector>

// Error codes of validateHexMessage.
enum HexMessageError : int {
    HEX_MESSAGE_OK = 0,
    HEX_MESSAGE_ODD_LENGTH = 1,
    HEX_MESSAGE_NOT_HEX = 2,
    HEX_MESSAGE_TOO_LONG = 3,
};

// The bytes of the text (case and spaces ignored); empty for an odd number of digits or any
// character other than a hex digit.
std::vector<uint8_t> hexToBytes(const QString &text);
// "f0 7e 7f": two lower-case digits per byte, single spaces between.
QString bytesToHexText(const std::vector<uint8_t> &bytes);
// HexMessageError for a message of at most `limit` bytes; more bytes than that is TOO_LONG
// whatever the digits.
int validateHexMessage(const QString &text, int limit);
// The user's text of an error code; empty for OK or an unknown code.
QString hexMessageError(int code);
