#pragma once

// The running editor's renewal route as the bridge meets it, for the Seerix client's tests: a plain
// HTTP server on 127.0.0.1 with POST /api/v1/account/seerix/renew. It checks "X-Zentrel-Auth" and
// the four body members ("installation", "generation", "credentialRevision" as decimal texts,
// "force" a bool), then commits a new credential through the account library (the editor's guarded
// commit with a Seerix bootstrap) and answers 200 {"updated":true}; or, when told to, 429 with
// "Retry-After". Writes its discovery file into the current ZENTREL_MCP_STATE_DIR.

#include "support/testca.h"

#include "account/accountconfig.h"
#include "account/secretstore.h"

#include <QJsonObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zttest {

class FakeEditorRenew
{
public:
    // `secrets` is the keyring the editor's commit uses (the tests' in-memory one).
    FakeEditorRenew(const ztaccount::AccountConfig &config, ztaccount::SecretStore &secrets);
    ~FakeEditorRenew();

    bool isRunning() const { return m_thread && m_thread->port() > 0; }
    std::string baseUrl() const { return m_thread->baseUrl(); }
    // Writes the discovery record (this server's base URL unless `baseUrl` is given).
    bool writeDiscovery(const QString &baseUrl = QString());

    // The next answers are 429 while set.
    void setBusy(bool busy) { m_busy = busy; }
    // Each renewal hands out this token (and a credential revision one above the stored one).
    void setNextToken(const QString &token, qint64 expiresAt);

    int requests() const { return m_requests.load(); }
    std::vector<QJsonObject> bodies() const;
    QString authToken() const { return m_authToken; }

private:
    ztaccount::AccountConfig m_config;
    ztaccount::SecretStore &m_secrets;
    httplib::Server m_server;
    std::unique_ptr<ServerThread> m_thread; // started once the route is registered
    QString m_authToken;
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    QString m_nextToken;
    qint64 m_nextExpiresAt = 0;
    std::vector<QJsonObject> m_bodies;
};

} // namespace zttest
