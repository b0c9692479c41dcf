// The hub mirror's settings setters, preset commands, device information write, live values,
// MIDI learn and the settings record, against the simulated hub.

#include "syncrig.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

// Two kinds of call stay off the hub: a refused value (a hold action of 4, a 215-byte custom
// message) returns false, and a value equal to the cached one returns true. Either way, the log
// stays empty.
TEST(ZentrelSyncValues, SettersRefuseBadValuesAndSkipUnchangedOnes)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    EXPECT_FALSE(rig.sync->setButtonHoldAction(4));
    EXPECT_TRUE(rig.sync->setButtonHoldAction(rig.sync->buttonHoldAction()));
    EXPECT_TRUE(rig.sync->setButtonOutputPorts(rig.sync->buttonOutputPorts()));
    EXPECT_TRUE(rig.sync->setProgramChangeInput(rig.sync->programChangeInput()));
    EXPECT_TRUE(rig.sync->setInitialPresetMode(rig.sync->initialPresetMode()));
    EXPECT_TRUE(rig.sync->setButtonCustomMessage(rig.sync->buttonCustomMessage()));
    EXPECT_FALSE(rig.sync->setButtonCustomMessage(std::vector<uint8_t>(215, 0x90)));
    rig.sync->setPresetModified(rig.sync->isPresetModified());
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncValues, SettersWriteAndCacheOnSuccess)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    // This picks 1 or 2, whichever differs from the cached hold action, so the write is not
    // skipped as unchanged.
    const uint32_t newHold = rig.sync->buttonHoldAction() == 2 ? 1 : 2;
    EXPECT_TRUE(rig.sync->setButtonHoldAction(newHold));
    EXPECT_TRUE(rig.sync->setButtonOutputPorts(0x11));
    EXPECT_TRUE(rig.sync->setProgramChangeInput(0x42));
    EXPECT_TRUE(rig.sync->setInitialPresetMode(1));
    EXPECT_TRUE(rig.sync->setButtonCustomMessage({0xB0, 0x07, 0x40}));
    rig.sync->setPresetModified(true);
    // Each setter sends one write in call order. Numbers appear in decimal, so 0x11 is logged as
    // 17 and 0x42 as 66. The custom message goes as SetData 25 with its bytes, and
    // setPresetModified(true) goes as SetValue 21=1.
    const std::vector<std::string> expected = {"SetValue 22=" + std::to_string(newHold), "SetValue 23=17", "SetValue 29=66",
                                               "SetValue 46=1", "SetData 25 [B0 07 40]", "SetValue 21=1"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(rig.sync->buttonHoldAction(), newHold);
    EXPECT_EQ(rig.sync->buttonOutputPorts(), 0x11);
    EXPECT_EQ(rig.sync->programChangeInput(), 0x42);
    EXPECT_EQ(rig.sync->initialPresetMode(), 1);
    EXPECT_EQ(rig.sync->buttonCustomMessage(), (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
    EXPECT_TRUE(rig.sync->isPresetModified());
    // The hub holds them too: a fresh connect reads them back.
    rig.sync->disconnectDevice();
    // The second connect reads the settings from the hub, so these checks show the writes reached
    // it and are not only the cache.
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig.sync->buttonHoldAction(), newHold);
    EXPECT_EQ(rig.sync->programChangeInput(), 0x42);
    EXPECT_EQ(rig.sync->buttonCustomMessage(), (std::vector<uint8_t>{0xB0, 0x07, 0x40}));
}

// Without a connect, every setter, command, learn wait and probe call returns false, and liveValue
// returns LIVE_VALUE_FAILED. Nothing is logged.
TEST(ZentrelSyncValues, NothingIsSentWhileDisconnected)
{
    SyncRig rig;
    EXPECT_FALSE(rig.sync->setButtonHoldAction(1));
    EXPECT_FALSE(rig.sync->setButtonOutputPorts(1));
    EXPECT_FALSE(rig.sync->storePreset(1, false));
    EXPECT_FALSE(rig.sync->loadPreset(1));
    EXPECT_FALSE(rig.sync->commitSettings());
    EXPECT_FALSE(rig.sync->refreshValue(27));
    // writeDeviceInfo takes an array of 32 port names.
    QString names[32];
    EXPECT_FALSE(rig.sync->writeDeviceInfo("x", "y", 0, names));
    uint32_t message = 0;
    EXPECT_FALSE(rig.sync->waitForLearnMessage(message));
    EXPECT_EQ(rig.sync->liveValue(1, 2), uint32_t(LIVE_VALUE_FAILED));
    EXPECT_FALSE(rig.sync->setProbeSlotMode(0, 1));
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncValues, StorePresetSetsAndClearsTheSlotsBit)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    ASSERT_TRUE(rig.sync->storePreset(3, false));
    // Slot 3 is bit 0x08 of the stored mask, that is 1 << 3.
    EXPECT_EQ(rig.sync->storedPresetMask() & 0x08u, 0x08u);
    EXPECT_EQ(rig.sync->storedPresetSlot(), 3);
    // The second argument true clears the slot's bit again. Both stores are logged as the same
    // "Command 0 3", so the mask change follows the flag, not a different command.
    ASSERT_TRUE(rig.sync->storePreset(3, true));
    EXPECT_EQ(rig.sync->storedPresetMask() & 0x08u, 0u);
    EXPECT_TRUE(rig.sync->loadPreset(2));
    EXPECT_TRUE(rig.sync->commitSettings());
    const std::vector<std::string> expected = {"Command 0 3", "Command 0 3", "Command 1 2", "Command 3 0"};
    EXPECT_EQ(rig.log(), expected);
}

