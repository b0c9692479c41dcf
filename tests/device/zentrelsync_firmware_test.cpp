// The hub mirror's firmware operations against the simulated hub: the restart, the erase with
// its waits, flashing an image with its stages, chunks and pages, the checks before anything is
// sent, the page writer's in-place retry and its reconnects, failures of the first section, a
// cancel, and the upgrade flag around each operation.

#include "flashrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_firmware_test {

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The opcodes as they appear in a request's first byte once its top bit is masked off. They are
// used to make the simulated hub refuse a step and to match requests in answer rewriters.
constexpr uint8_t OP_SET_LARGE_DATA = uint8_t(HubCom::Opcode::SetLargeData);
constexpr uint8_t OP_COMMIT_PAGE = uint8_t(HubCom::Opcode::CommitPage);

// Collects the first argument of every emission a spy recorded, as an int, in emission order. It
// is used for the progress, maximum and status spies alike.
std::vector<int> ints(const QSignalSpy &spy)
{
    std::vector<int> values;
    for (const QList<QVariant> &call : spy)
        values.push_back(call.at(0).toInt());
    return values;
}

// Connects in bootloader mode and erases, then clears the log.
void readyToFlash(FlashRig &rig)
{
    // A failed ASSERT here returns from this helper only. The calling test keeps running, and its
    // later checks are what fail.
    ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(rig.sync->status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    ASSERT_TRUE(rig.sync->eraseFirmware());
    // The log is cleared after the erase, so that flashLog and count see only the flash's own
    // requests.
    rig.clearLog();
}

bool flash(FlashRig &rig, const std::vector<uint8_t> &image)
{
    // The image's length is passed to the mirror as a uint32_t; the test images stay far below
    // that range.
    return rig.sync->flashFirmware(image.data(), uint32_t(image.size()));
}

FirmwareImageLayout imageWith(uint32_t sectionLength, uint32_t dataLength)
{
    // Fields other than the two lengths keep the layout's defaults, such as the header version
    // that the bad-header case changes.
    FirmwareImageLayout layout;
    layout.sectionLength = sectionLength;
    layout.dataLength = dataLength;
    return layout;
}

TEST(ZentrelSyncFirmware, RebootSendsWithoutWaitingAndDisconnects)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    EXPECT_TRUE(rig.sync->reboot(0));
    EXPECT_EQ(rig.log(), std::vector<std::string>({"Reboot"}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    // A monitor interval of -1 is what the mirror reports once its timers stop; the erase tests
    // check for 0 or more when the timers run again.
    EXPECT_EQ(rig.sync->monitorInterval(), -1);
    EXPECT_FALSE(rig.api->isOpen(1));
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.isRestarting(); }));
    EXPECT_EQ(errors.count(), 0);
    // Nothing to send without a link.
    rig.clearLog();
    EXPECT_FALSE(rig.sync->reboot(0));
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncFirmware, EraseHoldsTheUpgradeFlagAndWaitsForTheDelayedAnswer)
{
    FlashRig rig;
    ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    // The hub answers the erase only after 5000 ms have passed on the rig's clock, which the test
    // advances by hand below.
    rig.withHub([](SimHub &h) { h.setEraseDelay(5000); });
    QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
    QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
    // The hub finishes during the third wait's aftermath: its clock moves on when progress 3 is told.
    QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, [&rig](int value) {
        if (value == 3) {
            rig.clock->advance(5000);
            rig.port->notify();
        }
    });
    EXPECT_TRUE(rig.sync->eraseFirmware());
    // The erase announces 20 waiting steps as its maximum but reports only 3 of them, since the
    // answer arrives during the third.
    EXPECT_EQ(ints(maximum), std::vector<int>({20}));
    EXPECT_EQ(ints(progress), std::vector<int>({1, 2, 3}));
    // Key 18 is set to 1 before the erase and back to 0 after it; flashing sets it to 2 instead.
    EXPECT_EQ(rig.flashLog(), std::vector<std::string>({"SetValue 18=1", "EraseFirmware", "SetValue 18=0"}));
    EXPECT_TRUE(rig.flash().isErased());
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
}

