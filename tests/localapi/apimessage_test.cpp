// The request readers and answer writers of the loopback routes: headers by name without regard
// to case, the query readers' rules, JSON bodies, the sequence numbers read from JSON, and the
// token comparison.

#include "localapitestkit.h"

#include "localapi/apimessage.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace apimessage_test {

using namespace localapi_test;

// The request keeps repeated headers as given, and the lookup returns the first match ignoring
// case. A missing name gives a null array, not only an empty one. The response works the other
// way: setting a header twice under names that differ only in case replaces the value, so one
// entry remains and it holds the later value.
TEST(ApiMessage, HeadersAreFoundByNameWithoutRegardToCaseAndTheFirstWins)
{
    ApiRequest r;
    r.headers = {{"x-zentrel-auth", "first"}, {"X-Zentrel-Auth", "second"}, {"Other", "o"}};
    EXPECT_EQ(r.header("X-ZENTREL-AUTH"), QByteArray("first"));
    EXPECT_TRUE(r.header("Missing").isNull());

    ApiResponse response;
    response.setHeader("cache-control", "a");
    response.setHeader("Cache-Control", "no-store");
    ASSERT_EQ(response.headers.size(), 1u);
    EXPECT_EQ(response.header("CACHE-CONTROL"), QByteArray("no-store"));
}

