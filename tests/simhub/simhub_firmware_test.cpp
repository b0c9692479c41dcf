// The simulated hub's bootloader and restarts: the flash layout values, a firmware update step
// by step with the image it rebuilds, the steps it refuses out of order, the delayed erase
// answer, Reboot taking the hub off the port list and bringing it back in its new mode, the
// memory an erase loses, the image dump and the control commands.

#include "simhub/simhubcontrol.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_simhub_firmware_test {

namespace {

using HubCom::Endpoint;

// A hub that starts in the bootloader, mode 1 as key 13 reports, with 8 pages of 256 bytes and
// 64-byte chunks, so a page takes four chunks and the flash holds 2048 bytes.
SimHubConfig bootloaderConfig()
{
    SimHubConfig config;
    config.mode = 1;
    config.firmwareVersion = simVersionWord(1, 0, 1);
    config.pageSize = 256;
    config.pageCount = 8;
    config.chunkSize = 64;
    return config;
}

// Byte i is seed + 3i modulo 256, for example 9, 12, 15, 18 for seed 9; since 3 and 256 share no
// factor, all 256 bytes of a page differ, so a chunk written to the wrong place shows in the
// image.
SimBytes pattern(size_t count, uint8_t seed)
{
    SimBytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(seed + i * 3);
    return bytes;
}

// Selects chunk `chunk` and writes it with SetLargeData; the two answers.
std::vector<std::string> writeChunk(HubRig &rig, uint32_t chunk, const SimBytes &bytes)
{
    // The chunk number goes to key 16 first, and SetLargeData on key 17 then carries that chunk's
    // bytes.
    std::vector<std::string> lines = rig.call([&](Endpoint &e) { return e.setValue(16, chunk); });
    const std::vector<std::string> data = rig.call([&](Endpoint &e) { return e.setLargeData(17, bytes.data(), bytes.size()); });
    lines.insert(lines.end(), data.begin(), data.end());
    // Both answers are returned, so callers can check each of them or only the data's answer with
    // back().
    return lines;
}

TEST(SimHubFirmware, TheBootloaderServesItsLayoutAndRefusesRegularRequests)
{
    HubRig rig(bootloaderConfig());
    EXPECT_EQ(rig.value(13), 1);
    EXPECT_EQ(rig.value(1), 0x00010100);
    EXPECT_EQ(rig.value(14), 256);
    EXPECT_EQ(rig.value(15), 8);
    EXPECT_EQ(rig.value(41), 64);
    // Key 18 is writable in the bootloader but unknown to the regular firmware, as the last check
    // below shows.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setValue(18, 2); }), rig.ack());
    EXPECT_EQ(rig.value(18), 2);
    // Layout values such as the page size are read-only.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.setValue(14, 4096); }), rig.statusLine(SIM_STATUS_READ_ONLY));

    // Regular firmware takes none of the flashing steps, but restarts.
    HubRig regular;
    const uint8_t chunk[4] = {};
    // A hub with the default config runs the regular firmware, which answers every flashing step
    // as an unknown request.
    EXPECT_EQ(regular.one([](Endpoint &e) { return e.eraseFirmware(); }), regular.statusLine(SIM_STATUS_UNKNOWN_REQUEST));
    EXPECT_EQ(regular.one([](Endpoint &e) { return e.beginFirmware(256); }), regular.statusLine(SIM_STATUS_UNKNOWN_REQUEST));
    EXPECT_EQ(regular.one([&](Endpoint &e) { return e.setData(17, chunk, 4); }), regular.statusLine(SIM_STATUS_UNKNOWN_REQUEST));
    EXPECT_EQ(regular.one([&](Endpoint &e) { return e.setLargeData(17, chunk, 4); }),
              regular.statusLine(SIM_STATUS_UNKNOWN_REQUEST));
    EXPECT_EQ(regular.one([](Endpoint &e) { return e.setValue(18, 1); }), regular.statusLine(SIM_STATUS_UNKNOWN_KEY));
}

TEST(SimHubFirmware, AnUpdateStepByStepRebuildsTheImage)
{
    HubRig rig(bootloaderConfig());
    // The erase comes first; every later step is refused before it, as
    // StepsOutOfOrderOrRangeAreRefused shows.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.eraseFirmware(); }), rig.ack());
    EXPECT_TRUE(rig.hub.flash().isErased());
    // 512 bytes begin a two-page image.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.beginFirmware(512); }), rig.ack());

    // A first section of 100 bytes in two chunks, the second padded.
    const SimBytes section = pattern(100, 9);
    SimBytes padded = section;
    // Padding to 128 bytes fills the second of the two 64-byte chunks; firmwareSection(100) then
    // leaves the 0xFF bytes past byte 100 out of the section.
    padded.resize(128, 0xFF);
    for (uint32_t c = 0; c < 2; ++c)
        EXPECT_EQ(writeChunk(rig, c, SimBytes(padded.begin() + c * 64, padded.begin() + (c + 1) * 64)),
                  (std::vector<std::string>{rig.ack(), rig.ack()}));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.firmwareSection(100); }), rig.ack());
    EXPECT_EQ(rig.hub.flash().section(), section);

    // Two pages of four chunks; page 1 written in reverse chunk order.
    const SimBytes data = pattern(512, 77);
    // Chunk numbers count from 0 again within each page; commitPage names the page the chunks land
    // in.
    for (uint32_t c = 0; c < 4; ++c)
        writeChunk(rig, c, SimBytes(data.begin() + c * 64, data.begin() + (c + 1) * 64));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(0); }), rig.ack());
    // Only one of the two begun pages is committed, so the image is not complete yet.
    EXPECT_FALSE(rig.hub.flash().isComplete());
    // c-- > 0 runs c through 3, 2, 1, 0, so the image also proves that the chunk number places
    // each chunk, not the order in which it arrives.
    for (uint32_t c = 4; c-- > 0;)
        writeChunk(rig, c, SimBytes(data.begin() + 256 + c * 64, data.begin() + 256 + (c + 1) * 64));
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(1); }), rig.ack());
    EXPECT_TRUE(rig.hub.flash().isComplete());
    EXPECT_EQ(rig.hub.flash().image(), data);
    EXPECT_EQ(rig.hub.flash().commits(), 2u);

    // SetData carries chunks too (bootloader 1.0.0 sends them so).
    HubRig old(bootloaderConfig());
    old.call([](Endpoint &e) { return e.eraseFirmware(); });
    old.call([](Endpoint &e) { return e.beginFirmware(256); });
    old.call([](Endpoint &e) { return e.firmwareSection(0); });
    // All four chunks carry the same bytes, so the last 64 bytes of the one-page image, from
    // offset 192 = 3 * 64, show that chunk 3 landed in place.
    const SimBytes chunk = pattern(64, 1);
    for (uint32_t c = 0; c < 4; ++c) {
        old.call([&](Endpoint &e) { return e.setValue(16, c); });
        EXPECT_EQ(old.one([&](Endpoint &e) { return e.setData(17, chunk.data(), chunk.size()); }), old.ack());
    }
    EXPECT_EQ(old.one([](Endpoint &e) { return e.commitPage(0); }), old.ack());
    EXPECT_EQ(SimBytes(old.hub.flash().image().begin() + 192, old.hub.flash().image().end()), chunk);
}