TEST(ZentrelSyncFirmware, AnEraseThatIsNotAnsweredRefusedOrCancelledFails)
{
    struct Case
    {
        const char *name;
        bool silent;
        bool refused;
        int cancelAt;
        std::vector<int> progress;
    };
    // The values 1 to 20: an erase that is never answered reports every one of its 20 waits before
    // it gives up.
    std::vector<int> all(20);
    std::iota(all.begin(), all.end(), 1);
    // A refused erase fails at once without a single wait, and a cancel at progress 2 ends the
    // waiting after the second step.
    const Case cases[] = {
        {"never answered", true, false, 0, all},
        {"refused", false, true, 0, {}},
        {"cancelled", true, false, 2, {1, 2}},
    };
    // Each case builds a fresh rig, so that the rewriter or refusal of one case cannot reach the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig;
        ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
        rig.withHub([&](SimHub &h) {
            if (c.silent) {
                // The erase's answer is lost; the hub answers what follows.
                h.setAnswerRewriter([](const SimBytes &request, SimBytes &answer) {
                    // Masking with 0x7F compares the opcode alone, whatever the top bit of the
                    // request's first byte holds.
                    if ((request[0] & 0x7F) == uint8_t(HubCom::Opcode::EraseFirmware))
                        answer.clear();
                });
            }
            if (c.refused)
                h.failRequests(uint8_t(HubCom::Opcode::EraseFirmware), 5, 1);
        });
        QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
        QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, [&](int value) {
            // A cancelAt of 0 never matches, because progress starts at 1, so only the third case
            // cancels.
            if (value == c.cancelAt)
                rig.sync->cancel();
        });
        rig.clearLog();
        EXPECT_FALSE(rig.sync->eraseFirmware());
        EXPECT_EQ(ints(progress), c.progress);
        // Neither a lost nor a refused answer makes the mirror send the erase a second time.
        EXPECT_EQ(rig.count("EraseFirmware"), 1) << "the erase is not sent again";
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
        EXPECT_GE(rig.sync->monitorInterval(), 0) << "the timers run again";
    }

    // A hub still busy erasing answers nothing after it either: clearing the upgrade flag
    // fails and drops the link, which is reported as any lost link.
    FlashRig busy;
    ASSERT_EQ(busy.connect(1), ZentrelSync::CONNECT_OK);
    // A delay of 1000000 ms outlasts all 20 waits, so the hub is still erasing when the mirror
    // tries to clear the upgrade flag.
    busy.withHub([](SimHub &h) { h.setEraseDelay(1000000); });
    QSignalSpy errors(busy.sync.get(), &ZentrelSync::errorOccured);
    EXPECT_FALSE(busy.sync->eraseFirmware());
    EXPECT_EQ(busy.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    ASSERT_EQ(errors.count(), 1);
    // The lost link is reported once, with -1 as its code.
    EXPECT_EQ(errors.at(0).at(0).toInt(), -1);

    // Not in the bootloader: nothing is sent.
    SyncRig regular;
    ASSERT_EQ(regular.connect(), ZentrelSync::CONNECT_OK);
    regular.clearLog();
    EXPECT_FALSE(regular.sync->eraseFirmware());
    EXPECT_TRUE(regular.log().empty());
}

TEST(ZentrelSyncFirmware, FlashingWritesTheSectionAndEveryPageInChunksAndRestartsTheHub)
{
    // Pages of 2048 bytes in chunks of 128 bytes, which is 16 chunks to a page, on a flash of 120
    // pages.
    FlashRig rig(bootloaderHub(2048, 128, 120));
    readyToFlash(rig);
    QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
    QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    const std::vector<uint8_t> image = makeFirmwareImage(imageWith(300, 5000));
    ASSERT_TRUE(flash(rig, image));

    // Worked example: a 300-byte section and 5000 bytes of data in 2048-byte pages give one
    // section step plus ceil(5000/2048) = 3 pages, for a maximum of 4.
    EXPECT_EQ(ints(maximum), std::vector<int>({4}));
    EXPECT_EQ(ints(progress), std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_FALSE(rig.sync->isUpgradingFirmware());
    // After a success the stage is left at the restart and the error at -1.
    EXPECT_EQ(rig.sync->upgradeStage(), ZentrelSync::FLASH_STAGE_REBOOT);
    EXPECT_EQ(rig.sync->upgradeError(), -1);

    // BeginFirmware announces the padded length, 3 pages of 2048 bytes = 6144, before the flag
    // goes to 2.
    std::vector<std::string> expected = {"BeginFirmware 6144", "SetValue 18=2"};
    // The 300-byte section takes ceil(300/128) = 3 chunks, each selected through key 16 before its
    // data goes to key 17.
    for (int c = 0; c < 3; ++c) {
        expected.push_back("SetValue 16=" + std::to_string(c));
        expected.push_back("SetLargeData 17 128");
    }
    expected.push_back("FirmwareSection 300");
    // Each page is 16 selected and written chunks, followed by its commit by page index.
    for (int page = 0; page < 3; ++page) {
        for (int c = 0; c < 16; ++c) {
            expected.push_back("SetValue 16=" + std::to_string(c));
            expected.push_back("SetLargeData 17 128");
        }
        expected.push_back("CommitPage " + std::to_string(page));
    }
    // The flag is cleared before the restart request is sent.
    expected.push_back("SetValue 18=0");
    expected.push_back("Reboot 2");
    EXPECT_EQ(rig.flashLog(), expected);

    const SimFlash flashed = rig.flash();
    // The flash holds the 5000 data bytes padded up to whole 2048-byte pages.
    EXPECT_EQ(flashed.image(), paddedData(5000, 2048));
    EXPECT_EQ(flashed.section(), sectionBytes(300));
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.isRestarting(); }));
}

