// The renewal that zentrel-seerix asks of the editor when it needs no service request (its
// credential revision is not the stored one: 200 {"updated":true}): POST
// "/api/v1/account/seerix/renew" on the real loopback server with the editor's account behind it
// (token check, the strict body reader, a configuration and keyring of its own, the account store,
// "login.lock", the snapshot and the Seerix context, each sealed under a key from the keyring), side
// by side with GET "/api/v1/status" on the same server (token check and the account's status: the
// store and the snapshot). Each request on a new connection, as the bridge and zentrel-mcp make
// them; the two are timed in turn, round after round, so that a busy machine slows them alike.
// Reported: the medians of the wall time per request and of the process's processor time per
// request (the server's threads included), and the ratios renewal / status (goal: wall ratio at
// most 1.5 with the keyring in memory); beside them, timed in the same rounds, the renewal's
// "login.lock" taken and let go alone (lock_us), which the status does not take.
//
// Measured (Release, cores 2-7 of a machine shared with other builds, load about 11; medians of 400
// pairs, four runs): with the keyring in memory the renewal 10.4-12.1 ms against the status 2.1-2.8 ms
// (ratio 3.7-5.4; processor time 4.1-4.4 ms against 2.0-2.5 ms, 1.7-2.0x), of which "login.lock" alone
// 5.4-6.3 ms (0.8 ms processor time): Qt's lock file is written and flushed to the disk
// (fdatasync) when it is taken, a wait for the file system's journal that the status, which takes no
// lock, does not make. The processor time beyond that goes to the second database connection that
// reading the Seerix context opens (checks, connection, schema) and its second sealed blob. With the
// Secret Service: the renewal 14.4 ms against the status 6.0 ms (2.4x; processor time 1.8x), the
// lock 5.5 ms.
//
// BM_SeerixRenewRouteRatio keeps the keyring in memory; BM_KeyringSeerixRenewRouteRatio uses the
// Secret Service, so `make bench` runs it under tests/account/keyring/run-with-keyring.sh (run
// alone, it skips).

// GLib's headers before any Qt header (Qt's "signals" keyword macro).
#include "secretserviceready.h"

#include "benchmedian.h"

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "localapi/editorapiaccount.h"
#include "localapi/zentrellocalapiserver.h"
#include "tests/support/account/fakeaccount.h"
#include "tests/support/accountserviceconfig.h"
#include "tests/support/localapi/localapifakes.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ztaccount;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The keyring in memory, shared by every store object the route makes on its worker threads.
class SharedMemorySecrets
{
public:
    class Handle : public SecretStore
    {
    public:
        explicit Handle(SharedMemorySecrets &owner) : m_owner(owner) {}
        bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            const bool present = m_owner.m_entries.contains(name);
            if (notFound)
                *notFound = !present;
            if (!present) {
                error = secretStoreUnavailableMessage();
                return false;
            }
            bytes = m_owner.m_entries.value(name);
            error.clear();
            return true;
        }
        bool write(const QString &name, const QByteArray &bytes, QString &error) override
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            m_owner.m_entries.insert(name, bytes);
            error.clear();
            return true;
        }
        bool remove(const QString &name, QString &error) override
        {
            std::lock_guard<std::mutex> lock(m_owner.m_mutex);
            m_owner.m_entries.remove(name);
            error.clear();
            return true;
        }

    private:
        SharedMemorySecrets &m_owner;
    };

    SharedMemorySecrets()
    {
        setSecretStoreFactory([this](KeyringPrompt) { return std::make_unique<Handle>(*this); });
    }
    ~SharedMemorySecrets() { setSecretStoreFactory(nullptr); }

private:
    std::mutex m_mutex;
    QMap<QString, QByteArray> m_entries;
};

