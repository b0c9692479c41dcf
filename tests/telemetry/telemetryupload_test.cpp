// The upload's transport against a collector of the test's own on 127.0.0.1: its answer is read no
// further than a small bound (the answer is only its status; an endless one held the upload, and
// grew the editor, for as long as it went on).

#include "telemetry/telemetryupload.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace telemetryupload_test {

TEST(TelemetryUpload, TheCollectorsAnswerIsReadNoFurtherThanItsBound)
{
    std::atomic<bool> stop{false};
    httplib::Server collector;
    collector.Post(kTelemetryUploadPath, [&stop](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("application/octet-stream", [&stop](size_t, httplib::DataSink &sink) {
            static const std::string chunk(65536, 'x');
            if (stop)
                sink.done();
            return stop || sink.write(chunk.data(), chunk.size());
        });
    });
    const int port = collector.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&collector] { collector.listen_after_bind(); });

    const TelemetryEndpoint endpoint{QStringLiteral("http://127.0.0.1:%1").arg(port), QString()};
    auto upload = std::async(std::launch::async, [&endpoint] { return postTelemetryBody(endpoint, "body"); });
    const bool ended = upload.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    stop = true; // lets an upload that reads on come to its end
    EXPECT_TRUE(ended);
    EXPECT_EQ(upload.get(), 0) << "the collector said 200";
    collector.stop();
    listener.join();
}

} // namespace telemetryupload_test