// A hub that answers a write or a command with something other than an Acknowledge (an opcode
// the editor does not know, another request's response) has not said that it did it: the call
// fails after its tries, and the window hears of it through errorOccured. The hub's own answers
// are still taken.
TEST(ZentrelSyncValues, AnAnswerThatIsNoAcknowledgementFailsTheCall)
{
    // Pairs a label with a function that builds the replacement answer from the id byte of the
    // replaced one.
    struct Rewrite
    {
        const char *name;
        SimBytes (*answer)(uint8_t id);
    };
    const Rewrite rewrites[] = {
        {"an opcode of a later protocol", [](uint8_t id) { return SimBytes{0x9F, id}; }},
        {"a later opcode with bytes", [](uint8_t id) { return SimBytes{0xA5, id, 0x00, 0x05}; }},
        {"a GetValue response", [](uint8_t id) { return SimBytes{0x83, id, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00}; }},
    };
    struct Call
    {
        const char *name;
        bool (*run)(ZentrelSync &);
    };
    // XOR with 0x05 makes the port value differ from the cached one, so the setter really sends
    // its write instead of skipping it.
    const Call calls[] = {
        {"storePreset", [](ZentrelSync &s) { return s.storePreset(3, false); }},
        {"loadPreset", [](ZentrelSync &s) { return s.loadPreset(2); }},
        {"setButtonOutputPorts", [](ZentrelSync &s) { return s.setButtonOutputPorts(uint8_t(s.buttonOutputPorts() ^ 0x05)); }},
    };
    for (const Rewrite &rewrite : rewrites) {
        for (const Call &call : calls) {
            SCOPED_TRACE(testing::Message() << call.name << " answered by " << rewrite.name);
            // A fresh rig for each pair keeps the rewriter, the log and the connection of one run
            // out of the next.
            SyncRig rig;
            ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
            rig.withHub([&](SimHub &h) {
                h.setAnswerRewriter([answer = rewrite.answer](const SimBytes &request, SimBytes &out) {
                    // Only answers that begin 0x82, to requests that begin 0x0D or 0x04, are
                    // replaced. Byte 1 is passed on, so the substitute still carries the request's
                    // id. Every other answer, including the handshake's, is left as the hub sent
                    // it.
                    if (out.size() >= 2 && out[0] == 0x82 && (request[0] == 0x0D || request[0] == 0x04))
                        out = answer(out[1]);
                });
            });
            // The spy is made after the connect, so it counts only the error raised by the call
            // under test.
            QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
            rig.clearLog();
            EXPECT_FALSE(call.run(*rig.sync));
            EXPECT_EQ(rig.count("Handshake"), 3) << "three tries, each followed by a resync";
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toInt(), int(HubCom::STATUS_UNEXPECTED_ANSWER));
            // Once its tries are used up, the mirror ends up disconnected.
            EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
        }
    }
}