TEST(SimHubFirmware, StepsOutOfOrderOrRangeAreRefused)
{
    const std::string refused = HubRig::statusLine(SIM_STATUS_OUT_OF_ORDER);
    const SimBytes chunk(64, 0x11);
    {
        HubRig rig(bootloaderConfig());
        SCOPED_TRACE("before the erase");
        EXPECT_EQ(rig.one([](Endpoint &e) { return e.beginFirmware(256); }), refused);
        EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setLargeData(17, chunk.data(), chunk.size()); }), refused);
        EXPECT_EQ(rig.one([](Endpoint &e) { return e.firmwareSection(0); }), refused);
        EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(0); }), refused);
    }
    HubRig rig(bootloaderConfig());
    rig.call([](Endpoint &e) { return e.eraseFirmware(); });
    struct Case
    {
        const char *name;
        uint32_t size;
    };
    // 300 is not a multiple of 256, and 8 * 256 is the whole flash; below, 7 * 256 is accepted.
    const Case sizes[] = {{"zero", 0}, {"not whole pages", 300}, {"as many pages as the flash has", 8 * 256}};
    for (const Case &c : sizes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rig.one([&](Endpoint &e) { return e.beginFirmware(c.size); }), refused);
    }
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.beginFirmware(7 * 256); }), rig.ack());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.beginFirmware(256); }), refused) << "begun already";
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(0); }), refused) << "the section is still open";
    // 32 bytes is half the 64-byte chunk size.
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setLargeData(17, chunk.data(), 32); }), refused) << "a short chunk";
    EXPECT_EQ(writeChunk(rig, 0, chunk).back(), rig.ack());
    // Only one 64-byte chunk has been written, so the section can be at most 64 bytes long.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.firmwareSection(65); }), refused) << "longer than written";
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.firmwareSection(64); }), rig.ack());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.firmwareSection(64); }), refused) << "closed already";
    // Chunks 0 to 3 fill a 256-byte page, so chunk 4 falls outside it.
    EXPECT_EQ(writeChunk(rig, 4, chunk).back(), refused) << "past the page";
    EXPECT_EQ(writeChunk(rig, 3, chunk).back(), rig.ack());
    // The seven begun pages are numbered 0 to 6.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(7); }), refused) << "past the begun size";
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.commitPage(6); }), rig.ack());
    const uint8_t other[4] = {};
    EXPECT_EQ(rig.one([&](Endpoint &e) { return e.setLargeData(18, other, 4); }), rig.statusLine(SIM_STATUS_UNKNOWN_KEY));
    // The tests below reboot with 0 into the bootloader and with 2 into the firmware; 1 is
    // refused.
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.reboot(1); }), rig.statusLine(SIM_STATUS_BAD_ARGUMENT));
}

