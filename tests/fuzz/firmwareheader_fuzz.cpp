// The firmware image header reader over the bytes of an untrusted file: the first input byte
// chooses the record capacity the caller offers, the rest is the image. The reader must stay
// within the image and the record, and what it accepts must be a header it could describe.

#include "device/firmwareimage.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t capacity = data[0] % 24;
    // A copy of exactly the image's size, so that a read past it is caught.
    uint8_t *image = size > 1 ? static_cast<uint8_t *>(std::malloc(size - 1)) : nullptr;
    if (image)
        std::memcpy(image, data + 1, size - 1);
    const uint32_t imageSize = uint32_t(size - 1);

    FirmwareImageHeader header;
    uint32_t headerSize = capacity;
    if (readFirmwareImageHeader(&header, &headerSize, image, imageSize)) {
        if ((headerSize != 16 && headerSize != 20) || headerSize > capacity || headerSize >= imageSize
            || header.firstSectionLength >= imageSize - headerSize || header.deviceCode >= 7
            || (header.headerVersion == 1 && header.minimumEditorVersion != 0))
            std::abort();
    }
    FirmwareImageHeader checked;
    uint32_t checkedSize = sizeof checked;
    const QString message = validateFirmwareFile(image, imageSize, &checked, &checkedSize);
    if (message.isEmpty() && checked.deviceCode != 1)
        std::abort();
    std::free(image);
    return 0;
}
