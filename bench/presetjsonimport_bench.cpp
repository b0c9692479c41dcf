// Preset JSON import and whole-preset replacement, the loopback interface's hot path for AI edits:
// every patch exports the preset, imports the patched text into a staging copy and swaps it in.
// Measured on a full preset (255 pipes of every kind the schema admits, 511 mappings, comments,
// port names): the import alone into a fresh document with an undo stack of its own (as a user's
// import fills one; the replacement's staging copy has none), the export followed by that import,
// a replacement that changes one parameter, and one with the document's own export; and the
// ratios of BM_PresetJsonRatios. Measured (Release, cores 2-7 of a shared machine): import
// 6.1 ms, replacement of one parameter 6.5 ms, with the own export 6.1 ms; as ratios to the
// export (1.85 ms) import 3.2, replacements 3.4 and 3.1, failing to passing schema check 0.94.
// With the repeated pipes read once and the quick check's plain values told by the text (one core
// of a heavily loaded machine, medians of five runs): import 2.4, replacements 2.5 and 2.3. With each
// mapping step pushed as one command, its undo image only the records an add touches, and the
// quick check's answers kept for repeated parameters (the same, medians of five): import 1.97,
// replacements 2.35 and 2.15.

#include "support/pipefixtures.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "localapi/jsonpatchops.h"
#include "localapi/presetpatch.h"
#include "document/presetschema.h"

#include "pipecore/pipetypetable.h"
#include "pipes/mappinghelpers.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kMappingRecords = 512; // record 0 is never handed out: 511 mappings fit
constexpr int kMappings = 511;

// The stores of the full preset: rows of an Input followed by every modifier kind's default
// (Micro Scale aside, which the schema refuses) until the 255 slots are taken, the generators as
// rows of their own, and mappings on every mappable parameter of every pipe in turn, on ever
// other controllers, until 511 are placed.
struct FullStores
{
    pipe_t pipeRecords[256] = {};
    std::vector<mapping_t> mappingRecords = std::vector<mapping_t>(kMappingRecords, mapping_free());
    uint16_t keyHeads[MAPPING_KEY_COUNT] = {};
    MidiPipes pipes;
    MidiMappings mappings;
    int rows = 0;

    FullStores()
    {
        initPipeTypeTable();
        pipes.setStorage(pipeRecords, 256, nullptr, nullptr);
        mappings.init(&pipes, mappingRecords.data(), kMappingRecords, keyHeads, nullptr);
        std::vector<pipe_t> modifiers;
        std::vector<pipe_t> generators;
        for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
            const QByteArray name(kind.name);
            if (name == "Micro Scale" || name == "Input" || name == "CC LFO modifier")
                continue;
            if (kind.record.isSource())
                generators.push_back(kind.record);
            else if (pipe_get_type(&kind.record) != PIPE_TYPE_OUTPUT)
                modifiers.push_back(kind.record);
        }
        int next = 1; // the next free slot, 1-255
        uint8_t order = 0;
        for (const pipe_t &generator : generators)
            addSource(pipe_id_t(next++), PIPE_TICK_LIST, generator, order++);
        while (next < 256) {
            std::vector<pipe_id_t> row{pipe_id_t(next++)};
            for (size_t i = 0; i < modifiers.size() && next < 256; ++i) {
                pipeRecords[next] = modifiers[i];
                row.push_back(pipe_id_t(next++));
            }
            pipe_t input;
            input_init(&input, port_t(order % 16));
            addSource(row[0], port_t(order % 16), input, order);
            for (size_t i = 0; i + 1 < row.size(); ++i)
                pipe_set_next(&pipeRecords[row[i]], row[i + 1]);
            ++order;
        }
        rows = order;

