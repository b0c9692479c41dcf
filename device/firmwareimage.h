#pragma once

// The header at the start of a firmware image file (".vfw") and the checks an image passes before
// it is flashed. The header is little-endian 32-bit words:
//
//   offset 0   magic: "VFW" and a zero byte
//   offset 4   header version: 1 (16 bytes long) or 2 (20 bytes long)
//   offset 8   device code: which hub the image is for (this hub is 1); below 7
//   offset 12  length of the first section, which follows the header
//   offset 16  version 2 only: the lowest editor version that may flash the image,
//              major << 16 | minor << 8 | patch
//
// After the header come the first section and then the firmware data up to the end of the image
// (the hub mirror's flashFirmware sends them). Images come from files and downloads: outside
// input, read only within the given size. Plain functions, any thread.

#include <QString>

#include <cstdint>

struct FirmwareImageHeader
{
    uint32_t magic = 0;
    uint32_t headerVersion = 0;
    uint32_t deviceCode = 0;
    uint32_t firstSectionLength = 0;
    uint32_t minimumEditorVersion = 0; // 0 in a version 1 header
};
static_assert(sizeof(FirmwareImageHeader) == 20);

constexpr uint32_t FIRMWARE_IMAGE_MAGIC = 0x00574656; // "VFW\0" read as a little-endian word
constexpr uint32_t FIRMWARE_HEADER_V1_SIZE = 16;
constexpr uint32_t FIRMWARE_HEADER_V2_SIZE = 20;
constexpr uint32_t FIRMWARE_DEVICE_CODE_LIMIT = 7; // device codes are below this
constexpr uint32_t FIRMWARE_DEVICE_CODE_ZENTREL = 1;
// The editor's own version (1.17.0) packed as headers pack the minimum editor version.
constexpr uint32_t EDITOR_VERSION_PACKED = 0x011100;

// Reads and checks the header of an image of imageSize bytes. *headerSize comes in as the
// number of bytes the record may take (20 for a whole FirmwareImageHeader; larger values count
// as 20); that many bytes of the record are cleared first. False when the image is not larger
// than the incoming header size, the magic differs, the header version is neither 1 nor 2, the
// header is longer than the record may take, the first section does not end before the image
// does (its length not below imageSize minus the header length), or the device code is 7 or more.
// Otherwise *headerSize becomes the header's length (16 or 20), the record holds its fields (a
// version 1 header leaves minimumEditorVersion 0) and the result is true.
bool readFirmwareImageHeader(FirmwareImageHeader *header, uint32_t *headerSize, const uint8_t *image,
                             uint32_t imageSize);

// The firmware file check of the update window and the flasher: empty when the image may be
// flashed on this hub by this editor, else the message for the user:
// "Invalid or unsupported firmware file.", "This firmware is for a different device." or
// "This firmware requires Zentrel Editor %1.%2.%3 or newer.". The header comes out as
// readFirmwareImageHeader gives it.
QString validateFirmwareFile(const uint8_t *image, uint32_t imageSize, FirmwareImageHeader *header,
                             uint32_t *headerSize);
