// The pipe JSON codec on the loopback road: a full preset is exported after every edit, so the
// export and import of every kind's default pipe, of all the pipes of a full store, and the
// headless model each of them builds are measured here.

#include "support/pipefixtures.h"

#include "pipes/headlesspipemodel.h"
#include "pipes/mappinghelpers.h"
#include "pipes/parammetadata.h"
#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using pipefixtures::DefaultPipe;
using pipefixtures::FakePipeDocument;

// A pipe record together with the parameter object its export produced, the input for the import
// and metadata benchmarks.
struct Exported
{
    pipe_t record;
    QJsonObject parameters;
};

std::vector<Exported> exportedDefaults()
{
    // Value types are registered before the first export.
    registerValueTypes();
    std::vector<Exported> all;
    for (const DefaultPipe &kind : pipefixtures::defaultPipes()) {
        Exported e{kind.record, {}};
        // Exported with id 0 and no document, so only the record's own parameters are written.
        exportPipeJson(0, nullptr, nullptr, nullptr, kind.record, &e.parameters, nullptr, nullptr, nullptr);
        all.push_back(e);
    }
    return all;
}

// A full store: rows of an Input and every modifier kind's default after it, until the 255
// slots are taken, the generators as rows of their own, and a mapping on every tenth pipe.
struct FullDocument
{
    // A document of 256 slots; addPipe returns 0 once no slot is free.
    FakePipeDocument document{256};
    std::vector<pipe_id_t> ids;

    FullDocument()
    {
        registerValueTypes();
        const std::vector<DefaultPipe> kinds = pipefixtures::defaultPipes();
        bool full = false;
        while (!full) {
            pipe_t input;
            input_init(&input, 0);
            pipe_id_t last = document.editor().addPipe(0, input);
            // A 0 id for a new Input means the store is already full.
            if (last == 0)
                break;
            ids.push_back(last);
            for (const DefaultPipe &kind : kinds) {
                // Input and Output kinds are skipped, since each row already starts with an Input.
                if (pipe_get_type(&kind.record) == PIPE_TYPE_INPUT || pipe_get_type(&kind.record) == PIPE_TYPE_OUTPUT)
                    continue;
                // Sources are added as rows of their own with predecessor 0 and never move last;
                // every other kind is chained after the previous one.
                const pipe_id_t id = kind.record.isSource() ? document.editor().addPipe(0, kind.record)
                                                            : document.editor().addPipe(last, kind.record);
                if (id == 0) {
                    full = true;
                    break;
                }
                ids.push_back(id);
                if (!kind.record.isSource())
                    last = id;
            }
        }
        // Ids at positions 0, 10, 20 and so on get a mapping; the key is the position modulo 128,
        // so position 130 gets key 2.
        for (size_t i = 0; i < ids.size(); i += 10)
            document.addMapping(ids[i], uint8_t(i % 128), packMapping(0, 0, ids[i], 0, 127, 0, 0, 0, false, 0));
    }
};

void BM_PipeJsonExportEveryKindDefault(benchmark::State &state)
{
    const std::vector<Exported> all = exportedDefaults();
    for (auto _ : state) {
        for (const Exported &e : all) {
            // A fresh object per pipe, so no parameters carry over between exports.
            QJsonObject parameters;
            benchmark::DoNotOptimize(
                exportPipeJson(0, nullptr, nullptr, nullptr, e.record, &parameters, nullptr, nullptr, nullptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_PipeJsonExportEveryKindDefault)->Unit(benchmark::kMicrosecond);

void BM_PipeJsonImportEveryKindDefault(benchmark::State &state)
{
    const std::vector<Exported> all = exportedDefaults();
    // A default document serves every import; id 0 is passed for each one.
    FakePipeDocument document;
    for (auto _ : state) {
        for (const Exported &e : all) {
            pipe_t result;
            benchmark::DoNotOptimize(importPipeJson(0, &document, nullptr, nullptr, e.record, e.parameters, &result,
                                                    nullptr, nullptr, e.record.isSource()));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_PipeJsonImportEveryKindDefault)->Unit(benchmark::kMicrosecond);

void BM_PipeJsonExportFullStore(benchmark::State &state)
{
    FullDocument full;
    for (auto _ : state) {
        for (const pipe_id_t id : full.ids) {
            QJsonObject parameters;
            QJsonArray mappings;
            // With the full document and a mappings array, so each pipe's mappings are exported
            // too.
            benchmark::DoNotOptimize(exportPipeJson(id, &full.document, nullptr, nullptr, full.document.pipeAt(id),
                                                    &parameters, &mappings, nullptr, nullptr));
        }
    }
    state.counters["pipes"] = double(full.ids.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(full.ids.size()));
}
BENCHMARK(BM_PipeJsonExportFullStore)->Unit(benchmark::kMillisecond);

void BM_PipeJsonImportFullStore(benchmark::State &state)
{
    FullDocument full;
    std::vector<Exported> exported;
    for (const pipe_id_t id : full.ids) {
        Exported e{full.document.pipeAt(id), {}};
        // Export happens once, outside the timing, without mappings, so only the imports are
        // timed.
        exportPipeJson(id, &full.document, nullptr, nullptr, e.record, &e.parameters, nullptr, nullptr, nullptr);
        exported.push_back(e);
    }
    for (auto _ : state) {
        for (const Exported &e : exported) {
            pipe_t result;
            // Keys are collected per import into a fresh set.
            MappableKeys keys;
            benchmark::DoNotOptimize(importPipeJson(0, &full.document, nullptr, nullptr, e.record, e.parameters,
                                                    &result, &keys, nullptr, e.record.isSource()));
        }
    }
    state.counters["pipes"] = double(exported.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(exported.size()));
}
BENCHMARK(BM_PipeJsonImportFullStore)->Unit(benchmark::kMillisecond);

void BM_ParameterMetadataEveryKindDefault(benchmark::State &state)
{
    const std::vector<Exported> all = exportedDefaults();
    for (auto _ : state) {
        for (const Exported &e : all) {
            QJsonArray entries;
            benchmark::DoNotOptimize(exportPipeParameterMetadata(0, nullptr, nullptr, nullptr, e.record, &entries, nullptr));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(all.size()));
}
BENCHMARK(BM_ParameterMetadataEveryKindDefault)->Unit(benchmark::kMicrosecond);

void BM_HeadlessPipeModelBuild(benchmark::State &state)
{
    FakePipeDocument document;
    for (auto _ : state) {
        // Built and destroyed each iteration, so the time covers construction and teardown.
        HeadlessPipeModel model(1, &document, nullptr, nullptr);
        benchmark::DoNotOptimize(&model);
    }
}
BENCHMARK(BM_HeadlessPipeModelBuild);

} // namespace
