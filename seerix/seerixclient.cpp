/*
 * Bridges MCP requests to the account-bound service, adding the stored credential, a signed DPoP
 * proof and the operation's place in a per-installation admission chain. handleRequest forwards
 * public methods directly and passes the rest to handleAccountRequest, which loads the stored
 * context, renews it near expiry and calls runSeerixRequest, then retries or replaces the
 * operation as the answer requires. runSeerixRequest saves the operation as pending under a
 * cross-process lock before sending, and each attempt's SeerixExchange turns the admission headers
 * into a saved admission. cancelRequest queues cancellations as signed control requests that a
 * worker thread sends; m_mutex guards that queue and the table of active operations.
 */
#include "seerix/seerixclient.h"

#include "seerix/stdio-bridge/loopbackexchange.h"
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

// The timings are shared by every thread. seerixTimings copies them under the mutex, so each
// request works with one consistent set taken when it starts.
std::mutex g_timingsMutex;
SeerixTimings g_timings;

// These are the keys of the stored state object. pending is the operation saved before sending and
// not yet admitted, and admissions maps admitted operation ids to their pending records. position
// and chain are the last admitted chain position and token, nonce is the last service nonce, and
// token with expiresAt is the access credential.
const QString kPending = QStringLiteral("pending");
const QString kAdmissions = QStringLiteral("admissions");
const QString kOperation = QStringLiteral("operation");
const QString kPosition = QStringLiteral("position");
const QString kChain = QStringLiteral("chain");
const QString kNonce = QStringLiteral("nonce");
const QString kToken = QStringLiteral("token");
const QString kExpiresAt = QStringLiteral("expiresAt");

// This text is given both when the admission window runs out and after the third nonce challenge.
// The pending operation stays stored, so a later request recovers it first.
const char kAdmissionUnavailable[] = "Seerix admission could not be completed. Retry to recover the pending request.";

// Returns the base64url text of the SHA-256 of the bytes. It is used for the proof's token, chain
// and body hashes and for the pending record's body digest.
QString hashText(const QByteArray &bytes)
{
    return ztaccount::base64UrlEncode(ztaccount::sha256(bytes));
}

// A missing or non-numeric entry reads as 0, and so does any number outside ±(2^53 − 1), the
// integers a double holds exactly. NaN fails both comparisons and also gives 0. Fractions are cut
// toward zero, so 7.9 gives 7.
qint64 stateInteger(const QJsonObject &state, const QString &name)
{
    const double value = state.value(name).toDouble(0);
    if (!(value >= -9007199254740991.0 && value <= 9007199254740991.0))
        return 0;
    return qint64(value);
}

// Two loads belong to the same sign-in when generation and installation agree; their states may
// still differ. A reload that finds another binding means the account changed in the meantime.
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

// A 2xx answer counts as this operation's admission only when it carries a canonical next chain
// token, a position equal to the pending one within 1 to kMaxChainPosition, and this operation's
// id. from_chars must consume the whole text and accepts no sign or spaces, so "8 " and "+8" fail.
// next is written even on failure; position only on success.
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

// A higher position advances the stored position and chain token. An equal one is accepted only
// with the same token, as when an admission is recorded twice, and a lower one leaves both alone.
// Example: stored 5 with token A; admitting 6 with B stores 6 and B, while admitting 5 with B
// returns false and changes nothing. When accepted, pending is cleared and the record is filed in
// admissions under the operation id.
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
    // Evicts the lowest positions until fewer than kMaxAdmissions remain, so the insert below
    // keeps the object within the cap.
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

// Without a factory, the platform secret store is used with keyring prompts disabled. The cancel
// worker starts here and runs until the destructor stops it; the account store's open error text
// is not kept.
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
    m_worker = std::thread([this] { runCancelWorker(); });
    QString ignored;
    m_accountStore->open(ignored);
}

// Sets the stop flag under the mutex so the worker takes no further item, and drops what is
// queued. It aborts the control request in flight so the join does not wait out its time-out, then
// wakes and joins the worker.
Client::~Client()
{
    std::shared_ptr<mcp_stdio_http::Cancellation> inFlight;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
        m_cancelQueue.clear();
        inFlight = m_cancelInFlight;
    }
    // Cancelled outside the mutex: the abort hook shuts the control request's socket.
    if (inFlight)
        inFlight->cancel();
    m_wakeup.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// Each call asks the factory for a new secret store. secrets may come back null, which callers
