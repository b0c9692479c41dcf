// The stdio bridge's event-stream reader on one event of 16 MiB fed in 16 KiB chunks (as an upstream
// reply arrives), side by side with a memchr line split of the same bytes into a line buffer (the
// least any reader of the stream must do). Goal: at least half the split's throughput. Reports both
// medians in MB/s and the ratio of the reader's throughput to the split's; the iteration time is
// the reader's.

#include "seerix/stdio-bridge/sseparser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 16 * 1024;

double medianSeconds(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double timed(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One "message" event whose data is a JSON-RPC result of just under 16 MiB.
std::string largeEvent()
{
    const std::string head = R"(data: {"jsonrpc":"2.0","id":1,"result":{"text":")";
    const std::string tail = "\"}}\n\n";
    const std::size_t fill = mcp_stdio_http::SseParser::kMaxEventBytes - head.size() - tail.size() - 16;
    std::string text(fill, 'x');
    for (std::size_t i = 0; i < fill; i += 61)
        text[i] = ' ';
    return head + text + tail;
}

std::size_t parseEvent(const std::string &stream)
{
    std::size_t delivered = 0;
    mcp_stdio_http::SseParser parser([&](const std::string &data) {
        delivered += data.size();
        return true;
    });
    for (std::size_t offset = 0; offset < stream.size(); offset += kChunk)
        parser.feed(stream.data() + offset, std::min(kChunk, stream.size() - offset));
    parser.finish();
    return delivered;
}

std::size_t splitLines(const std::string &stream)
{
    std::string line;
    std::size_t longest = 0;
    for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
        const char *p = stream.data() + offset;
        const char *end = p + std::min(kChunk, stream.size() - offset);
        while (p < end) {
            const auto *lineEnd = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!lineEnd) {
                line.append(p, end);
                break;
            }
            line.append(p, lineEnd);
            longest = std::max(longest, line.size());
            line.clear();
            p = lineEnd + 1;
        }
    }
    return longest;
}

void BM_SseParserOneLargeEventInChunks(benchmark::State &state)
{
    const std::string stream = largeEvent();
    std::vector<double> parser;
    std::vector<double> split;
    for (auto _ : state) {
        std::size_t delivered = 0;
        const double seconds = timed([&] { delivered = parseEvent(stream); });
        parser.push_back(seconds);
        state.SetIterationTime(seconds);
        if (delivered + 8 != stream.size())
            state.SkipWithError("the event was not delivered whole");
        std::size_t longest = 0;
        split.push_back(timed([&] { longest = splitLines(stream); }));
        benchmark::DoNotOptimize(longest);
    }
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    const double parserSeconds = medianSeconds(parser);
    const double splitSeconds = medianSeconds(split);
    state.counters["parser_MBps"] = parserSeconds > 0 ? megabytes / parserSeconds : 0;
    state.counters["memchr_split_MBps"] = splitSeconds > 0 ? megabytes / splitSeconds : 0;
    state.counters["throughput_ratio"] = parserSeconds > 0 ? splitSeconds / parserSeconds : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SseParserOneLargeEventInChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