        std::vector<std::pair<pipe_id_t, std::vector<int32_t>>> targets;
        for (int id = 1; id < 256; ++id) {
            const QSet<int32_t> active = activeMappableParams(pipeRecords[id]);
            std::vector<int32_t> params(active.begin(), active.end());
            std::sort(params.begin(), params.end());
            if (!params.empty())
                targets.push_back({pipe_id_t(id), params});
        }
        int placed = 0;
        for (size_t round = 0; placed < kMappings && !targets.empty() && round < kMappings; ++round) {
            for (const auto &[id, params] : targets) {
                if (placed == kMappings)
                    break;
                const int32_t param = params[round % params.size()];
                const uint8_t key = uint8_t(placed % MAPPING_KEY_COUNT);
                mappings.addMapping(nullptr, id, key,
                                    packMapping(uint8_t(placed % 8), uint8_t(placed % 16), id, 0, 127, uint8_t(param),
                                                uint8_t(round % 4), 0, false, 0));
                ++placed;
            }
        }
    }

    void addSource(pipe_id_t id, uint8_t list, const pipe_t &record, uint8_t order)
    {
        pipeRecords[id] = record;
        pipeRecords[id].bytes[1] = order;
        pipeRecords[id].bytes[2] = pipes.pipelineHead(list);
        pipes.setPipelineHead(list, id, false);
    }
};

QByteArray exportOf(PipelineModel &document)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    if (!document.exportPresetJson(&buffer, nullptr, nullptr, nullptr, nullptr))
        return {};
    return text;
}

// A document as a user's import fills one: empty, its own undo stack, the live one's capacities.
struct Staging
{
    QUndoStack stack;
    ReplacePresetStagingSync sync;
    PipelineModel model{nullptr, &stack, 256, kMappingRecords, nullptr, nullptr, &sync, nullptr};

    Staging() { model.setCommentCapacity(1024); }
    ~Staging() { stack.clear(); }

    bool import(const QByteArray &text, QString *error)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return model.importPresetJson(&buffer, nullptr, nullptr, error, nullptr);
    }
};

// The live document: the full stores with a comment before every row and a few port names, read
// back through its own export once, so that its pipes sit where an import puts them.
struct FullPreset
{
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> document;
    QByteArray text;
    QString error;

    FullPreset()
    {
        registerValueTypes();
        FullStores stores;
        PipelineModel source(nullptr, nullptr, stores.pipes, stores.mappings, nullptr, nullptr, &sync, nullptr);
        source.setCommentCapacity(1024);
        Annotations comments;
        for (int row = 0; row < stores.rows; ++row)
            comments.insert(uint16_t(row * 256), QStringLiteral("Row %1").arg(row));
        source.setComments(comments);
        PortNameSet names;
        names[0] = QStringLiteral("KEYS");
        names[16 + 3] = QStringLiteral("SYNTH");
        source.applyPortNames(PipelineModel::PRESET_NAMES, names);

        document = std::make_unique<PipelineModel>(nullptr, &stack, 256, kMappingRecords, nullptr, nullptr, &sync,
                                                   nullptr);
        document->setCommentCapacity(1024);
        text = exportOf(source);
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        if (text.isEmpty() || !document->importPresetJson(&buffer, nullptr, nullptr, &error, nullptr))
            text.clear();
        stack.clear();
        stack.setUndoLimit(8);
    }

    ~FullPreset() { stack.clear(); }

    bool complete(benchmark::State &state)
    {
        if (text.isEmpty() || document->pipeCount() != 256 || document->mappings().usedCount() != kMappings) {
            state.SkipWithError(("the full preset does not round-trip: " + error).toUtf8().constData());
            return false;
        }
        return true;
    }

    bool replace(const QByteArray &json)
    {
        QBuffer buffer;
        buffer.setData(json);
        buffer.open(QIODevice::ReadOnly);
        return document->replaceFromJson(&buffer, nullptr, nullptr, &error, nullptr);
    }
};

void BM_ImportFullPreset(benchmark::State &state)
{
    FullPreset preset;
    if (!preset.complete(state))
        return;
    for (auto _ : state) {
        Staging staging;
        benchmark::DoNotOptimize(staging.import(preset.text, &preset.error));
    }
    state.counters["bytes"] = double(preset.text.size());
    state.counters["mappings"] = double(preset.document->mappings().usedCount());
}
BENCHMARK(BM_ImportFullPreset)->Unit(benchmark::kMillisecond);

