/*
 * Reads the little-endian header of a firmware image and checks it against this hub and this
 * editor. readFirmwareImageHeader bounds every read by the image size and the caller's record
 * size. validateFirmwareFile runs that read first, then the device and editor-version checks, and
 * turns each failure into a message for the user.
 */
#include "device/firmwareimage.h"

#include <algorithm>
#include <cstring>

namespace {

// Assembles a little-endian word from four bytes; the caller must keep offset + 3 inside the
// image.
uint32_t wordAt(const uint8_t *bytes, uint32_t offset)
{
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16
        | uint32_t(bytes[offset + 3]) << 24;
}

} // namespace

bool readFirmwareImageHeader(FirmwareImageHeader *header, uint32_t *headerSize, const uint8_t *image,
                             uint32_t imageSize)
{
    if (!header || !headerSize)
        return false;
    // Example: *headerSize 16 clears 16 bytes and later refuses a version 2 header, since 20 > 16;
    // an incoming 64 counts as 20.
    const uint32_t capacity = std::min<uint32_t>(*headerSize, sizeof(FirmwareImageHeader));
    std::memset(reinterpret_cast<uint8_t *>(header), 0, capacity);
    // Any header is at least 16 bytes, so a larger image holds the words read below.
    if (!image || capacity < FIRMWARE_HEADER_V1_SIZE || imageSize <= capacity)
        return false;

    if (wordAt(image, 0) != FIRMWARE_IMAGE_MAGIC)
        return false;
    const uint32_t version = wordAt(image, 4);
    if (version != 1 && version != 2)
        return false;
    const uint32_t length = version == 1 ? FIRMWARE_HEADER_V1_SIZE : FIRMWARE_HEADER_V2_SIZE;
    if (length > capacity)
        return false;
    const uint32_t firstSection = wordAt(image, 12);
    // Example: imageSize 100 with a 20-byte header fails for a first section of 80 or more;
    // imageSize > capacity >= length keeps the subtraction from wrapping.
    if (firstSection >= imageSize - length)
        return false;
    const uint32_t deviceCode = wordAt(image, 8);
    if (deviceCode >= FIRMWARE_DEVICE_CODE_LIMIT)
        return false;

    header->magic = FIRMWARE_IMAGE_MAGIC;
    header->headerVersion = version;
    header->deviceCode = deviceCode;
    header->firstSectionLength = firstSection;
    if (version == 2)
        header->minimumEditorVersion = wordAt(image, 16);
    *headerSize = length;
    return true;
}

QString validateFirmwareFile(const uint8_t *image, uint32_t imageSize, FirmwareImageHeader *header,
                             uint32_t *headerSize)
{
    if (!readFirmwareImageHeader(header, headerSize, image, imageSize))
        return QStringLiteral("Invalid or unsupported firmware file.");
    if (header->deviceCode != FIRMWARE_DEVICE_CODE_ZENTREL)
        return QStringLiteral("This firmware is for a different device.");
    // Example: 0x011200 unpacks to 1.18.0, exceeds 0x011100, and the message names 1.18.0.
    if (header->minimumEditorVersion > EDITOR_VERSION_PACKED) {
        const uint32_t v = header->minimumEditorVersion;
        return QStringLiteral("This firmware requires Zentrel Editor %1.%2.%3 or newer.")
            .arg(v >> 16 & 0xFF)
            .arg(v >> 8 & 0xFF)
            .arg(v & 0xFF);
    }
    return QString();
}
