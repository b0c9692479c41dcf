#pragma once

// A document set up for edit and undo tests: a copy of a fixture store (or an empty one) on its own
// undo stack, a recording hub, an in-memory properties-state store, 1024 bytes of comment room, an
// optional duplicate handler, and listeners on both stores that count change batches and log every
// store change. Comments given to the rig are in place before any checker is attached.

#include "storefixture.h"

#include "support/document/recordingsync.h"
#include "support/document/windowfakes.h"

#include "document/pipelinemodel.h"
#include "document/storedelta.h"

#include <QStringList>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The pipe store's listener: every change as text, and the change batches.
class RecordingPipesListener : public MidiPipes::IListener
{
public:
    QStringList changes;
    int depth = 0;
    int outermostBatches = 0;
    int changesOutsideBatches = 0;

    void pipeChanged(pipe_id_t id, pipe_t, pipe_t) override { note(QStringLiteral("pipe %1").arg(id)); }
    void paramChanged(pipe_id_t id, int param, int value) override
    {
        note(QStringLiteral("param %1 %2=%3").arg(id).arg(param).arg(value));
    }
    void pipelineHeadChanged(uint8_t port, pipe_id_t id) override { note(QStringLiteral("head %1=%2").arg(port).arg(id)); }
    void pipelineOrderChanged(pipe_id_t id, uint8_t index) override
    {
        note(QStringLiteral("order %1=%2").arg(id).arg(index));
    }
    void cleared() override { note(QStringLiteral("cleared")); }
    void beginChanges() override
    {
        if (depth++ == 0)
            ++outermostBatches;
    }
    void endChanges() override { --depth; }

private:
    void note(const QString &change)
    {
        changes << change;
        if (depth <= 0)
            ++changesOutsideBatches;
    }
};

struct EditRig
{
    explicit EditRig(const StoreFixture *store = nullptr, const Annotations &comments = {},
                     IDuplicateCornerCaseHandler *duplicateHandler = nullptr)
    {
        if (store) {
            document = std::make_unique<PipelineModel>(nullptr, &stack, store->pipes, store->mappings, nullptr, nullptr,
                                                       &sync, duplicateHandler);
        } else {
            document = std::make_unique<PipelineModel>(nullptr, &stack, 256, StoreFixture::kMappings, nullptr, nullptr,
                                                       &sync, duplicateHandler);
        }
        document->setCommentCapacity(1024);
        document->setComments(comments);
        document->setPipeStateStore(&states);
        document->setPipesListener(&listener);
        sync.clearCalls();
    }

    ~EditRig()
    {
        stack.clear(); // the commands point into the document
        document->setPipesListener(nullptr);
    }

    StoreImage image() const { return StoreImage::capture(*document); }
    QModelIndex cell(int row, int column) const { return document->index(row, column); }
    pipe_id_t idAt(int row, int column) const { return document->pipeIdAt(cell(row, column)); }

    QUndoStack stack;
    RecordingSync sync;
    MemoryPipeStateStore states;
    RecordingPipesListener listener;
    std::unique_ptr<PipelineModel> document;
};

// Whether two images hold the same bytes.
inline bool sameStores(const StoreImage &a, const StoreImage &b)
{
    if (a.pipes != b.pipes || a.mappings != b.mappings || a.comments != b.comments)
        return false;
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (a.heads[list] != b.heads[list])
            return false;
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        if (a.keyHeads[key] != b.keyHeads[key])
            return false;
    }
    return true;
}

// After an edit that made one undo step on top of `stepsBefore`: undo gives `before` back byte for
// byte, redo the edited stores.
inline void expectExactUndoRedo(EditRig &rig, const StoreImage &before, int stepsBefore = 0)
{
    ASSERT_EQ(rig.stack.count(), stepsBefore + 1) << "one undo step";
    const StoreImage after = rig.image();
    rig.stack.undo();
    EXPECT_TRUE(sameStores(rig.image(), before)) << "undo";
    rig.stack.redo();
    EXPECT_TRUE(sameStores(rig.image(), after)) << "redo";
}
