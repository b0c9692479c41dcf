#pragma once

// The editor's loopback HTTP interface for AI tools: listens on 127.0.0.1 on a port the system
// picks, refuses every request without the per-start token, serves the routes of LocalApiRouter
// on a pool of worker threads and hands the work on the document, the hub link and the window's
// state to the GUI thread, where the window's handlers (ILocalApiHandlers) run. It advertises its
// base URL and token in the discovery file while it listens, and counts requests for the usage
// telemetry (ApiRequestStats) while that is wanted.
//
// A start makes a new owner id and token (random UUID texts from the system's random source) and a
// new port; a stop withdraws the discovery file (if it is still this run's), answers the requests
// still waiting for the GUI thread or a change (503 "Loopback interface is stopping."), ends every
// connection's wait for input, joins the listener and its pool, and forgets the MCP sessions and the
// change log. Stop ends in bounded time as long as the account's calls do.
//
// Owned by the window; every call on the GUI thread, where requestHandled and requestSummary are
// emitted too.

#include "app/localapiserver.h"

#include "localapi/apirequeststats.h"
#include "localapi/localapiclock.h"
#include "localapi/localapirouter.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

class ILocalApiAccount;
class ILocalApiHandlers;
class LoopbackHttpServer;

class ZentrelLocalApiServer final : public LocalApiServer
{
    Q_OBJECT

public:
    struct Options
    {
        std::shared_ptr<LocalApiClock> clock; // null: the system clock
        LocalApiLimits limits;
    };

    // The handlers' hop target must live on this object's thread and outlive it. No account:
    // NoLocalApiAccount.
    ZentrelLocalApiServer(std::unique_ptr<ILocalApiHandlers> handlers, std::unique_ptr<ILocalApiAccount> account,
                          Options options = Options(), QObject *parent = nullptr);
    ~ZentrelLocalApiServer() override;

    bool isListening() const override;
    // A second start while listening changes nothing and answers true. False when no port could be
    // bound or the discovery file could not be written (a warning line on the debug log says why);
    // nothing is advertised then.
    bool start() override;
    // While stopped, nothing happens (notices received meanwhile stay logged).
    bool stop() override;
    // Request statistics; they count only while listening.
    void setEnabled(bool enabled) override;
    void notifyResourceChanged(qint64 sequence, const QString &uri) override;

    // The statistics timer's slot: ends the period and emits its summary.
    void flushRequestStats();

    // The current run's advertisement; empty while stopped.
    QString baseUrl() const { return m_baseUrl; }
    QString authToken() const { return m_authToken; }
    QString ownerId() const { return m_ownerId; }
    LocalApiRouter &router() { return m_router; }

private:
    bool writeDiscoveryRecord();
    void clearRun();

    std::unique_ptr<ILocalApiHandlers> m_handlers;
    std::unique_ptr<ILocalApiAccount> m_account;
    const LocalApiLimits m_limits;
    ApiRequestStats m_stats;
    QTimer m_statsTimer;
    bool m_enabled = false;
    QString m_ownerId;
    QString m_authToken;
    QString m_baseUrl;
    LocalApiRouter m_router;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<std::thread> m_listener;
    std::atomic<bool> m_listenerDone{false};
};