// Each case gives the result expected from both readers for one query text. The int reader refuses
// anything above 2147483647, while the 64-bit reader takes values up to 18446744073709551615 and
// refuses one more. A sign, a hex prefix, a decimal point, an empty text or letters fail in both.
TEST(ApiMessage, QueryIntegersFollowQtsDecimalReading)
{
    const struct
    {
        const char *text;
        bool intOk;
        int intValue;
        bool uintOk;
        quint64 uintValue;
    } cases[] = {
        {"0", true, 0, true, 0},
        {"42", true, 42, true, 42},
        {"2147483647", true, 2147483647, true, 2147483647},
        {"2147483648", false, 0, true, 2147483648ull},
        {"18446744073709551615", false, 0, true, 18446744073709551615ull},
        {"18446744073709551616", false, 0, false, 0},
        {"-1", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"1.0", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"abc", false, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ApiRequest r = request("GET", "/", {{"n", QString::fromLatin1(c.text)}});
        // The outputs start at -5 and 77, so a failed read must leave them untouched; only a
        // successful read writes them.
        int intValue = -5;
        EXPECT_EQ(queryNonNegativeInt(r, "n", &intValue), c.intOk);
        EXPECT_EQ(intValue, c.intOk ? c.intValue : -5);
        quint64 uintValue = 77;
        EXPECT_EQ(queryUInt64(r, "n", &uintValue), c.uintOk);
        EXPECT_EQ(uintValue, c.uintOk ? c.uintValue : 77u);
    }
    // An absent key fails in both readers.
    int value = 0;
    quint64 big = 0;
    EXPECT_FALSE(queryNonNegativeInt(request("GET", "/"), "n", &value));
    EXPECT_FALSE(queryUInt64(request("GET", "/"), "n", &big));
    // The first of two values counts.
    EXPECT_TRUE(queryNonNegativeInt(request("GET", "/", {{"n", "3"}, {"n", "x"}}), "n", &value));
    EXPECT_EQ(value, 3);
}

// Only a JSON object counts as a body, and whitespace around it is allowed. Arrays, bare numbers,
// an empty body, a truncated object, trailing text and a stray leading byte all fail.
TEST(ApiMessage, OnlyAJsonObjectIsABody)
{
    const struct
    {
        QByteArray body;
        bool ok;
    } cases[] = {
        {"{}", true},
        {R"({"a":[1,{"b":null}]})", true},
        {" {\"a\":1} \n", true},
        {"", false},
        {"[]", false},
        {"1", false},
        {"{", false},
        {"{}x", false},
        {"\xff{}", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // Body and error start out filled, so the test sees that success clears the error and
        // failure empties the body and sets the fixed message.
        QJsonObject body{{"stale", 1}};
        QString error = QStringLiteral("stale");
        ApiRequest r;
        r.body = c.body;
        EXPECT_EQ(parseJsonBody(r, &body, &error), c.ok);
        EXPECT_EQ(error, c.ok ? QString() : QStringLiteral("Request body must be a JSON object."));
        if (!c.ok) {
            EXPECT_TRUE(body.isEmpty());
        }
    }
}

// A string of digits reads across the full 64-bit range, while a number reads only when it is
// whole and not negative. 1.8446744073709552e19 is 2^64 as a double, one past the largest value,
// so it fails. Booleans, undefined values and arrays fail too.
TEST(ApiMessage, SequenceNumbersReadFromDigitsOrWholeNumbers)
{
    const struct
    {
        QJsonValue value;
        bool ok;
        quint64 out;
    } cases[] = {
        {QJsonValue("18446744073709551615"), true, 18446744073709551615ull},
        {QJsonValue("0"), true, 0},
        {QJsonValue(12.0), true, 12},
        {QJsonValue(12.5), false, 0},
        {QJsonValue(-1), false, 0},
        {QJsonValue("-1"), false, 0},
        {QJsonValue("ten"), false, 0},
        {QJsonValue(1.8446744073709552e19), false, 0},
        {QJsonValue(true), false, 0},
        {QJsonValue(), false, 0},
        {QJsonValue(QJsonArray{1}), false, 0},
    };
    for (const auto &c : cases) {
        // Every failing case expects 0, so a failed read here writes 0 into the output, unlike the
        // query readers, which leave it alone.
        quint64 out = 99;
        EXPECT_EQ(jsonInt64(c.value, &out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

// Only a string value counts, with whitespace trimmed at both ends; a number or a missing key
// gives an empty id.
TEST(ApiMessage, SessionIdsAreTrimmedStrings)
{
    EXPECT_EQ(sessionIdFromBody(QJsonObject{{"sessionId", " abc\t"}}), QStringLiteral("abc"));
    EXPECT_TRUE(sessionIdFromBody(QJsonObject{{"sessionId", 5}}).isEmpty());
    EXPECT_TRUE(sessionIdFromBody(QJsonObject{}).isEmpty());
}

// A prefix, an extension and a same-length token that differs in its last byte must all fail. Two
// empty tokens, whether null or empty, never match.
TEST(ApiMessage, TheTokenMatchesOnlyItselfAndNeverWhenEmpty)
{
    EXPECT_TRUE(tokenMatches(kToken, kToken));
    EXPECT_FALSE(tokenMatches(kToken.left(10), kToken));
    EXPECT_FALSE(tokenMatches(kToken + "x", kToken));
    QByteArray last = kToken;
    last[last.size() - 1] = 'e';
    EXPECT_FALSE(tokenMatches(last, kToken));
    EXPECT_FALSE(tokenMatches(QByteArray(), QByteArray()));
    EXPECT_FALSE(tokenMatches(QByteArray(""), QByteArray("")));
}

// Keys come out sorted as a, m, z whatever order they were inserted in, with no spaces and the
// slash not escaped. The status passes through unchanged. The error object carries the text and ok
// false, and emptyResponse has no body.
TEST(ApiMessage, AnswersAreCompactJsonInKeyOrder)
{
    const ApiResponse answer = jsonResponse(QJsonObject{{"z", 1}, {"a", "/path"}, {"m", QJsonArray{}}}, 418);
    EXPECT_EQ(answer.status, 418);
    EXPECT_EQ(answer.body, QByteArray(R"({"a":"/path","m":[],"z":1})"));
    EXPECT_EQ(answer.contentType, QByteArray("application/json"));
    EXPECT_EQ(jsonResponse(apiErrorObject("Nope."), 400).body, QByteArray(R"({"error":"Nope.","ok":false})"));
    EXPECT_TRUE(emptyResponse(404).body.isEmpty());
}

} // namespace apimessage_test