// check before loading a context.
AccountStorage Client::makeStorage() const
{
    AccountStorage storage;
    storage.config = m_config;
    storage.secrets = m_secretStoreFactory();
    return storage;
}

// A CA path given to the constructor wins. Otherwise the first ca-bundle.crt found in the three
// places relative to the program directory, in the order listed, is used; with none found,
// caCertPath is left as it was.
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
        // With an empty program directory the candidates would become paths from the file-system
        // root, so none is tried.
        if (!programDir.isEmpty() && QFileInfo::exists(path)) {
            options.caCertPath = std8(path);
            break;
        }
    }
    return options;
}

// The stored notice, such as a revocation notice, is consumed at most once per Client and only for
// a request with an id, because m_noticeShown is swapped atomically. Notifications and every later
// request get the sign-in message.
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

// Renews the access credential through the editor's loopback API while holding the cross-process
// renew lock. It reloads the stored context and gives up when that is missing or bound to another
// sign-in. On success, context holds the stored context: either one another process already
// renewed, or the one reloaded after the editor answered 200. Any failure returns false and leaves
// context unchanged.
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
    // No request is needed when the stored credential has another revision and is still valid, or,
    // unforced, when more than 300 s remain. Example: now 1000, expiresAt 1400, unforced: 1300 <
    // 1400, so the stored credential is adopted. Forced with the same revision, it renews.
    if ((storedRevision != givenRevision && now < expiresAt) || (!force && now + 300 < expiresAt)) {
        context = stored;
        return true;
    }

    // The discovery file names the running editor's base URL and auth token. The refusal is passed
    // on before the result is checked, and a URL that yields no loopback port ends the renewal.
    EditorDiscoveryRecord record;
    QString refusal;
    const bool read = readDiscoveryFile(&record, &refusal);
    reportDiscoveryRefusal("zentrel-seerix", refusal);
    if (!read || !record.isValid())
        return false;
    const int port = loopbackPort(record.baseUrl);
    if (port == 0)
        return false;

    // Whatever listens on the record's port may be another program (the editor died and its port
    // was taken): the read time-out is the deadline of the whole exchange and the answer is read
    // within the bounds of every loopback exchange; redirects are not followed.
    const SeerixTimings timings = seerixTimings();
    mcp_stdio_http::LoopbackTimeouts timeouts;
    timeouts.connection = std::chrono::milliseconds(timings.renewConnectMs);
    timeouts.write = std::chrono::milliseconds(timings.renewWriteMs);
    timeouts.deadline = std::chrono::milliseconds(timings.renewReadMs);
    // Generation and credential revision travel as decimal strings.
    const QJsonObject body{{QStringLiteral("installation"), context.installation},
        {QStringLiteral("generation"), QString::number(context.generation)},
        {QStringLiteral("credentialRevision"), QString::number(stateInteger(context.state,
                                                   QStringLiteral("credentialRevision")))},
        {QStringLiteral("force"), force}};
    httplib::Request request;
    request.method = "POST";
    request.path = kRenewPath;
    request.headers = {{"X-Zentrel-Auth", std8(record.authToken)}, {"Content-Type", "application/json"}};
    request.body = ztaccount::compactJson(body).toStdString();
    const mcp_stdio_http::LoopbackAnswer answer = mcp_stdio_http::exchangeWithLoopback(port, std::move(request), timeouts);
    if (!answer.transportOk || answer.status != 200)
        return false;

    // The answer body is not read. The renewed credential is taken from storage, and only if it
    // still belongs to the same sign-in.
    SeerixContext renewed;
    if (!ztaccount::loadSeerixContext(m_config, *storage.secrets, renewed, error) || !sameBinding(renewed, context))
        return false;
    context = renewed;
    return true;
}

// Builds the DPoP proof claims: a fresh jti and iat, the stored nonce, the access token's hash as
// ath, and hashes tying the proof to the chain token and the exact body sent. Recovery and control
// requests add the pending body's digest as original_body_hash. A replacement names the operation
// it replaces, and a control proof is marked as a cancel.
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

