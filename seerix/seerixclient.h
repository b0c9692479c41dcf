#pragma once

// The Seerix client of zentrel-seerix: signed, chained requests to the Seerix service and the
// renewal of the credential through the running editor.
//
// Every account-bound message travels with the access token, a fresh proof of possession of the
// installation's key (a DPoP proof JWT), an operation id and the chain token of the previous
// admitted request. Admission is serialised between bridge processes and the editor by
// "seerix.lock"; the operation is saved as "pending" in the sealed state before it is sent, and
// moved into "admissions" (with the chain advanced) as soon as the service's reply headers admit
// it, so that a crash at any point leaves a state from which the next request recovers.
//
// Failures are values (UpstreamResponse with `ok` false, a sentence and a category), never
// exceptions. No token, proof, chain token, nonce or editor token is ever put into a message.

#include "seerix/seerixstore.h"
#include "seerix/seerixwire.h"
#include "seerix/stdio-bridge/forwarding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ztaccount {
class AccountLock;
class AccountStore;
}

namespace ztseerix {

// The admission window and the reply limit of one Seerix request, and the renewal's time-outs:
// one table that tests shorten (setSeerixTimings). Lock waits are the account's (AccountTimings).
struct SeerixTimings
{
    qint64 admissionWindowMs = 15000; // every nonce fetch and attempt until admission
    qint64 publicRequestMs = 15000;   // a public method, to its headers and in total
    qint64 controlRequestMs = 15000;  // a cancellation control request, likewise
    qint64 replyTotalMs = 300000;     // an admitted reply, from the start of its exchange
    qint64 renewConnectMs = 2000;
    qint64 renewReadMs = 30000; // each read, and the whole renewal exchange
    qint64 renewWriteMs = 2000;
};
SeerixTimings seerixTimings();
void setSeerixTimings(const SeerixTimings &timings);

// The renewal route of the editor's loopback interface.
inline constexpr const char *kRenewPath = "/api/v1/account/seerix/renew";
// "admissions" keeps at most this many admitted operations.
inline constexpr int kMaxAdmissions = 256;
// At most this many cancellation control requests wait to be sent.
inline constexpr std::size_t kMaxQueuedControlRequests = 64;
// The protocol version whose cancellation closes the exchange instead of sending a control request.
inline constexpr const char *kClosingCancelProtocolVersion = "2026-07-28";
// The largest chain position the service may hand out (2^53 - 1).
inline constexpr qint64 kMaxChainPosition = 9007199254740991LL;

// The admission headers of a 2xx reply: exactly one each of "Zentrel-Chain-Next" (a canonical
// token), "Zentrel-Chain-Position" (decimal, 1 to 2^53 - 1, equal to `expectedPosition`) and
// "Zentrel-Operation-Id" (equal to `operationId`). On true, `next` and `position` hold them.
bool checkAdmissionHeaders(const mcp_stdio_http::HeaderList &headers, qint64 expectedPosition,
    const std::string &operationId, std::string &next, qint64 &position);

// Moves the operation `operationId` with record `pending` from "pending" into "admissions" of
// `state` at (`position`, `next`): the chain advances only for a position above the stored one;
// the same position must come with the same chain token (false otherwise, `state` unchanged); a
// lower one changes neither. "admissions" keeps its 255 highest positions before the new entry.
bool admitIntoState(QJsonObject &state, const QString &operationId, const QJsonObject &pending,
    const QString &next, qint64 position);

class Client
{
public:
    using SecretStoreFactory = std::function<std::unique_ptr<ztaccount::SecretStore>()>;
    using RenewOverride = std::function<bool(ztaccount::SeerixContext &context, bool force)>;

    // What a running request shares with the cancellation of its caller.
    struct Active
    {
        ztaccount::SeerixContext context;
        QString operationId;
        QString predecessor;
        QString digest;
        QString protocolVersion;
        std::atomic<bool> cancelled{false};
    };

    // `config`'s seerixEndpoint is the upstream of every exchange and the "htu" of every proof;
    // its accountDir holds the locks and account.db. An empty `secretStoreFactory` makes the
    // platform keyring (only when a request first needs it); `renewOverride`, when set, replaces
    // the built-in renewal; `caCertPath`, when not empty, is the CA bundle of every exchange (else
    // the bundle beside the program, else the system's store). Starts the thread that sends
    // cancellation control requests (std::system_error when it cannot), then opens account.db
    // (creating and migrating it; a failure is left to the requests to meet).
    explicit Client(const ztaccount::AccountConfig &config, SecretStoreFactory secretStoreFactory = {},
        RenewOverride renewOverride = {}, std::string caCertPath = {});
    // Stops the control-request thread: the queue is dropped, a control request being sent is
    // aborted, and the thread is joined.
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const ztaccount::AccountConfig &config() const { return m_config; }

    // A storage access of its own for one request.
    ztaccount::AccountStorage makeStorage() const;

    // Answers one JSON-RPC message of the AI client (UTF-8 text): public methods go to the service
    // without credentials; account-bound ones are answered locally when this machine holds no
    // usable credential, else run as a signed, chained request (renewed first when it expires
    // within 300 s, renewed and retried once on a 401, retried once after an admission that
    // brought no final message, replaced once when the service allows a recompute). The stdio
    // loop's forward function; any number of threads at once.
    mcp_stdio_http::UpstreamResponse handleRequest(const std::string &body, const mcp_stdio_http::ForwardOptions &options);

