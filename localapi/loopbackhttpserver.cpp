#include "localapi/loopbackhttpserver.h"

#include "localapi/apimessage.h"
#include "localapi/localapirouter.h"

#include <cstdlib>
#include <utility>

namespace {

// The method, path, headers and query of a request; the body is the caller's.
ApiRequest requestHead(const httplib::Request &request)
{
    ApiRequest head;
    head.method = QByteArray::fromStdString(request.method);
    head.path = QByteArray::fromStdString(request.path);
    head.headers.reserve(request.headers.size());
    for (const auto &[name, value] : request.headers)
        head.headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    head.query.reserve(request.params.size());
    for (const auto &[name, value] : request.params)
        head.query.emplace_back(QString::fromStdString(name), QString::fromStdString(value));
    return head;
}

void setHeader(httplib::Response &response, const QByteArray &name, const QByteArray &value)
{
    response.headers.erase(name.toStdString());
    response.set_header(name.toStdString(), value.toStdString());
}

void writeResponse(const ApiResponse &answer, httplib::Response &response)
{
    response.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        setHeader(response, name, value);
    if (!answer.body.isEmpty())
        response.set_content(answer.body.constData(), size_t(answer.body.size()), answer.contentType.constData());
}

void addHeadersForEveryAnswer(const ApiRequest &request, httplib::Response &response)
{
    for (const auto &[name, value] : LocalApiRouter::headersForEveryAnswer(request.path))
        setHeader(response, name, value);
}

GuardedHttpLimits loopbackLimits(GuardedHttpLimits limits, qint64 maxBodyBytes)
{
    limits.maxDrainBytes = 2 * maxBodyBytes;
    limits.maxBodyBytes = maxBodyBytes;
    limits.ignoredHeaders.push_back("Range");
    return limits;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(LocalApiRouter &router, qint64 maxBodyBytes, GuardedHttpLimits limits,
                                       RequestLogger logger)
    : GuardedHttpServer(loopbackLimits(std::move(limits), maxBodyBytes)), m_router(router), m_maxBodyBytes(maxBodyBytes)
{
    set_payload_max_length(size_t(maxBodyBytes));

    // On the watcher's thread, from the head alone: "/healthz" and the status go to the workers of
    // their own, and the body of a request refused before it (401, 404) is not read.
    setRequestSorter([this](const RequestHeadFields &head) {
        ApiRequest request;
        request.method = QByteArray::fromStdString(head.method);
        // The path and the header values as the library will read them (percent-decoded).
        const std::string path = head.target.substr(0, head.target.find('?'));
        request.path = QByteArray::fromStdString(httplib::detail::decode_url(path, false));
        if (const std::string *token = head.header("X-Zentrel-Auth"))
            request.headers.emplace_back(QByteArrayLiteral("X-Zentrel-Auth"),
                                         QByteArray::fromStdString(httplib::detail::decode_url(*token, false)));
        GuardedRequestPlan plan;
        plan.quick = LocalApiRouter::isQuickRoute(request.method, request.path);
        plan.bodyFirst = !m_router.answeredBeforeBody(request);
        return plan;
    });

    // Both run before the body is read: the first for a client that waits for "100 Continue",
    // the second for every request.
    set_expect_100_continue_handler([this](const httplib::Request &req, httplib::Response &res) {
        const ApiRequest head = requestHead(req);
        addHeadersForEveryAnswer(head, res);
        if (std::optional<ApiResponse> early = m_router.checkBeforeBody(head)) {
            writeResponse(*early, res);
            endConnectionAfterAnswer(res);
            return early->status;
        }
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > quint64(m_maxBodyBytes)) {
            res.status = 413;
            endConnectionAfterAnswer(res);
            return 413;
        }
        return 100;
    });
    set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        const ApiRequest head = requestHead(req);
        addHeadersForEveryAnswer(head, res);
        if (std::optional<ApiResponse> early = m_router.checkBeforeBody(head)) {
            writeResponse(*early, res);
            endConnectionAfterAnswer(res);
            return HandlerResponse::Handled;
        }
        // No GET route takes a body and the library does not read one: the connection ends with
        // the answer, so that the body is never taken for the next request.
        if (req.method == "GET"
            && (req.has_header("Transfer-Encoding")
                || std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0))
            endConnectionAfterAnswer(res);
        return HandlerResponse::Unhandled;
    });

    // The route layer has its own table; the library only hands every request over.
    Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        answerFromRouter(req, res, QByteArray::fromStdString(req.body));
    });
    // POST without a body.
    Post(".*", [this](const httplib::Request &req, httplib::Response &res) {
        answerFromRouter(req, res, QByteArray::fromStdString(req.body));
    });
    // POST with a body, read here up to the limit.
    Post(".*", [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        // An HTTP/1.1 request with neither a length nor chunks has no body; the library would
        // read until the client closes.
        if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            answerFromRouter(req, res, QByteArray());
            return;
        }
        // Beyond the bound as declared, or as its chunks came: refused unread.
        if (bodyBeyondBound()) {
            res.status = 413;
            endConnectionAfterAnswer(res);
            return;
        }
        if (req.is_multipart_form_data()) {
            // Not JSON: the route answers as for an empty body, and the unread parts end the
            // connection.
            answerFromRouter(req, res, QByteArray());
            endConnectionAfterAnswer(res);
            return;
        }
        // The server has received the whole body, within the limit (a larger one is refused above);
        // the limit holds here too, so no more than it is ever kept.
        QByteArray body;
        bool tooLarge = false;
        const bool complete = reader([&](const char *data, size_t length) {
            if (tooLarge || qint64(body.size()) + qint64(length) > m_maxBodyBytes) {
                tooLarge = true;
                body.clear();
                return true;
            }
            body.append(data, int(length));
            return true;
        });
        if (!complete || tooLarge) {
            if (!complete)
                endConnectionAfterAnswer(res);
            res.status = tooLarge || res.status == 413 ? 413 : 400;
            return;
        }
        answerFromRouter(req, res, body);
    });

    set_logger([logger = std::move(logger)](const httplib::Request &req, const httplib::Response &res) {
        if (logger)
            logger(QString::fromStdString(req.method), QString::fromStdString(req.path), res.status);
    });
}

void LoopbackHttpServer::answerFromRouter(const httplib::Request &request, httplib::Response &response,
                                          const QByteArray &body)
{
    ApiRequest full = requestHead(request);
    full.body = body;
    full.clientSocket = servedSocket();
    writeResponse(m_router.dispatch(full), response);
}
