// The hub memory backup file: what is written reads back the same, older layouts read with their
// defaults, and a damaged or out-of-range file is refused as a whole.

#include "app/zentrelmemoryhandler.h"

#include "device/hubpresetfixture.h"
#include "device/serialframe.h"

#include <QBuffer>
#include <QDataStream>
#include <QSaveFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The codec alone; restoring onto a hub is the window's.
class FileOnlyHandler : public ZentrelMemoryHandler
{
public:
    // Returns 0 and ignores both arguments, so these tests reach only the file reader and writer
    // that the handler's other methods use.
    int restoreMemory(const ZentrelMemory &, ZentrelSync *) override { return 0; }
};

// Builds an image that sets every settings field and text: one preset copied from the full fixture
// and one with an unused store. It also has two microtunings, the second with no values and no
// name, so the round trip covers empty values as well as filled ones.
ZentrelMemory sampleImage()
{
    ZentrelMemory image;
    image.valid = 1;
    image.presetFormat = 278;
    DeviceSettings &s = image.settings;
    s.buttonHoldAction = 3;
    s.buttonOutputPorts = 0x5A;
    s.setCustomMessage(reinterpret_cast<const uint8_t *>("\xF0\x7E\x7F\x06\x01\xF7"), 6);
    s.programChangeChannel = 9;
    s.programChangePort = 4;
    s.initialPresetMode = 1;
    s.storedPresetSlot = 1;
    s.usbVendorId = 0x1234;
    s.usbProductId = 0x0C9D;
    image.deviceName = QStringLiteral("Stage left");
    // Only every third name is filled (i = 0, 3, … 30, so 11 of the 32), so empty and filled
    // default names sit side by side in the file.
    for (int i = 0; i < 32; ++i)
        image.defaultPortNames[i] = i % 3 ? QString() : QStringLiteral("Port %1").arg(i);

    ZentrelMemory::Preset full;
    full.pipes = cloneHeapPipes(*makeFullPreset());
    full.description = QStringLiteral("Full house \u00e9");
    full.portNames[0] = QStringLiteral("Keys");
    full.portNames[31] = QStringLiteral("Synth");
    full.annotations.insert(0x0102, QStringLiteral("first"));
    full.annotations.insert(0x0300, QStringLiteral("second"));
    image.presets.push_back(full);

    ZentrelMemory::Preset empty;
    // A fresh store with nothing used, to compare against the full preset after reading.
    empty.pipes = QSharedPointer<HeapPipes>::create(uint16_t(256), uint16_t(512));
    image.presets.push_back(empty);

    image.microtunings.push_back({{0.0f, 100.5f, 250.25f}, QStringLiteral("Stretch")});
    image.microtunings.push_back({{}, QString()});
    return image;
}

QByteArray withChecksum(QByteArray bytes)
{
    // Appends the 16-bit sum over every byte before it, high byte first. A sum of 0x1234 adds 0x12
    // then 0x34, so any change to the body or the sum makes the reader refuse the file.
    const uint16_t sum = fletcher16(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    bytes.append(char(sum >> 8));
    bytes.append(char(sum & 0xFF));
    return bytes;
}

// A hand-made file of an older layout: one empty preset per count, `tunings` microtunings.
struct HandFile
{
    // 261 is the layout written when nothing is changed. The gates below add fields from 263, 264,
    // 272 and 276 on, so setting a higher version writes a newer layout.
    quint16 version = 261;
    quint8 holdAction = 1;
    quint8 programChangePort = 2;
    // Written as they stand, unchecked, so a test can announce 0, 9 or 17 and see whether the
    // reader refuses the value.
    quint32 presets = 1;
    quint32 tunings = 1;
    // Raw stream bytes in place of the first preset's description and of the third default port
    // name, when not empty: a text's count with no text behind it, as a made-up file announces it.
    QByteArray firstDescription;
    QByteArray thirdDefaultName;

    QByteArray bytes() const
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        // The empty byte array reads back as a custom message of length 0. The 3 reads back as the
        // program change channel, as Version261ImportsWithDefaults checks.
        s << quint32(0x564E4B44) << version << holdAction << quint8(0x11) << QByteArray() << quint8(3)
          << programChangePort;
        if (version >= 263)
            s << quint8(0) << quint8(0);
        // From 272 on, these two values are what the reader takes as the USB ids. Older files get
        // fixed defaults instead.
        if (version >= 272)
            s << quint16(0x1111) << quint16(0x2222);
        if (version >= 264) {
            // The device name and the 32 default port names exist only from 264 on, so a 261 file
            // reads with all of them empty.
            s << QStringLiteral("n");
            for (int i = 0; i < 32; ++i) {
                // writeRawData puts the bytes in with no length of their own. The reader meets the
                // announced count exactly where a QString's length belongs, with no text behind
                // it.
                if (i == 2 && !thirdDefaultName.isEmpty())
                    s.writeRawData(thirdDefaultName.constData(), int(thirdDefaultName.size()));
                else
                    s << QString();
            }
        }
        s << presets;
        for (quint32 i = 0; i < presets; ++i) {
            if (i == 0 && !firstDescription.isEmpty())
                s.writeRawData(firstDescription.constData(), int(firstDescription.size()));
            else
                s << QStringLiteral("P%1").arg(i);
            if (version >= 264)
                for (int n = 0; n < 32; ++n)
                    s << QString();
            if (version >= 276)
                s << QByteArray(1, '\0');
            // Each preset body is just two zero counts, so a hand file needs no pipe data.
            s << quint32(0) << quint32(0); // no pipelines, no mappings
        }
        // Each tuning is the name "T" and a text that the reader turns into the single value 12.0.
        s << tunings;
        for (quint32 i = 0; i < tunings; ++i)
            s << QStringLiteral("T") << QStringLiteral("1\n12.000000\n");
        // The checksum covers the whole stream, so a hand file fails only through the values it
        // announces.
        return withChecksum(out);
    }
};