// The chain token sent is the predecessor, the token of the position before this operation. The
// proof must hash the same token as chain_hash.
HeaderList Client::authHeaders(const SeerixContext &context, const QString &operationId, const QString &chainToken,
    const QString &proof)
{
    return {{"Authorization", "DPoP " + std8(context.state.value(kToken).toString())},
        {"DPoP", std8(proof)},
        {"Zentrel-Operation-Id", std8(operationId)},
        {"Zentrel-Chain-Token", std8(chainToken)}};
}

// An answer whose body is not a strict JSON object, or that names neither a lost installation nor
// an expired recovery, comes back unchanged. A lost installation discards the stored context. When
// that succeeds the caller gets a tool error; otherwise the context already belonged to another
// sign-in and the answer is reported stale. A sync-error reason on a request with an id marks the
// notice as shown, so missingContextResult later gives the sign-in message.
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

// Lives for one forward attempt and holds references to the client and the request's storage.
// admissionLock may be null; when present, it is released once the admission is saved.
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

// Every status records the nonce for a later challenge, and non-2xx answers are left to
// runSeerixRequest to classify. For 2xx, the admission headers must match, the stored context must
// still be this sign-in with this operation pending, and the admitted state must be saved. A
// failed save sets successorUnsaved, since the service has advanced the chain but storage has not.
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
    // Once the admission is saved, the admission lock is released so another request can be
    // admitted while this reply is still being read.
    if (m_lock)
        m_lock->unlock();
    // A cancellation that came before the admission: the service may not have known the operation
    // when the first control request reached it, so it is told again now that it does.
    if (m_active && m_active->cancelled.load()) {
        const QJsonObject notification{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("method"), QStringLiteral("notifications/cancelled")},
            {QStringLiteral("params"), QJsonObject{{QStringLiteral("requestId"), m_request.value(QStringLiteral("id"))}}}};
        m_client.cancelRequest(ztaccount::compactJson(notification).toStdString(), m_callerOptions.cancellation);
    }
    return true;
}

// Rejects every message once the stored binding no longer matches this context. An
// execution_status error is held back, with only the latest kept, and is added last to the answer.
// Other messages go to the caller's receiver or are collected for the answer.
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

