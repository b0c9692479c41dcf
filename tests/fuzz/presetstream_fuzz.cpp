// Binary preset streams are outside input: ".ztp" files come from anywhere. Whatever the bytes,
// reading stays inside them and ends; a read that fails leaves no pipes and no mappings; and what
// the document then holds always writes a stream that reads back, whose own stream is a fixed
// point (written again it gives the same bytes).
//
// Input: the stream itself (its first bytes are usually "VNKZ" and a version 256-278).

#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include <QByteArray>
#include <QDataStream>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

struct Document
{
    QUndoStack stack;
    DummySync sync;
    PipelineModel model{nullptr, &stack, 256, 256, nullptr, nullptr, &sync, nullptr};

    Document() { model.setCommentCapacity(1024); }

    bool load(const QByteArray &bytes)
    {
        QDataStream in(bytes);
        return model.loadFromStream(in);
    }

    QByteArray snapshot() const
    {
        QByteArray bytes;
        check(PipelineModel::snapshot(model, bytes));
        return bytes;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    auto first = std::make_unique<Document>();
    if (!first->load(input)) {
        check(!first->model.hasPipelines());
        check(first->model.pipeCount() == 1);
        check(first->model.mappings().usedCount() == 0);
    }
    check(first->model.pipeCount() <= first->model.pipes().count());

    const QByteArray written = first->snapshot();
    auto second = std::make_unique<Document>();
    check(second->load(written));
    check(second->model.tableModel().pipelineCount() == first->model.tableModel().pipelineCount());
    check(second->model.comments() == first->model.comments() ||
          encodedAnnotationsSize(first->model.comments()) > 1024);

    const QByteArray again = second->snapshot();
    auto third = std::make_unique<Document>();
    check(third->load(again));
    check(third->snapshot() == again);
    return 0;
}
