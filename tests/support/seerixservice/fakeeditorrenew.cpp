/*
 * Serves one renewal route on a local HTTP server: each POST is counted and its body kept, then
 * checked for the auth header, the body's shape and the busy flag, before the current account
 * snapshot is read and committed again with a new bootstrap credential. Tests set the next token
 * and the busy state from their own thread while the handler runs on the server's, which is why
 * these live in atomics or behind the mutex. writeDiscovery publishes the base URL and auth token
 * so that the client can find this server.
 */
#include "fakeeditorrenew.h"

#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/seerixstorage.h"
#include "account/strictjson.h"
#include "localapi/shared/discoveryfile.h"

namespace zttest {

FakeEditorRenew::FakeEditorRenew(const ztaccount::AccountConfig &config, ztaccount::SecretStore &secrets)
    : m_config(config)
    , m_secrets(secrets)
    , m_authToken(ztaccount::randomToken())
{
    m_server.Post("/api/v1/account/seerix/renew", [this](const httplib::Request &request, httplib::Response &response) {
        // Counted and recorded before any check, so refused requests show up in requests() and
        // bodies() too.
        ++m_requests;
        QJsonObject body;
        const bool parsed = ztaccount::parseStrictJsonObject(QByteArray::fromStdString(request.body), body);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bodies.push_back(body);
        }
        if (!request.has_header("X-Zentrel-Auth")
            || request.get_header_value("X-Zentrel-Auth") != m_authToken.toStdString()) {
            response.status = 401;
            return;
        }
        // Exactly four members with the named JSON types; an extra member, or a number where a
        // decimal text belongs, gives 400.
        if (!parsed || body.size() != 4 || !body.value(QStringLiteral("installation")).isString()
            || !body.value(QStringLiteral("generation")).isString()
            || !body.value(QStringLiteral("credentialRevision")).isString()
            || !body.value(QStringLiteral("force")).isBool()) {
            response.status = 400;
            return;
        }
        // Busy is checked only after auth and shape, so a malformed request still gets 400 while
        // busy, and nothing is read or written.
        if (m_busy) {
            response.status = 429;
            response.set_header("Retry-After", "5");
            return;
        }
        ztaccount::AccountStore store(m_config);
        ztaccount::AccountSnapshot snapshot;
        QString error;
        // An unreadable store, or a generation other than the stored one (for example "6" against
        // a stored 7), gives 409 and nothing is written.
        if (!store.readSnapshot(snapshot, m_secrets, error)
            || QString::number(snapshot.generation) != body.value(QStringLiteral("generation")).toString()) {
            response.status = 409;
            return;
        }
        QJsonObject bootstrap;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The revision is the request's text plus one, so "7" gives 8; numbers are stored as
            // doubles because that is how the JSON object holds them.
            bootstrap = QJsonObject{{QStringLiteral("token"), m_nextToken},
                {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
                {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
                {QStringLiteral("credentialRevision"),
                    body.value(QStringLiteral("credentialRevision")).toString().toDouble() + 1},
                {QStringLiteral("expiresAt"), double(m_nextExpiresAt)}};
        }
        // Everything else in the snapshot just read is written back unchanged; only the bootstrap
        // is replaced.
        snapshot.seerixBootstrap = bootstrap;
        if (!store.commitSnapshot(snapshot, m_secrets, error)) {
            response.status = 500;
            return;
        }
        response.status = 200;
        response.set_content("{\"updated\":true}", "application/json");
    });
    m_thread = std::make_unique<ServerThread>(m_server);
}

FakeEditorRenew::~FakeEditorRenew() = default;

bool FakeEditorRenew::writeDiscovery(const QString &baseUrl)
{
    EditorDiscoveryRecord record;
    record.ownerId = QStringLiteral("0f4d3c2b-1a09-4876-9543-210fedcba987");
    record.authToken = m_authToken;
    // An empty argument means this server's own base URL; any other value is written as given.
    record.baseUrl = baseUrl.isEmpty() ? QString::fromStdString(m_thread->baseUrl()) : baseUrl;
    // Fixed owner, pid and time values; only the auth token and base URL vary between instances.
    record.pid = 1;
    record.updatedAtMs = 1;
    return writeDiscoveryFile(record);
}

void FakeEditorRenew::setNextToken(const QString &token, qint64 expiresAt)
{
    // Guarded because the handler reads both values on the server thread while building a
    // bootstrap.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextToken = token;
    m_nextExpiresAt = expiresAt;
}

std::vector<QJsonObject> FakeEditorRenew::bodies() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bodies;
}

} // namespace zttest
