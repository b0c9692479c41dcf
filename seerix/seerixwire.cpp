/*
 * Holds the pure decisions and replies of the Seerix exchange: it classifies a parsed request as
 * public, spots recomputable tool calls in a raw body, derives recompute keys, checks tokens and
 * reads single headers. The two reply builders write into an UpstreamResponse the caller already
 * holds and change only its ok, messages, errorMessage and category fields. Nothing here keeps
 * state beyond constant tables, so every function may run on any thread.
 */
#include "seerix/seerixwire.h"

#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"

#include <QJsonArray>
#include <QStringList>

#include <array>
#include <string_view>

namespace ztseerix {

namespace {

// The service's own help tool, callable without an account.
constexpr const char *kAccessHelpTool = "zentrel_seerix_access_help";
// Lies in the range JSON-RPC leaves to servers (-32000 to -32099), so it does not clash with the
// protocol's own codes.
constexpr int kLocalErrorCode = -32001;
// 32 bytes in unpadded base64url take ceil(32 × 4 / 3) = 43 characters.
constexpr int kCanonicalTokenLength = 43;
constexpr int kCanonicalTokenBytes = 32;

// The read-only tools of the preset MCP server whose results may be computed again.
constexpr std::array<const char *, 13> kRecomputeTools = {
    "zentrel_resources_list",   "zentrel_resources_read",        "zentrel_resource_templates_list",
    "zentrel_search_reference", "zentrel_list_pipes",            "zentrel_get_pipe",
    "zentrel_list_examples",    "zentrel_list_mappable_targets", "zentrel_minimize_preset",
    "zentrel_scaffold_pipeline", "zentrel_validate_preset",      "zentrel_describe_layout",
    "zentrel_simulate_preset",
};

// Only A–Z are folded; every other byte, non-ASCII included, must match exactly, so the result
// never depends on the locale.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool classifyMethod(const QJsonObject &request)
{
    const QJsonValue method = request.value(QStringLiteral("method"));
    // A missing or non-string method returns false, which makes the message account-bound.
    if (!method.isString())
        return false;
    static const QStringList publicMethods = {
        QStringLiteral("initialize"),
        QStringLiteral("ping"),
        QStringLiteral("tools/list"),
        QStringLiteral("resources/list"),
        QStringLiteral("resources/templates/list"),
        QStringLiteral("prompts/list"),
        QStringLiteral("notifications/initialized"),
    };
    const QString name = method.toString();
    if (publicMethods.contains(name))
        return true;
    // A missing or non-object params reads as an empty object, so the help tool only counts when
    // params.name is exactly its string.
    const QJsonValue tool = request.value(QStringLiteral("params")).toObject().value(QStringLiteral("name"));
    return name == QLatin1String("tools/call") && tool.isString() && tool.toString() == QLatin1String(kAccessHelpTool);
}

void errorResponse(mcp_stdio_http::UpstreamResponse &out, const std::string &message, const std::string &category)
{
    out.ok = false;
    out.messages.clear();
    out.errorMessage = message;
    out.category = category;
}

void toolErrorResult(mcp_stdio_http::UpstreamResponse &out, const QJsonObject &request, const std::string &message,
                     const std::string &category)
{
    out.errorMessage = message;
    out.category = category;
    // A notification takes no reply, so it becomes a plain refusal.
    if (!request.contains(QStringLiteral("id"))) {
        out.ok = false;
        out.messages.clear();
        return;
    }
    const QString text = QString::fromStdString(message);
    // The id is copied as it came (string, number or null), so the client can match the reply to
    // its request.
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), request.value(QStringLiteral("id"))}};
    // A failed tool call becomes a tool result with isError, so the message reaches the client as
    // tool output. Every other method gets a JSON-RPC error that carries the category.
    if (request.value(QStringLiteral("method")).toString() == QLatin1String("tools/call")) {
        const QJsonObject content{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
        reply.insert(QStringLiteral("result"),
                     QJsonObject{{QStringLiteral("isError"), true}, {QStringLiteral("content"), QJsonArray{content}}});
    } else {
        const QJsonObject data{{QStringLiteral("category"), QString::fromStdString(category)}};
        reply.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), kLocalErrorCode},
                                                          {QStringLiteral("message"), text},
                                                          {QStringLiteral("data"), data}});
    }
    out.ok = true;
    out.messages.clear();
    out.messages.push_back(ztaccount::compactJson(reply).toStdString());
}

bool isRecomputeTool(const QByteArray &body)
{
    QJsonObject request;
    if (!ztaccount::parseStrictJsonObject(body, request))
        return false;
    // Only requests with an id qualify: a notification has no result to compute again.
    if (request.value(QStringLiteral("method")).toString() != QLatin1String("tools/call")
        || !request.contains(QStringLiteral("id")))
        return false;
    const QJsonValue name = request.value(QStringLiteral("params")).toObject().value(QStringLiteral("name"));
    if (!name.isString())
        return false;
    for (const char *tool : kRecomputeTools) {
        if (name.toString() == QLatin1String(tool))
            return true;
    }
    return false;
}

QString recomputeKey(const QString &installation, const QString &operationId)
{
    // The fixed prefix keeps these hashes apart from other SHA-256 uses of the same texts. The key
    // is deterministic, so every retry of one operation sends the same key.
    const QString text = QStringLiteral("seerix-recompute:") + installation + QLatin1Char(':') + operationId;
    // SHA-256 gives 32 bytes, which encode to the 43 characters that isCanonicalToken accepts.
    return ztaccount::base64UrlEncode(ztaccount::sha256(text.toUtf8()));
}

bool isCanonicalToken(const QString &text)
{
    // The length test alone would pass any 43 characters; the strict decode must then yield
    // exactly 32 bytes.
    return text.size() == kCanonicalTokenLength
           && ztaccount::base64UrlDecodeStrict(text).size() == kCanonicalTokenBytes;
}

bool isCanonicalToken(const std::string &text)
{
    // Anything but the 43 ASCII characters of the alphabet fails; the length check spares the
    // conversion of long values.
    return text.size() == static_cast<std::size_t>(kCanonicalTokenLength)
           && isCanonicalToken(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

std::string singleHeaderValue(const mcp_stdio_http::HeaderList &headers, const std::string &name)
{
    const std::string *value = nullptr;
    for (const auto &[headerName, headerValue] : headers) {
        if (!equalsIgnoringAsciiCase(headerName, name))
            continue;
        // Only a pointer into `headers` is kept while scanning, so nothing is copied unless
        // exactly one header matches.
        if (value)
            return {};
        value = &headerValue;
    }
    // An empty value in the only match also comes back empty, so callers cannot tell it from a
    // missing header.
    return value ? *value : std::string();
}

} // namespace ztseerix
