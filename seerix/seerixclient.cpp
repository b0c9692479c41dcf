#include "seerix/seerixclient.h"

#include "seerix/stdio-bridge/upstreamclient.h"

#include "account/accountclock.h"
#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/base64url.h"
#include "account/keymaterial.h"
#include "account/strictjson.h"
#include "localapi/shared/discoveryfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include <httplib.h>

#include <algorithm>
#include <charconv>

namespace ztseerix {

using mcp_stdio_http::ForwardOptions;
using mcp_stdio_http::HeaderList;
using mcp_stdio_http::UpstreamResponse;
using ztaccount::AccountStorage;
using ztaccount::SeerixContext;

namespace {

std::mutex g_timingsMutex;
SeerixTimings g_timings;

const QString kPending = QStringLiteral("pending");
const QString kAdmissions = QStringLiteral("admissions");
const QString kOperation = QStringLiteral("operation");
const QString kPosition = QStringLiteral("position");
const QString kChain = QStringLiteral("chain");
const QString kNonce = QStringLiteral("nonce");
const QString kToken = QStringLiteral("token");
const QString kExpiresAt = QStringLiteral("expiresAt");

const char kAdmissionUnavailable[] = "Seerix admission could not be completed. Retry to recover the pending request.";

QString hashText(const QByteArray &bytes)
{
    return ztaccount::base64UrlEncode(ztaccount::sha256(bytes));
}

qint64 stateInteger(const QJsonObject &state, const QString &name)
{
    const double value = state.value(name).toDouble(0);
    if (!(value >= -9007199254740991.0 && value <= 9007199254740991.0))
        return 0;
    return qint64(value);
}

bool sameBinding(const SeerixContext &a, const SeerixContext &b)
{
    return a.generation == b.generation && a.installation == b.installation;
}

std::string std8(const QString &text)
{
    return text.toStdString();
}

} // namespace

SeerixTimings seerixTimings()
{
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    return g_timings;
}

void setSeerixTimings(const SeerixTimings &timings)
{
    std::lock_guard<std::mutex> lock(g_timingsMutex);
    g_timings = timings;
}

bool checkAdmissionHeaders(const HeaderList &headers, qint64 expectedPosition, const std::string &operationId,
    std::string &next, qint64 &position)
{
    next = singleHeaderValue(headers, "Zentrel-Chain-Next");
    const std::string positionText = singleHeaderValue(headers, "Zentrel-Chain-Position");
    const std::string operation = singleHeaderValue(headers, "Zentrel-Operation-Id");
    if (!isCanonicalToken(next) || positionText.empty())
        return false;
    qint64 parsed = 0;
    const char *end = positionText.data() + positionText.size();
    const auto [rest, failure] = std::from_chars(positionText.data(), end, parsed);
    if (failure != std::errc() || rest != end || parsed < 1 || parsed > kMaxChainPosition
        || parsed != expectedPosition || operation.empty() || operation != operationId)
        return false;
    position = parsed;
    return true;
}

bool admitIntoState(QJsonObject &state, const QString &operationId, const QJsonObject &pending, const QString &next,
    qint64 position)
{
    const qint64 stored = stateInteger(state, kPosition);
    if (position > stored) {
        state.insert(kPosition, double(position));
        state.insert(kChain, next);
    } else if (position == stored && state.value(kChain).toString() != next) {
        return false;
    }
    state.remove(kPending);
    QJsonObject admissions = state.value(kAdmissions).toObject();
    while (admissions.size() >= kMaxAdmissions) {
        // The lowest position; on a tie the first in key order (the object's own order).
        auto lowest = admissions.begin();
        for (auto it = admissions.begin(); it != admissions.end(); ++it) {
            if (stateInteger(it.value().toObject(), kPosition) < stateInteger(lowest.value().toObject(), kPosition))
                lowest = it;
        }
        admissions.erase(lowest);
    }
    admissions.insert(operationId, pending);
    state.insert(kAdmissions, admissions);
    return true;
}

Client::Client(const ztaccount::AccountConfig &config, SecretStoreFactory secretStoreFactory,
    RenewOverride renewOverride, std::string caCertPath)
    : m_config(config)
    , m_accountStore(std::make_unique<ztaccount::AccountStore>(config))
    , m_secretStoreFactory(std::move(secretStoreFactory))
    , m_renewOverride(std::move(renewOverride))
    , m_caCertPath(std::move(caCertPath))
{
    if (!m_secretStoreFactory)
        m_secretStoreFactory = [] { return ztaccount::createPlatformSecretStore(ztaccount::KeyringPrompt::Never); };
    QString ignored;
    m_accountStore->open(ignored);
}

Client::~Client() = default;

AccountStorage Client::makeStorage() const
{
    AccountStorage storage;
    storage.config = m_config;
    storage.secrets = m_secretStoreFactory();
    return storage;
}

mcp_stdio_http::BridgeOptions Client::upstreamOptions() const
{
    mcp_stdio_http::BridgeOptions options;
    options.upstreamUrl = std8(m_config.seerixEndpoint);
    options.clientName = "Zentrel Seerix";
    if (!m_caCertPath.empty()) {
        options.caCertPath = m_caCertPath;
        return options;
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    for (const char *relative :
        {"/ca-bundle.crt", "/../Resources/ca-bundle.crt", "/../share/doc/zentrel-editor/ca-bundle.crt"}) {
        const QString path = programDir + QLatin1String(relative);
        if (!programDir.isEmpty() && QFileInfo::exists(path)) {
            options.caCertPath = std8(path);
            break;
        }
    }
    return options;
}

void Client::missingContextResult(UpstreamResponse &out, const QJsonObject &request, AccountStorage &storage)
{
    if (request.contains(QStringLiteral("id")) && !m_noticeShown.exchange(true)) {
        QString error;
        const QString notice = ztaccount::consumeSeerixNotice(storage.config, error, false);
        if (!notice.isEmpty()) {
            toolErrorResult(out, request, std8(notice), "installation_revoked");
            return;
        }
    }
    toolErrorResult(out, request, "Open Zentrel Editor and sign in to use Zentrel Seerix.", "authorization_required");
}

bool Client::renewCredentials(SeerixContext &context, bool force)
{
    if (m_renewOverride)
        return m_renewOverride(context, force);
    auto lock = ztaccount::makeAccountLock(m_config, ztaccount::kSeerixRenewLockFile);
    if (!ztaccount::acquireSeerixRenewLock(*lock))
        return false;
    AccountStorage storage = makeStorage();
    SeerixContext stored;
    QString error;
    if (!storage.secrets || !ztaccount::loadSeerixContext(m_config, *storage.secrets, stored, error)
        || !sameBinding(stored, context))
        return false;

    const qint64 now = ztaccount::nowSeconds();
    const qint64 expiresAt = stateInteger(stored.state, kExpiresAt);
    const QJsonValue storedRevision = stored.state.value(QStringLiteral("credentialRevision"));
    const QJsonValue givenRevision = context.state.value(QStringLiteral("credentialRevision"));
    if ((storedRevision != givenRevision && now < expiresAt) || (!force && now + 300 < expiresAt)) {
        context = stored;
        return true;
    }

    EditorDiscoveryRecord record;
    if (!readDiscoveryFile(&record) || !record.isValid() || !isLoopbackBaseUrl(record.baseUrl))
        return false;
    const int port = QUrl(record.baseUrl).port();
    if (port < 1)
        return false;

    const SeerixTimings timings = seerixTimings();
    httplib::Client http("127.0.0.1", port);
    const auto toTimeout = [](qint64 ms) { return std::chrono::milliseconds(ms); };
    http.set_connection_timeout(toTimeout(timings.renewConnectMs));
    http.set_read_timeout(toTimeout(timings.renewReadMs));
    http.set_write_timeout(toTimeout(timings.renewWriteMs));
    http.set_follow_location(false);
    const QJsonObject body{{QStringLiteral("installation"), context.installation},
        {QStringLiteral("generation"), QString::number(context.generation)},
        {QStringLiteral("credentialRevision"), QString::number(stateInteger(context.state,
                                                   QStringLiteral("credentialRevision")))},
        {QStringLiteral("force"), force}};
    const httplib::Headers headers{{"X-Zentrel-Auth", std8(record.authToken)}};
    const QByteArray payload = ztaccount::compactJson(body);
    const auto result = http.Post(kRenewPath, headers, payload.constData(), size_t(payload.size()), "application/json");
    if (!result || result->status != 200)
        return false;

    SeerixContext renewed;
    if (!ztaccount::loadSeerixContext(m_config, *storage.secrets, renewed, error) || !sameBinding(renewed, context))
        return false;
    context = renewed;
    return true;
}

QJsonObject Client::buildDpopClaims(const SeerixContext &context, const QString &operationId,
    const QString &chainToken, const QByteArray &body, bool recovery, const QString &digest,
    const QString &replacementFor, bool control) const
{
    QJsonObject claims{
        {QStringLiteral("jti"), ztaccount::randomToken()},
        {QStringLiteral("iat"), double(ztaccount::nowSeconds())},
        {QStringLiteral("nonce"), context.state.value(kNonce)},
        {QStringLiteral("htm"), QStringLiteral("POST")},
        {QStringLiteral("htu"), m_config.seerixEndpoint},
        {QStringLiteral("ath"), hashText(context.state.value(kToken).toString().toUtf8())},
        {QStringLiteral("installation_id"), context.installation},
        {QStringLiteral("chain_hash"), hashText(chainToken.toUtf8())},
        {QStringLiteral("operation_id"), operationId},
        {QStringLiteral("body_hash"), hashText(body)},
        {QStringLiteral("recovery"), recovery},
    };
    if (recovery || control)
        claims.insert(QStringLiteral("original_body_hash"), digest);
    if (!replacementFor.isEmpty())
        claims.insert(QStringLiteral("replacement_for"), replacementFor);
    if (control)
        claims.insert(QStringLiteral("control"), QStringLiteral("cancel"));
    return claims;
}

HeaderList Client::authHeaders(const SeerixContext &context, const QString &operationId, const QString &chainToken,
    const QString &proof)
{
    return {{"Authorization", "DPoP " + std8(context.state.value(kToken).toString())},
        {"DPoP", std8(proof)},
        {"Zentrel-Operation-Id", std8(operationId)},
        {"Zentrel-Chain-Token", std8(chainToken)}};
}

UpstreamResponse Client::mapServiceError(const UpstreamResponse &answer, const QJsonObject &request,
    AccountStorage &storage, const SeerixContext &context)
{
    QJsonObject body;
    if (!ztaccount::parseStrictJsonObject(QByteArray::fromStdString(answer.body), body))
        return answer;
    const QString error = body.value(QStringLiteral("error")).toString();
    UpstreamResponse out;
    if (error == QLatin1String("installation_revoked") || error == QLatin1String("installation_unavailable")) {
        const bool sync = body.value(QStringLiteral("reason")).toString() == QLatin1String("mcp_sync_error");
        if (sync && request.contains(QStringLiteral("id")))
            m_noticeShown.store(true);
        QString discardError;
        if (ztaccount::discardSeerixContext(storage, context, sync, discardError)) {
            toolErrorResult(out, request,
                sync ? "MCP Sync error occurred. Please sign in again in Zentrel Editor."
                     : "This installation was signed out. Please sign in again in Zentrel Editor.",
                "installation_revoked");
        } else {
            errorResponse(out, "Account changed; stale Seerix response discarded.", "stale_context");
        }
        return out;
    }
    if (error == QLatin1String("recovery_expired")) {
        errorResponse(out, "Seerix recovery expired. Open Zentrel Editor, sign out and sign in again.",
            "recovery_expired");
        return out;
    }
    return answer;
}

SeerixExchange::SeerixExchange(Client &client, AccountStorage &storage, const QJsonObject &request,
    const QString &operationId, const QJsonObject &pending, const SeerixContext &context,
    const ForwardOptions &callerOptions, ztaccount::AccountLock *admissionLock, std::shared_ptr<Client::Active> active)
    : m_client(client)
    , m_storage(storage)
    , m_request(request)
    , m_operationId(operationId)
    , m_pending(pending)
    , m_context(context)
    , m_callerOptions(callerOptions)
    , m_lock(admissionLock)
    , m_active(std::move(active))
{
}

bool SeerixExchange::processResponseHeaders(int status, const HeaderList &headers)
{
    m_nonce = singleHeaderValue(headers, "DPoP-Nonce");
    if (status < 200 || status > 299)
        return true;
    std::string next;
    qint64 position = 0;
    if (!checkAdmissionHeaders(headers, stateInteger(m_pending, kPosition), std8(m_operationId), next, position))
        return false;
    if (!m_storage.secrets)
        return false;
    SeerixContext reloaded;
    QString error;
    if (!ztaccount::loadSeerixContext(m_storage.config, *m_storage.secrets, reloaded, error)
        || !sameBinding(reloaded, m_context)
        || reloaded.state.value(kPending).toObject().value(kOperation).toString() != m_operationId)
        return false;
    m_context = reloaded;
    QJsonObject state = m_context.state;
    if (!admitIntoState(state, m_operationId, m_pending, QString::fromStdString(next), position))
        return false;
    SeerixContext saved = m_context;
    saved.state = state;
    if (!ztaccount::saveSeerixRecoveryState(m_storage, saved, error)) {
        m_successorUnsaved = true;
        return false;
    }
    m_context = saved;
    m_admitted = true;
    if (m_lock)
        m_lock->unlock();
    // A cancellation that came before the admission is sent as a control request by the
    // cancellation worker; until it exists the reply simply runs to its end.
    return true;
}

bool SeerixExchange::filterMessage(const std::string &message)
{
    if (!ztaccount::checkSeerixBinding(m_storage, m_context))
        return false;
    QJsonObject parsed;
    if (!ztaccount::parseStrictJsonObject(QByteArray::fromStdString(message), parsed))
        return false;
    const QJsonObject data = parsed.value(QStringLiteral("error")).toObject().value(QStringLiteral("data")).toObject();
    if (data.value(QStringLiteral("category")).toString() == QLatin1String("execution_status")) {
        m_executionStatus = std8(QString::fromUtf8(ztaccount::compactJson(parsed)));
        return true;
    }
    if (m_callerOptions.onMessage)
        return m_callerOptions.onMessage(message);
    // Without a receiver of its own the caller gets the messages in the answer: the filter is the
    // forwarder's receiver, so it would not collect them itself.
    m_collected.push_back(message);
    return true;
}

void Client::runSeerixRequest(UpstreamResponse &out, const QByteArray &body, QString operationId,
    const QString &replacementFor, bool recovery, const ForwardOptions &options, bool &admitted,
    const SeerixContext &context, QJsonObject *pendingOut)
{
    admitted = false;
    QJsonObject request;
    if (!ztaccount::parseStrictJsonObject(body, request))
        request = QJsonObject();
    AccountStorage storage = makeStorage();
    if (storage.secrets)
        ztaccount::drainSeerixSecretCleanup(storage.config, *storage.secrets);

    auto lock = ztaccount::makeAccountLock(m_config, ztaccount::kSeerixLockFile);
    if (!ztaccount::acquireSeerixLock(*lock)) {
        out = UpstreamResponse();
        errorResponse(out, "Seerix request admission is busy. Please retry.", "admission_busy");
        return;
    }

    out = UpstreamResponse();
    SeerixContext fresh;
    QString error;
    if (!storage.secrets || !ztaccount::loadSeerixContext(m_config, *storage.secrets, fresh, error)) {
        missingContextResult(out, request, storage);
        return;
    }
    if (!sameBinding(fresh, context)) {
        errorResponse(out, "Account changed; stale Seerix request discarded.", "stale_context");
        return;
    }
    const QString token = fresh.state.value(kToken).toString();
    if (token.isEmpty() || ztaccount::nowSeconds() >= stateInteger(fresh.state, kExpiresAt)) {
        errorResponse(out, "Open Zentrel Editor to update your Varnek Account status.", "authorization_required");
        return;
    }
    if (operationId.isEmpty())
        operationId = ztaccount::randomToken();

    const QJsonObject leftover = fresh.state.value(kPending).toObject();
    if (!leftover.isEmpty() && leftover.value(kOperation).toString() != operationId) {
        lock->unlock();
        UpstreamResponse recoveryAnswer;
        bool recovered = false;
        runSeerixRequest(recoveryAnswer, QByteArrayLiteral("{}"), leftover.value(kOperation).toString(),
            leftover.value(QStringLiteral("replacementFor")).toString(), true, ForwardOptions(), recovered, context,
            nullptr);
        if (recovered) {
            runSeerixRequest(out, body, operationId, replacementFor, recovery, options, admitted, context, pendingOut);
            return;
        }
        if (recoveryAnswer.category == "installation_revoked") {
            toolErrorResult(out, request, recoveryAnswer.errorMessage, recoveryAnswer.category);
            return;
        }
        out = recoveryAnswer;
        return;
    }

    const QString bodyDigest = hashText(body);
    QJsonObject pending;
    if (leftover.isEmpty()) {
        pending = fresh.state.value(kAdmissions).toObject().value(operationId).toObject();
        if (pending.isEmpty() && pendingOut && pendingOut->value(kOperation).toString() == operationId)
            pending = *pendingOut;
        if (pending.isEmpty()) {
            pending = QJsonObject{{kOperation, operationId}, {QStringLiteral("predecessor"), fresh.state.value(kChain)},
                {QStringLiteral("digest"), bodyDigest},
                {kPosition, double(stateInteger(fresh.state, kPosition) + 1)},
                {QStringLiteral("replacementFor"), replacementFor}};
        }
        fresh.state.insert(kPending, pending);
        if (!ztaccount::saveSeerixRecoveryState(storage, fresh, error)) {
            errorResponse(out, "Seerix recovery state could not be saved.", "storage_unavailable");
            return;
        }
    } else {
        pending = leftover;
    }
    if ((!recovery && pending.value(QStringLiteral("digest")).toString() != bodyDigest)
        || pending.value(QStringLiteral("replacementFor")).toString() != replacementFor) {
        errorResponse(out, "Seerix recovery request did not match its pending operation.", "invalid_recovery");
        return;
    }

    if (pendingOut)
        *pendingOut = pending;
    const QString predecessor = pending.value(QStringLiteral("predecessor")).toString();
    const QString digest = pending.value(QStringLiteral("digest")).toString();
    auto active = std::make_shared<Active>();
    active->context = fresh;
    active->operationId = operationId;
    active->predecessor = predecessor;
    active->digest = digest;
    active->protocolVersion = request.value(QStringLiteral("params"))
                                  .toObject()
                                  .value(QStringLiteral("_meta"))
                                  .toObject()
                                  .value(QStringLiteral("io.modelcontextprotocol/protocolVersion"))
                                  .toString(QStringLiteral("2025-11-25"));
    const mcp_stdio_http::Cancellation *registered = options.cancellation.get();
    if (registered) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_active[registered] = active;
    }
    struct Unregister
    {
        Client *client;
        const mcp_stdio_http::Cancellation *key;
        ~Unregister()
        {
            if (key) {
                std::lock_guard<std::mutex> guard(client->m_mutex);
                client->m_active.erase(key);
            }
        }
    } unregister{this, registered};

    const SeerixTimings timings = seerixTimings();
    mcp_stdio_http::BridgeOptions bridge = upstreamOptions();
    bridge.readTimeoutMs = std::int32_t(timings.replyTotalMs);
    mcp_stdio_http::UpstreamClient upstream(bridge);
    const qint64 started = ztaccount::steadyClockMs();
    const auto headersBudget = [&] {
        return std::int32_t(std::max<qint64>(timings.admissionWindowMs - (ztaccount::steadyClockMs() - started), 1));
    };
    int attempts = 0;
    for (;;) {
        if (ztaccount::steadyClockMs() - started >= timings.admissionWindowMs) {
            errorResponse(out, kAdmissionUnavailable, "admission_unavailable");
            return;
        }
        if (options.cancellation && options.cancellation->isCancelled()) {
            errorResponse(out, "Seerix request cancelled.", "cancelled");
            return;
        }
        if (!isCanonicalToken(fresh.state.value(kNonce).toString())) {
            ForwardOptions fetch;
            fetch.rawBody = true;
            fetch.headersTimeoutMs = headersBudget();
            fetch.totalTimeoutMs = std::int32_t(timings.admissionWindowMs);
            fetch.extraHeaders = {{"Authorization", "DPoP " + std8(token)}};
            std::string kept;
            fetch.onResponseHeaders = [&kept](int, const HeaderList &headers) {
                kept = singleHeaderValue(headers, "DPoP-Nonce");
                return true;
            };
            const UpstreamResponse answer = upstream.forward("{}", fetch);
            if (!isCanonicalToken(kept)) {
                out = mapServiceError(answer, request, storage, fresh);
                return;
            }
            fresh.state.insert(kNonce, QString::fromStdString(kept));
            if (!ztaccount::saveSeerixRecoveryState(storage, fresh, error)) {
                errorResponse(out, "Seerix challenge could not be saved.", "storage_unavailable");
                return;
            }
        }

        const QJsonObject claims
            = buildDpopClaims(fresh, operationId, predecessor, body, recovery, digest, replacementFor, false);
        QString proof;
        if (!ztaccount::signDpopProof(storage, fresh, claims, proof, error)) {
            errorResponse(out, "Seerix installation key is unavailable. Open Zentrel Editor.", "signer_unavailable");
            return;
        }

        SeerixExchange exchange(*this, storage, request, operationId, pending, fresh, options, lock.get(), active);
        ForwardOptions send;
        send.rawBody = recovery;
        send.headersTimeoutMs = headersBudget();
        send.totalTimeoutMs = std::int32_t(timings.replyTotalMs);
        send.cancellation = options.cancellation;
        send.extraHeaders = authHeaders(fresh, operationId, predecessor, proof);
        if (recovery) {
            send.extraHeaders.emplace_back("Zentrel-Recovery", "metadata");
            send.extraHeaders.emplace_back("Zentrel-Request-Digest", std8(digest));
        }
        if (!replacementFor.isEmpty())
            send.extraHeaders.emplace_back("Zentrel-Replacement-For", std8(replacementFor));
        send.onResponseHeaders = [&exchange](int status, const HeaderList &headers) {
            return exchange.processResponseHeaders(status, headers);
        };
        send.onMessage = [&exchange](const std::string &message) { return exchange.filterMessage(message); };
        UpstreamResponse answer = upstream.forward(body.toStdString(), send);

        if (exchange.successorUnsaved()) {
            errorResponse(out, "Seerix successor could not be saved. Retry to recover this request.",
                "storage_unavailable");
            return;
        }
        if (exchange.admitted()) {
            admitted = true;
            for (std::string &message : exchange.takeCollected())
                answer.messages.push_back(std::move(message));
            if (exchange.executionStatus())
                answer.messages.push_back(*exchange.executionStatus());
            if (!recovery && !options.onMessage && answer.ok && answer.messages.empty()) {
                out = UpstreamResponse();
                errorResponse(out, "Seerix response is unavailable.", "execution_unavailable");
                return;
            }
            out = answer;
            return;
        }
        // The exchange may have reloaded the context; keep the newest revision for the next save.
        if (exchange.context().revision > fresh.revision)
            fresh = exchange.context();

        QJsonObject errorBody;
        const bool challenge = answer.httpStatus && *answer.httpStatus == 401
            && (isCanonicalToken(exchange.responseNonce())
                || (ztaccount::parseStrictJsonObject(QByteArray::fromStdString(answer.body), errorBody)
                    && errorBody.value(QStringLiteral("error")).toString() == QLatin1String("use_dpop_nonce")));
        if (!challenge) {
            out = mapServiceError(answer, request, storage, fresh);
            return;
        }
        fresh.state.insert(kNonce, QString::fromStdString(exchange.responseNonce()));
        if (!ztaccount::saveSeerixRecoveryState(storage, fresh, error)) {
            errorResponse(out, "Seerix proof challenge could not be saved.", "storage_unavailable");
            return;
        }
        if (++attempts >= 3) {
            errorResponse(out, kAdmissionUnavailable, "admission_unavailable");
            return;
        }
    }
}

} // namespace ztseerix
