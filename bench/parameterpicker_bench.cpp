// The parameter picker over a large catalog: 50,000 bindings (200 products of 125 parameters, each
// with a CC and an NRPN binding, search words on every tenth). Measured: preparing the entries
// (done off the GUI thread, once per catalog), one filter pass of the list model (goal: within
// 10 ms, so that typing never lags), and opening the picker on prepared entries until its first
// rows are laid out and painted (goal: within 100 ms).

#include "support/catalogschema.h"

#include "catalog/parametercatalog.h"
#include "catalog/parameterpicker.h"
#include "catalog/parameterpickermodel.h"
#include "catalog/pickerentries.h"
#include "catalog/pickerpreload.h"

#include <QApplication>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

constexpr int kProducts = 200;
// 200 products times 125 parameters gives 25,000 parameters and, with a CC and an NRPN binding
// each, 50,000 bindings.
constexpr int kParametersPerProduct = 125; // two bindings each: 50,000 bindings

const char *const kManufacturers[] = {"Acme", "Nordwerk", "Élan", "Korvid", "Moravec", "Polyphon", "Sintra", "Tessel"};
const char *const kSections[] = {"Filter", "Oscillator 1", "Oscillator 2", "Amp Envelope", "Filter Envelope",
                                 "LFO", "Effects", "Mixer"};
const char *const kParameterWords[] = {"Cutoff", "Resonance", "Attack", "Decay", "Sustain", "Release",
                                       "Wave", "Pitch", "Fine Tune", "Level", "Rate", "Depth",
                                       "Drive", "Mix", "Feedback", "Pan"};

// Any SQL failure prints sqlite's message, or "?" when there is none, and aborts the process,
// since the benchmarks cannot run on a partial catalog.
void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        fprintf(stderr, "bench catalog: %s\n", message ? message : "?");
        sqlite3_free(message);
        abort();
    }
}