// A signed-in account with its first Seerix credential (issued by the fake account service) in a
// private account directory, and the loopback server with the editor's account in front of it.
class RenewRig
{
public:
    RenewRig()
    {
        qputenv("ZENTREL_MCP_STATE_DIR", m_stateFolder.path().toLocal8Bit());
        useAccountService(m_config, q(m_fake.issuerUrl()), q(m_fake.serviceUrl()));
        m_config.accountDir = m_accountFolder.filePath(QStringLiteral("account"));
        m_config.seerixEndpoint = QStringLiteral("https://seerix.varnek.example/zentrel/seerix/v1/mcp");
        m_config.editorVersion = QStringLiteral("1.17.0");
        const AccountConfig installed = m_config;
        setAccountConfigFactory([installed] { return installed; });
    }
    ~RenewRig()
    {
        m_server.reset();
        setAccountConfigFactory(nullptr);
    }

    // Signs in, issues the credential and starts the server; the reason when something failed.
    QString start()
    {
        if (!m_fake.isRunning())
            return QStringLiteral("the fake account service did not start");
        const std::unique_ptr<SecretStore> secrets = createPlatformSecretStore(KeyringPrompt::Allowed);
        AccountStore store(m_config);
        AccountSnapshot snapshot;
        QString message;
        if (!store.readSnapshot(snapshot, *secrets, message) || !store.ensureVault(snapshot, *secrets, message))
            return message;
        const QByteArray key = randomBytes(32);
        snapshot.signer = QStringLiteral("installation-") + randomToken();
        if (!secrets->write(snapshot.signer, key, message))
            return message;
        const QString jkt = jwkThumbprint(ed25519PublicJwk(key));
        m_installation = q(m_fake.registerInstallation(jkt.toStdString()));
        const qint64 now = nowSeconds();
        snapshot.state = QJsonObject{{QStringLiteral("generation"), QString::number(snapshot.generation)},
            {QStringLiteral("jkt"), jkt}, {QStringLiteral("installation_id"), m_installation},
            {QStringLiteral("sub"), QStringLiteral("user-1")}, {QStringLiteral("sid"), QStringLiteral("session-1")},
            {QStringLiteral("access_token"), q(m_fake.mintAccessToken("user-1", "session-1", now + 3600))},
            {QStringLiteral("access_exp"), double(now + 3600)}};
        if (!store.commitSnapshot(snapshot, *secrets, message))
            return message;
        m_generation = QString::number(snapshot.generation);
        OperationError error;
        if (!AccountClient(m_config, secrets.get()).setUpSeerix(error))
            return error.message;
        m_credentialRequests = m_fake.requestCount(credentialsRoute());

        m_server = std::make_unique<ZentrelLocalApiServer>(std::make_unique<localapi_fakes::FakeApiHandlers>(),
            std::make_unique<EditorApiAccount>(), ZentrelLocalApiServer::Options());
        if (!m_server->start())
            return QStringLiteral("the loopback server did not start");
        m_port = QUrl(m_server->baseUrl()).port();
        m_token = {{"X-Zentrel-Auth", m_server->authToken().toStdString()}};
        // The bridge holds another revision than the stored "1".
        m_renewBody = QJsonDocument(QJsonObject{{QStringLiteral("installation"), m_installation},
                                        {QStringLiteral("generation"), m_generation},
                                        {QStringLiteral("credentialRevision"), QStringLiteral("2")},
                                        {QStringLiteral("force"), true}})
                          .toJson(QJsonDocument::Compact)
                          .toStdString();
        if (renew() != 200 || status() != 200)
            return QStringLiteral("a first request failed: %1").arg(q(m_lastBody));
        return QString();
    }

    // One renewal on a new connection: its status (-1 without an answer or with another body).
    int renew()
    {
        httplib::Client client("127.0.0.1", m_port);
        auto result = client.Post("/api/v1/account/seerix/renew", m_token, m_renewBody, "application/json");
        if (!result)
            return -1;
        m_lastBody = result->body;
        return result->body == R"({"updated":true})" ? result->status : -1;
    }
    // One status request on a new connection: its status (-1 unless it shows the account signed in
    // and read without an error).
    int status()
    {
        httplib::Client client("127.0.0.1", m_port);
        auto result = client.Get("/api/v1/status", m_token);
        if (!result)
            return -1;
        m_lastBody = result->body;
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
        const bool read = answer.value(QStringLiteral("signedIn")) == QJsonValue(true)
                          && answer.value(QStringLiteral("authorizationError")) == QJsonValue(QString());
        return read ? result->status : -1;
    }

