// Preset JSON on the loopback road: the editor exports the whole preset for every read and before
// and after every patch, and checks patched text against the schema. Measured on a full preset
// (every slot taken, mappings, comments, port names): the export, the schema check of its text,
// and the one-time compilation of the schema. Measured (Release, medians, cores 2-7 of a shared
// machine): export 1.1 ms (2.5 ms when it built QJsonObject trees for Qt's writer), schema check
// 0.49 ms.

#include "document/storefixture.h"
#include "support/pipefixtures.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetschema.h"

#include "pipes/mappinghelpers.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Rows of an Input, a Transpose and then every modifier kind's default (Micro Scale aside, which
// the schema refuses), until the 255 slots are taken; the generators as rows of their own; every
// Transpose mapped on its own controller; a comment before every row; a few port names.
struct FullPreset
{
    StoreFixture store;
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> document;

    FullPreset()
    {
        registerValueTypes();
        std::vector<pipe_t> modifiers;
        std::vector<pipe_t> generators;
        for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
            if (QByteArray(kind.name) == "Micro Scale" || QByteArray(kind.name) == "Input")
                continue;
            if (kind.record.isSource())
                generators.push_back(kind.record);
            else if (pipe_get_type(&kind.record) != PIPE_TYPE_OUTPUT)
                modifiers.push_back(kind.record);
        }
        pipe_id_t next = 1;
        uint8_t order = 0;
        uint8_t controller = 0;
        Annotations comments;
        for (const pipe_t &generator : generators) {
            comments.insert(uint16_t(order * 256), QStringLiteral("Generator %1").arg(order));
            store.addSource(next++, PIPE_TICK_LIST, generator, order++);
        }
        while (next < 250) {
            std::vector<pipe_id_t> row{next++};
            const pipe_id_t transpose = next++;
            store.setTranspose(transpose, 1);
            row.push_back(transpose);
            store.mappings.addMapping(nullptr, transpose, controller++ & 0x7F,
                                      packMapping(0, 0, transpose, 0, 127, 1, 0, 0, false, 0));
            for (const pipe_t &modifier : modifiers) {
                if (next >= 255)
                    break;
                store.pipeRecords[next] = modifier;
                row.push_back(next++);
            }
            comments.insert(uint16_t(order * 256), QStringLiteral("Row %1").arg(order));
            store.addInput(row[0], port_t(order % 16), order);
            for (size_t i = 0; i + 1 < row.size(); ++i)
                pipe_set_next(&store.pipeRecords[row[i]], row[i + 1]);
            ++order;
        }
        document = std::make_unique<PipelineModel>(nullptr, &stack, store.pipes, store.mappings, nullptr, nullptr,
                                                   &sync, nullptr);
        document->setCommentCapacity(4096);
        document->setComments(comments);
        PortNameSet names;
        names[0] = QStringLiteral("KEYS");
        names[16 + 3] = QStringLiteral("SYNTH");
        document->applyPortNames(PipelineModel::PRESET_NAMES, names);
    }

    QByteArray exported()
    {
        QByteArray text;
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        if (!document->exportPresetJson(&buffer, nullptr, nullptr, nullptr, nullptr))
            return {};
        return text;
    }
};

void BM_ExportFullPreset(benchmark::State &state)
{
    FullPreset preset;
    const QByteArray first = preset.exported();
    if (first.isEmpty() || !validatePresetJson(QJsonDocument::fromJson(first))) {
        state.SkipWithError("the full preset does not export to valid preset JSON");
        return;
    }
    for (auto _ : state) {
        const QByteArray text = preset.exported();
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["bytes"] = double(first.size());
    state.counters["pipes"] = double(preset.document->pipeCount() - 1);
}
BENCHMARK(BM_ExportFullPreset)->Unit(benchmark::kMillisecond);

void BM_ValidateFullPreset(benchmark::State &state)
{
    FullPreset preset;
    const QJsonDocument document = QJsonDocument::fromJson(preset.exported());
    for (auto _ : state)
        benchmark::DoNotOptimize(validatePresetJson(document));
}
BENCHMARK(BM_ValidateFullPreset)->Unit(benchmark::kMillisecond);

// A document that fails late (its last pipe) is walked twice: once to the failure, once for the
// message.
void BM_ValidateFullPresetFailingLate(benchmark::State &state)
{
    FullPreset preset;
    QByteArray text = preset.exported();
    text.replace("\"version\":1", "\"version\":1,\"extra\":0");
    const QJsonDocument document = QJsonDocument::fromJson(text);
    QString error;
    for (auto _ : state)
        benchmark::DoNotOptimize(validatePresetJson(document, &error));
}
BENCHMARK(BM_ValidateFullPresetFailingLate)->Unit(benchmark::kMillisecond);

void BM_CompilePresetSchema(benchmark::State &state)
{
    installEmbeddedPresetSchema();
    for (auto _ : state) {
        PresetSchemaHolder holder;
        holder.compileEmbeddedPresetSchema();
        benchmark::DoNotOptimize(holder.schema());
    }
}
BENCHMARK(BM_CompilePresetSchema)->Unit(benchmark::kMillisecond);

} // namespace
