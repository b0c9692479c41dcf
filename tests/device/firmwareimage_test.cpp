// The firmware image header: what readFirmwareImageHeader accepts and what it leaves in the
// caller's record, and the update window's file check built on it.

#include "device/firmwareimage.h"
#include "firmwarefixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a 16-byte header of magic, version, device code and section length, little-endian through
// putWord. It then pads with 0xAB up to imageSize, so a size of 16 leaves no byte after the
// header.
std::vector<uint8_t> rawHeader(uint32_t version, uint32_t deviceCode, uint32_t sectionLength, size_t imageSize)
{
    std::vector<uint8_t> image;
    putWord(image, 0x00574656);
    putWord(image, version);
    putWord(image, deviceCode);
    putWord(image, sectionLength);
    image.resize(imageSize, 0xAB);
    return image;
}

// Each image is run through the reader with a full-size record. Accepted ones must report a header
// of 20 bytes for version 2 and 16 for version 1.
TEST(FirmwareImageHeader, AcceptsAndRefusesByTheHeaderFields)
{
    struct Case
    {
        const char *name;
        std::vector<uint8_t> image;
        bool accepted;
        uint32_t headerSize; // when accepted
    };
    FirmwareImageLayout wrongMagic;
    wrongMagic.magic = 0x00574657;
    FirmwareImageLayout version3;
    version3.headerVersion = 3;
    FirmwareImageLayout version0;
    version0.headerVersion = 0;
    FirmwareImageLayout code7;
    code7.deviceCode = 7;
    FirmwareImageLayout code6;
    code6.deviceCode = 6;
    FirmwareImageLayout sectionToEnd; // the section would take every byte after the header
    sectionToEnd.sectionLength = 10;
    sectionToEnd.dataLength = 0;
    // A 20-byte header plus 10 bytes of section and no data is refused, while 9 of section and 1
    // of data is accepted, so the section must end before the image does.
    FirmwareImageLayout sectionOneShort;
    sectionOneShort.sectionLength = 9;
    sectionOneShort.dataLength = 1;
    FirmwareImageLayout hugeSection;
    // The header claims a section length of 0xFFFFFFFF over an image that holds only 100 section
    // bytes.
    hugeSection.sectionLengthField = 0xFFFFFFFF;
    FirmwareImageLayout v1;
    v1.headerVersion = 1;
    // With a version 1 header and an empty section, 20 bytes are refused and 21 accepted. Device
    // code 6 passes while 7 does not.
    const Case cases[] = {
        {"version 2", makeFirmwareImage(), true, 20},
        {"version 1", makeFirmwareImage(v1), true, 16},
        {"a 20-byte image with a version 1 header", rawHeader(1, 1, 0, 20), false, 0},
        {"a 21-byte image with a version 1 header", rawHeader(1, 1, 0, 21), true, 16},
        {"a 16-byte image", rawHeader(1, 1, 0, 16), false, 0},
        {"an empty image", {}, false, 0},
        {"wrong magic", makeFirmwareImage(wrongMagic), false, 0},
        {"header version 3", makeFirmwareImage(version3), false, 0},
        {"header version 0", makeFirmwareImage(version0), false, 0},
        {"device code 7", makeFirmwareImage(code7), false, 0},
        {"device code 6", makeFirmwareImage(code6), true, 20},
        {"section up to the end", makeFirmwareImage(sectionToEnd), false, 0},
        {"section ends one byte before", makeFirmwareImage(sectionOneShort), true, 20},
        {"section length 0xFFFFFFFF", makeFirmwareImage(hugeSection), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareImageHeader header;
        // Goes in as the record's capacity and comes back as the header's length.
        uint32_t size = sizeof header;
        EXPECT_EQ(readFirmwareImageHeader(&header, &size, c.image.data(), uint32_t(c.image.size())), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(size, c.headerSize);
        }
    }
}

TEST(FirmwareImageHeader, TheRecordHoldsTheFieldsAndVersion1LeavesTheLastWordZero)
{
    FirmwareImageLayout layout;
    layout.deviceCode = 6;
    layout.minimumEditorVersion = 0x011001;
    layout.sectionLength = 300;
    std::vector<uint8_t> image = makeFirmwareImage(layout);
    FirmwareImageHeader header;
    uint32_t size = sizeof header;
    ASSERT_TRUE(readFirmwareImageHeader(&header, &size, image.data(), uint32_t(image.size())));
    EXPECT_EQ(header.magic, FIRMWARE_IMAGE_MAGIC);
    EXPECT_EQ(header.headerVersion, 2u);
    EXPECT_EQ(header.deviceCode, 6u);
    EXPECT_EQ(header.firstSectionLength, 300u);
    EXPECT_EQ(header.minimumEditorVersion, 0x011001u);

    // A record that held something before: a version 1 header clears bytes 16-19.
    layout.headerVersion = 1;
    image = makeFirmwareImage(layout);
    // Filling the record with 0x5A would leave 0x5A5A5A5A in any field the reader skipped, so the
    // version 1 read must write 0 into minimumEditorVersion.
    std::memset(reinterpret_cast<uint8_t *>(&header), 0x5A, sizeof header);
    size = sizeof header;
    ASSERT_TRUE(readFirmwareImageHeader(&header, &size, image.data(), uint32_t(image.size())));
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(header.minimumEditorVersion, 0u);
    EXPECT_EQ(header.firstSectionLength, 300u);
}

// The record sits before an 8-byte guard, all filled with 0x77. The capacity passed in size says
// how much of the record may be written, whether or not the header is accepted.
TEST(FirmwareImageHeader, ARecordTooSmallForTheHeaderIsNeitherOverrunNorFilled)
{
    const std::vector<uint8_t> v2 = makeFirmwareImage();
    FirmwareImageLayout layout;
    layout.headerVersion = 1;
    const std::vector<uint8_t> v1 = makeFirmwareImage(layout);
    struct Case
    {
        const char *name;
        const std::vector<uint8_t> *image;
        uint32_t capacity;
        bool accepted;
    };
    const Case cases[] = {
        {"16-byte record, version 1 header", &v1, 16, true},
        {"16-byte record, version 2 header", &v2, 16, false},
        {"12-byte record", &v1, 12, false},
        {"a capacity above the record counts as 20", &v2, 4096, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct
        {
            FirmwareImageHeader header;
            uint8_t guard[8];
        } record;
        std::memset(reinterpret_cast<uint8_t *>(&record), 0x77, sizeof record);
        uint32_t size = c.capacity;
        EXPECT_EQ(readFirmwareImageHeader(&record.header, &size, c.image->data(), uint32_t(c.image->size())), c.accepted);
        for (uint8_t byte : record.guard)
            EXPECT_EQ(byte, 0x77);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record.header);
        // From the capacity up to 20, nothing may change. Capacity 16 checks bytes 16-19, capacity
        // 12 checks bytes 12-19, and 4096 checks none, since it counts as 20.
        for (uint32_t i = std::min<uint32_t>(c.capacity, 20); i < 20; ++i)
            EXPECT_EQ(bytes[i], 0x77) << "byte " << i << " is past the record's capacity";
    }
    FirmwareImageHeader header;
    uint32_t size = 20;
    // A null image and a null size pointer are both refused.
    EXPECT_FALSE(readFirmwareImageHeader(&header, &size, nullptr, 100));
    EXPECT_FALSE(readFirmwareImageHeader(&header, nullptr, v2.data(), uint32_t(v2.size())));
}

// validateFirmwareFile turns the header check into the text shown to the user, which is empty when
// the file may be used.
TEST(FirmwareFileCheck, MessagesForTheUser)
{
    struct Case
    {
        const char *name;
        FirmwareImageLayout layout;
        const char *message;
    };
    FirmwareImageLayout bad;
    bad.headerVersion = 5;
    FirmwareImageLayout otherDevice;
    otherDevice.deviceCode = 2;
    FirmwareImageLayout newer;
    newer.minimumEditorVersion = 0x011101; // 1.17.1
    FirmwareImageLayout same;
    same.minimumEditorVersion = 0x011100; // 1.17.0
    FirmwareImageLayout v1;
    v1.headerVersion = 1;
    FirmwareImageLayout nextMajor;
    // Each byte of the word is one part of the version, so 0x020000 reads as 2.0.0 in the message.
    nextMajor.minimumEditorVersion = 0x020000;
    // 0x011100 gives no message while 0x011101 does. A version 1 header carries no minimum editor
    // version and passes.
    const Case cases[] = {
        {"bad header", bad, "Invalid or unsupported firmware file."},
        {"another device", otherDevice, "This firmware is for a different device."},
        {"needs 1.17.1", newer, "This firmware requires Zentrel Editor 1.17.1 or newer."},
        {"needs 2.0.0", nextMajor, "This firmware requires Zentrel Editor 2.0.0 or newer."},
        {"needs 1.17.0", same, ""},
        {"version 1 header", v1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = makeFirmwareImage(c.layout);
        FirmwareImageHeader header;
        uint32_t size = sizeof header;
        EXPECT_EQ(validateFirmwareFile(image.data(), uint32_t(image.size()), &header, &size).toStdString(), c.message);
    }
}

} // namespace
