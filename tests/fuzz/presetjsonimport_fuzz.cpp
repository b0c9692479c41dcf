// Preset JSON from outside: preset files the window opens, and the loopback interface's whole-preset
// replacements from AI clients. Whatever the text, into a document that already holds a preset:
//   - the import's own rules, run straight on any object (beyond what the schema would let
//     through), end with the staged preset or with one message;
//   - an import ends with true, or with one message and the document's binary snapshot, version,
//     undo count and undo index as they were;
//   - an imported preset exports, and its export imports again to the same export;
//   - the export's text is byte for byte what Qt writes for the preset's JSON objects (the
//     reference of presetjsonreference.h);
//   - a replacement ends with true (no undo step when nothing changed, else one step whose undo
//     gives back the snapshot before and whose redo the one after) or with one message and
//     everything as it was;
//   - the equivalence check ends with an answer or with one message;
//   - the quick schema check accepts no object that the full validator refuses, and validating
//     with the parsed text answers as without it.
//
// Input: one byte of choices (bit 0 replace rather than import; bits 1-2 the mapping records 8,
// 64, 512 or 2; bit 3 a small comment room; bit 4 only 8 pipe slots), then the JSON text.

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetjsonimport.h"
#include "document/presetschema.h"

#include "pipes/valuetypes.h"

#include "tests/support/document/presetjsonreference.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module; a leak of the document's own code still shows
// unless Qt called into it.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "presetjsonimport: %s\n", what);
        std::abort();
    }
}

// The preset every run starts from: a comment, a row with a mapped Transpose and an Output, a
// description and a preset port name.
const char kStart[] =
    R"({"description":"Start","portNames":{"inputs":{"MIDI A":"KEYS"}},"rows":[)"
    R"({"comment":"Intro","rowType":"comment"},)"
    R"({"pipes":[{"parameters":{"source":"MIDI A"},"type":"Input"},)"
    R"({"mappings":[{"mode":"Scale","parameter":"semitones","port":"MIDI A","range":[0,127],"slot":1,)"
    R"("source":"CC"}],"parameters":{"semitones":2},"type":"Transpose"},)"
    R"({"parameters":{"destination":"USB B"},"type":"Output"}],"rowType":"pipeline"}],"version":1})";

struct Document
{
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;

    Document(uint16_t pipeSlots, uint16_t mappingRecords, uint32_t commentRoom)
    {
        model = std::make_unique<PipelineModel>(nullptr, &stack, pipeSlots, mappingRecords, nullptr, nullptr, &sync,
                                                nullptr);
        model->setCommentCapacity(commentRoom);
    }

    ~Document()
    {
        stack.clear(); // the commands point into the document
        model.reset();
    }

    bool import(const QByteArray &text, QString *error)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return model->importPresetJson(&buffer, nullptr, nullptr, error, nullptr);
    }

    bool replace(const QByteArray &text, QString *error)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return model->replaceFromJson(&buffer, nullptr, nullptr, error, nullptr);
    }

    QByteArray exported()
    {
        QByteArray text;
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        QString error;
        check(model->exportPresetJson(&buffer, nullptr, nullptr, &error, nullptr), "an imported preset must export");
        return text;
    }

    QByteArray snapshot() const
    {
        QByteArray bytes;
        check(PipelineModel::snapshot(*model, bytes), "a snapshot must be written");
        return bytes;
    }

    struct State
    {
        QByteArray snapshot;
        size_t version;
        int count;
        int index;

        bool operator==(const State &other) const = default;
    };

    State state() const { return {snapshot(), model->version(), stack.count(), stack.index()}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    registerValueTypes();
    const uint8_t choices = data[0];
    const QByteArray text(reinterpret_cast<const char *>(data + 1), int(size - 1));
    static const uint16_t kMappingRecords[] = {8, 64, 512, 2};
    const uint16_t mappingRecords = kMappingRecords[(choices >> 1) & 3];
    const uint32_t commentRoom = (choices & 8) ? 24 : 1024;
    const uint16_t pipeSlots = (choices & 16) ? 8 : 256;

    Document document(pipeSlots, mappingRecords, commentRoom);
    QString error;
    document.import(QByteArray(kStart), &error); // may not fit the smaller stores; then it starts empty
    const Document::State before = document.state();

    // The import's own rules over whatever object the text holds, the schema aside.
    const QJsonDocument json = QJsonDocument::fromJson(text);
    if (json.isObject()) {
        check(!compiledPresetSchema().acceptsQuickly(json) || validatePresetJsonInFull(json, &error),
              "the quick schema check must accept only what the full validator accepts");
        QString plainError;
        QString textError;
        check(validatePresetJson(json, &plainError) == validateParsedPresetJson(text, json, &textError) &&
                  plainError == textError,
              "validating with the parsed text must answer as without it");
        ParsedPreset parsed;
        QStringList warnings;
        error.clear();
        if (!parsePresetJson(*document.model, json.object(), nullptr, nullptr, &parsed, &error, &warnings))
            check(!error.isEmpty(), "a refused preset must say why");
        check(document.state() == before, "reading a preset must not change the document");
    }

    error.clear();
    if (choices & 1) {
        if (!document.replace(text, &error)) {
            check(!error.isEmpty(), "a failed replacement must say why");
            check(document.state() == before, "a failed replacement must leave everything as it was");
        } else if (document.stack.count() == before.count) {
            check(document.state() == before, "a replacement without a step must change nothing");
        } else {
            check(document.stack.count() == before.count + 1, "a replacement is one step");
            const Document::State after = document.state();
            document.stack.undo();
            check(document.snapshot() == before.snapshot, "undoing a replacement gives back the preset");
            document.stack.redo();
            check(document.snapshot() == after.snapshot, "redoing a replacement gives the new preset");
        }
    } else if (!document.import(text, &error)) {
        check(!error.isEmpty(), "a failed import must say why");
        check(document.state() == before, "a failed import must leave everything as it was");
    } else {
        const QByteArray exported = document.exported();
        const presetjsonreference::Result reference = presetjsonreference::exportPreset(*document.model);
        check(reference.ok && reference.text == exported, "the export must write what Qt writes for its objects");
        Document again(pipeSlots, mappingRecords, commentRoom);
        error.clear();
        check(again.import(exported, &error), "an imported preset's export must import");
        check(again.exported() == exported, "an export imported again must export the same");
    }

    bool equivalent = true;
    error.clear();
    if (!document.model->isEquivalentToJson(text, nullptr, nullptr, &equivalent, &error))
        check(!error.isEmpty() && !equivalent, "a failed equivalence check must say why");
    return 0;
}