TEST(ZtdFile, WrittenImageReadsBackEqual)
{
    const ZentrelMemory image = sampleImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    FileOnlyHandler handler;
    ASSERT_TRUE(handler.exportMemory(&buffer, image));
    buffer.close();
    // Checks only the first four bytes of what exportMemory wrote.
    EXPECT_EQ(bytes.left(4), QByteArray("VNKD"));

    // Reopening the same buffer read-only starts again at position 0 over the bytes just written.
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const ZentrelMemory back = handler.importMemory(&buffer);
    ASSERT_EQ(back.valid, 1);
    EXPECT_EQ(back.presetFormat, 278);
    EXPECT_TRUE(back.settings == image.settings);
    EXPECT_EQ(back.deviceName, image.deviceName);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(back.defaultPortNames[i], image.defaultPortNames[i]) << i;
    ASSERT_EQ(back.presets.size(), 2u);
    EXPECT_EQ(back.presets[0].description, image.presets[0].description);
    EXPECT_EQ(back.presets[0].portNames[0], QStringLiteral("Keys"));
    EXPECT_EQ(back.presets[0].portNames[31], QStringLiteral("Synth"));
    EXPECT_EQ(back.presets[0].annotations, image.presets[0].annotations);
    // Only counts of used slots are compared, not the pipe contents.
    EXPECT_EQ(back.presets[0].pipes->store().usedSlotCount(), image.presets[0].pipes->store().usedSlotCount());
    EXPECT_EQ(back.presets[0].pipes->usedCount(), image.presets[0].pipes->usedCount());
    EXPECT_EQ(back.microtunings, image.microtunings);
    // Read and written again, the file is the same byte for byte.
    EXPECT_EQ(encodeMemoryFile(back), bytes);
}

TEST(ZtdFile, EmptyHeapWritesAnEmptyBody)
{
    ZentrelMemory image = sampleImage();
    image.presets.erase(image.presets.begin());
    // A default Preset has no pipes pointer at all, unlike the empty store of sampleImage.
    ZentrelMemory::Preset none; // no store at all
    image.presets.push_back(none);
    const QByteArray bytes = encodeMemoryFile(image);
    ASSERT_FALSE(bytes.isEmpty());
    const ZentrelMemory back = decodeMemoryFile(bytes);
    ASSERT_EQ(back.valid, 1);
    ASSERT_EQ(back.presets.size(), 2u);
    for (const ZentrelMemory::Preset &preset : back.presets) {
        // After reading, the preset with no store and the empty 256/512 store both come back as a
        // store with one used slot and no pipes.
        ASSERT_TRUE(preset.pipes);
        EXPECT_EQ(preset.pipes->store().usedSlotCount(), 1);
        EXPECT_EQ(preset.pipes->usedCount(), 0);
    }
    // Both bodies are the two zero counts.
    QByteArray emptyBody;
    // Two big-endian zero quint32 values: eight zero bytes.
    QDataStream(&emptyBody, QIODevice::WriteOnly) << quint32(0) << quint32(0);
    // Counted as at least 2, as other runs of zeros in the file may match too.
    EXPECT_GE(bytes.count(emptyBody), 2);
}