// rfind at position 0 is a prefix test: it keeps only the description chunk writes, in log order.
std::vector<std::string> descriptionChunks(const std::vector<std::string> &log)
{
    std::vector<std::string> chunks;
    for (const std::string &line : log)
        if (line.rfind("SetIndexedData 40/", 0) == 0)
            chunks.push_back(line);
    return chunks;
}

TEST(ZentrelSyncValues, WriteDeviceInfoSendsTheDescriptionInChunksAndTheNames)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    QString names[32];
    names[0] = "KEYS";
    names[17] = "SYNTH";
    ASSERT_TRUE(rig.sync->writeDeviceInfo("Hello, world!", "Stage", 0x12345678, names));
    const std::vector<std::string> log = rig.log();
    ASSERT_GE(log.size(), 5u);
    // The whole write is bracketed: SetValue 44 goes to 0 first and to 255 last, and SetValue 38
    // goes to 1 and back to 0. 39 gets the description's byte length, 13 for "Hello, world!".
    EXPECT_EQ(log[0], "SetValue 44=0");
    EXPECT_EQ(log[1], "SetValue 38=1");
    EXPECT_EQ(log[2], "SetValue 39=13");
    // The description goes in 8-byte chunks at byte offsets 0 and 8. The last chunk holds the
    // remaining 5 bytes and is padded with three FF bytes.
    const std::vector<std::string> chunks = {"SetIndexedData 40/0 [48 65 6C 6C 6F 2C 20 77]",
                                             "SetIndexedData 40/8 [6F 72 6C 64 21 FF FF FF]"};
    EXPECT_EQ(descriptionChunks(log), chunks);
    EXPECT_EQ(log[5], "SetIndexedData 51/0 [53 74 61 67 65]");
    // 305419896 is 0x12345678 in decimal.
    EXPECT_EQ(log[6], "SetValue 55=305419896");
    EXPECT_EQ(log[7], "SetIndexedData 53/0 [4B 45 59 53]");
    // An empty name is still written, with no bytes.
    EXPECT_EQ(log[8], "SetIndexedData 53/1 []");
    EXPECT_EQ(log[7 + 17], "SetIndexedData 53/17 [53 59 4E 54 48]");
    std::string lengths = "04";
    for (int i = 1; i < 32; ++i)
        lengths += i == 17 ? " 05" : " FF";
    // The length table has one byte per name: 04 for "KEYS", 05 for "SYNTH" at index 17, and FF
    // for each empty name.
    EXPECT_EQ(log[7 + 32], "SetData 54 [" + lengths + "]");
    EXPECT_EQ(log[8 + 32], "SetValue 38=0");
    EXPECT_EQ(log[9 + 32], "SetValue 44=255");
    // 42 entries: 3 opening writes, 2 chunks, name, USB id, 32 port names, the length table and 2
    // closing writes.
    EXPECT_EQ(log.size(), size_t(10 + 32));
    EXPECT_EQ(rig.sync->deviceName(), "Stage");
    EXPECT_EQ(rig.sync->usbId(), 0x12345678u);
    // The mirror keeps the names; they are answered while the document mirrors the hub.
    EXPECT_EQ(rig.sync->device().defaultPortNames[17], "SYNTH");
    // A stored name is answered only once the status is in-sync. Then (1, 1) gives the name at
    // index 17, and (0, 1) gives an empty one.
    EXPECT_EQ(rig.sync->defaultPortName(1, 1), "");
    rig.sync->setStatus(ZentrelSync::STATUS_IN_SYNC);
    EXPECT_EQ(rig.sync->defaultPortName(1, 1), "SYNTH");
    EXPECT_EQ(rig.sync->defaultPortName(0, 1), "");
}