// Admits and sends one account request. Under the admission lock it checks the stored context and
// credential, first recovers any other operation left pending, and saves this one as pending. It
// then loops: fetch a nonce when none is stored, sign, forward. The loop ends at an admission, a
// non-challenge answer, a cancellation, the end of the admission window or the third nonce
// challenge. admitted reports that the service accepted the operation; pendingOut carries its
// pending record between attempts of the same operation.
void Client::runSeerixRequest(UpstreamResponse &out, const QByteArray &body, QString operationId,
    const QString &replacementFor, bool recovery, const ForwardOptions &options, bool &admitted,
    const SeerixContext &context, QJsonObject *pendingOut)
{
    admitted = false;
    QJsonObject request;
    // A body that is not a JSON object still goes upstream as it is. The empty request then only
    // lacks an id and a protocol version.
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
    // An expired credential is not renewed here; handleAccountRequest renews before calling.
    if (token.isEmpty() || ztaccount::nowSeconds() >= stateInteger(fresh.state, kExpiresAt)) {
        errorResponse(out, "Open Zentrel Editor to update your Varnek Account status.", "authorization_required");
        return;
    }
    if (operationId.isEmpty())
        operationId = ztaccount::randomToken();

    // Another operation is still pending. The lock is released so the nested call can take it, and
    // that operation is sent again as a recovery with body "{}" and no receiver. When it is
    // admitted, this request starts over with a fresh load. Otherwise its answer becomes this
    // request's, with a revocation rebuilt as a tool error for this request.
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
    // Reuses this operation's admission record when it was admitted before, else the caller's
    // record from an earlier attempt. Otherwise a new record follows the stored chain: stored
    // position 7 gives position 8, with the current chain token as predecessor. The record is
    // saved before sending, so a lost answer leaves it for recovery.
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
    // A recovery sends "{}" and so skips the digest check; the replacement link must match in
    // every case.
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
    // The request's protocol version decides, in cancelRequest, whether a cancellation closes the
    // exchange or is sent to the service.
    active->protocolVersion = request.value(QStringLiteral("params"))
                                  .toObject()
                                  .value(QStringLiteral("_meta"))
                                  .toObject()
                                  .value(QStringLiteral("io.modelcontextprotocol/protocolVersion"))
                                  .toString(QStringLiteral("2025-11-25"));
    // Registered by the address of the caller's cancellation object; Unregister removes the entry
    // on every return path.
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
    // Gives the time left in the admission window, at least 1 ms. A window of 10000 with 9500
    // elapsed gives 500; with 12000 elapsed it gives 1.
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
        // Without a canonical nonce, one is fetched by sending "{}" with only the access token and
        // reading DPoP-Nonce. If that header is missing, the answer is an error, which is mapped
        // and returned. The new nonce is saved before it is used.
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

        // A new exchange is made for each attempt and given the lock so it can release it on
        // admission.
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

        // The service admitted the operation but storage still holds it as pending, so the next
        // request recovers it.
        if (exchange.successorUnsaved()) {
            errorResponse(out, "Seerix successor could not be saved. Retry to recover this request.",
                "storage_unavailable");
            return;
        }
        // Messages come in the forwarder's order, then the collected ones, then the held-back
        // execution status. A non-recovery request whose caller has no receiver, and that got an
        // ok answer with no message, is reported unavailable.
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
        // Only a 401 carrying a canonical nonce header or the use_dpop_nonce error is retried.
        // When only the body names the challenge, the stored nonce is not canonical and the next
        // pass fetches a new one.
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
        // attempts counts challenges, so the proof is sent at most three times.
        if (++attempts >= 3) {
            errorResponse(out, kAdmissionUnavailable, "admission_unavailable");
            return;
        }
    }
}

// --- Request handling --------------------------------------------------------------------------

UpstreamResponse Client::handleRequest(const std::string &body, const ForwardOptions &options)
{
    // A body that is not a strict JSON object is refused before anything is sent. Methods that
    // classifyMethod marks public are forwarded with the caller's options and the public
    // time-outs.
    UpstreamResponse out;
    const QByteArray bytes = QByteArray::fromStdString(body);
    QJsonObject request;
    if (!ztaccount::parseStrictJsonObject(bytes, request)) {
        errorResponse(out, "Invalid MCP request.", "invalid_request");
        return out;
    }
    try {
        if (classifyMethod(request)) {
            // Public: no credential, no proof, no chain; nothing of the account is touched.
            const SeerixTimings timings = seerixTimings();
            ForwardOptions forward = options;
            forward.headersTimeoutMs = std::int32_t(timings.publicRequestMs);
            forward.totalTimeoutMs = std::int32_t(timings.publicRequestMs);
            const mcp_stdio_http::UpstreamClient upstream(upstreamOptions());
            return upstream.forward(body, forward);
        }
        handleAccountRequest(out, bytes, request, options);
    } catch (const std::exception &) {
        // Only an endpoint that does not parse throws; the loop would say the same.
        out = UpstreamResponse::failure("upstream request failed", "transport_error");
    }
    return out;
}