    // The renewal's "login.lock" alone, taken and let go as the route does (200 when it was taken).
    int lockOnce()
    {
        const std::unique_ptr<AccountLock> lock = makeAccountLock(m_config, kLoginLockFile);
        return lock->tryLock() ? 200 : -1;
    }

    // Whether a renewal reached the account service since the start (none may).
    bool askedTheService() const { return m_fake.requestCount(credentialsRoute()) != m_credentialRequests; }

private:
    std::string credentialsRoute() const
    {
        return std::string(zttest::FakeAccountService::kServicePath) + "v1/installations/"
               + m_installation.toStdString() + "/seerix-credentials";
    }

    QTemporaryDir m_stateFolder;
    QTemporaryDir m_accountFolder;
    zttest::FakeAccountService m_fake;
    AccountConfig m_config = AccountConfig(AccountConfig::Empty{});
    std::unique_ptr<ZentrelLocalApiServer> m_server;
    QString m_installation;
    QString m_generation;
    int m_credentialRequests = 0;
    int m_port = 0;
    httplib::Headers m_token;
    std::string m_renewBody;
    std::string m_lastBody;
};

double processCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void measureRatios(benchmark::State &state)
{
    constexpr int kWarmUp = 20;
    constexpr int kRounds = 400;
    RenewRig rig;
    const QString failure = rig.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(("no rig: " + failure).toUtf8().constData());
        return;
    }
    std::vector<double> renewWallUs, statusWallUs, renewCpuUs, statusCpuUs, lockWallUs, lockCpuUs;
    bool ok = true;
    auto timed = [&ok](std::vector<double> &wall, std::vector<double> &cpu, int (RenewRig::*request)(), RenewRig &on) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuUs();
        ok = ok && (on.*request)() == 200;
        cpu.push_back(processCpuUs() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    };
    for (auto _ : state) {
        for (int round = 0; round < kWarmUp && ok; ++round)
            ok = rig.renew() == 200 && rig.status() == 200;
        for (int round = 0; round < kRounds && ok; ++round) {
            // Alternate which one goes first, so that neither always follows the other.
            if (round % 2 == 0) {
                timed(renewWallUs, renewCpuUs, &RenewRig::renew, rig);
                timed(statusWallUs, statusCpuUs, &RenewRig::status, rig);
            } else {
                timed(statusWallUs, statusCpuUs, &RenewRig::status, rig);
                timed(renewWallUs, renewCpuUs, &RenewRig::renew, rig);
            }
            timed(lockWallUs, lockCpuUs, &RenewRig::lockOnce, rig);
        }
        state.SetIterationTime(medianOf(renewWallUs) / 1e6);
    }
    if (!ok || rig.askedTheService()) {
        state.SkipWithError(ok ? "a renewal asked the account service" : "a request failed");
        return;
    }
    const double renewWall = medianOf(renewWallUs);
    const double statusWall = medianOf(statusWallUs);
    const double renewCpu = medianOf(renewCpuUs);
    const double statusCpu = medianOf(statusCpuUs);
    state.counters["renew_us"] = renewWall;
    state.counters["status_us"] = statusWall;
    state.counters["renew_cpu_us"] = renewCpu;
    state.counters["status_cpu_us"] = statusCpu;
    state.counters["lock_us"] = medianOf(lockWallUs);
    state.counters["lock_cpu_us"] = medianOf(lockCpuUs);
    state.counters["ratio"] = statusWall > 0 ? renewWall / statusWall : 0;
    state.counters["cpu_ratio"] = statusCpu > 0 ? renewCpu / statusCpu : 0;
}

void BM_SeerixRenewRouteRatio(benchmark::State &state)
{
    SharedMemorySecrets secrets;
    measureRatios(state);
}
BENCHMARK(BM_SeerixRenewRouteRatio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyringSeerixRenewRouteRatio(benchmark::State &state)
{
    if (!secretServiceReady()) {
        state.SkipWithError("no Secret Service: run under tests/account/keyring/run-with-keyring.sh");
        return;
    }
    measureRatios(state);
}
BENCHMARK(BM_KeyringSeerixRenewRouteRatio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