TEST(ZentrelSyncValues, ALongDescriptionIsCutAtACharacterBoundary)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    // 1023 ASCII bytes and then two-byte characters: the cut keeps 1023 bytes, not half of one.
    const QString description = QString(1023, 'a') + QString(4, QChar(0x00E9));
    QString names[32];
    ASSERT_TRUE(rig.sync->writeDeviceInfo(description, "", 0, names));
    const std::vector<std::string> log = rig.log();
    EXPECT_EQ(log[2], "SetValue 39=1023");
    const std::vector<std::string> chunks = descriptionChunks(log);
    // 1023 bytes make 127 full chunks plus one of 7 bytes, at offset 127 * 8 = 1016, padded with a
    // single FF.
    ASSERT_EQ(chunks.size(), 128u);
    EXPECT_EQ(chunks.back(), "SetIndexedData 40/1016 [61 61 61 61 61 61 61 FF]");

    rig.clearLog();
    // Plain ASCII has no boundary to respect, so 1030 bytes are cut to exactly 1024, which is
    // again 128 chunks.
    ASSERT_TRUE(rig.sync->writeDeviceInfo(QString(1030, 'b'), "", 0, names));
    EXPECT_EQ(rig.log()[2], "SetValue 39=1024");
    EXPECT_EQ(descriptionChunks(rig.log()).size(), 128u);
}

TEST(ZentrelSyncValues, OlderFirmwareWritesNeitherTheNameNorTheUsbIdentity)
{
    // On 1.13.0 the device name and the USB identity are left out of the write. The 32 port names
    // and the description are still sent, and "abc" fits in one chunk.
    SyncRig rig(hubWithFirmware(1, 13, 0));
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    QString names[32];
    ASSERT_TRUE(rig.sync->writeDeviceInfo("abc", "Stage", 5, names));
    EXPECT_EQ(rig.count("SetIndexedData 51/"), 0);
    EXPECT_EQ(rig.count("SetValue 55="), 0);
    EXPECT_EQ(rig.count("SetIndexedData 53/"), 32);
    EXPECT_EQ(rig.count("SetIndexedData 40/"), 1);
}

TEST(ZentrelSyncValues, LiveValues)
{
    struct Case
    {
        const char *name;
        uint32_t major, minor, patch;
        uint32_t index;
        bool asked;
        uint32_t argument;
    };
    // The query packs the index above the first argument, 7. On 1.16.8 it sits at bit 24: 40 gives
    // 671088640 + 7 = 671088647. On 1.16.3 it sits at bit 27, which leaves 5 bits, so 31 fits and
    // 40 is not asked. Index 69 is not asked on either.
    const Case cases[] = {
        {"beyond every index", 1, 16, 8, 69, false, 0},
        {"the wide field", 1, 16, 8, 40, true, (40u << 24) | 7},
        {"the narrow field", 1, 16, 3, 31, true, (31u << 27) | 7},
        {"too large for the narrow field", 1, 16, 3, 40, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig(hubWithFirmware(c.major, c.minor, c.patch));
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        const uint32_t value = rig.sync->liveValue(7, c.index);
        if (!c.asked) {
            EXPECT_EQ(value, uint32_t(LIVE_VALUE_UNAVAILABLE));
            EXPECT_TRUE(rig.log().empty());
        } else {
            EXPECT_EQ(rig.log(), std::vector<std::string>{"QueryValue 57 " + std::to_string(c.argument)});
            // An answered query must not come back as LIVE_VALUE_MISMATCH.
            EXPECT_NE(value, uint32_t(LIVE_VALUE_MISMATCH));
        }
    }
}

TEST(ZentrelSyncValues, LearnWaitsForTheHubsMessage)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // The note arrives at the hub while the mirror polls; events run during the poll's pause.
    QTimer::singleShot(30, [&] { rig.withHub([](SimHub &h) { h.injectMidi(midi_event_t{{0x09, 0x90, 0x3C, 0x64}}); }); });
    uint32_t message = 0;
    ASSERT_TRUE(rig.sync->waitForLearnMessage(message));
    EXPECT_NE(message, 0u);
    // The learn value 32 is cleared exactly once. The poll that found the message is the last
    // thing logged.
    EXPECT_EQ(rig.log().back(), "GetValue 32");
    EXPECT_EQ(rig.count("SetValue 32=0"), 1);
}