// The generated catalog file, written once per process.
class LargeCatalog
{
public:
    // Members are built in declaration order, so m_dir exists before the body uses its path, and
    // m_catalog is destroyed before the temporary directory is removed.
    LargeCatalog()
    {
        // The picker keeps its geometry in the settings; keep the user's own out of reach.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        m_path = m_dir.filePath(QStringLiteral("ccnrpn.db"));
        sqlite3 *db = nullptr;
        // The file is created fresh inside the temporary directory; schema, then every insert,
        // then one commit.
        sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        exec(db, catalogSchemaSql());
        // All inserts run inside one transaction, committed at the end.
        exec(db, "BEGIN");
        std::string sql;
        // Manufacturer ids run from 1 to 8, one per name.
        for (int m = 0; m < 8; ++m)
            sql += "INSERT INTO manufacturers VALUES(" + std::to_string(m + 1) + ",'" + kManufacturers[m] + "');";
        for (int p = 1; p <= kProducts; ++p) {
            // Product p belongs to manufacturer p % 8 + 1: product 1 to manufacturer 2, product 8
            // to manufacturer 1.
            sql += "INSERT INTO products VALUES(" + std::to_string(p) + "," + std::to_string(p % 8 + 1) + ",'Model " +
                   std::to_string(p) + "');";
            // Every fifth product gets an alias, 40 in all.
            if (p % 5 == 0)
                sql += "INSERT INTO product_aliases VALUES(" + std::to_string(p) + ",'Poly " + std::to_string(p) + "');";
        }
        exec(db, sql.c_str());

        sqlite3_stmt *parameter = nullptr;
        sqlite3_stmt *binding = nullptr;
        sqlite3_stmt *search = nullptr;
        // Parameter, binding and search rows go through prepared statements, rebound and reset on
        // each row.
        sqlite3_prepare_v2(db, "INSERT INTO parameters VALUES(?1,?2,?3,?4,NULL,NULL)", -1, &parameter, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO bindings VALUES(?1,?2,?3,?4,?5,?6,NULL,0,?7,0,NULL,'any',0,0,0,'0-based',"
                           "NULL,NULL,NULL,NULL)",
                           -1, &binding, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO search_index VALUES(?1,?2)", -1, &search, nullptr);
        int parameterId = 0;
        int bindingId = 0;
        for (int p = 1; p <= kProducts; ++p) {
            for (int i = 0; i < kParametersPerProduct; ++i) {
                ++parameterId;
                // For i = 17 this gives "Resonance 2"; the suffix runs from 1 to 8 over the 125
                // parameters.
                const std::string name = std::string(kParameterWords[i % 16]) + " " + std::to_string(i / 16 + 1);
                sqlite3_bind_int(parameter, 1, parameterId);
                sqlite3_bind_int(parameter, 2, p);
                sqlite3_bind_text(parameter, 3, name.c_str(), -1, SQLITE_TRANSIENT);
                // Sections cycle every eight parameters and are bound as static text, since the
                // array outlives the step.
                sqlite3_bind_text(parameter, 4, kSections[i % 8], -1, SQLITE_STATIC);
                sqlite3_step(parameter);
                sqlite3_reset(parameter);
                for (int kind = 0; kind < 2; ++kind) {
                    ++bindingId;
                    sqlite3_bind_int(binding, 1, bindingId);
                    sqlite3_bind_int(binding, 2, parameterId);
                    sqlite3_bind_text(binding, 3, kind == 0 ? "CC" : "NRPN", -1, SQLITE_STATIC);
                    // The NRPN row's value i / 128 is 0 for every i here, since i stays below 125.
                    sqlite3_bind_int(binding, 4, kind == 0 ? i % 120 : i / 128);
                    sqlite3_bind_int(binding, 5, i % 128);
                    sqlite3_bind_text(binding, 6, kind == 0 ? "7_msb" : "14", -1, SQLITE_STATIC);
                    sqlite3_bind_int(binding, 7, kind == 0 ? 127 : 16383);
                    sqlite3_step(binding);
                    sqlite3_reset(binding);
                    // Binding ids alternate CC (odd) and NRPN (even), so every tenth id, and with
                    // it each of the 5,000 search rows, belongs to an NRPN binding.
                    if (bindingId % 10 == 0) {
                        sqlite3_bind_int(search, 1, bindingId);
                        sqlite3_bind_text(search, 2, "brightness tone colour", -1, SQLITE_STATIC);
                        sqlite3_step(search);
                        sqlite3_reset(search);
                    }
                }
            }
        }
        sqlite3_finalize(parameter);
        sqlite3_finalize(binding);
        sqlite3_finalize(search);
        exec(db, "COMMIT");
        sqlite3_close(db);
        // The catalog is opened only after the writer's connection has been closed.
        m_catalog = std::make_unique<ParameterCatalog>(m_path);
        if (!m_catalog->errorString().isEmpty()) {
            fprintf(stderr, "bench catalog: %s\n", qPrintable(m_catalog->errorString()));
            abort();
        }
        // Starts the preload, blocks until its future finishes, then takes the data, so all of
        // this happens before any timing starts.
        preloadPickerEntries(m_catalog.get());
        pickerPreloadState(m_catalog.get())->future.waitForFinished();
        takeFinishedPickerData(*pickerPreloadState(m_catalog.get()));
    }

    const ParameterCatalog &catalog() const { return *m_catalog; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<ParameterCatalog> m_catalog;
};

LargeCatalog &largeCatalog()
{
    // Built on the first call only and shared by every benchmark in the process; its temporary
    // directory goes when the static is destroyed at exit.
    static LargeCatalog catalog;
    return catalog;
}

void BM_BuildPickerData(benchmark::State &state)
{
    const ParameterCatalog &catalog = largeCatalog().catalog();
    size_t entries = 0;
    for (auto _ : state) {
        const PickerData data = buildPickerData(catalog);
        // Only the last iteration's count is reported; each iteration rebuilds the data in full.
        entries = size_t(data.all->databaseEntries.size() + data.all->rpnEntries.size());
        benchmark::DoNotOptimize(data.all.get());
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_BuildPickerData)->Unit(benchmark::kMillisecond);

// One filter pass per iteration, alternating two texts so that every pass changes the result.
void BM_SetFilter(benchmark::State &state, const char *first, const char *second, int deviceId)
{
    // A fresh model per benchmark case, built on the shared catalog outside the timed loop.
    ParameterPickerModel model(&largeCatalog().catalog(), false);
    bool flip = false;
    for (auto _ : state) {
        model.setFilter(QString::fromUtf8(flip ? second : first), deviceId);
        flip = !flip;
        benchmark::DoNotOptimize(model.rowCount());
    }
    // The row count left by the final filter pass, which depends on whether the iteration count
    // was odd or even.
    state.counters["rows"] = double(model.rowCount());
}
BENCHMARK_CAPTURE(BM_SetFilter, every_entry, "", " ", -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetFilter, one_word, "cutoff", "resonance", -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetFilter, three_words, "cutoff poly 2", "attack acme oscillator", -1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SetFilter, no_match, "zzzz", "qqqq", -1)->Unit(benchmark::kMillisecond);
// Alternates an empty text and "level", both limited to device 42.
BENCHMARK_CAPTURE(BM_SetFilter, one_device, "", "level", 42)->Unit(benchmark::kMillisecond);

// From construction until the first rows are painted; the dialog is closed outside the timing.
void BM_OpenPicker(benchmark::State &state)
{
    const ParameterCatalog &catalog = largeCatalog().catalog();
    for (auto _ : state) {
        // Construction is inside the timing, so building the dialog counts toward the open cost.
        auto picker = std::make_unique<ParameterPicker>(&catalog, 0, false);
        picker->show();
        // Lets the show take effect before the result list is painted.
        QApplication::processEvents();
        auto *results = picker->findChild<QListView *>(QStringLiteral("parameterResults"));
        results->viewport()->repaint();
        // Asks for the row at the view's top-left so the painted list is read back.
        benchmark::DoNotOptimize(results->indexAt(QPoint(1, 1)).row());
        // Destroying the picker and running the events that follow are kept out of the measured
        // time.
        state.PauseTiming();
        picker.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPicker)->Unit(benchmark::kMillisecond);

} // namespace
