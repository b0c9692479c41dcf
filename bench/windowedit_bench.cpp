// One parameter edit in the editor window as the loopback interface makes it, on a full preset
// (255 pipes, 511 mappings): the document's update with the store verified on a copy, the
// window's reaction to the new version (modified flags, palette, resource notices, status), and
// the preset JSON export that the interface answers with after every edit. Goal: at most 1 ms.
// Measured (Release, medians, cores 2-7 of a shared machine): 0.75 ms, of which the update with
// the window's reaction about 0.17 ms and the export 0.52 ms (3.0 ms before the export was
// written directly instead of through QJsonObject trees and Qt's writer).

#include "app/zentrel_editor.h"

#include "device/serialapi.h"
#include "document/pipelinemodel.h"
#include "localapi/windowapihandlers.h"
#include "pipecore/midimappings.h"
#include "pipecore/records_basic.h"
#include "pipes/mappinghelpers.h"
#include "simhub/simhubserialbackend.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonDocument>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Rows of an Input and fifteen Transposes until the 255 slots are taken; 511 mappings spread over
// the Transposes' semitones (key and channel make each one distinct).
struct FullWindow
{
    std::unique_ptr<SerialAPI> serial = std::make_unique<SerialAPI>(std::make_unique<SimHubSerialBackend>());
    std::unique_ptr<zentrel_editor> window;
    std::vector<pipe_id_t> transposes;
    QString failure;

    FullWindow()
    {
        // No settings of the user's are read or written, and no telemetry store is opened.
        QStandardPaths::setTestModeEnabled(true);
        qApp->setProperty("editorUiTestMode", true);
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
        PipelineModel *document = window->document();
        int pipes = 0;
        for (int row = 0; pipes < 255; ++row) {
            pipe_t input = {};
            input_init(&input, port_t(row % 16));
            if (!document->addPipe(input, QModelIndex(), false).isValid()) {
                failure = QStringLiteral("an Input could not be added");
                return;
            }
            ++pipes;
            const int rowIndex = document->tableModel().rowCount() - 1;
            for (int column = 1; column < 16 && pipes < 255; ++column, ++pipes) {
                pipe_t transpose = {};
                transpose_init(&transpose, int8_t(column % 12));
                const QModelIndex at = document->addPipe(transpose, document->index(rowIndex, column), false);
                if (!at.isValid()) {
                    failure = QStringLiteral("a Transpose could not be added");
                    return;
                }
                transposes.push_back(document->pipeIdAt(at));
            }
        }
        for (int m = 0; m < 511; ++m) {
            const pipe_id_t target = transposes[size_t(m) % transposes.size()];
            const mapping_t record =
                packMapping(0, uint8_t((m / 128) % 16), target, 0, 127, 1, 0, 0, false, 0);
            if (document->map(target, uint8_t(m % 128), mapping_word0(&record), mapping_word1(&record)) == 0) {
                failure = QStringLiteral("mapping %1 was refused").arg(m);
                return;
            }
        }
    }
    ~FullWindow()
    {
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
    }
};

void BM_WindowParameterEditOnAFullPreset(benchmark::State &state)
{
    FullWindow full;
    if (!full.failure.isEmpty()) {
        state.SkipWithError(full.failure.toUtf8().constData());
        return;
    }
    zentrel_editor &window = *full.window;
    PipelineModel *document = window.document();
    const pipe_id_t target = full.transposes[full.transposes.size() / 2];
    uint32_t semitones = 1;
    QByteArray text;
    for (auto _ : state) {
        semitones = semitones == 1 ? 2 : 1;
        const pipe_t record = document->pipeAt(target);
        QString error;
        if (!document->applyParameterUpdate(target, &record, 1, semitones, true, &error)) {
            state.SkipWithError(error.isEmpty() ? "the edit was refused" : error.toUtf8().constData());
            return;
        }
        text.clear();
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        if (!document->exportPresetJson(&buffer, &window, &window, &error, nullptr)) {
            state.SkipWithError("the preset could not be exported");
            return;
        }
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["pipes"] = double(document->pipeCount() - 1);
    state.counters["mappings"] = double(document->mappings().usedCount());
    state.counters["notices"] = double(window.resourceChanges().latestSequence());
}
BENCHMARK(BM_WindowParameterEditOnAFullPreset)->Unit(benchmark::kMillisecond);

// The two halves alone: the edit with the window's reaction, and the export.
void BM_WindowParameterEditWithoutExport(benchmark::State &state)
{
    FullWindow full;
    if (!full.failure.isEmpty()) {
        state.SkipWithError(full.failure.toUtf8().constData());
        return;
    }
    PipelineModel *document = full.window->document();
    const pipe_id_t target = full.transposes[full.transposes.size() / 2];
    uint32_t semitones = 1;
    for (auto _ : state) {
        semitones = semitones == 1 ? 2 : 1;
        const pipe_t record = document->pipeAt(target);
        QString error;
        if (!document->applyParameterUpdate(target, &record, 1, semitones, true, &error)) {
            state.SkipWithError("the edit was refused");
            return;
        }
    }
}
BENCHMARK(BM_WindowParameterEditWithoutExport)->Unit(benchmark::kMillisecond);

void BM_WindowVersionChange(benchmark::State &state)
{
    FullWindow full;
    if (!full.failure.isEmpty()) {
        state.SkipWithError(full.failure.toUtf8().constData());
        return;
    }
    for (auto _ : state)
        full.window->onVersionChanged(full.window->document()->version());
}
BENCHMARK(BM_WindowVersionChange)->Unit(benchmark::kMillisecond);

void BM_WindowPresetExport(benchmark::State &state)
{
    FullWindow full;
    if (!full.failure.isEmpty()) {
        state.SkipWithError(full.failure.toUtf8().constData());
        return;
    }
    zentrel_editor &window = *full.window;
    QByteArray text;
    for (auto _ : state) {
        text.clear();
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        window.document()->exportPresetJson(&buffer, &window, &window, nullptr, nullptr);
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_WindowPresetExport)->Unit(benchmark::kMillisecond);

// GET "/api/v1/document-snapshot" as the route answers it: the snapshot of every row and pipe
// (parameters and mappings included), written as the compact answer. Goal: at most 2 times
// BM_WindowPresetExport. Measured (Release, medians of 3, cores 2-7 of a loaded machine): 6.3 ms
// against 1.1 ms for the export, 5.6 times: the snapshot is built as Qt JSON trees pipe by pipe.
void BM_WindowDocumentSnapshot(benchmark::State &state)
{
    FullWindow full;
    if (!full.failure.isEmpty()) {
        state.SkipWithError(full.failure.toUtf8().constData());
        return;
    }
    WindowApiHandlers handlers(full.window.get());
    for (auto _ : state) {
        QString error;
        const QJsonObject snapshot = handlers.apiDocumentSnapshot(&error, false);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(QJsonDocument(snapshot).toJson(QJsonDocument::Compact).size());
    }
}
BENCHMARK(BM_WindowDocumentSnapshot)->Unit(benchmark::kMillisecond);

} // namespace
