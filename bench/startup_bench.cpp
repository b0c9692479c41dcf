// Process start to main window shown: the editor (its start-up run by a probe program beside the
// editor program, which quits once the window is shown) against a minimal Qt Widgets program with one QMainWindow, both on
// the offscreen platform with private settings folders. The two are launched alternately; the
// medians and their ratio are reported (goal: the editor within 1.5 times the minimal program).
// When the benchmark program has an X display (DISPLAY set), the same is measured once more on
// it (Qt's xcb platform), as a user's start-up runs: tests/e2e/startup-under-xvfb reports that
// figure under Xvfb.

#include <benchmark/benchmark.h>

#ifdef ZT_BENCH_QT
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace {

constexpr int kLaunchesEach = 15;

// Milliseconds from starting the program to its "shown" line; negative when it failed.
double launchUntilShown(const QString &program, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    double elapsed = -1;
    QByteArray output;
    while (process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        if (output.contains("shown\n")) {
            elapsed = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(30000))
        process.kill();
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Launches both programs on the Qt platform given and reports their medians and ratio.
void measureStartup(benchmark::State &state, const QString &platform)
{
#ifdef ZT_STARTUP_PROBE_DIR
    const QString folder = QStringLiteral(ZT_STARTUP_PROBE_DIR);
#else
    const QString folder = QCoreApplication::applicationDirPath();
#endif
    const QString editor = folder + QStringLiteral("/zentrel-editor-startup-probe");
    const QString minimal = folder + QStringLiteral("/qt-minimal-startup-probe");
    if (!QFile::exists(editor) || !QFile::exists(minimal)) {
        state.SkipWithError("the start-up probe programs are not built");
        return;
    }
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path() + QLatin1Char('/') + QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    std::vector<double> editorMs;
    std::vector<double> minimalMs;
    for (auto _ : state) {
        // One launch of each first, so that both find their libraries in the page cache.
        launchUntilShown(minimal, environment);
        launchUntilShown(editor, environment);
        for (int i = 0; i < kLaunchesEach; ++i) {
            const double m = launchUntilShown(minimal, environment);
            const double e = launchUntilShown(editor, environment);
            if (m < 0 || e < 0) {
                state.SkipWithError("a probe program did not show its window");
                return;
            }
            minimalMs.push_back(m);
            editorMs.push_back(e);
        }
        state.SetIterationTime(median(editorMs) / 1000);
    }
    const double editorMedian = median(editorMs);
    const double minimalMedian = median(minimalMs);
    state.counters["editor_median_ms"] = editorMedian;
    state.counters["minimal_median_ms"] = minimalMedian;
    state.counters["ratio"] = minimalMedian > 0 ? editorMedian / minimalMedian : 0;
}
void BM_StartupToWindowShown(benchmark::State &state)
{
    measureStartup(state, QStringLiteral("offscreen"));
}
BENCHMARK(BM_StartupToWindowShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Registered only with an X display to show the windows on.
const bool g_onX11Registered = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    benchmark::RegisterBenchmark("BM_StartupToWindowShownOnX11",
                                 [](benchmark::State &state) { measureStartup(state, QStringLiteral("xcb")); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
#endif
