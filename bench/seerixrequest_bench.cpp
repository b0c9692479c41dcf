// One admitted Seerix request (signed, chained, with its state saves under "seerix.lock") against
// the fake Seerix service, side by side with a public request through the same UpstreamClient to the
// same service, and an fsync of a 4 KiB file in the account's folder. Goals: at most two state saves
// per admitted request (counted from the stored revision) and a median of at most the public
// request's median plus three fsyncs.
//
// The three are timed alternately in one run; the counters report each median in microseconds,
// the saves per request and whether the goal holds (1) or not (0). The files are in a folder under
// the working directory, on the disk the user's data would be on.

#include "seerix/seerixclient.h"
#include "seerix/stdio-bridge/upstreamclient.h"

#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/seerixstorage.h"

#include "support/seerixservice/fakeseerixservice.h"
#include "support/testca.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using namespace ztaccount;

// An in-memory keyring: every instance made from the same map and mutex sees the same entries, so
// the object used for setup here and the ones the client's factory makes share a single store.
class BenchKeyring : public SecretStore
{
public:
    explicit BenchKeyring(std::shared_ptr<QMap<QString, QByteArray>> entries, std::shared_ptr<std::mutex> mutex)
        : m_entries(std::move(entries)), m_mutex(std::move(mutex))
    {
    }
    // A missing name sets *notFound (when asked), fills error and fails; a hit copies the bytes
    // and leaves error as it was.
    bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
    {
        std::lock_guard<std::mutex> lock(*m_mutex);
        const bool present = m_entries->contains(name);
        if (notFound)
            *notFound = !present;
        if (!present) {
            error = secretStoreUnavailableMessage();
            return false;
        }
        bytes = m_entries->value(name);
        return true;
    }
    // Writing and removing always succeed and never touch error; removing an absent name changes
    // nothing.
    bool write(const QString &name, const QByteArray &bytes, QString &) override
    {
        std::lock_guard<std::mutex> lock(*m_mutex);
        m_entries->insert(name, bytes);
        return true;
    }
    bool remove(const QString &name, QString &) override
    {
        std::lock_guard<std::mutex> lock(*m_mutex);
        m_entries->remove(name);
        return true;
    }

private:
    std::shared_ptr<QMap<QString, QByteArray>> m_entries;
    std::shared_ptr<std::mutex> m_mutex;
};

