// The account's service request against the fake account service on 127.0.0.1 (plain http, log
// off): 1000 GETs of the issuer's small key set through sendServiceRequest, side by side with a
// bare cpp-httplib client (a new one per request, as the account makes) asking the same route of
// the same server. Goal: the median at most 1.2 times the bare request's. Reports both medians and
// their ratio; the iteration time is the account's.

#include "account/servicerequest.h"

#include "support/account/fakeaccount.h"

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_AccountServiceRequestGet(benchmark::State &state)
{
    zttest::FakeAccountService fake;
    if (!fake.isRunning()) {
        state.SkipWithError("the fake account service did not start");
        return;
    }
    const QString url = QString::fromStdString(fake.issuerUrl()) + QStringLiteral("/jwks");
    std::vector<double> mine;
    std::vector<double> bare;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto start = std::chrono::steady_clock::now();
            const ztaccount::ServiceResponse response = ztaccount::sendServiceRequest(url, QStringLiteral("GET"),
                QByteArray(), QString(), QString(), QString(), 15);
            mine.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (response.status != 200)
                state.SkipWithError("the account's request failed");
            benchmark::DoNotOptimize(response);

            start = std::chrono::steady_clock::now();
            httplib::Client client("127.0.0.1", fake.issuerPort());
            const httplib::Result result = client.Get("/jwks", {{"Accept", "application/json"}});
            bare.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (!result || result->status != 200)
                state.SkipWithError("the bare request failed");
        }
    }
    const double mineMedian = median(mine);
    const double bareMedian = median(bare);
    state.counters["account_ms"] = mineMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["ratio"] = bareMedian > 0 ? mineMedian / bareMedian : 0;
}
BENCHMARK(BM_AccountServiceRequestGet)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
