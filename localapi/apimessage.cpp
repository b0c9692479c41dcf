/*
 * Helpers for the local API's request and response values. They cover case-insensitive header
 * lookup and replacement, first-match query lookup, JSON response builders, and parsers that
 * report bad input by returning false. Token checks go through OpenSSL's CRYPTO_memcmp, whose time
 * does not depend on where the bytes differ.
 */
#include "localapi/apimessage.h"

#include "localapi/shared/pipeaddress.h"

#include <QJsonDocument>

#include <openssl/crypto.h>

#include <cmath>
#include <limits>

QByteArray ApiRequest::header(const QByteArray &name) const
{
    // The first header that matches without regard to case wins. A missing header and an empty one
    // both give an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool ApiRequest::hasQuery(const QString &name) const
{
    // Unlike queryValue, this tells a missing parameter from an empty one.
    for (const auto &entry : query) {
        if (entry.first == name)
            return true;
    }
    return false;
}

QString ApiRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

void ApiResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // A matching header is replaced in place, keeping its position, so a name appears only once
    // when every header is added through this method.
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

QByteArray ApiResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject apiErrorObject(const QString &message)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

void sendJsonResponse(ApiResponse *response, const QJsonObject &body, int status)
{
    response->status = status;
    response->body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    response->contentType = QByteArrayLiteral("application/json");
}

ApiResponse jsonResponse(const QJsonObject &body, int status)
{
    ApiResponse response;
    sendJsonResponse(&response, body, status);
    return response;
}

ApiResponse emptyResponse(int status)
{
    ApiResponse response;
    response.status = status;
    return response;
}

bool parseJsonBody(const ApiRequest &request, QJsonObject *body, QString *error)
{
    *body = QJsonObject();
    error->clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    // Valid JSON that is not an object, such as an array, is refused as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("Request body must be a JSON object.");
        return false;
    }
    *body = document.object();
    return true;
}

bool queryNonNegativeInt(const ApiRequest &request, const QString &name, int *value)
{
    if (!request.hasQuery(name))
        return false;
    bool ok = false;
    // Base 10 only. "12" gives 12, while "-3" and "abc" give false and leave *value unchanged.
    const int number = request.queryValue(name).toInt(&ok, 10);
    if (!ok || number < 0)
        return false;
    *value = number;
    return true;
}

bool queryUInt64(const ApiRequest &request, const QString &name, quint64 *value)
{
    if (!request.hasQuery(name))
        return false;
    bool ok = false;
    const quint64 number = request.queryValue(name).toULongLong(&ok, 10);
    if (!ok)
        return false;
    *value = number;
    return true;
}

bool queryPipeAddress(const ApiRequest &request, int *row, int *column, QString *error)
{
    // A missing parameter is reported here; parsing and its errors are left to
    // singleSegmentAddress.
    if (!request.hasQuery(QStringLiteral("address"))) {
        *error = QStringLiteral("address query parameter must contain a JSON array of coordinate pairs.");
        return false;
    }
    return singleSegmentAddress(request.queryValue(QStringLiteral("address")), row, column, error);
}

bool jsonInt64(const QJsonValue &value, quint64 *out)
{
    *out = 0;
    // The string form keeps integers above 2^53 exact, which a JSON double cannot.
    if (value.isString()) {
        bool ok = false;
        const quint64 number = value.toString().toULongLong(&ok, 10);
        if (!ok)
            return false;
        *out = number;
        return true;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole, not negative, and below 2^64 (the largest double that converts without overflow).
        if (!(number >= 0) || std::floor(number) != number || number >= 18446744073709551616.0)
            return false;
        *out = quint64(number);
        return true;
    }
    return false;
}

QString sessionIdFromBody(const QJsonObject &body)
{
    // A missing or non-string sessionId yields an empty string.
    return body.value(QStringLiteral("sessionId")).toString().trimmed();
}

bool tokenMatches(const QByteArray &given, const QByteArray &expected)
{
    // An empty expected token never matches. The lengths are compared first because CRYPTO_memcmp
    // compares a fixed number of bytes.
    if (expected.isEmpty() || given.size() != expected.size())
        return false;
    return CRYPTO_memcmp(given.constData(), expected.constData(), size_t(expected.size())) == 0;
}
