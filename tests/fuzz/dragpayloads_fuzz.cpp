// Drag payloads come from other processes. Whatever the bytes, the three decoders read only inside
// them and allocate nothing by a stored count; what they accept encodes back to the bytes it came
// from; and a drop of the decoded payload into a document (as another process's, moved or copied,
// with or without its mappings) leaves a store that verifies, one undo step at most, and an undo
// that gives the stores back byte for byte.
//
// Input: a flags byte (action, Shift, target row and column), then three parts each led by a
// 16-bit big-endian length: the pipe payload, the mapping payload and the comment payload, then an
// optional byte whose bit 0 stamps the payload with the document's own owner id (another process
// can forge it, so a move of whatever cells the payload names must be safe too). Each decoder also
// reads the whole input.

#include "document/dragpayloads.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/storedelta.h"

#include "uicommon/dialogs.h"

#include "pipecore/records_basic.h"

#include <QApplication>
#include <QMimeData>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt's offscreen platform never frees its screen; that is no finding of this target.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

void checkAt(bool ok, int line, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "dragpayloads: line %d: %s\n", line, what);
        abort();
    }
}
#define check(condition) checkAt((condition), __LINE__, #condition)

// Message boxes (mappings that found no free record) answer at once.
class QuietDialogs final : public IDialogs
{
public:
    MessageBoxAnswer messageBox(const MessageBoxRequest &) override { return {}; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        abort();
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                         QFileDialog::Options) override
    {
        abort();
    }
    int exec(QDialog *) override { abort(); }
};

QByteArray part(const uint8_t *&data, size_t &size)
{
    if (size < 2) {
        size = 0;
        return {};
    }
    const size_t length = std::min<size_t>(size_t(data[0]) << 8 | data[1], size - 2);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), int(length));
    data += 2 + length;
    size -= 2 + length;
    return bytes;
}

void checkDecoders(const QByteArray &pipesBytes, const QByteArray &mappingsBytes, const QByteArray &commentBytes)
{
    dragpayload::Pipes pipes;
    if (dragpayload::decodePipes(pipesBytes, &pipes)) {
        check(pipes.pipes.size() <= size_t(dragpayload::kMaxPipes));
        for (const pipe_t &pipe : pipes.pipes)
            check(pipe.bytes[11] == 0);
        const QByteArray again = dragpayload::encodePipes(pipes.column, pipes.row, pipes.pipes);
        check(again == pipesBytes.left(again.size()));
    } else {
        check(pipes.pipes.empty() && pipesBytes.size() < 8);
    }

    dragpayload::Mappings mappings;
    if (dragpayload::decodeMappings(mappingsBytes, &mappings)) {
        check(mappings.size() <= size_t(mappingsBytes.size()) / dragpayload::kMappingElementBytes);
        for (const auto &[position, mapping] : mappings)
            check(mapping.key < MAPPING_KEY_COUNT);
        dragpayload::Mappings again;
        check(dragpayload::decodeMappings(dragpayload::encodeMappings(mappings), &again));
        check(again == mappings);
    } else {
        check(mappings.empty());
    }

    int row = 0;
    QString text;
    if (dragpayload::decodeComment(commentBytes, &row, &text)) {
        const QByteArray again = dragpayload::encodeComment(row, text);
        check(again == commentBytes.left(again.size()));
    } else {
        check(row == -1 && text.isEmpty());
    }
}

// Row 0: Input 0 -> Transpose -> Output 3; row 1: Input on virtual port 9 -> Transpose; a comment
// between them; mappings on both Transposes.
struct Document
{
    QUndoStack stack;
    DummySync sync;
    PipelineModel model{nullptr, &stack, 256, 16, nullptr, nullptr, &sync, nullptr};

    Document()
    {
        model.setCommentCapacity(1024);
        pipe_t pipe;
        input_init(&pipe, 0);
        model.addPipe(pipe, {}, false);
        transpose_init(&pipe, 3);
        model.addPipe(pipe, model.index(0, 1), false);
        output_init(&pipe, 3);
        model.addPipe(pipe, model.index(0, 2), false);
        input_init(&pipe, 9);
        model.addPipe(pipe, {}, false);
        transpose_init(&pipe, -2);
        model.addPipe(pipe, model.index(1, 1), false);
        model.addComment(model.index(1, 0), QStringLiteral("between"), true);
        for (uint8_t key = 0; key < 10; ++key) {
            mapping_t record = mapping_free();
            mapping_set_param(&record, 1);
            model.map(model.pipeIdAt(model.index(key % 2 == 0 ? 0 : 2, 1)), key, mapping_word0(&record),
                      mapping_word1(&record));
        }
        stack.clear();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_dragpayloads";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static QuietDialogs quiet;
    setDialogs(&quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray whole = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    checkDecoders(whole, whole, whole);
    if (size < 1)
        return 0;

    const uint8_t flags = data[0];
    const uint8_t *rest = data + 1;
    size_t left = size - 1;
    const QByteArray pipesBytes = part(rest, left);
    const QByteArray mappingsBytes = part(rest, left);
    const QByteArray commentBytes = part(rest, left);
    checkDecoders(pipesBytes, mappingsBytes, commentBytes);
    const bool ownOwner = left > 0 && (rest[0] & 1) != 0;

    Document document;
    PipelineModel &model = document.model;
    const StoreImage before = StoreImage::capture(model);
    QMimeData mime;
    if (flags & 0x80) {
        mime.setData(kCommentFormat, commentBytes);
    } else {
        mime.setData(kPipesFormat, pipesBytes);
        mime.setData(kMappingsFormat, mappingsBytes);
    }
    mime.setData(kOwnerFormat, dragpayload::encodeOwner(ownOwner ? model.ownerId() : model.ownerId() ^ 1));
    const Qt::DropAction action = (flags & 1) ? Qt::MoveAction : Qt::CopyAction;
    const Qt::KeyboardModifiers modifiers = (flags & 2) ? Qt::ShiftModifier : Qt::NoModifier;
    const int row = int((flags >> 2) & 3) - 1;          // -1 to 2
    const int column = int((flags >> 4) & 3) - 1;       // -1 to 2
    const QModelIndex parent = (flags & 0x40) ? model.index(std::max(row, 0), std::max(column, 0)) : QModelIndex();

    model.canDropMimeData(&mime, action, row, column, parent);
    model.dropWithModifiers(&mime, action, row, column, parent, modifiers);
    check(model.editNesting() == 0);
    check(document.stack.count() <= 1);
    check(model.tableModel().pipeline().verify() == MidiPipeline::Ok);
    check(encodedAnnotationsSize(model.comments()) <= 1024);
    if (document.stack.count() == 1) {
        document.stack.undo();
        const StoreImage after = StoreImage::capture(model);
        check(after.pipes == before.pipes && after.mappings == before.mappings && after.comments == before.comments);
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
            check(after.heads[list] == before.heads[list]);
    } else {
        const StoreImage after = StoreImage::capture(model);
        check(after.pipes == before.pipes && after.mappings == before.mappings && after.comments == before.comments);
    }
    return 0;
}
