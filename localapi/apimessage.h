#pragma once

// A request and an answer of the loopback interface as its routes see them, apart from the HTTP
// library, and the helpers that read requests and write answers. The route layer (LocalApiRouter)
// works on these alone, so that it runs in process without sockets (tests, the fuzz target).
//
// Everything here reads outside input: a local program may send any method, path, header, query
// or body. Plain values and functions; any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <utility>
#include <vector>

using ApiHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct ApiRequest
{
    QByteArray method;
    QByteArray path;  // without the query
    ApiHeaders headers; // as received, in order
    // The query parameters, already split and percent-decoded, in order.
    std::vector<std::pair<QString, QString>> query;
    QByteArray body;
    // The socket of the request's connection while a worker serves it over HTTP, -1 in process: a
    // request that waits for the window watches it, so that it is dropped once its client has gone.
    int clientSocket = -1;

    // The first header of that name, compared without regard to case; empty when there is none.
    QByteArray header(const QByteArray &name) const;
    bool hasQuery(const QString &name) const;
    // The first value of the parameter; empty when it is absent.
    QString queryValue(const QString &name) const;
};

struct ApiResponse
{
    int status = 200;
    ApiHeaders headers;
    QByteArray contentType; // empty with an empty body
    QByteArray body;

    // Replaces a header of that name (compared without regard to case) or adds it.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
};

// {"error": message, "ok": false}.
QJsonObject apiErrorObject(const QString &message);
// The status and the object as compact JSON (members in key order, no white space) of content
// type "application/json".
void sendJsonResponse(ApiResponse *response, const QJsonObject &body, int status);
ApiResponse jsonResponse(const QJsonObject &body, int status);
// A status with an empty body (the 404 of an unknown method or path).
ApiResponse emptyResponse(int status);

// The body as a JSON object; anything else (also an empty body) gives "Request body must be a
// JSON object.".
bool parseJsonBody(const ApiRequest &request, QJsonObject *body, QString *error);
// A parameter that is present and reads as an int >= 0 (Qt's base-10 toInt).
bool queryNonNegativeInt(const ApiRequest &request, const QString &name, int *value);
// A parameter that is present and reads as an unsigned 64-bit number (Qt's base-10 toULongLong).
bool queryUInt64(const ApiRequest &request, const QString &name, quint64 *value);
// The one-segment pipe address in "address": "address query parameter must contain a JSON array
// of coordinate pairs." when it is absent, else the address parser's texts.
bool queryPipeAddress(const ApiRequest &request, int *row, int *column, QString *error);

// A string of decimal digits (Qt's unsigned 64-bit conversion) or a whole JSON number >= 0; any
// other value gives 0 and false.
bool jsonInt64(const QJsonValue &value, quint64 *out);
// The member "sessionId" as a string (another type reads as empty), trimmed.
QString sessionIdFromBody(const QJsonObject &body);

// Whether `given` is exactly `expected`, compared in constant time for equal lengths; an empty
// expected value matches nothing.
bool tokenMatches(const QByteArray &given, const QByteArray &expected);
