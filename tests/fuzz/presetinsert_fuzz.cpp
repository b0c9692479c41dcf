// Inserting a preset read from a file into the open document, as Insert and Append from File do:
// the file's bytes (a binary preset stream, or preset JSON) are read into a staging document and,
// when that succeeds, its rows are inserted into a document that already holds a preset, before a
// row the input picks or at the end, with a pipe capacity the input picks. Whatever the file:
//   - the insertion ends with one of its result codes, and the document then writes a stream that
//     reads back;
//   - nothing inserted (no room, not allowed) leaves the document's snapshot and version as they
//     were; an insertion is one undo step whose undo gives back the snapshot before, but for the
//     device default port names, which an insertion takes over without undo;
//   - the staging document is left as it was read.
//
// Input: byte 0 (bit 0 preset JSON rather than a binary stream; bits 1-3 the row to insert before,
// 7 meaning the end; bits 4-5 the pipe capacity 256, 64, 16 or 4; bit 6 a document that allows
// no added pipes), then the file's content.

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipes/valuetypes.h"

#include "pipecore/records_basic.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces; as in the other JSON targets, that is no finding of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "presetinsert: %s\n", what);
        std::abort();
    }
}

QByteArray snapshotOf(const PipelineModel &document)
{
    QByteArray bytes;
    check(PipelineModel::snapshot(document, bytes), "the snapshot cannot be written");
    return bytes;
}

// The open document: a comment row and two pipelines.
void fill(PipelineModel &document)
{
    pipe_t input{};
    input_init(&input, 0);
    pipe_t transpose{};
    transpose_init(&transpose, 2);
    pipe_t output{};
    output_init(&output, 1);
    document.addPipe(input, QModelIndex(), false);
    document.addPipe(transpose, document.index(0, 1), false);
    document.addPipe(output, document.index(0, 2), false);
    input_init(&input, 3);
    document.addPipe(input, QModelIndex(), false);
    document.addComment(document.index(0, 0), QStringLiteral("Keys"), false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_presetinsert";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    registerValueTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const uint8_t choices = data[0];
    QByteArray file(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QBuffer device(&file);
    device.open(QIODevice::ReadOnly);

    QUndoStack stagingStack;
    DummySync stagingSync;
    PipelineModel staging(nullptr, &stagingStack, 256, 512, nullptr, nullptr, &stagingSync, nullptr);
    staging.setCommentCapacity(1024);
    bool read = false;
    if (choices & 1) {
        read = staging.importPresetJson(&device, nullptr, nullptr, nullptr, nullptr);
    } else {
        QDataStream stream(&device);
        read = staging.loadFromStream(stream);
    }
    stagingStack.clear();
    if (!read || staging.isEmpty())
        return 0;
    const QByteArray stagedBefore = snapshotOf(staging);

    QUndoStack stack;
    DummySync sync;
    PipelineModel document(nullptr, &stack, 256, 512, nullptr, nullptr, &sync, nullptr);
    document.setCommentCapacity(1024);
    fill(document);
    if (choices & 0x40)
        document.setAllowedEdits(document.allowedEdits() & ~uint32_t(PipelineModel::EDIT_ADD_PIPE));
    stack.clear();
    const QByteArray before = snapshotOf(document);
    const size_t version = document.version();
    const PortNameSet defaultNames = document.portNames(PipelineModel::DEFAULT_NAMES);

    const int row = (choices >> 1) & 7;
    const QModelIndex at = row == 7 || row >= document.rowCount() ? QModelIndex() : document.index(row, 0);
    static const uint16_t capacities[] = {256, 64, 16, 4};
    const int result = document.insertPreset(capacities[(choices >> 4) & 3], at, &staging);
    check(result >= PipelineModel::INSERT_DONE && result <= PipelineModel::INSERT_NOT_ALLOWED, "an unknown result");
    check(snapshotOf(staging) == stagedBefore, "the staging document changed");

    const QByteArray after = snapshotOf(document);
    if (result == PipelineModel::INSERT_NO_PIPE_ROOM || result == PipelineModel::INSERT_NOT_ALLOWED) {
        check(after == before && document.version() == version, "nothing inserted, yet the document changed");
    } else {
        check(stack.count() == 1, "an insertion is not one undo step");
        stack.undo();
        const PortNameSet takenOver = document.portNames(PipelineModel::DEFAULT_NAMES);
        document.setPortNames(PipelineModel::DEFAULT_NAMES, defaultNames, false);
        check(snapshotOf(document) == before, "the undo does not give back the document");
        document.setPortNames(PipelineModel::DEFAULT_NAMES, takenOver, false);
        stack.redo();
        check(snapshotOf(document) == after, "the redo does not give back the insertion");
    }

    // What the document holds reads back from its own stream.
    QUndoStack copyStack;
    DummySync copySync;
    PipelineModel copy(nullptr, &copyStack, 256, 512, nullptr, nullptr, &copySync, nullptr);
    copy.setCommentCapacity(1024);
    QDataStream in(after);
    check(copy.loadFromStream(in), "the document's stream does not read back");
    stack.clear();
    return 0;
}