TEST(ZentrelSyncValues, LearnEndsOnCancelAndOnAPresetSwitch)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    uint32_t message = 0;
    // Cancel makes the wait return false and leaves message untouched.
    QTimer::singleShot(30, rig.sync.get(), &ZentrelSync::cancel);
    EXPECT_FALSE(rig.sync->waitForLearnMessage(message));
    EXPECT_EQ(message, 0u);

    QSignalSpy presets(rig.sync.get(), &ZentrelSync::currentPresetChanged);
    // A preset switch on the hub also ends the wait, with false. It emits currentPresetChanged
    // once with the new preset and leaves the connection up.
    QTimer::singleShot(30, [&] { rig.withHub([](SimHub &h) { h.switchPreset(5); }); });
    EXPECT_FALSE(rig.sync->waitForLearnMessage(message));
    ASSERT_EQ(presets.count(), 1);
    EXPECT_EQ(presets.at(0).at(0).value<uint8_t>(), 5);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncValues, TheSettingsRecordFollowsTheCompatibilityLevel)
{
    struct Case
    {
        const char *name;
        uint32_t level;
        uint16_t vendor, product;
        uint8_t initialMode;
    };
    // Level 1 gives the default USB ids and initial mode 0, even though the device holds mode 1.
    // Level 2 adds the mode. Level 3 splits usbId, with the high half 0x1234 as vendor and the low
    // half 0x5678 as product.
    const Case cases[] = {
        {"level 1: defaults", 1, 0x16D0, 0x0C9C, 0},
        {"level 2: mode bytes", 2, 0x16D0, 0x0C9C, 1},
        {"level 3: own usb ids", 3, 0x1234, 0x5678, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord device;
        device.compatibilityLevel = c.level;
        device.usbId = 0x12345678;
        device.initialPresetMode = 1;
        device.programChangeInput = 0x52;
        device.buttonHoldAction = 3;
        const DeviceSettings settings = DeviceSettings::fromDevice(device, {1, 2, 3});
        EXPECT_EQ(settings.usbVendorId, c.vendor);
        EXPECT_EQ(settings.usbProductId, c.product);
        EXPECT_EQ(settings.initialPresetMode, c.initialMode);
        // programChangeInput 0x52 splits into port 5 from the high nibble and channel 2 from the
        // low one.
        EXPECT_EQ(settings.programChangeChannel, 2);
        EXPECT_EQ(settings.programChangePort, 5);
        EXPECT_EQ(settings.buttonHoldAction, 3u);
        EXPECT_EQ(settings.customMessageBytes(), (std::vector<uint8_t>{1, 2, 3}));
    }
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const DeviceSettings live = rig.sync->deviceSettings();
    // On a live connection, the vendor id is likewise the high 16 bits of the hub's USB id.
    EXPECT_EQ(live.usbVendorId, uint16_t(rig.sync->usbId() >> 16));
}

TEST(ZentrelSyncValues, ProbeSlotModes)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // A known value in 59 lets the test tell a read-back value from a cleared one.
    rig.withHub([](SimHub &h) { h.setValue(59, 777); });
    rig.clearLog();
    // Setting slot 2 to mode 1 sends the four slot modes as SetData 50, with byte 2 set to 1. It
    // then reads 59 and keeps that as the slot's value.
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, 1));
    EXPECT_EQ(rig.sync->probeSlotMode(2), 1);
    EXPECT_EQ(rig.sync->probeSlotValue(2), rig.withHub([](SimHub &h) { return *h.value(59); }));
    ASSERT_TRUE(rig.sync->setProbeSlotMode(2, 0));
    // Mode 0 still reads 59, as the log shows, yet the slot's value is 0.
    EXPECT_EQ(rig.sync->probeSlotValue(2), 0u);
    // Slot 4 is refused and sends nothing; the log holds only the four entries below.
    EXPECT_FALSE(rig.sync->setProbeSlotMode(4, 1));
    EXPECT_TRUE(rig.sync->probeDecoderExtended());
    const std::vector<std::string> expected = {"SetData 50 [00 00 01 00]", "GetValue 59", "SetData 50 [00 00 00 00]",
                                               "GetValue 59"};
    EXPECT_EQ(rig.log(), expected);
    rig.sync->disconnectDevice();
    // After the disconnect, setting fails and the slot modes read back as 0.
    EXPECT_FALSE(rig.sync->setProbeSlotMode(1, 1));
    EXPECT_EQ(rig.sync->probeSlotMode(2), 0);
}

} // namespace