    // The stdio loop's cancel function ("notifications/cancelled" line and the named request's
    // token, empty when it is not in flight). A request of the closing protocol version, or one
    // that is not a running Seerix request, has its exchange closed; any other running Seerix
    // request is marked cancelled and a signed control request naming its operation is queued for
    // the control-request thread (dropped when 64 are waiting or the client is stopping). Never
    // waits on the network. Reading thread, and the worker whose request is admitted.
    void cancelRequest(const std::string &line, const std::shared_ptr<mcp_stdio_http::Cancellation> &cancellation);

    // Cancellation control requests waiting to be sent (for tests).
    std::size_t queuedControlRequests();

    // Asks the running editor to renew the credential (or reuses one that another process renewed
    // meanwhile); on success `context` is the newly stored context. A failure leaves it unchanged.
    // The exchange with the editor ends within renewReadMs and reads an answer of at most the
    // bounds of every loopback exchange (loopbackexchange.h).
    bool renewCredentials(ztaccount::SeerixContext &context, bool force);

    // One signed, chained exchange of `body` (see the file comment). `admitted` becomes true once
    // the service admitted it and the new chain state was saved.
    void runSeerixRequest(mcp_stdio_http::UpstreamResponse &out, const QByteArray &body, QString operationId,
        const QString &replacementFor, bool recovery, const mcp_stdio_http::ForwardOptions &options, bool &admitted,
        const ztaccount::SeerixContext &context, QJsonObject *pendingOut);

    QJsonObject buildDpopClaims(const ztaccount::SeerixContext &context, const QString &operationId,
        const QString &chainToken, const QByteArray &body, bool recovery, const QString &digest,
        const QString &replacementFor, bool control) const;
    static mcp_stdio_http::HeaderList authHeaders(const ztaccount::SeerixContext &context, const QString &operationId,
        const QString &chainToken, const QString &proof);

    // The service's error answers that concern the installation: a revoked one discards the
    // context; an expired recovery becomes its own refusal; anything else is returned unchanged.
    mcp_stdio_http::UpstreamResponse mapServiceError(const mcp_stdio_http::UpstreamResponse &answer,
        const QJsonObject &request, ztaccount::AccountStorage &storage, const ztaccount::SeerixContext &context);

    mcp_stdio_http::BridgeOptions upstreamOptions() const;
    void missingContextResult(mcp_stdio_http::UpstreamResponse &out, const QJsonObject &request,
        ztaccount::AccountStorage &storage);

    bool noticeShown() const { return m_noticeShown.load(); }

private:
    friend class SeerixExchange;

    struct ControlRequest
    {
        std::string notification;
        std::shared_ptr<Active> active;
    };

    // The control-request thread: sends the queued control requests one at a time, in order,
    // until the client stops.
    void runCancelWorker();
    void sendControlRequest(const ControlRequest &item, const std::shared_ptr<mcp_stdio_http::Cancellation> &abort);
    // handleRequest for an account-bound message.
    void handleAccountRequest(mcp_stdio_http::UpstreamResponse &out, const QByteArray &body,
        const QJsonObject &request, const mcp_stdio_http::ForwardOptions &options);

    ztaccount::AccountConfig m_config;
    std::unique_ptr<ztaccount::AccountStore> m_accountStore;
    SecretStoreFactory m_secretStoreFactory;
    RenewOverride m_renewOverride;
    std::string m_caCertPath;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    bool m_stopping = false;
    std::atomic<bool> m_noticeShown{false};
    std::map<const mcp_stdio_http::Cancellation *, std::shared_ptr<Active>> m_active;
    std::deque<ControlRequest> m_cancelQueue;
    std::thread m_worker;
    std::shared_ptr<mcp_stdio_http::Cancellation> m_cancelInFlight;
};

// One attempt's view of a running request, behind its reply callbacks: the admission headers
// (processResponseHeaders), the reply's messages (filterMessage) and the service's errors.
class SeerixExchange
{
public:
    SeerixExchange(Client &client, ztaccount::AccountStorage &storage, const QJsonObject &request,
        const QString &operationId, const QJsonObject &pending, const ztaccount::SeerixContext &context,
        const mcp_stdio_http::ForwardOptions &callerOptions, ztaccount::AccountLock *admissionLock,
        std::shared_ptr<Client::Active> active);

    // The reply's status and headers: keeps the nonce; for a 2xx reply checks the admission
    // headers against the pending record and saves the admission. False rejects the reply.
    bool processResponseHeaders(int status, const mcp_stdio_http::HeaderList &headers);
    // One message of the reply. False aborts the exchange.
    bool filterMessage(const std::string &message);

    bool admitted() const { return m_admitted; }
    bool successorUnsaved() const { return m_successorUnsaved; }
    const std::string &responseNonce() const { return m_nonce; }
    const std::optional<std::string> &executionStatus() const { return m_executionStatus; }
    // The messages passed on while the caller has no onMessage of its own.
    std::vector<std::string> takeCollected() { return std::move(m_collected); }
    const ztaccount::SeerixContext &context() const { return m_context; }

private:
    Client &m_client;
    ztaccount::AccountStorage &m_storage;
    const QJsonObject &m_request;
    QString m_operationId;
    QJsonObject m_pending;
    ztaccount::SeerixContext m_context;
    const mcp_stdio_http::ForwardOptions &m_callerOptions;
    ztaccount::AccountLock *m_lock;
    std::shared_ptr<Client::Active> m_active;
    bool m_admitted = false;
    bool m_successorUnsaved = false;
    std::string m_nonce;
    std::optional<std::string> m_executionStatus;
    std::vector<std::string> m_collected;
};

} // namespace ztseerix
