/*
 * Holds the process-wide timings behind a mutex and performs one blocking POST per call.
 * postTelemetryBody checks the origin, builds a plain or TLS client for its host and port, and
 * applies the current timings. It then sends the body with a receiver that counts and discards the
 * answer, and maps the outcome to 0 or a negative code.
 */
#include "telemetry/telemetryupload.h"

#include "zentrelversion.h"

#include <QUrl>

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

// The collector answers with a status and a few bytes at most.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// Readers get a copy taken under the lock, so a test that changes the timings cannot tear a value
// while a running upload reads it.
std::mutex g_telemetryTimingsMutex;
TelemetryTimings g_telemetryTimings;

} // namespace

TelemetryTimings telemetryTimings()
{
    std::lock_guard lock(g_telemetryTimingsMutex);
    return g_telemetryTimings;
}

void setTelemetryTimings(const TelemetryTimings &timings)
{
    std::lock_guard lock(g_telemetryTimingsMutex);
    g_telemetryTimings = timings;
}

QByteArray telemetryUserAgent()
{
    return QByteArray("ZentrelEditor / ") + kApplicationVersion + " ['Varnek'] Windows";
}

int postTelemetryBody(const TelemetryEndpoint &endpoint, const QByteArray &body)
{
    // Every rejection of the origin or of the client returns cpp-httplib's Unknown error, negated.
    constexpr int kUnusableOrigin = -int(httplib::Error::Unknown);
    const QUrl origin(endpoint.origin, QUrl::StrictMode);
    const QString scheme = origin.scheme();
    const bool tls = scheme == QLatin1String("https");
    if (!origin.isValid() || (!tls && scheme != QLatin1String("http")) || origin.host().isEmpty()
        || !origin.userInfo().isEmpty() || (!origin.path().isEmpty() && origin.path() != QLatin1String("/"))
        || origin.hasQuery() || origin.hasFragment())
        return kUnusableOrigin;
    const std::string host = origin.host().toStdString();
    // Without an explicit port the scheme's default is used: 443 for https, 80 for http.
    const int port = origin.port(tls ? 443 : 80);

    std::unique_ptr<httplib::ClientImpl> client;
    if (tls) {
        auto secure = std::make_unique<httplib::SSLClient>(host, port);
        secure->enable_server_certificate_verification(true);
        if (!endpoint.caBundlePath.isEmpty())
            secure->set_ca_cert_path(endpoint.caBundlePath.toStdString());
        client = std::move(secure);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, port);
    }
    // A client that could not be set up is reported the same way as an unusable origin.
    if (!client->is_valid())
        return kUnusableOrigin;
    const TelemetryTimings timings = telemetryTimings();
    client->set_connection_timeout(timings.connectTimeout);
    client->set_read_timeout(timings.readTimeout);
    // The write time-out reuses the read time-out, because the timings have no separate one.
    client->set_write_timeout(timings.readTimeout);
    client->set_compress(false);
    client->set_decompress(false);
    // Redirects are not followed, so a 3xx answer ends as a failure with its negated status.
    client->set_follow_location(false);
    client->set_keep_alive(false);

    httplib::Request request;
    request.method = "POST";
    request.path = kTelemetryUploadPath;
    request.headers = {{"User-Agent", telemetryUserAgent().toStdString()},
                       {"Content-Type", "application/octet-stream"}};
    request.body.assign(body.constData(), size_t(body.size()));
    // Only the status counts. The answer's body is outside input: it is discarded, and no more of
    // it than kMaxAnswerBytes is read.
    size_t answerBytes = 0;
    bool answerTooLarge = false;
    // Returning false makes the client stop reading, so once more than 64 KiB has arrived the
    // answer is abandoned.
    request.content_receiver = [&](const char *, size_t length, uint64_t, uint64_t) {
        answerBytes += length;
        answerTooLarge = answerBytes > kMaxAnswerBytes;
        return !answerTooLarge;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    // An abort by the receiver makes send report failure. When a status had already been read, it
    // is kept and judged below, so an oversized answer with status 200 still counts as success.
    if (!client->send(request, response, error) && !(answerTooLarge && response.status > 0))
        return -int(error);
    if (response.status == 200)
        return 0;
    // Any other answer fails, also a status line that reads as 0.
    return response.status > 0 ? -response.status : kUnusableOrigin;
}