TEST(SimHubFirmware, TheEraseIsAnsweredAfterItsDelay)
{
    HubRig rig(bootloaderConfig());
    // With a delay of 3000 ms, one() below returns an empty line because no answer has come yet.
    rig.hub.setEraseDelay(3000);
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.eraseFirmware(); }), "");
    // At 2999 ms nothing has been answered; the ack arrives only once the full 3000 ms have
    // passed.
    rig.clock->advance(2999);
    rig.deliver();
    EXPECT_TRUE(rig.listener.calls.empty());
    rig.clock->advance(1);
    rig.deliver();
    ASSERT_EQ(rig.listener.calls.size(), 1u);
    EXPECT_EQ(rig.listener.calls[0].substr(0, 4), "ack ");
}

TEST(SimHubFirmware, RebootLeavesThePortListAndComesBackInItsNewMode)
{
    SimHubConfig config;
    config.bootloaderVersion = simVersionWord(1, 0, 2);
    config.pageSize = 256;
    config.chunkSize = 64;
    HubRig rig(config);
    // The regular firmware shows the plain serial, while the bootloader prefixes it with FW_, as
    // checked below.
    EXPECT_EQ(rig.hub.usbSerial(), "ZT-0000001");

    // Into the bootloader: no answer, off the list for the restart's second.
    EXPECT_EQ(rig.call([](Endpoint &e) { return e.reboot(0); }), std::vector<std::string>());
    EXPECT_FALSE(rig.hub.isPlugged());
    EXPECT_EQ(rig.hub.requestLog().back().outcome, "restarting");
    // The default restart takes 1000 ms: at 999 the hub is still off the list and answers nothing,
    // and at 1000 it is back.
    rig.clock->advance(999);
    rig.hub.poll();
    EXPECT_FALSE(rig.hub.isPlugged());
    EXPECT_EQ(rig.one([](Endpoint &e) { return e.handshake(); }), "");
    rig.clock->advance(1);
    rig.hub.poll();
    ASSERT_TRUE(rig.hub.isPlugged());
    EXPECT_EQ(rig.hub.usbSerial(), "FW_ZT-0000001");
    EXPECT_EQ(rig.value(13), 1);
    // In the bootloader, key 1 gives the bootloader version from the config, while
    // installedFirmwareVersion keeps the firmware's 1.16.8, which this config does not set.
    EXPECT_EQ(rig.value(1), int64_t(simVersionWord(1, 0, 2)));
    EXPECT_EQ(rig.hub.installedFirmwareVersion(), simVersionWord(1, 16, 8));

    // Reboot 2 before anything was erased: the installed firmware runs again, as it was.
    rig.hub.setRebootDelay(10);
    rig.call([](Endpoint &e) { return e.reboot(2); });
    rig.clock->advance(10);
    rig.hub.poll();
    EXPECT_EQ(rig.hub.usbSerial(), "ZT-0000001");
    EXPECT_EQ(rig.value(13), 2);
    EXPECT_EQ(rig.value(1), int64_t(simVersionWord(1, 16, 8)));

    // Reboot 2 after an erase, without a complete image: the bootloader stays.
    rig.call([](Endpoint &e) { return e.reboot(0); });
    rig.clock->advance(10);
    rig.hub.poll();
    rig.call([](Endpoint &e) { return e.eraseFirmware(); });
    rig.call([](Endpoint &e) { return e.reboot(2); });
    rig.clock->advance(10);
    rig.hub.poll();
    EXPECT_EQ(rig.hub.usbSerial(), "FW_ZT-0000001");
    EXPECT_EQ(rig.value(13), 1);

    // A complete one-page image: back in the firmware, the version it had.
    rig.call([](Endpoint &e) { return e.eraseFirmware(); });
    rig.call([](Endpoint &e) { return e.beginFirmware(256); });
    rig.call([](Endpoint &e) { return e.firmwareSection(0); });
    for (uint32_t c = 0; c < 4; ++c)
        writeChunk(rig, c, SimBytes(64, uint8_t(c)));
    rig.call([](Endpoint &e) { return e.commitPage(0); });
    rig.call([](Endpoint &e) { return e.reboot(2); });
    // The hub counts as restarting from the Reboot until the 10 ms delay has passed and poll runs.
    EXPECT_TRUE(rig.hub.isRestarting());
    rig.clock->advance(10);
    rig.hub.poll();
    EXPECT_EQ(rig.hub.usbSerial(), "ZT-0000001");
    EXPECT_EQ(rig.value(13), 2);
    // No flashed version is configured, so the flashed image reports the version the hub had
    // before, and key 42 reports it too.
    EXPECT_EQ(rig.value(1), int64_t(simVersionWord(1, 16, 8)));
    EXPECT_EQ(rig.value(42), int64_t(simVersionWord(1, 16, 8)));

    // A restart from the firmware into the firmware is a plain restart.
    rig.call([](Endpoint &e) { return e.reboot(2); });
    rig.clock->advance(10);
    rig.hub.poll();
    EXPECT_EQ(rig.hub.usbSerial(), "ZT-0000001");
    EXPECT_EQ(rig.value(13), 2);
}

