#pragma once

// The telemetry upload's transport and its times. One POST of a packed body to the collector's
// path over cpp-httplib: https with the server's certificate and host name always checked (against
// a CA bundle file when one is given, else the HTTP client's default trust sources), the fixed
// User-Agent, "application/octet-stream", the body's length, nothing compressed. Any thread.

#include <QByteArray>
#include <QString>

#include <chrono>

// The one place of the store's periods and waits; tests shorten them. Any thread.
struct TelemetryTimings
{
    std::chrono::milliseconds period{30000};         // between uploads
    std::chrono::milliseconds backoffUnit{1000};     // one second of back-off after failed uploads
    std::chrono::milliseconds connectTimeout{10000}; // of an upload
    std::chrono::milliseconds readTimeout{10000};    // and of its answer (also the write time-out)
    std::chrono::milliseconds busyTimeout{5000};     // SQLite's wait for a lock, per statement
};

TelemetryTimings telemetryTimings();
void setTelemetryTimings(const TelemetryTimings &timings);

// Where uploads go.
struct TelemetryEndpoint
{
    QString origin;       // "https://host" or "https://host:port" (plain http only for local tests)
    QString caBundlePath; // empty: the HTTP client's default certificate sources
};

inline constexpr const char *kTelemetryUploadPath = "/zentrel/telemetry/v1/";

// "ZentrelEditor / <version> ['Varnek'] Windows", a fixed text unlike the downloads' agent.
QByteArray telemetryUserAgent();

// Posts the body; 0 when the collector answered 200, else the negated client error (cpp-httplib's
// code; 1 for an origin that cannot be used) or the negated status. The answer's body is
// discarded, and no more than 64 KiB of it is read.
int postTelemetryBody(const TelemetryEndpoint &endpoint, const QByteArray &body);