void BM_ExportImportFullPreset(benchmark::State &state)
{
    FullPreset preset;
    if (!preset.complete(state))
        return;
    for (auto _ : state) {
        Staging staging;
        benchmark::DoNotOptimize(staging.import(exportOf(*preset.document), &preset.error));
    }
}
BENCHMARK(BM_ExportImportFullPreset)->Unit(benchmark::kMillisecond);

// The row and pipe index of the preset's first Transpose.
bool firstTranspose(const QJsonArray &rows, int *rowIndex, int *pipeIndex)
{
    for (int r = 0; r < rows.size(); ++r) {
        const QJsonArray pipes = rows.at(r).toObject().value(QStringLiteral("pipes")).toArray();
        for (int p = 0; p < pipes.size(); ++p) {
            if (pipes.at(p).toObject().value(QStringLiteral("type")).toString() == QLatin1String("Transpose")) {
                *rowIndex = r;
                *pipeIndex = p;
                return true;
            }
        }
    }
    return false;
}

// Each step sets one Transpose's semitones to another value than the step before: one undo step.
void BM_ReplaceOneParameter(benchmark::State &state)
{
    FullPreset preset;
    if (!preset.complete(state))
        return;
    QJsonObject root = QJsonDocument::fromJson(preset.text).object();
    QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    int rowIndex = -1;
    int pipeIndex = -1;
    if (!firstTranspose(rows, &rowIndex, &pipeIndex)) {
        state.SkipWithError("no Transpose in the full preset");
        return;
    }
    auto withSemitones = [&](int semitones) {
        QJsonObject row = rows.at(rowIndex).toObject();
        QJsonArray pipes = row.value(QStringLiteral("pipes")).toArray();
        QJsonObject pipe = pipes.at(pipeIndex).toObject();
        QJsonObject parameters = pipe.value(QStringLiteral("parameters")).toObject();
        parameters.insert(QStringLiteral("semitones"), semitones);
        pipe.insert(QStringLiteral("parameters"), parameters);
        pipes[pipeIndex] = pipe;
        row.insert(QStringLiteral("pipes"), pipes);
        QJsonArray changed = rows;
        changed[rowIndex] = row;
        QJsonObject copy = root;
        copy.insert(QStringLiteral("rows"), changed);
        return QJsonDocument(copy).toJson(QJsonDocument::Compact);
    };
    const QByteArray texts[2] = {withSemitones(5), withSemitones(-5)};
    size_t step = 0;
    const size_t versionBefore = preset.document->version();
    for (auto _ : state) {
        if (!preset.replace(texts[step++ % 2])) {
            state.SkipWithError(preset.error.toUtf8().constData());
            return;
        }
    }
    if (preset.document->version() != versionBefore + step)
        state.SkipWithError("a replacement changing one parameter did not make one step");
}
BENCHMARK(BM_ReplaceOneParameter)->Unit(benchmark::kMillisecond);

