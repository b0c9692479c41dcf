// Main of the benchmark program: the Qt application object (offscreen) exists before any benchmark.

#include <benchmark/benchmark.h>

#ifdef ZT_BENCH_QT
#include <QApplication>
#include <QtGlobal>
#endif

int main(int argc, char **argv)
{
#ifdef ZT_BENCH_QT
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Varnek"));
    QApplication::setApplicationName(QStringLiteral("Zentrel Editor"));
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