TEST(SimHubFirmware, AFlashedImageIsDumpedAndCarriesTheFlashedVersion)
{
    // mkstemp replaces the X's with a unique name and creates the file; the file is closed at once
    // because only its path goes into the config.
    char path[] = "/tmp/zt-simflash-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SimHubConfig config = bootloaderConfig();
    config.flashedFirmwareVersion = simVersionWord(1, 17, 2);
    config.firmwareDumpPath = path;
    HubRig rig(config);
    // With no reboot delay, the single poll after Reboot 2 finishes the restart and writes the
    // dump.
    rig.hub.setRebootDelay(0);
    rig.call([](Endpoint &e) { return e.eraseFirmware(); });
    rig.call([](Endpoint &e) { return e.beginFirmware(512); });
    rig.call([](Endpoint &e) { return e.firmwareSection(0); });
    const SimBytes page = pattern(256, 40);
    for (uint32_t c = 0; c < 4; ++c)
        writeChunk(rig, c, SimBytes(page.begin() + c * 64, page.begin() + (c + 1) * 64));
    rig.call([](Endpoint &e) { return e.commitPage(1); }); // page 0 stays erased
    for (uint32_t c = 0; c < 4; ++c)
        writeChunk(rig, c, SimBytes(page.begin() + c * 64, page.begin() + (c + 1) * 64));
    // Page 0 gets the same bytes as page 1, so the dump holds the page twice, whichever page was
    // committed first.
    rig.call([](Endpoint &e) { return e.commitPage(0); });
    rig.call([](Endpoint &e) { return e.reboot(2); });
    rig.hub.poll();

    std::ifstream in(path, std::ios::binary);
    const SimBytes dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SimBytes expected = page;
    expected.insert(expected.end(), page.begin(), page.end());
    EXPECT_EQ(dumped, expected);
    // Once the image runs, the flashed version from the config replaces 1.16.8.
    EXPECT_EQ(rig.value(1), int64_t(simVersionWord(1, 17, 2)));
    // Removes the temporary file; a failed EXPECT above does not stop this line from running.
    std::remove(path);
}

