#pragma once

// Firmware image files built in code: a header of either version, a first section and firmware
// data, each filled with a counting pattern so that misplaced bytes show.

#include <cstdint>
#include <vector>

struct FirmwareImageLayout
{
    uint32_t headerVersion = 2;
    uint32_t deviceCode = 1;
    uint32_t minimumEditorVersion = 0x011100;
    uint32_t sectionLength = 100;
    uint32_t dataLength = 5000;
    uint32_t magic = 0x00574656;              // "VFW\0"
    int64_t sectionLengthField = -1;          // the header's section length when not -1
};

inline void putWord(std::vector<uint8_t> &bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// Byte i of the section is (i * 7 + 3) & 0xFF, byte i of the data (i * 13 + 5) & 0xFF.
inline std::vector<uint8_t> sectionBytes(uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

inline std::vector<uint8_t> dataBytes(uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = uint8_t(i * 13 + 5);
    return bytes;
}

inline std::vector<uint8_t> makeFirmwareImage(const FirmwareImageLayout &layout = FirmwareImageLayout())
{
    std::vector<uint8_t> image;
    putWord(image, layout.magic);
    putWord(image, layout.headerVersion);
    putWord(image, layout.deviceCode);
    putWord(image, layout.sectionLengthField >= 0 ? uint32_t(layout.sectionLengthField) : layout.sectionLength);
    if (layout.headerVersion == 2)
        putWord(image, layout.minimumEditorVersion);
    const std::vector<uint8_t> section = sectionBytes(layout.sectionLength);
    const std::vector<uint8_t> data = dataBytes(layout.dataLength);
    image.insert(image.end(), section.begin(), section.end());
    image.insert(image.end(), data.begin(), data.end());
    return image;
}
