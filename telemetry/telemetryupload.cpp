#include "telemetry/telemetryupload.h"

#include "zentrelversion.h"

#include <QUrl>

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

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
    constexpr int kUnusableOrigin = -int(httplib::Error::Unknown);
    const QUrl origin(endpoint.origin, QUrl::StrictMode);
    const QString scheme = origin.scheme();
    const bool tls = scheme == QLatin1String("https");
    if (!origin.isValid() || (!tls && scheme != QLatin1String("http")) || origin.host().isEmpty()
        || !origin.userInfo().isEmpty() || (!origin.path().isEmpty() && origin.path() != QLatin1String("/"))
        || origin.hasQuery() || origin.hasFragment())
        return kUnusableOrigin;
    const std::string host = origin.host().toStdString();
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
    if (!client->is_valid())
        return kUnusableOrigin;
    const TelemetryTimings timings = telemetryTimings();
    client->set_connection_timeout(timings.connectTimeout);
    client->set_read_timeout(timings.readTimeout);
    client->set_write_timeout(timings.readTimeout);
    client->set_compress(false);
    client->set_decompress(false);
    client->set_follow_location(false);
    client->set_keep_alive(false);

    const httplib::Headers headers = {{"User-Agent", telemetryUserAgent().toStdString()}};
    const httplib::Result result = client->Post(kTelemetryUploadPath, headers, body.constData(), size_t(body.size()),
                                                "application/octet-stream");
    if (!result)
        return -int(result.error());
    if (result->status == 200)
        return 0;
    // Any other answer fails, also a status line that reads as 0.
    return result->status > 0 ? -result->status : kUnusableOrigin;
}
