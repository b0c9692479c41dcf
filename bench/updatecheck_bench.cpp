// Building the main window with the real update check (which verifies the stored and the built-in
// news documents and validates the stored one against its schema while the window is built)
// against the window with NoUpdateCheck. The two are built alternately; the medians and their
// ratio are reported (goal: 1.05 times or less).

#include <benchmark/benchmark.h>

#ifdef ZT_BENCH_QT
#include "app/editorseams.h"
#include "app/zentrel_editor.h"
#include "device/serialapi.h"
#include "simhub/simhubserialbackend.h"
#include "telemetry/newsdocument.h"
#include "telemetry/updatecheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kBuildsEach = 15;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds to build and show the window with the factory given.
double buildWindow(SerialAPI *serial, bool realCheck)
{
    EditorSeams seams = editorSeams();
    const EditorSeams previous = seams;
    seams.makeUpdateCheck = [realCheck](zentrel_editor *window) -> std::unique_ptr<IUpdateCheck> {
        if (!realCheck)
            return std::make_unique<NoUpdateCheck>();
        return std::make_unique<UpdateCheck>(window, defaultUpdateCheckOptions());
    };
    setEditorSeams(seams);
    QElapsedTimer timer;
    timer.start();
    auto window = std::make_unique<zentrel_editor>(nullptr, serial);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    window.reset();
    setEditorSeams(previous);
    return elapsed;
}

void BM_WindowWithUpdateCheck(benchmark::State &state)
{
    QStandardPaths::setTestModeEnabled(true);
    qApp->setProperty("editorUiTestMode", true);
    {
        // A stored document as a check leaves it: the built-in copy stands in for a download.
        QSettings settings;
        settings.beginGroup(QStringLiteral("version3"));
        settings.setValue(QStringLiteral("whatsNew"), builtInNewsDocument());
        settings.endGroup();
    }
    SerialAPI serial(std::make_unique<SimHubSerialBackend>());
    for (auto _ : state) {
        std::vector<double> real, none;
        buildWindow(&serial, false); // the first window warms caches for both
        for (int i = 0; i < kBuildsEach; ++i) {
            none.push_back(buildWindow(&serial, false));
            real.push_back(buildWindow(&serial, true));
        }
        const double r = median(real);
        const double n = median(none);
        state.counters["update_check_ms"] = r;
        state.counters["no_update_check_ms"] = n;
        state.counters["ratio"] = n > 0 ? r / n : 0;
    }
    QSettings settings;
    settings.remove(QStringLiteral("version3"));
}
BENCHMARK(BM_WindowWithUpdateCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
#endif
