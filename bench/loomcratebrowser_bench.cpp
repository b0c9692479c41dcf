// The patch browser's GUI-thread work when a page of five cards arrives: the model inserting the
// page's rows (its completion slot), the delegate laying the new cards out and one paint of the
// list, side by side with inserting five text rows into a QStandardItemModel shown by a plain
// QListView of the same size and painting it once; goal: at most 3 times the plain list. The page's
// network and artwork work runs on a pool thread and is not counted: the clock starts when the
// model begins inserting the rows. Also counted (not timed): the layouts computed while the spinner
// turns, which must be none.

#include "loomcrate/browser/browsertimings.h"
#include "loomcrate/browser/loomcrateitemdelegate.h"
#include "loomcrate/browser/loomcratemodel.h"

#include "support/loomcrate/fakeloomcrate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;

double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > kWaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void setUpList(QListView &list)
{
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(600, 500);
    list.show();
}

void BM_LoomcrateBrowserPageOfCards(benchmark::State &state)
{
    zttest::FakeLoomcrate fake;
    LoomcrateModel model(QString::fromStdString(fake.baseUrl()));
    QListView list;
    auto *delegate = new LoomcrateItemDelegate(&list);
    list.setModel(&model);
    list.setItemDelegate(delegate);
    QObject::connect(&model, &QAbstractItemModel::dataChanged, delegate, &LoomcrateItemDelegate::invalidateData);
    QObject::connect(&model, &QAbstractItemModel::modelReset, delegate, &LoomcrateItemDelegate::invalidateLayout);
    setUpList(list);

    QElapsedTimer clock;
    qint64 startNs = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, [&](const QModelIndex &, int first, int) {
        // The status row comes first (at row 0 too); the page's rows come last and set the start.
        if (first == 0 && model.state() == LoomcrateModel::STATE_QUERYING)
            startNs = clock.nsecsElapsed();
    });
    model.initialize(nullptr);
    if (!waitFor([&] { return model.state() == LoomcrateModel::STATE_IDLING; })) {
        state.SkipWithError("the fake service gave no first page");
        return;
    }

    std::vector<double> cards;
    std::vector<double> plain;
    QStandardItemModel texts;
    QListView plainList;
    plainList.setModel(&texts);
    setUpList(plainList);

    for (auto _ : state) {
        startNs = -1;
        clock.start();
        model.setQuery(loomcrate::QueryParams());
        if (!waitFor([&] { return model.state() == LoomcrateModel::STATE_IDLING && startNs >= 0; })) {
            state.SkipWithError("the page did not arrive");
            return;
        }
        list.viewport()->repaint();
        const double cardMs = double(clock.nsecsElapsed() - startNs) / 1e6;
        cards.push_back(cardMs);

        texts.clear();
        QElapsedTimer plainClock;
        plainClock.start();
        for (int row = 0; row < 5; ++row)
            texts.appendRow(new QStandardItem(QStringLiteral("Patch %1 for the Zentrel hub").arg(row)));
        plainList.viewport()->repaint();
        plain.push_back(double(plainClock.nsecsElapsed()) / 1e6);
        state.SetIterationTime(cardMs / 1000);
    }

    // The spinner turning over the listed cards: no layout is made again.
    LoomcrateBrowserTimings timings = loomcrateBrowserTimings();
    const LoomcrateBrowserTimings previous = timings;
    timings.spinnerPeriod = std::chrono::milliseconds(5);
    setLoomcrateBrowserTimings(timings);
    zttest::FakeLoomcrateFault hold;
    hold.pathPrefix = "/api/alpha/patches/";
    hold.page = 2;
    hold.hold = true;
    fake.addFault(hold);
    model.fetchMore(QModelIndex());
    list.viewport()->repaint();
    const int before = delegate->layoutsComputed();
    int ticks = 0;
    QObject::connect(&model, &LoomcrateModel::progressIndicatorUpdated, [&](char) {
        ++ticks;
        list.viewport()->repaint();
    });
    waitFor([&] { return ticks >= 20; });
    const int spinnerLayouts = delegate->layoutsComputed() - before;
    fake.releaseHeld();
    waitFor([&] { return model.state() == LoomcrateModel::STATE_IDLING; });
    setLoomcrateBrowserTimings(previous);

    const double cardMedian = medianMs(cards);
    const double plainMedian = medianMs(plain);
    state.counters["cards_ms"] = cardMedian;
    state.counters["plain_ms"] = plainMedian;
    state.counters["ratio"] = plainMedian > 0 ? cardMedian / plainMedian : 0;
    state.counters["spinner_ticks"] = ticks;
    state.counters["spinner_layouts"] = spinnerLayouts;
    list.setModel(nullptr);
}
BENCHMARK(BM_LoomcrateBrowserPageOfCards)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