// The same change as BM_ReplaceOneParameter through the loopback interface's preset patch: the
// export, the patch library's round trip, the dry run on a staging copy and the replacement.
// Goal: at most 3 times BM_ReplaceOneParameter. Measured (Release, medians of 3, cores 2-7 of a
// loaded machine): 35.9 ms against 10.6 ms for the replacement, 3.4 times (59 ms, 3.9 times, while
// the dry run went through replaceFromJson and so made a second staging copy).
void BM_PatchOneParameter(benchmark::State &state)
{
    FullPreset preset;
    if (!preset.complete(state))
        return;
    int rowIndex = -1;
    int pipeIndex = -1;
    if (!firstTranspose(QJsonDocument::fromJson(preset.text).object().value(QStringLiteral("rows")).toArray(),
                        &rowIndex, &pipeIndex)) {
        state.SkipWithError("no Transpose in the full preset");
        return;
    }
    const QString path = QStringLiteral("/rows/%1/pipes/%2/parameters/semitones").arg(rowIndex).arg(pipeIndex);
    size_t step = 0;
    const size_t versionBefore = preset.document->version();
    for (auto _ : state) {
        const QJsonObject body{
            {QStringLiteral("expectedRevision"), qint64(preset.document->version())},
            {QStringLiteral("patch"),
             QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("replace")},
                                    {QStringLiteral("path"), path},
                                    {QStringLiteral("value"), step++ % 2 ? -5 : 5}}}}};
        int status = 0;
        const QJsonObject answer = applyPresetPatch(*preset.document, nullptr, nullptr, body, &status);
        if (status != 200) {
            state.SkipWithError(answer.value(QStringLiteral("error")).toString().toUtf8().constData());
            return;
        }
    }
    if (preset.document->version() != versionBefore + step)
        state.SkipWithError("a patch changing one parameter did not make one step");
}
BENCHMARK(BM_PatchOneParameter)->Unit(benchmark::kMillisecond);

void BM_ReplaceWithOwnExport(benchmark::State &state)
{
    FullPreset preset;
    if (!preset.complete(state))
        return;
    const size_t versionBefore = preset.document->version();
    for (auto _ : state)
        benchmark::DoNotOptimize(preset.replace(preset.text));
    if (preset.document->version() != versionBefore)
        state.SkipWithError("the document's own export made a step");
}
BENCHMARK(BM_ReplaceWithOwnExport)->Unit(benchmark::kMillisecond);

// The full preset's text with one Transpose's semitones set to `semitones`; empty when it has none.
QByteArray withSemitones(const QByteArray &text, int semitones)
{
    QJsonObject root = QJsonDocument::fromJson(text).object();
    QJsonArray rows = root.value(QStringLiteral("rows")).toArray();
    for (int r = 0; r < rows.size(); ++r) {
        QJsonObject row = rows.at(r).toObject();
        QJsonArray pipes = row.value(QStringLiteral("pipes")).toArray();
        for (int p = 0; p < pipes.size(); ++p) {
            QJsonObject pipe = pipes.at(p).toObject();
            if (pipe.value(QStringLiteral("type")).toString() != QLatin1String("Transpose"))
                continue;
            QJsonObject parameters = pipe.value(QStringLiteral("parameters")).toObject();
            parameters.insert(QStringLiteral("semitones"), semitones);
            pipe.insert(QStringLiteral("parameters"), parameters);
            pipes[p] = pipe;
            row.insert(QStringLiteral("pipes"), pipes);
            rows[r] = row;
            root.insert(QStringLiteral("rows"), rows);
            return QJsonDocument(root).toJson(QJsonDocument::Compact);
        }
    }
    return {};
}