// Handles a request that needs the signed-in account, in order: check availability and load the
// context, renew near expiry, send under a new operation id, then retry or replace as the answer
// requires.
void Client::handleAccountRequest(UpstreamResponse &out, const QByteArray &body, const QJsonObject &request,
    const ForwardOptions &options)
{
    AccountStorage storage = makeStorage();
    const ztaccount::SeerixAvailability availability = ztaccount::readSeerixAvailability(storage);
    if (availability == ztaccount::SeerixAvailability::Lost) {
        toolErrorResult(out, request, "Sign out and sign in again in Zentrel Editor to set up Zentrel Seerix.",
            "seerix_setup_lost");
        return;
    }
    SeerixContext context;
    QString loadError;
    const bool loaded
        = storage.secrets && ztaccount::loadSeerixContext(m_config, *storage.secrets, context, loadError);
    if (!loaded) {
        // A load that failed with an error, or no secret store at all, is a storage problem. A
        // load that simply found nothing means setup is pending or the user is not signed in.
        if (!loadError.isEmpty() || !storage.secrets) {
            // The load's own text is not shown: the user can act on this one.
            toolErrorResult(out, request,
                "Zentrel Seerix can't access your saved sign-in credentials. Open Zentrel Editor using the same "
                "Windows user account as your AI app and confirm you are signed in. Then restart your AI app and "
                "retry.",
                "storage_unavailable");
        } else if (availability == ztaccount::SeerixAvailability::Pending) {
            toolErrorResult(out, request, "Zentrel Seerix setup is pending. Open Zentrel Editor and try again shortly.",
                "seerix_unavailable");
        } else {
            missingContextResult(out, request, storage);
        }
        return;
    }
    // The request's own storage access is not needed further: each exchange makes its own.
    storage = AccountStorage();

    // Renews when 300 s or less remain; for example, expiresAt 1000 with now 700 renews. The
    // result is not checked, because runSeerixRequest itself refuses an expired credential.
    if (ztaccount::nowSeconds() + 300 >= stateInteger(context.state, kExpiresAt))
        renewCredentials(context, false);

    const QString operationId = ztaccount::randomToken();
    // Notes whether the reply's final message (a result or an error) has been passed on: a request
    // that was admitted but lost its answer is asked again, one that was answered is not.
    auto finalSeen = std::make_shared<std::atomic<bool>>(false);
    auto collected = std::make_shared<std::vector<std::string>>();
    ForwardOptions forward = options;
    // Wraps the caller's receiver to note the final message. Without a receiver, messages are
    // collected here and added to the answer at the end.
    forward.onMessage = [finalSeen, collected, callerReceiver = options.onMessage](const std::string &message) {
        QJsonObject parsed;
        if (ztaccount::parseStrictJsonObject(QByteArray::fromStdString(message), parsed)
            && (parsed.contains(QStringLiteral("result")) || parsed.contains(QStringLiteral("error"))))
            finalSeen->store(true);
        if (callerReceiver)
            return callerReceiver(message);
        collected->push_back(message);
        return true;
    };

    bool admitted = false;
    QJsonObject pending;
    UpstreamResponse answer;
    runSeerixRequest(answer, body, operationId, QString(), false, forward, admitted, context, &pending);
    if (!answer.ok) {
        // A 401 before any final message gets one forced renewal and the same operation again.
        if (!finalSeen->load() && answer.httpStatus && *answer.httpStatus == 401 && renewCredentials(context, true))
            runSeerixRequest(answer, body, operationId, QString(), false, forward, admitted, context, &pending);
        // When the operation was admitted but no final message came and nothing was cancelled, the
        // same operation is sent again. Its record is found in admissions under its id, so it
        // keeps its chain position.
        if (!answer.ok && admitted && !finalSeen->load()
            && !(options.cancellation && options.cancellation->isCancelled()))
            runSeerixRequest(answer, body, operationId, QString(), false, forward, admitted, context, &pending);
    }

    // A single execution_status message that allows replacement, for a recompute tool, is answered
    // by a replacement operation. Its key is derived from the installation and this operation id,
    // and it is sent only when the stored context is still this sign-in.
    if (answer.messages.size() == 1) {
        QJsonObject message;
        if (ztaccount::parseStrictJsonObject(QByteArray::fromStdString(answer.messages.front()), message)) {
            const QJsonObject data
                = message.value(QStringLiteral("error")).toObject().value(QStringLiteral("data")).toObject();
            if (data.value(QStringLiteral("category")).toString() == QLatin1String("execution_status")
                && data.value(QStringLiteral("replacementAllowed")).toBool() && isRecomputeTool(body)) {
                AccountStorage fresh = makeStorage();
                SeerixContext current;
                QString error;
                if (fresh.secrets && ztaccount::loadSeerixContext(m_config, *fresh.secrets, current, error)
                    && sameBinding(current, context)) {
                    bool replacementAdmitted = false;
                    UpstreamResponse replacement;
                    runSeerixRequest(replacement, body, recomputeKey(context.installation, operationId), operationId,
                        false, forward, replacementAdmitted, context, nullptr);
                    // Messages collected from the first operation follow the replacement's own.
                    if (replacement.ok && !options.onMessage) {
                        for (std::string &text : *collected)
                            replacement.messages.push_back(std::move(text));
                    }
                    out = std::move(replacement);
                    return;
                }
            }
        }
    }
    if (answer.ok && !options.onMessage) {
        for (std::string &text : *collected)
            answer.messages.push_back(std::move(text));
    }
    out = std::move(answer);
}

