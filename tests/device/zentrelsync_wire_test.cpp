// The hub mirror over a wire that damages the hub's answers: line noise before an answer (bytes
// that read as a frame length), bytes lost, an answer sent twice, an answer cut short. Each
// single fault heals within the tries a request has, through the resync and handshake after the
// failed try; an upload over a wire that damages one answer in ten completes, and so does one
// whose acknowledgement is cut short once in the middle.

#include "samestores.h"
#include "syncrig.h"

#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_wire_test {

namespace {

SimWireDamage noise(std::initializer_list<uint8_t> bytes)
{
    SimWireDamage d;
    d.kind = SimWireDamage::Kind::Insert;
    d.bytes = bytes;
    return d;
}

SimWireDamage dropped(size_t at, size_t count = 1)
{
    SimWireDamage d;
    d.kind = SimWireDamage::Kind::Drop;
    d.at = at;
    d.count = count;
    return d;
}

SimWireDamage cutAfter(size_t kept)
{
    SimWireDamage d;
    d.kind = SimWireDamage::Kind::Cut;
    d.at = kept;
    return d;
}

SimWireDamage doubled()
{
    SimWireDamage d;
    d.kind = SimWireDamage::Kind::Double;
    return d;
}

// Rows of an Input, transposes and an Output, with mappings on the transposes.
std::unique_ptr<HeapPipes> smallPreset(int rows, int mappings)
{
    auto heap = std::make_unique<HeapPipes>(256, 512);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    std::vector<pipe_id_t> transposes;
    for (int row = 0; row < rows; ++row) {
        pipe_t p{};
        input_init(&p, port_t(row % 16));
        pipe_id_t last = editor.addPipe(0, p);
        for (int i = 0; i < 3; ++i) {
            transpose_init(&p, int8_t(i + 1));
            last = editor.addPipe(last, p);
            transposes.push_back(last);
        }
        output_init(&p, port_t(row % 8));
        editor.addPipe(last, p);
    }
    for (int i = 0; i < mappings; ++i) {
        mapping_t m = mapping_free();
        mapping_set_param(&m, 1);
        uint16_t predecessor = 0;
        heap->addMapping(&predecessor, transposes[size_t(i) % transposes.size()], uint8_t(i % 128), m);
    }
    return heap;
}

// The active preset as the hub holds it, read back by the mirror.
QSharedPointer<HeapPipes> readBack(SyncRig &rig)
{
    int32_t result = -99;
    QSharedPointer<HeapPipes> heap = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    EXPECT_EQ(result, 0);
    return heap;
}

TEST(ZentrelSyncWire, EverySingleFaultOfAnAnswerHealsWithinTheTries)
{
    // A GetValue answer travels as a frame of 12 bytes: 00 08, 8 packet bytes, 2 check bytes.
    struct Case
    {
        const char *name;
        SimWireDamage damage;
    };
    const Case cases[] = {
        {"two bytes of noise that read as 48", noise({0x00, 0x30})},
        {"two bytes of noise that read as 1024", noise({0x04, 0x00})},
        {"three bytes of noise that read as 300", noise({0x01, 0x2C, 0x55})},
        {"noise that reads as a length of 2", noise({0x00, 0x02})},
        {"noise that reads as more than a buffer", noise({0x7F, 0x00})},
        {"the length's first byte lost", dropped(0)},
        {"the length's second byte lost", dropped(1)},
        {"a payload byte lost", dropped(5)},
        {"a check byte lost", dropped(11)},
        {"three bytes lost", dropped(3, 3)},
        {"sent twice", doubled()},
        {"cut after the length", cutAfter(2)},
        {"cut after three bytes", cutAfter(3)},
        {"cut before its last byte", cutAfter(11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        rig.withHub([&](SimHub &h) {
            h.setValue(21, 1);
            h.damageNextAnswer(c.damage, uint8_t(HubCom::Opcode::GetValue));
        });
        rig.clearLog();
        EXPECT_TRUE(rig.sync->refreshValue(21));
        EXPECT_TRUE(rig.sync->isPresetModified()) << "the value of the answer that got through";
        EXPECT_LE(rig.count("GetValue 21"), 3);
        EXPECT_EQ(rig.withHub([](SimHub &h) { return h.damagedFrames(); }), 1u);
        // The link goes on as before.
        rig.withHub([](SimHub &h) { h.setValue(21, 0); });
        EXPECT_TRUE(rig.sync->refreshValue(21));
        EXPECT_FALSE(rig.sync->isPresetModified());
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
        EXPECT_EQ(errors.count(), 0);
    }
}

TEST(ZentrelSyncWire, AnAcknowledgementCutShortInAnUploadIsTriedAgainAndTheUploadCompletes)
{
    const std::unique_ptr<HeapPipes> preset = smallPreset(4, 12);
    for (const SimWireDamage &damage : {cutAfter(3), cutAfter(5), noise({0x00, 0x40})}) {
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        // The 20th acknowledgement of the upload: one of a pipe's.
        rig.withHub([&](SimHub &h) { h.damageNextAnswer(damage, uint8_t(HubCom::Opcode::Acknowledge), 19); });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        int32_t result = -99;
        EXPECT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, &result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
        const QSharedPointer<HeapPipes> back = readBack(rig);
        ASSERT_TRUE(back);
        EXPECT_TRUE(sameStores(*back, *preset));
    }
}

TEST(ZentrelSyncWire, AnUploadThroughAWireThatDamagesOneAnswerInTenCompletes)
{
    const std::unique_ptr<HeapPipes> preset = smallPreset(3, 16);
    for (const SimWireDamage &damage : {noise({0x00, 0x40}), cutAfter(3)}) {
        SyncRig rig;
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        rig.withHub([&](SimHub &h) { h.damageEveryAnswer(10, damage); });
        QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
        int32_t result = -99;
        EXPECT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, &result));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
        EXPECT_GE(rig.withHub([](SimHub &h) { return h.damagedFrames(); }), 16u);
        rig.withHub([](SimHub &h) { h.clearFaults(); });
        const QSharedPointer<HeapPipes> back = readBack(rig);
        ASSERT_TRUE(back);
        EXPECT_TRUE(sameStores(*back, *preset));
    }
}

// A link lost in the middle of an upload leaves the write open and the preset half written on the
// hub. The reconnect clears it, so the hub runs an empty preset, and reports it; the mirror is
// connected but not in sync until the preset is sent again.
TEST(ZentrelSyncWire, AnUploadCutByALostLinkIsClearedByTheReconnect)
{
    const std::unique_ptr<HeapPipes> preset = smallPreset(6, 40);
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.withHub([](SimHub &h) { h.goSilentAfter(25, 3600000); });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    int32_t result = 0;
    EXPECT_FALSE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    EXPECT_NE(result, 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), -1);
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().value(SimKey::TransferState); }), 1u);
    EXPECT_GT(rig.withHub([](SimHub &h) { return h.state().active.usedPipeSlots(); }), 1u) << "half written";

    rig.withHub([](SimHub &h) { h.goSilent(0); });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_TRUE(rig.sync->clearedUnfinishedWrite());
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(rig.withHub([](SimHub &h) { return h.state().value(SimKey::TransferState); }), 0u);
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.state().active.isEmpty(); }));

    // Sent again, the preset is whole on the hub.
    ASSERT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    const QSharedPointer<HeapPipes> back = readBack(rig);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameStores(*back, *preset));
}

} // namespace

} // namespace file_zentrelsync_wire_test