double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The goals of the loopback road as ratios measured in one run, on one preset (the full one): the
// import, a replacement changing one parameter and one with the document's own export against the
// export, and the schema check of a text that fails late (a member the root does not take, after
// every row) against that of the valid text. The operations are timed in turn, round after round,
// so that a busy machine slows them alike, on the thread's processor time; the medians and their
// ratios are reported (goals: import at most 2, replacements at most 3, failing check at most 2).
void BM_PresetJsonRatios(benchmark::State &state)
{
    constexpr int kRounds = 41;
    // Two documents alike: one to change, and one whose own export is the text it was read from
    // (a document read back from a replacement's snapshot may hold its mappings in other records,
    // and its own export then makes a step).
    FullPreset preset;
    FullPreset unchanged;
    if (!preset.complete(state) || !unchanged.complete(state))
        return;
    const size_t unchangedVersion = unchanged.document->version();
    const QByteArray changed[2] = {withSemitones(preset.text, 5), withSemitones(preset.text, -5)};
    QByteArray failing = preset.text;
    failing.replace("\"version\":1", "\"version\":1,\"extra\":0");
    const QJsonDocument valid = QJsonDocument::fromJson(preset.text);
    const QJsonDocument invalid = QJsonDocument::fromJson(failing);
    QString error;
    if (changed[0].isEmpty() || !validatePresetJson(valid) || validatePresetJson(invalid, &error)) {
        state.SkipWithError("the full preset gives no texts to time");
        return;
    }

    std::vector<double> exportMs, importMs, replaceOneMs, replaceOwnMs, validMs, invalidMs;
    // The thread's processor time: on a shared machine the other programs' turns on the core do not
    // count (the operations run on this thread alone and wait for nothing).
    auto timed = [](std::vector<double> &into, const auto &operation) {
        const double start = threadMs();
        operation();
        into.push_back(threadMs() - start);
    };
    bool ok = true;
    size_t step = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && ok; ++round) {
            timed(exportMs, [&] { ok = ok && !exportOf(*preset.document).isEmpty(); });
            timed(importMs, [&] {
                Staging staging;
                ok = ok && staging.import(preset.text, &preset.error);
            });
            timed(replaceOneMs, [&] { ok = ok && preset.replace(changed[step++ % 2]); });
            timed(replaceOwnMs, [&] { ok = ok && unchanged.replace(unchanged.text); });
            timed(validMs, [&] { ok = ok && validatePresetJson(valid); });
            timed(invalidMs, [&] { ok = ok && !validatePresetJson(invalid, &error); });
        }
        state.SetIterationTime(medianOf(importMs) / 1000);
    }
    if (ok && unchanged.document->version() != unchangedVersion) {
        ok = false;
        preset.error = QStringLiteral("the document's own export made a step");
    }
    if (!ok) {
        state.SkipWithError(("an operation failed: " + preset.error + unchanged.error).toUtf8().constData());
        return;
    }
    const double exportMedian = medianOf(exportMs);
    const double validMedian = medianOf(validMs);
    state.counters["export_ms"] = exportMedian;
    state.counters["import_ms"] = medianOf(importMs);
    state.counters["replace_one_ms"] = medianOf(replaceOneMs);
    state.counters["replace_own_ms"] = medianOf(replaceOwnMs);
    state.counters["valid_ms"] = validMedian;
    state.counters["failing_ms"] = medianOf(invalidMs);
    state.counters["import_x_export"] = medianOf(importMs) / exportMedian;
    state.counters["replace_one_x_export"] = medianOf(replaceOneMs) / exportMedian;
    state.counters["replace_own_x_export"] = medianOf(replaceOwnMs) / exportMedian;
    state.counters["failing_x_valid"] = medianOf(invalidMs) / validMedian;
}
BENCHMARK(BM_PresetJsonRatios)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The largest body the loopback server reads (a larger one gets 413 before any handler runs).
constexpr int kBodyLimit = 4 * 1024 * 1024;

QJsonObject patchOperation(const char *op, const QString &path, const char *member = nullptr,
                           const QJsonValue &value = QJsonValue())
{
    QJsonObject operation{{QStringLiteral("op"), QLatin1String(op)}, {QStringLiteral("path"), path}};
    if (member)
        operation.insert(QLatin1String(member), value);
    return operation;
}

