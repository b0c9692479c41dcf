// The patch-sharing client against the fake service on 127.0.0.1 (plain http, so that the
// client's own work is what differs):
// - one search page of five patches with their artwork (the page and five downloads) through the
//   client, side by side with bare cpp-httplib GETs of the same six addresses from the same fake;
//   goal: at most 1.2 times the bare GETs;
// - mapping a page of 100 patch records, side by side with nlohmann::json::parse of the same body
//   alone; goal: at most 2 times the parse.
// Both report the two medians and their ratio; the iteration time is the client's.

#include "loomcrate/client/client.h"
#include "loomcrate/client/mapping.h"

#include "support/loomcrate/fakeloomcrate.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportPair(benchmark::State &state, const std::vector<double> &mine, const std::vector<double> &bare)
{
    const double mineMedian = medianOf(mine);
    const double bareMedian = medianOf(bare);
    state.counters["client_ms"] = mineMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["ratio"] = bareMedian > 0 ? mineMedian / bareMedian : 0;
}

void BM_LoomcrateSearchPageWithArtwork(benchmark::State &state)
{
    zttest::FakeLoomcrate fake;
    loomcrate::Client client(fake.baseUrl(), "ZentrelEditor", loomcrate::Version{1, 17, 0, ""}, "Varnek");
    if (client.init(nullptr) != 0) {
        state.SkipWithError("the fake service did not answer the listings");
        return;
    }
    loomcrate::QueryParams params;
    params.setPerPage(5);
    params.setPlatforms({7});
    const std::string pageTarget = params.path() + "&page=1";
    std::vector<std::string> artworkTargets;
    for (const zttest::FakePatch &patch : fake.patches()) {
        if (artworkTargets.size() < 5)
            artworkTargets.push_back("/media/artwork/" + std::to_string(patch.listed["id"].get<int>()) + ".png");
    }

    httplib::Client bare(fake.baseUrl());
    bare.set_default_headers({{"User-Agent", client.userAgent()}, {"Accept-Encoding", "gzip, deflate"}});
    bare.set_follow_location(true);

    std::vector<double> mine;
    std::vector<double> plain;
    size_t bytes = 0;
    for (auto _ : state) {
        const double clientSeconds = secondsOf([&] {
            loomcrate::Query query = client.query(params);
            if (query.fetchNextPage() != 5)
                state.SkipWithError("the page did not hold five patches");
            for (const loomcrate::Patch &patch : query.results()) {
                std::vector<uint8_t> image;
                client.downloadFile(image, patch.artwork);
                bytes += image.size();
            }
        });
        const double bareSeconds = secondsOf([&] {
            const httplib::Result page = bare.Get(pageTarget);
            benchmark::DoNotOptimize(page);
            for (const std::string &target : artworkTargets) {
                const httplib::Result image = bare.Get(target);
                benchmark::DoNotOptimize(image);
            }
        });
        state.SetIterationTime(clientSeconds);
        mine.push_back(clientSeconds);
        plain.push_back(bareSeconds);
    }
    benchmark::DoNotOptimize(bytes);
    reportPair(state, mine, plain);
}
BENCHMARK(BM_LoomcrateSearchPageWithArtwork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

std::string hundredPatchPage()
{
    nlohmann::json page = nlohmann::json::array();
    for (int id = 1; id <= 100; ++id) {
        nlohmann::json record = zttest::FakeLoomcrate::patch(id, "Patch number " + std::to_string(id)).listed;
        page.push_back(record);
    }
    std::string body = page.dump();
    for (size_t pos = body.find("{base}"); pos != std::string::npos; pos = body.find("{base}", pos))
        body.replace(pos, 6, "https://loomcrate.varnek.example");
    return body;
}

void BM_LoomcrateMapHundredPatchPage(benchmark::State &state)
{
    const std::string body = hundredPatchPage();
    std::vector<double> mine;
    std::vector<double> parseOnly;
    for (auto _ : state) {
        const double mapSeconds = secondsOf([&] {
            std::vector<loomcrate::Patch> patches;
            if (loomcrate::readPatchList(body, patches) != 0 || patches.size() != 100)
                state.SkipWithError("the page did not map");
            benchmark::DoNotOptimize(patches);
        });
        const double parseSeconds = secondsOf([&] {
            nlohmann::json document = nlohmann::json::parse(body);
            benchmark::DoNotOptimize(document);
        });
        state.SetIterationTime(mapSeconds);
        mine.push_back(mapSeconds);
        parseOnly.push_back(parseSeconds);
    }
    reportPair(state, mine, parseOnly);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_LoomcrateMapHundredPatchPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