TEST(ZtdFile, Version261ImportsWithDefaults)
{
    const ZentrelMemory image = decodeMemoryFile(HandFile().bytes());
    ASSERT_EQ(image.valid, 1);
    // Even a 261 file reads back with preset format 278.
    EXPECT_EQ(image.presetFormat, 278);
    // A 261 file carries no USB ids, so the reader falls back to these fixed values.
    EXPECT_EQ(image.settings.usbVendorId, 0x16D0);
    EXPECT_EQ(image.settings.usbProductId, 0x0C9C);
    EXPECT_EQ(image.settings.buttonHoldAction, 1u);
    EXPECT_EQ(image.settings.programChangeChannel, 3);
    EXPECT_EQ(image.settings.programChangePort, 2);
    EXPECT_EQ(image.settings.customMessageLength(), 0);
    EXPECT_TRUE(image.deviceName.isEmpty());
    for (const QString &name : image.defaultPortNames)
        EXPECT_TRUE(name.isEmpty());
    ASSERT_EQ(image.presets.size(), 1u);
    EXPECT_EQ(image.presets[0].description, QStringLiteral("P0"));
    for (const QString &name : image.presets[0].portNames)
        EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(image.presets[0].annotations.isEmpty());
    ASSERT_EQ(image.microtunings.size(), 1u);
    EXPECT_EQ(image.microtunings[0].values, std::vector<float>{12.0f});

    // Version 278 passes every gate, so the values written only by newer layouts are read back
    // instead of defaults.
    HandFile newest;
    newest.version = 278;
    const ZentrelMemory v278 = decodeMemoryFile(newest.bytes());
    ASSERT_EQ(v278.valid, 1);
    EXPECT_EQ(v278.settings.usbVendorId, 0x1111);
    EXPECT_EQ(v278.deviceName, QStringLiteral("n"));
}

TEST(ZtdFile, OutOfRangeSettingsAreMended)
{
    HandFile file;
    // 0x20 is 32, which is out of range. The reader mends it to 15 and the hold action 7 to 0,
    // keeping the file valid rather than refusing it.
    file.programChangePort = 0x20;
    file.holdAction = 7;
    const ZentrelMemory image = decodeMemoryFile(file.bytes());
    ASSERT_EQ(image.valid, 1);
    EXPECT_EQ(image.settings.programChangePort, 15);
    EXPECT_EQ(image.settings.buttonHoldAction, 0u);
}

TEST(ZtdFile, DamagedFilesAreRefused)
{
    const QByteArray good = encodeMemoryFile(sampleImage());
    ASSERT_EQ(decodeMemoryFile(good).valid, 1);

    // Any changed byte before the checksum.
    for (int at : {0, 5, 9, int(good.size()) / 2, int(good.size()) - 3}) {
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0x01);
        EXPECT_EQ(decodeMemoryFile(bad).valid, 0) << "byte " << at;
    }
    // A trailing byte of any value is refused, so the file's length must match what it announces.
    for (char extra : {'\0', '\x01', '\xFF'})
        EXPECT_EQ(decodeMemoryFile(good + QByteArray(1, extra)).valid, 0) << int(extra);
    EXPECT_EQ(decodeMemoryFile(good.left(good.size() - 1)).valid, 0);
    // An empty file and a one-byte file are both too short for even a header.
    EXPECT_EQ(decodeMemoryFile(QByteArray()).valid, 0);
    EXPECT_EQ(decodeMemoryFile(QByteArray("V")).valid, 0);

    struct Case { const char *name; quint16 version; quint32 presets; quint32 tunings; };
    // Each case breaks one limit while the checksum stays right, so any refusal comes from the
    // announced value itself.
    const Case cases[] = {
        {"no presets", 261, 0, 1},   {"nine presets", 261, 9, 1}, {"no microtunings", 261, 1, 0},
        {"17 microtunings", 261, 1, 17}, {"version above 278", 279, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandFile file;
        file.version = c.version;
        file.presets = c.presets;
        file.tunings = c.tunings;
        EXPECT_EQ(decodeMemoryFile(file.bytes()).valid, 0);
    }
    HandFile zero;
    zero.version = 0;
    // Version 0 fails every gate and is written in the 261 layout, and the reader accepts it.
    EXPECT_EQ(decodeMemoryFile(zero.bytes()).valid, 1);
}

// A text's count as the stream writes it, big-endian.
QByteArray announcedBytes(quint32 bytes)
{
    QByteArray out;
    // Four big-endian bytes; 1024 becomes 00 00 04 00.
    QDataStream(&out, QIODevice::WriteOnly) << bytes;
    return out;
}