// --- Cancellation --------------------------------------------------------------------------------

void Client::cancelRequest(const std::string &line, const std::shared_ptr<mcp_stdio_http::Cancellation> &cancellation)
{
    // A cancellation that is not registered, or whose operation uses the closing protocol version,
    // closes the exchange at once. Any other registered operation is marked cancelled and its
    // notification is queued as a control request while the exchange stays open.
    if (!cancellation)
        return;
    bool closeExchange = true;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_active.find(cancellation.get());
        if (it != m_active.end()) {
            const std::shared_ptr<Active> active = it->second;
            active->cancelled.store(true);
            if (active->protocolVersion != QLatin1String(kClosingCancelProtocolVersion)) {
                closeExchange = false;
                // The exchange runs on until the service ends it; a full queue or a stopping
                // client drops the control request and keeps the mark.
                if (!m_stopping && m_cancelQueue.size() < kMaxQueuedControlRequests) {
                    m_cancelQueue.push_back(ControlRequest{line, active});
                    m_wakeup.notify_one();
                }
            }
        }
    }
    if (closeExchange)
        cancellation->cancel();
}

std::size_t Client::queuedControlRequests()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_cancelQueue.size();
}

// Takes items one at a time. Each gets a new abort handle, published as m_cancelInFlight so the
// destructor can cut its request short. Stopping ends the loop even with items still queued.
void Client::runCancelWorker()
{
    for (;;) {
        ControlRequest item;
        std::shared_ptr<mcp_stdio_http::Cancellation> abort;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wakeup.wait(lock, [this] { return m_stopping || !m_cancelQueue.empty(); });
            if (m_stopping)
                return;
            item = std::move(m_cancelQueue.front());
            m_cancelQueue.pop_front();
            abort = std::make_shared<mcp_stdio_http::Cancellation>();
            m_cancelInFlight = abort;
        }
        // Every failure is silent: the item is dropped and the next one taken.
        try {
            sendControlRequest(item, abort);
        } catch (const std::exception &) {
        }
        std::lock_guard<std::mutex> guard(m_mutex);
        m_cancelInFlight.reset();
    }
}

// Sends the cancel notification as a signed control request for the active operation, with its
// chain predecessor and body digest. It is dropped silently when the stored context is gone,
// belongs to another sign-in, or signing fails, and the answer is not read.
void Client::sendControlRequest(const ControlRequest &item, const std::shared_ptr<mcp_stdio_http::Cancellation> &abort)
{
    const Active &active = *item.active;
    AccountStorage storage = makeStorage();
    SeerixContext context;
    QString error;
    if (!storage.secrets || !ztaccount::loadSeerixContext(m_config, *storage.secrets, context, error)
        || !sameBinding(context, active.context))
        return;
    const QByteArray notification = QByteArray::fromStdString(item.notification);
    const QJsonObject claims = buildDpopClaims(context, active.operationId, active.predecessor, notification, false,
        active.digest, QString(), true);
    QString proof;
    if (!ztaccount::signDpopProof(storage, context, claims, proof, error))
        return;

    const SeerixTimings timings = seerixTimings();
    ForwardOptions send;
    send.rawBody = true;
    send.headersTimeoutMs = std::int32_t(timings.controlRequestMs);
    send.totalTimeoutMs = std::int32_t(timings.controlRequestMs);
    send.cancellation = abort;
    send.extraHeaders = authHeaders(context, active.operationId, active.predecessor, proof);
    send.extraHeaders.emplace_back("Zentrel-Control", "cancel");
    send.extraHeaders.emplace_back("Zentrel-Request-Digest", std8(active.digest));
    const mcp_stdio_http::UpstreamClient upstream(upstreamOptions());
    upstream.forward(item.notification, send);
}

} // namespace ztseerix
