/*
 * Checks that DummySync and ReplacePresetStagingSync both answer as "no hub": no capabilities,
 * empty reads, refused writes and name arrays left alone. The two differ only in what readPreset
 * writes through its result pointer. The last two tests attach a sync to a PipelineModel to check
 * shared versus raw ownership and that local comment edits stand when the hub refuses them.
 */
#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include "pipecore/heappipes.h"

#include <QUndoStack>
#include <QWeakPointer>

#include <gtest/gtest.h>

namespace {

// Both stand-alone implementations answer as "no hub".
template <class Sync>
void expectNoHub(Sync &sync)
{
    // The masks cover one low bit, a higher bit and every bit, and none of them reports a
    // capability.
    for (uint32_t mask : {0x01u, 0x08u, 0xFFFFFFFFu})
        EXPECT_FALSE(sync.hasCapability(mask)) << mask;
    EXPECT_EQ(sync.beginUpdate(), 0u);
    sync.endUpdate();
    EXPECT_FALSE(sync.isInSync());
    EXPECT_EQ(sync.currentPreset(), 0);
    EXPECT_EQ(sync.storedPresetMask(), 0u);
    EXPECT_EQ(sync.liveValue(3, 7), 0u);
    EXPECT_TRUE(sync.presetDescription(255).isEmpty());

    // A marker fills the names so the test can see that neither call below writes to them.
    QString names[32];
    for (QString &name : names)
        name = QStringLiteral("KEEP");
    EXPECT_FALSE(sync.readPresetPortNames(names, 255));
    sync.defaultPortNames(names);
    for (const QString &name : names)
        EXPECT_EQ(name, QStringLiteral("KEEP")) << "the array is left as it is";

    EXPECT_TRUE(sync.readAnnotations(0).isEmpty());
    EXPECT_FALSE(sync.setDefaultPortNames(names));
    EXPECT_FALSE(sync.setPresetPortName(0, 3, QStringLiteral("SYNTH")));
    EXPECT_TRUE(sync.presetPortName(0, 3).isEmpty());
    EXPECT_TRUE(sync.presetPortName(0, 16).isEmpty());
    EXPECT_TRUE(sync.defaultPortName(1, 15).isEmpty());
    EXPECT_FALSE(sync.writeAnnotations({{0x0100, QStringLiteral("note")}}));
    EXPECT_TRUE(sync.annotations().isEmpty());
}

TEST(DummySync, AnswersAsNoHubAndLeavesAReadBacksResultUntouched)
{
    DummySync sync;
    expectNoHub(sync);
    // Neither implementation would write -7, so it still being there shows that DummySync leaves
    // the result alone.
    int32_t result = -7;
    EXPECT_TRUE(sync.readPreset(255, &result).isNull());
    EXPECT_EQ(result, -7);
    EXPECT_TRUE(sync.readPreset(2, nullptr).isNull());
}

TEST(ReplacePresetStagingSync, AnswersAsNoHubWithAReadBackResultOfZero)
{
    ReplacePresetStagingSync sync;
    expectNoHub(sync);
    int32_t result = -7;
    EXPECT_TRUE(sync.readPreset(255, &result).isNull());
    // ReplacePresetStagingSync does write, and writes 0.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sync.readPreset(1, nullptr).isNull());
}

TEST(DummySync, ADocumentHoldingItSharedEndsIt)
{
    QUndoStack stack;
    QWeakPointer<ISync> watch;
    {
        PipelineModel document(nullptr, &stack, 256, 16, nullptr, nullptr, nullptr, nullptr);
        QSharedPointer<ISync> sync(new DummySync);
        watch = sync;
        document.setSync(sync);
        // The test drops its own reference, so only the document's shared pointer keeps the sync
        // alive.
        sync.reset();
        EXPECT_FALSE(watch.isNull()) << "the document keeps it";
        EXPECT_FALSE(document.isDeviceConnected());
        EXPECT_FALSE(document.isEditAllowed(PipelineModel::EDIT_ADD_COMMENT, true, {})) << "no comment capacity yet";
        document.setCommentCapacity(1024);
        EXPECT_TRUE(document.isEditAllowed(PipelineModel::EDIT_ADD_COMMENT, true, {}));

        // The raw form drops the shared one.
        DummySync other;
        // Setting a raw pointer releases the shared one, which ends the object and nulls the weak
        // pointer.
        document.setSync(&other);
        EXPECT_TRUE(watch.isNull());
        EXPECT_EQ(document.sync(), &other);
        document.setSync(QSharedPointer<ISync>(new ReplacePresetStagingSync));
        EXPECT_NE(document.sync(), &other);
    }
}

TEST(DummySync, ADocumentOnItWritesItsCommentsToNoHub)
{
    QUndoStack stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, 256, 16, nullptr, nullptr, &sync, nullptr);
    // The comment stays in the document even though the sync's writeAnnotations refuses it.
    document.setComments({{0x0100, QStringLiteral("kept")}});
    EXPECT_EQ(document.commentCount(), 1) << "the hub's refusal does not undo the document's change";
    EXPECT_TRUE(sync.annotations().isEmpty());
}

} // namespace
