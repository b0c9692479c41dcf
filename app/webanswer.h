#pragma once

// What the download task (webgettask.h) reads from the head of an HTTP answer, apart from the
// cpp-httplib transfer so that each rule stands alone: where a redirect leads, whether a 403 is a
// rate limit worth one retry, and the warning line for a 403 of a release download. Every text
// read here comes from the answering server. Pure functions but the log line; any thread.

#include <QString>
#include <QUrl>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct WebAnswerHead
{
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // as received, in order

    // The value of the first header of that name (names compared without regard to ASCII case);
    // null when there is none.
    const std::string *header(std::string_view name) const;
};

// A status of 301..399 with a non-empty Location: the download goes on at redirectTarget().
// Anything else (300 included, or a 3xx without Location) is a final answer.
bool isRedirectAnswer(const WebAnswerHead &head);

// The address a redirect from `from` leads to: the Location text resolved against `from`, its
// fragment dropped. Empty when it cannot be followed: not an http or https address with a host, or
// plain http reached from https (a download made over TLS is never continued without it).
QUrl redirectTarget(const QUrl &from, const std::string &location);

// A 403 without Retry-After whose X-RateLimit-Remaining is exactly "0".
bool isRateLimitedAnswer(const WebAnswerHead &head);

// The warning line of a 403 answer to a release download, written to the debug log:
// "Catalog download HTTP 403 from" the answering host, then "request ID", "storage request ID" and
// "storage error" with the first 128 bytes of X-GitHub-Request-Id, X-Ms-Request-Id and
// X-Ms-Error-Code (empty when missing). The values are quoted, control characters escaped.
void logForbiddenReleaseAnswer(const QString &host, const WebAnswerHead &head);