int compactSize(const QJsonValue &value)
{
    return int((value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                   .toJson(QJsonDocument::Compact)
                   .size());
}

// Appends copies of `operation` while the request body {"expectedRevision": ..., "patch": ...}
// stays within kBodyLimit.
void fillBody(QJsonArray *patch, const QJsonObject &operation)
{
    const int room = kBodyLimit - compactSize(*patch) - 40; // the body's other bytes
    const int each = compactSize(operation) + 1;
    for (int used = 0; used + each <= room; used += each)
        patch->append(operation);
}

// The patch up to the first operation that the growth bound or the work budget refuses, so that
// what is left runs through the dry run and the replacement; found with the operations alone.
QJsonArray withinBounds(const QByteArray &presetText, const QJsonArray &patch)
{
    QJsonObject patched;
    int failed = -1;
    QString code;
    QString message;
    if (applyJsonPatchOps(QJsonDocument::fromJson(presetText).object(), patch, &patched, &failed, &code, &message) ||
        failed < 0)
        return patch;
    QJsonArray prefix;
    for (int i = 0; i < failed; ++i)
        prefix.append(patch.at(i));
    return prefix;
}

// 4,000 empty arrays, and that many copied into themselves eight times at `path` (some 3 MB of
// JSON, within the growth bound).
QJsonArray arrayBomb(const QString &path)
{
    QJsonArray empties;
    for (int i = 0; i < 4000; ++i)
        empties.append(QJsonArray());
    QJsonArray patch{patchOperation("add", path, "value", empties)};
    for (int i = 0; i < 8; ++i)
        patch.append(patchOperation("copy", path + QStringLiteral("/-"), "from", path));
    return patch;
}

struct WorstPatch
{
    const char *name;
    QJsonArray patch;
    int status;           // the answer it must get
    const char *errorCode; // with a refusal: its code
};

// The worst patches within one body, on the full preset.
std::vector<WorstPatch> worstPatches(const QByteArray &presetText)
{
    const QJsonObject preset = QJsonDocument::fromJson(presetText).object();
    const QJsonArray rows = preset.value(QStringLiteral("rows")).toArray();
    std::vector<WorstPatch> patches;

    QJsonArray moveBomb = arrayBomb(QStringLiteral("/big"));
    fillBody(&moveBomb, patchOperation("move", QStringLiteral("/big"), "from", QStringLiteral("/big")));
    patches.push_back({"move_bomb", moveBomb, 400, "move_failed"});

    // "usbFilters" takes any array, and the import ignores it: the whole budget of moves, then a
    // document of some 3 MB through the dry run and the replacement.
    QJsonArray budget = arrayBomb(QStringLiteral("/usbFilters"));
    fillBody(&budget, patchOperation("move", QStringLiteral("/usbFilters"), "from", QStringLiteral("/usbFilters")));
    patches.push_back({"budget_then_import", withinBounds(presetText, budget), 200, nullptr});

    QJsonArray empties;
    for (int i = 0; i < 700000; ++i)
        empties.append(QString());
    QJsonArray shiftBomb{patchOperation("add", QStringLiteral("/usbFilters"), "value", empties)};
    fillBody(&shiftBomb,
             patchOperation("move", QStringLiteral("/usbFilters/-"), "from", QStringLiteral("/usbFilters/0")));
    patches.push_back({"shift_bomb", shiftBomb, 400, "move_failed"});

    QJsonArray shifts{patchOperation("add", QStringLiteral("/usbFilters"), "value", empties)};
    for (int i = 0; i < 64; ++i)
        shifts.append(patchOperation("move", QStringLiteral("/usbFilters/-"), "from", QStringLiteral("/usbFilters/0")));
    patches.push_back({"shifts_then_import", withinBounds(presetText, shifts), 200, nullptr});

    QJsonArray largeTests;
    fillBody(&largeTests, patchOperation("test", QStringLiteral("/rows"), "value", rows));
    patches.push_back({"large_tests", largeTests, 200, nullptr});

    QJsonArray smallTests;
    fillBody(&smallTests, patchOperation("test", QStringLiteral("/version"), "value", 1));
    patches.push_back({"small_tests", smallTests, 200, nullptr});

    QJsonArray copies;
    for (int i = 0; i < 64; ++i)
        copies.append(patchOperation("copy", QStringLiteral("/x%1").arg(i), "from", QStringLiteral("/rows")));
    patches.push_back({"copy_to_growth_bound", copies, 400, "copy_failed"});

    // Rows copied onto the end of the rows up to the growth bound: a preset of some 4 MiB that
    // the dry run reads whole and refuses (far more pipes than a hub holds).
    QJsonArray rowCopies;
    for (int i = 0; i < 4000; ++i)
        rowCopies.append(patchOperation("copy", QStringLiteral("/rows/-"), "from", QStringLiteral("/rows/%1").arg(i % rows.size())));
    patches.push_back({"rows_to_growth_bound", withinBounds(presetText, rowCopies), 400, "patched_preset_invalid"});
    return patches;
}

} // namespace