// A description or port name beyond the preset file's limits refuses the whole file with the
// reason, from its count alone when the count is beyond reading; texts at the limits are kept.
TEST(ZtdFile, TextsBeyondThePresetFileLimitsAreRefused)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QString reason; // empty: the file reads as valid
    };
    // Applies one change to a fresh sample image and encodes it, so each case differs from a valid
    // file in a single text.
    const auto sampleWith = [](const std::function<void(ZentrelMemory &)> &change) {
        ZentrelMemory image = sampleImage();
        change(image);
        return encodeMemoryFile(image);
    };
    HandFile hugeDescription;
    hugeDescription.version = 278;
    // 200 × 1024 × 1024 = 209715200 bytes announced. The expected reason gives half that,
    // 104857600, as a lower bound, since the file holds no text to measure.
    hugeDescription.firstDescription = announcedBytes(200u * 1024 * 1024);
    HandFile hugeName;
    hugeName.version = 278;
    // 0xFFFFFFFE is just below the 0xFFFFFFFF that QDataStream uses for a null string. The
    // expected reason gives half of it, 2147483647.
    hugeName.thirdDefaultName = announcedBytes(0xFFFFFFFEu);
    // Description limits count UTF-8 bytes: 512 × U+00E9 is 1024 bytes and is kept, while 1025 of
    // them is 2050 bytes and is refused. Port name limits count characters: 1024 is kept and 1025
    // is refused. Preset and port numbers in the reasons are 1-based, so presets[1].portNames[31]
    // is "Preset 2: Port name 32".
    const Case cases[] = {
        {"description of 1024 UTF-8 bytes",
         sampleWith([](ZentrelMemory &m) { m.presets[0].description = QString(512, QChar(0xE9)); }), {}},
        {"port names of 1024 characters", sampleWith([](ZentrelMemory &m) {
             m.defaultPortNames[31] = QString(1024, QLatin1Char('d'));
             m.presets[1].portNames[31] = QString(1024, QLatin1Char('p'));
         }),
         {}},
        {"description of 1025 characters in 2050 bytes",
         sampleWith([](ZentrelMemory &m) { m.presets[0].description = QString(1025, QChar(0xE9)); }),
         QStringLiteral("Preset 1: Description exceeds the UTF-8 byte limit of 1024 bytes (2050 used).")},
        {"description of 3000 characters",
         sampleWith([](ZentrelMemory &m) { m.presets[1].description = QString(3000, QLatin1Char('x')); }),
         QStringLiteral("Preset 2: Description exceeds the UTF-8 byte limit of 1024 bytes (3000 used).")},
        {"description announcing 200 MB", hugeDescription.bytes(),
         QStringLiteral("Preset 1: Description exceeds the UTF-8 byte limit of 1024 bytes (at least 104857600 used).")},
        {"preset port name of 1025 characters",
         sampleWith([](ZentrelMemory &m) { m.presets[1].portNames[31] = QString(1025, QLatin1Char('n')); }),
         QStringLiteral("Preset 2: Port name 32 exceeds the limit of 1024 characters (1025 announced).")},
        {"default port name announcing 4 GB", hugeName.bytes(),
         QStringLiteral(
             "Default port names: Port name 3 exceeds the limit of 1024 characters (2147483647 announced).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-filled so the check shows the reader overwrites the reason, leaving it empty when
        // the file is valid.
        QString reason = QStringLiteral("left over");
        const ZentrelMemory image = decodeMemoryFile(c.file, &reason);
        EXPECT_EQ(image.valid, c.reason.isEmpty() ? 1 : 0);
        EXPECT_EQ(reason, c.reason);
        // The handler's reader tells the same.
        QByteArray bytes = c.file;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        FileOnlyHandler handler;
        QString handlerReason;
        // Reading through a QIODevice must give the same validity and the same reason as decoding
        // the bytes directly.
        EXPECT_EQ(handler.readMemoryFile(&buffer, &handlerReason).valid, image.valid);
        EXPECT_EQ(handlerReason, c.reason);
    }
}

TEST(ZtdFile, ExportRefusesInvalidImagesAndClosedDevices)
{
    FileOnlyHandler handler;
    ZentrelMemory invalid = sampleImage();
    invalid.valid = 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    // An image whose valid flag is 0 is refused before anything is written, so the buffer stays
    // empty.
    EXPECT_FALSE(handler.exportMemory(&buffer, invalid));
    EXPECT_TRUE(bytes.isEmpty());
    buffer.close();
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // A device opened only for reading is refused, as is a null device on the next line.
    EXPECT_FALSE(handler.exportMemory(&buffer, sampleImage()));
    EXPECT_FALSE(handler.exportMemory(nullptr, sampleImage()));
}

} // namespace