TEST(ZentrelSyncFirmware, TheBootloadersVersionChoosesTheChunkRequest)
{
    struct Case
    {
        const char *name;
        uint32_t version;
        uint32_t chunkSize; // key 41 (1.0.0 is taken as 16)
        const char *chunkLine;
    };
    const Case cases[] = {
        {"bootloader 1.0.0", simVersionWord(1, 0, 0), 16, "SetData 17 16"},
        {"bootloader 1.0.1", simVersionWord(1, 0, 1), 16, "SetLargeData 17 16"},
        {"bootloader 1.2.0 with 894-byte chunks", simVersionWord(1, 2, 0), 894, "SetLargeData 17 894"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t chunk = c.chunkSize;
        // Each page is two chunks, so the page size follows the case's chunk size.
        FlashRig rig(bootloaderHub(chunk * 2, c.chunkSize, 120, c.version));
        readyToFlash(rig);
        const std::vector<uint8_t> image = makeFirmwareImage(imageWith(20, 1000));
        ASSERT_TRUE(flash(rig, image));
        const std::vector<std::string> log = rig.flashLog();
        // Only lines in the case's own request form are counted, so a 1.0.0 bootloader that was
        // sent SetLargeData would count zero chunks.
        const int chunks = int(std::count(log.begin(), log.end(), std::string(c.chunkLine)));
        // Worked example for 16-byte chunks: pages = ceil(1000/32) = 32 and section chunks =
        // ceil(20/16) = 2, giving 2 + 32*2 = 66 chunk lines. For 894-byte chunks, 1 page and 1
        // section chunk give 1 + 2 = 3.
        const int pages = int((1000 + chunk * 2 - 1) / (chunk * 2));
        EXPECT_EQ(chunks, int((20 + chunk - 1) / chunk) + pages * 2);
        EXPECT_EQ(rig.flash().image(), paddedData(1000, chunk * 2));
    }
}

TEST(ZentrelSyncFirmware, ImagesAndLayoutsThatCannotBeWrittenFailBeforeAnythingIsSent)
{
    struct Case
    {
        const char *name;
        SimHubConfig hub;
        FirmwareImageLayout image;
    };
    // The header version of 9 is the only change from the default layout.
    FirmwareImageLayout badHeader;
    badHeader.headerVersion = 9;
    // The long section is reused below, where firmwareImageReadable must refuse it as well.
    FirmwareImageLayout hugeSection = imageWith(70000, 100);
    // Here 895-byte chunks fail, while the previous test flashes 894-byte ones. A 3-page flash is
    // refused for an image that needs ceil(5000/2048) = 3 pages, and 2000 is not a multiple of
    // 128.
    const Case cases[] = {
        {"a bad header", bootloaderHub(), badHeader},
        {"page size 0", bootloaderHub(0, 128), imageWith(10, 100)},
        {"chunk size 0", bootloaderHub(2048, 0), imageWith(10, 100)},
        {"chunks above what SetLargeData carries", bootloaderHub(1790, 895), imageWith(10, 100)},
        {"a page that is not whole chunks", bootloaderHub(2000, 128), imageWith(10, 100)},
        {"as many pages as the flash has", bootloaderHub(2048, 128, 3), imageWith(300, 5000)},
        {"a first section longer than FirmwareSection tells", bootloaderHub(), hugeSection},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig(c.hub);
        ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
        rig.clearLog();
        QSignalSpy maximum(rig.sync.get(), &ZentrelSync::maximumChanged);
        const std::vector<uint8_t> image = makeFirmwareImage(c.image);
        // The same checks are asked for on their own before anything is erased.
        EXPECT_FALSE(rig.sync->firmwareImageFits(image.data(), uint32_t(image.size())));
        EXPECT_FALSE(flash(rig, image));
        EXPECT_TRUE(rig.log().empty());
        EXPECT_EQ(maximum.count(), 0);
        // A failed check leaves the stage at FLASH_STAGE_CHECK and emits no maximum.
        EXPECT_EQ(rig.sync->upgradeStage(), ZentrelSync::FLASH_STAGE_CHECK);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
        // The upgrade flag is never raised, since nothing is sent.
        EXPECT_FALSE(rig.sync->isUpgradingFirmware());
    }

    // One page fewer than the flash has is written.
    FlashRig rig(bootloaderHub(2048, 128, 4));
    readyToFlash(rig);
    const std::vector<uint8_t> fitting = makeFirmwareImage(imageWith(300, 5000));
    EXPECT_TRUE(rig.sync->firmwareImageFits(fitting.data(), uint32_t(fitting.size())));
    EXPECT_TRUE(flash(rig, fitting));

    // Regular firmware is not flashed; its first section alone is readable.
    SyncRig regular;
    ASSERT_EQ(regular.connect(), ZentrelSync::CONNECT_OK);
    regular.clearLog();
    const std::vector<uint8_t> image = makeFirmwareImage();
    EXPECT_FALSE(regular.sync->firmwareImageFits(image.data(), uint32_t(image.size())));
    // firmwareImageReadable is static and is given only the image, while firmwareImageFits also
    // needs a bootloader connection.
    EXPECT_TRUE(ZentrelSync::firmwareImageReadable(image.data(), uint32_t(image.size())));
    const std::vector<uint8_t> huge = makeFirmwareImage(hugeSection);
    EXPECT_FALSE(ZentrelSync::firmwareImageReadable(huge.data(), uint32_t(huge.size())));
    EXPECT_FALSE(regular.sync->flashFirmware(image.data(), uint32_t(image.size())));
    EXPECT_TRUE(regular.log().empty());
}

TEST(ZentrelSyncFirmware, AStepTheHubRefusesOnceIsRetriedInPlace)
{
    struct Case
    {
        const char *name;
        uint8_t opcode;
        std::optional<uint16_t> key;
        const char *line;
        std::vector<std::string> around; // the log from the refused step on
    };
    const Case cases[] = {
        {"a chunk write", OP_SET_LARGE_DATA, std::nullopt, "Retrying 6 1/1\n",
         {"SetLargeData 17 128", "Handshake", "SetValue 16=0", "SetLargeData 17 128", "SetValue 16=1"}},
        {"a chunk select", uint8_t(HubCom::Opcode::SetValue), uint16_t(16), "Retrying 5 1/1\n",
         {"SetValue 16=0", "Handshake", "SetValue 16=0", "SetLargeData 17 128", "SetValue 16=1"}},
        {"a page commit", OP_COMMIT_PAGE, std::nullopt, "Retrying 7 1/1\n",
         {"CommitPage 0", "Handshake", "CommitPage 0", "SetValue 16=0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pages of 512 bytes made of 128-byte chunks hold 4 chunks each, and 1500 bytes of data
        // fill ceil(1500/512) = 3 pages.
        FlashRig rig(bootloaderHub(512, 128));
        readyToFlash(rig);
        // The hub refuses once with code 5; in the select case, only a request for key 16 is
        // refused.
        rig.withHub([&](SimHub &h) { h.failRequests(c.opcode, 5, 1, c.key); });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        CaptureStderr();
        // No first section: the first chunk and select are those of page 0.
        const bool flashed = flash(rig, makeFirmwareImage(imageWith(0, 1500)));
        // Each kind of step logs its own retry line, and the single retry allowed shows as 1/1.
        EXPECT_EQ(GetCapturedStderr(), c.line);
        ASSERT_TRUE(flashed);
        const std::vector<std::string> log = rig.flashLog();
        // The search starts at FirmwareSection 0, so only page requests can match.
        const auto section = std::find(log.begin(), log.end(), "FirmwareSection 0");
        const auto at = std::find(section, log.end(), c.around.front());
        ASSERT_NE(at, log.end());
        ASSERT_GE(size_t(log.end() - at), c.around.size());
        // The refused step is followed by a Handshake and then the same step again, after which
        // writing goes on with the next chunk select.
        EXPECT_EQ(std::vector<std::string>(at, at + ptrdiff_t(c.around.size())), c.around);
        // That Handshake is the only one logged, so the retry stayed on the open link.
        EXPECT_EQ(rig.count("Handshake"), 1) << "no reconnect";
        EXPECT_EQ(rig.flash().image(), paddedData(1500, 512));
        EXPECT_EQ(errors.count(), 0);
    }
}

TEST(ZentrelSyncFirmware, APageThatFailsIsWrittenAgainAfterAReconnect)
{
    struct Case
    {
        const char *name;
        uint32_t refusals; // of the first page chunk write
        std::string lines;
    };
    // Two refusals use up the write's in-place retry and force one reconnect. Four refusals force
    // two, and the reconnect line's counter rises from 0/4 to 1/4.
    const Case cases[] = {
        {"once after its retry", 2, "Retrying 6 1/1\nTrying to reconnect... 6 0/4\n"},
        {"twice", 4, "Retrying 6 1/1\nTrying to reconnect... 6 0/4\nRetrying 6 1/1\nTrying to reconnect... 6 1/4\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig(bootloaderHub(512, 128));
        readyToFlash(rig);
        rig.withHub([&](SimHub &h) { h.failRequests(OP_SET_LARGE_DATA, 5, c.refusals); });
        QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
        QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        CaptureStderr();
        const bool flashed = flash(rig, makeFirmwareImage(imageWith(0, 1500)));
        EXPECT_EQ(GetCapturedStderr(), c.lines);
        ASSERT_TRUE(flashed);
        EXPECT_EQ(ints(progress), std::vector<int>({1, 2, 3, 4}));
        EXPECT_EQ(rig.flash().image(), paddedData(1500, 512));
        // The page is written again after each reconnect but committed only once.
        EXPECT_EQ(rig.flashCount("CommitPage 0"), 1);
        // Each reconnect is a bootloader connect: disconnected, then firmware upgrade mode.
        const std::vector<int> statuses = ints(status);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), int(ZentrelSync::STATUS_FIRMWARE_UPGRADE)),
                  int(c.refusals / 2));
        // Key 41 is read once per reconnect, as part of the bootloader connect.
        EXPECT_EQ(rig.flashCount("GetValue 41"), int(c.refusals / 2));
        EXPECT_EQ(errors.count(), 0);
    }
}

TEST(ZentrelSyncFirmware, APageThatTimesOutReconnectsWithoutAnInPlaceRetry)
{
    FlashRig rig(bootloaderHub(512, 128));
    readyToFlash(rig);
    // The first page chunk write is never answered: its tries run out and drop the link.
    int dropped = 0;
    rig.withHub([&](SimHub &h) {
        h.setAnswerRewriter([&dropped](const SimBytes &request, SimBytes &answer) {
            // The counter stops the rewriter after three lost answers, so the write sent after the
            // reconnect is answered.
            if ((request[0] & 0x7F) == OP_SET_LARGE_DATA && dropped < 3) {
                ++dropped;
                answer.clear();
            }
        });
    });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    CaptureStderr();
    const bool flashed = flash(rig, makeFirmwareImage(imageWith(0, 1500)));
    // A time-out goes straight to a reconnect: no Retrying line comes before it.
    EXPECT_EQ(GetCapturedStderr(), "Trying to reconnect... 6 0/4\n");
    ASSERT_TRUE(flashed);
    EXPECT_EQ(rig.flash().image(), paddedData(1500, 512));
    EXPECT_EQ(errors.count(), 0);
    // The failures along the way leave no error once the flash completes.
    EXPECT_EQ(rig.sync->upgradeError(), -1);
}

TEST(ZentrelSyncFirmware, FourReconnectsInARowWithoutProgressEndTheFlash)
{
    FlashRig rig(bootloaderHub(512, 128));
    readyToFlash(rig);
    // Every commit is refused with code 9, far more times than the flash will try.
    rig.withHub([](SimHub &h) { h.failRequests(OP_COMMIT_PAGE, 9, 1000); });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    QSignalSpy progress(rig.sync.get(), &ZentrelSync::progressChanged);
    CaptureStderr();
    const bool flashed = flash(rig, makeFirmwareImage(imageWith(0, 1500)));
    std::string expected;
    // Worked example: each of 5 commit attempts logs one in-place retry. The first 4 are followed
    // by reconnects 0/4 to 3/4, and the fifth failure ends the flash.
    for (int i = 0; i < 5; ++i) {
        expected += "Retrying 7 1/1\n";
        if (i < 4)
            expected += "Trying to reconnect... 7 " + std::to_string(i) + "/4\n";
    }
    EXPECT_EQ(GetCapturedStderr(), expected);
    EXPECT_FALSE(flashed);
    // No page is ever committed, so progress stops at the first step.
    EXPECT_EQ(ints(progress), std::vector<int>({1}));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(rig.sync->upgradeStage(), ZentrelSync::FLASH_STAGE_PAGE_COMMIT);
    // The code of the last refusal is kept as the upgrade error, together with the commit stage.
    EXPECT_EQ(rig.sync->upgradeError(), 9);
    EXPECT_FALSE(rig.sync->isUpgradingFirmware());
    EXPECT_EQ(errors.count(), 0);
    // A failed flash sends no restart.
    EXPECT_EQ(rig.flashCount("Reboot"), 0);
}

TEST(ZentrelSyncFirmware, AReconnectToAnotherFlashLayoutEndsTheFlash)
{
    FlashRig rig(bootloaderHub(512, 128));
    readyToFlash(rig);
    // With two refusals the in-place retry fails too, which forces a reconnect.
    rig.withHub([](SimHub &h) { h.failRequests(OP_SET_LARGE_DATA, 5, 2); });
    // While the link is down, the hub's pages grow.
    QObject::connect(rig.sync.get(), &ZentrelSync::statusChanged, [&rig](ZentrelSync::Status status) {
        if (status == ZentrelSync::STATUS_DISCONNECTED)
            rig.withHub([](SimHub &h) { h.setValue(14, 1024); });
    });
    CaptureStderr();
    EXPECT_FALSE(flash(rig, makeFirmwareImage(imageWith(0, 1500))));
    // The stderr text is read only to end the capture; its content is not checked.
    GetCapturedStderr();
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    // No page is committed once the reconnect finds the changed value.
    EXPECT_EQ(rig.flashCount("CommitPage"), 0);
}

TEST(ZentrelSyncFirmware, FailuresBeforeThePagesAreRecordedWithTheirStage)
{
    struct Case
    {
        const char *name;
        uint8_t opcode;
        std::optional<uint16_t> key;
        int32_t stage;
    };
    const Case cases[] = {
        {"BeginFirmware", uint8_t(HubCom::Opcode::BeginFirmware), std::nullopt, ZentrelSync::FLASH_STAGE_BEGIN},
        {"a section chunk select", uint8_t(HubCom::Opcode::SetValue), uint16_t(16), ZentrelSync::FLASH_STAGE_SECTION_SELECT},
        {"a section chunk write", OP_SET_LARGE_DATA, std::nullopt, ZentrelSync::FLASH_STAGE_SECTION_WRITE},
        {"FirmwareSection", uint8_t(HubCom::Opcode::FirmwareSection), std::nullopt, ZentrelSync::FLASH_STAGE_SECTION_END},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlashRig rig(bootloaderHub(512, 128));
        readyToFlash(rig);
        // The hub refuses the case's step three times with code 6.
        rig.withHub([&](SimHub &h) { h.failRequests(c.opcode, 6, 3, c.key); });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        CaptureStderr();
        // A 200-byte section takes 2 chunks of 128 bytes, so section selects and writes are sent
        // before any page.
        EXPECT_FALSE(flash(rig, makeFirmwareImage(imageWith(200, 1500))));
        EXPECT_EQ(GetCapturedStderr(), "") << "no in-place retry or reconnect before the pages";
        EXPECT_EQ(rig.sync->upgradeStage(), c.stage);
        EXPECT_EQ(rig.sync->upgradeError(), 6);
        // A failure in these stages ends with the link down.
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(rig.flashCount("CommitPage"), 0);
    }
}

TEST(ZentrelSyncFirmware, ACancelStopsBeforeTheNextChunkWithoutAReconnect)
{
    FlashRig rig(bootloaderHub(512, 128));
    readyToFlash(rig);
    // The cancel comes with progress 2, after one page commit has been sent, as the single
    // CommitPage below shows.
    QObject::connect(rig.sync.get(), &ZentrelSync::progressChanged, [&rig](int value) {
        if (value == 2)
            rig.sync->cancel();
    });
    CaptureStderr();
    EXPECT_FALSE(flash(rig, makeFirmwareImage(imageWith(0, 1500))));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(rig.flashCount("CommitPage"), 1);
    // No key 41 read takes place, so the cancel does not reconnect.
    EXPECT_EQ(rig.flashCount("GetValue 41"), 0);
}

} // namespace

} // namespace file_zentrelsync_firmware_test