namespace {

// The worst patches a client can send in the 4 MiB body the loopback server reads, on the full
// preset, as window time: applyPresetPatch whole (the export, the operations, the dry run, the
// comparison and the replacement), timed in turn round after round on the thread's processor time;
// the medians are reported in ms, and each answer must be the one expected. Goal: each ends,
// applied or refused, within about a second.
//   move_bomb             4,000 empty arrays copied into themselves eight times (3 MB of JSON),
//                         then moved onto themselves until the body is full (some 100,000 moves):
//                         refused at the move that passes the work budget;
//   budget_then_import    the same in "usbFilters" (any array, which the import ignores), moved as
//                         often as the budget allows: the 3 MB document through the dry run and the
//                         replacement (which makes no step);
//   shift_bomb            700,000 empty strings, the first moved to the end until the body is
//                         full: refused;
//   shifts_then_import    as many such moves as the budget allows, through the dry run;
//   large_tests           the rows compared with their own value until the body is full;
//   small_tests           the most operations a body holds (some 100,000 tests of the version);
//   copy_to_growth_bound  the rows copied into members of their own until the growth bound refuses;
//   rows_to_growth_bound  rows copied onto the end of the rows up to the growth bound: a preset of
//                         some 4 MiB through the dry run, which refuses it.
// Measured (Release, one pinned core of a shared machine, three runs): the worst 267-384 ms
// (budget_then_import; its moves' measuring some 60 ms, the 3 MB value's way back to a Qt object,
// the dry run and the replacement 40-90 ms each), small_tests 239-280, shifts_then_import
// 251-263, rows_to_growth_bound 180-198, the others 46-125 (a fourth run under a load of about 3:
// the worst 415 ms). Before the work budget, a move of the 3 MB value copied it several times over
// (about 160 ms a move): move_bomb some four hours.
void BM_PresetPatchWorstCases(benchmark::State &state)
{
    constexpr int kRounds = 5;
    FullPreset preset;
    if (!preset.complete(state))
        return;
    const std::vector<WorstPatch> patches = worstPatches(preset.text);
    std::vector<std::vector<double>> ms(patches.size());
    QString failure;
    for (auto _ : state) {
        for (int round = 0; round < kRounds && failure.isEmpty(); ++round) {
            for (size_t i = 0; i < patches.size() && failure.isEmpty(); ++i) {
                const WorstPatch &worst = patches[i];
                const QJsonObject body{{QStringLiteral("expectedRevision"), qint64(preset.document->revision())},
                                       {QStringLiteral("patch"), worst.patch}};
                if (round == 0 && compactSize(body) > kBodyLimit) {
                    failure = QStringLiteral("%1: the body is larger than the server reads").arg(worst.name);
                    break;
                }
                int status = 0;
                const double start = threadMs();
                const QJsonObject answer = applyPresetPatch(*preset.document, nullptr, nullptr, body, &status);
                ms[i].push_back(threadMs() - start);
                const QString code = answer.value(QStringLiteral("errorCode")).toString();
                if (status != worst.status || (worst.errorCode && code != QLatin1String(worst.errorCode)) ||
                    (status == 200 && answer.value(QStringLiteral("wouldChange")).toBool()))
                    failure = QStringLiteral("%1: %2 %3").arg(worst.name).arg(status).arg(
                        QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact).left(300)));
            }
        }
        double worst = 0;
        for (const std::vector<double> &times : ms)
            worst = std::max(worst, medianOf(times));
        state.SetIterationTime(worst / 1000);
    }
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return;
    }
    double worst = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        const double median = medianOf(ms[i]);
        state.counters[std::string(patches[i].name) + "_ms"] = median;
        worst = std::max(worst, median);
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_PresetPatchWorstCases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