// Takes the vector by value, so sorting leaves the caller's samples in their order. For an even
// count it returns the upper middle: sorted {1, 2, 3, 4} gives index 2, so 3. An empty vector
// gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_SeerixAdmittedRequest(benchmark::State &state)
{
    // The XXXXXX becomes a unique name; the folder, with the account files in it, is removed when
    // this function returns.
    QTemporaryDir folder(QDir::current().filePath(QStringLiteral("seerix-bench-XXXXXX")));
    AccountConfig config(AccountConfig::Empty{});
    config.accountDir = folder.filePath(QStringLiteral("account"));
    auto entries = std::make_shared<QMap<QString, QByteArray>>();
    auto mutex = std::make_shared<std::mutex>();
    BenchKeyring keyring(entries, mutex);
    // Captures the shared pointers by value, so every keyring the client creates later still
    // points at these entries.
    const auto makeKeyring = [entries, mutex] { return std::make_unique<BenchKeyring>(entries, mutex); };

    AccountStore store(config);
    AccountSnapshot snapshot;
    QString error;
    const QByteArray key = randomBytes(32);
    const QString installation = QStringLiteral("zti_") + randomToken();
    const QString jkt = jwkThumbprint(ed25519PublicJwk(key));
    const QString chain = randomToken();
    const QString token = QStringLiteral("zts_") + randomToken();
    // The && chain skips every store call after the first failure, while the plain assignments and
    // the keyring write below still run; the single check comes after the fake service is set up.
    bool ready = store.readSnapshot(snapshot, keyring, error) && store.ensureVault(snapshot, keyring, error)
        && store.readSnapshot(snapshot, keyring, error);
    snapshot.signer = QStringLiteral("installation-") + randomToken();
    keyring.write(snapshot.signer, key, error);
    snapshot.state.insert(QStringLiteral("installation_id"), installation);
    snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    snapshot.state.insert(QStringLiteral("jkt"), jkt);
    // The signer and installation state are committed first and then read back, so that the second
    // commit below starts from the stored snapshot.
    ready = ready && store.commitSnapshot(snapshot, keyring, error) && store.readSnapshot(snapshot, keyring, error);
    // Position 0 and revision 1, with the same token, thumbprint, installation and chain that the
    // fake service is bound to below.
    snapshot.seerixBootstrap = QJsonObject{{QStringLiteral("chainToken"), chain},
        {QStringLiteral("installationId"), installation}, {QStringLiteral("keyThumbprint"), jkt},
        {QStringLiteral("chainPosition"), 0}, {QStringLiteral("token"), token},
        {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
        {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
        {QStringLiteral("credentialRevision"), 1}, {QStringLiteral("expiresAt"), double(nowSeconds() + 3600)}};
    ready = ready && store.commitSnapshot(snapshot, keyring, error);

    zttest::TestCertificateAuthority ca;
    zttest::FakeSeerixService service(ca, [] { return nowSeconds(); });
    service.bind(token.toStdString(), jkt.toStdString(), installation.toStdString(), chain.toStdString());
    // The endpoint must be in the configuration before the client is built from it.
    config.seerixEndpoint = QString::fromStdString(service.endpoint());
    ztseerix::Client client(config, makeKeyring, {}, ca.caCertificatePath());
    // Built from the client's own options, so the public request takes the same route and settings
    // to the same service.
    mcp_stdio_http::UpstreamClient upstream(client.upstreamOptions());
    SeerixContext context;
    // Reads the bootstrap committed above into the context that the requests use and advance.
    ready = ready && service.isRunning() && loadSeerixContext(config, keyring, context, error);
    if (!ready) {
        state.SkipWithError("the bound account or the fake service could not be set up");
        return;
    }
    const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"zentrel_list_pipes"}})";
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string syncPath = folder.filePath(QStringLiteral("fsync.bin")).toStdString();
    const std::vector<char> page(4096, 'z');

    // The first request fetches the nonce; it is not measured.
    {
        mcp_stdio_http::UpstreamResponse out;
        bool admitted = false;
        // Its result is not checked; a failure here shows up as unadmitted requests in the loop.
        client.runSeerixRequest(out, call, QString(), QString(), false, {}, admitted, context, nullptr);
    }
    std::vector<double> admittedUs, publicUs, fsyncUs;
    qint64 saves = 0;
    qint64 requests = 0;
    bool allOk = true;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // Reloaded outside the timed span on each iteration, so revisionBefore is the stored
        // revision and not one the client kept in memory.
        loadSeerixContext(config, keyring, context, error);
        const qint64 revisionBefore = context.revision;
        auto start = Clock::now();
        mcp_stdio_http::UpstreamResponse out;
        bool admitted = false;
        client.runSeerixRequest(out, call, QString(), QString(), false, {}, admitted, context, nullptr);
        admittedUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        allOk = allOk && out.ok && admitted;
        SeerixContext after;
        loadSeerixContext(config, keyring, after, error);
        // Saves are counted as the growth of the stored revision: 5 before and 7 after counts 2.
        saves += after.revision - revisionBefore;
        ++requests;

        start = Clock::now();
        // The public request is a ping forwarded without the Seerix signing and chaining;
        // DoNotOptimize keeps its result alive.
        const mcp_stdio_http::UpstreamResponse answer = upstream.forward(ping, {});
        publicUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        benchmark::DoNotOptimize(answer.ok);

        start = Clock::now();
        // O_TRUNC rewrites the same file each time. The timed span covers open, write, fsync and
        // close, and a failed open skips the write and the fsync.
        const int fd = ::open(syncPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        allOk = allOk && fd >= 0 && ::write(fd, page.data(), page.size()) == ssize_t(page.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        fsyncUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // There is no return here, so the counters below are still reported next to the error.
    if (!allOk)
        state.SkipWithError("a request was not admitted or the fsync failed");
    const double savesPerRequest = requests ? double(saves) / double(requests) : 0;
    state.counters["admitted_p50_us"] = median(admittedUs);
    state.counters["public_p50_us"] = median(publicUs);
    state.counters["fsync_p50_us"] = median(fsyncUs);
    state.counters["saves_per_request"] = savesPerRequest;
    // With a public median of 2000 µs and an fsync median of 500 µs, the admitted median must be
    // at most 3500 µs, and the saves per request at most 2.
    state.counters["goal_met"]
        = savesPerRequest <= 2 && median(admittedUs) <= median(publicUs) + 3 * median(fsyncUs) ? 1 : 0;
}
// 200 fixed iterations, each timing all three operations, so every median comes from 200 samples.
BENCHMARK(BM_SeerixAdmittedRequest)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