TEST(SimHubFirmware, AnEraseLosesTheMemoryUnlessConfiguredNotTo)
{
    for (const bool resets : {true, false}) {
        SCOPED_TRACE(resets ? "erase resets" : "erase keeps");
        SimHubConfig config = bootloaderConfig();
        config.eraseResetsMemory = resets;
        HubRig rig(config);
        // Set directly on the hub rather than over the link, so only the erase can clear it.
        rig.hub.setValue(22, 2);
        SimHubState state = rig.hub.state();
        state.presets[3].description = {'x', 'y'};
        rig.hub.loadState(state);
        rig.call([](Endpoint &e) { return e.eraseFirmware(); });
        // With eraseResetsMemory the preset description and key 22 are cleared, otherwise they are
        // kept; either way the mode, page size and serial below survive.
        EXPECT_EQ(rig.hub.state().presets[3].description.empty(), resets);
        EXPECT_EQ(rig.hub.state().value(22), resets ? 0u : 2u);
        EXPECT_EQ(rig.value(13), 1);
        EXPECT_EQ(rig.value(14), 256);
        EXPECT_EQ(rig.hub.state().serial, "ZT-0000001");
    }
}

TEST(SimHubFirmware, ControlCommands)
{
    SimHub hub(bootloaderConfig());
    SimHubControl control(hub);
    // Delays are given in ms; a negative or missing ms is answered with ok false.
    EXPECT_EQ(control.handle({{"cmd", "delayErase"}, {"ms", 2500}}), nlohmann::json({{"ok", true}}));
    EXPECT_EQ(control.handle({{"cmd", "delayReboot"}, {"ms", 40}}), nlohmann::json({{"ok", true}}));
    EXPECT_FALSE(control.handle({{"cmd", "delayReboot"}, {"ms", -1}})["ok"].get<bool>());
    EXPECT_FALSE(control.handle({{"cmd", "delayErase"}})["ok"].get<bool>());

    // An Endpoint writing into a RecordingTransport builds the request packets, which are handed
    // to the hub directly, without a rig.
    Endpoint endpoint;
    RecordingTransport transport;
    endpoint.setTransport(&transport);
    endpoint.eraseFirmware();
    endpoint.beginFirmware(256);
    for (const SentPacket &packet : transport.sent)
        hub.receive(packet.bytes.data(), packet.bytes.size());
    // One serial line: the answer to BeginFirmware follows the erase's.
    EXPECT_TRUE(hub.takeAnswers().empty());
    hub.manualClock()->advance(2499);
    // At 2499 ms the erase is still pending, and the BeginFirmware answer waits behind it; at 2500
    // both answers arrive together.
    EXPECT_TRUE(hub.takeAnswers().empty());
    hub.manualClock()->advance(1);
    EXPECT_EQ(hub.takeAnswers().size(), 2u);

    const nlohmann::json flash = control.handle({{"cmd", "flash"}});
    EXPECT_TRUE(flash["ok"].get<bool>());
    EXPECT_TRUE(flash["erased"].get<bool>());
    EXPECT_TRUE(flash["begun"].get<bool>());
    EXPECT_FALSE(flash["complete"].get<bool>());
    EXPECT_EQ(flash["pageSize"], 256);
    // BeginFirmware(256) begins a single page that is not committed yet, so the list holds one
    // false.
    EXPECT_EQ(flash["committedPages"], nlohmann::json::array({false}));
    EXPECT_EQ(flash["installedFirmware"], "1.16.8");
    // The image text holds two characters per byte of the one-page image: 256 * 2.
    EXPECT_EQ(flash["image"].get<std::string>().size(), 256u * 2);
    // No section has been written yet.
    EXPECT_EQ(flash["section"], "");
}

} // namespace

} // namespace file_simhub_firmware_test
