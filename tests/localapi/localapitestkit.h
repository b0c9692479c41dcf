#pragma once

// Shared by the loopback tests: the token of the in-process router, requests built in a line, and
// a bounded wait for a condition while the test thread's event loop runs (so that hops to the
// test's GUI thread are served meanwhile).

#include "localapi/apimessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace localapi_test {

inline const QByteArray kToken = QByteArrayLiteral("0b7d3f9e-5c1a-4e2b-9d8f-6a7b8c9d0e1f");

using Query = std::vector<std::pair<QString, QString>>;

inline ApiRequest request(const char *method, const char *path, Query query = {}, QByteArray body = {},
                          const QByteArray &token = kToken,
                          const QByteArray &headerName = QByteArrayLiteral("X-Zentrel-Auth"))
{
    ApiRequest r;
    r.method = method;
    r.path = path;
    if (!token.isNull())
        r.headers.emplace_back(headerName, token);
    r.query = std::move(query);
    r.body = std::move(body);
    return r;
}

inline QJsonObject bodyOf(const ApiResponse &response)
{
    return QJsonDocument::fromJson(response.body).object();
}

// Runs the event loop until `done` holds; false when it still does not after the bound.
inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace localapi_test
