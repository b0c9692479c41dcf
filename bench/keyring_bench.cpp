// The keyring, read the way the account menu reads the vault key at every status poll: one `read`
// through the platform keyring (entry check, a search that tells a locked item from an absent one,
// the secret of the item found, the call's watchdog) beside a bare
// secret_password_lookup_binary_sync of the same item (goal: at most 1.5x).
//
// It needs a Secret Service of its own: `make bench` runs these under
// tests/account/keyring/run-with-keyring.sh (a private session bus with gnome-keyring in a private
// HOME); run alone, they skip.

// GLib's headers before any Qt header (Qt's "signals" keyword macro).
#include "secretserviceready.h"

#include <libsecret/secret.h>

#include "account/keymaterial.h"
#include "account/secretstore.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace ztaccount;

const SecretSchema kBenchSchema = {
    "com.varnek.ZentrelEditor",
    SECRET_SCHEMA_NONE,
    {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct KeyringFixture
{
    QString name;
    QByteArray target;
    std::unique_ptr<SecretStore> store;
    bool ready = false;

    KeyringFixture()
    {
        if (!secretServiceReady())
            return;
        name = QStringLiteral("vault-") + randomToken();
        target = "Varnek/Zentrel Editor/" + name.toUtf8();
        store = createPlatformSecretStore();
        QString error;
        ready = store->write(name, randomBytes(32), error);
    }
};

KeyringFixture &keyringFixture()
{
    static KeyringFixture fixture;
    return fixture;
}

bool platformRead(KeyringFixture &fixture)
{
    QByteArray bytes;
    QString error;
    return fixture.store->read(fixture.name, bytes, error) && bytes.size() == 32;
}

bool bareLookup(const KeyringFixture &fixture)
{
    SecretValue *value = secret_password_lookup_binary_sync(&kBenchSchema, nullptr, nullptr, "target",
        fixture.target.constData(), nullptr);
    if (!value)
        return false;
    gsize length = 0;
    secret_value_get(value, &length);
    secret_value_unref(value);
    return length == 32;
}

bool skipWithoutKeyring(benchmark::State &state, KeyringFixture &fixture)
{
    if (fixture.ready && platformRead(fixture) && bareLookup(fixture))
        return false;
    state.SkipWithError("no Secret Service: run under tests/account/keyring/run-with-keyring.sh");
    return true;
}

void BM_KeyringReadPlatform(benchmark::State &state)
{
    KeyringFixture &fixture = keyringFixture();
    if (skipWithoutKeyring(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(platformRead(fixture));
}
BENCHMARK(BM_KeyringReadPlatform)->Unit(benchmark::kMicrosecond);

void BM_KeyringBareLookup(benchmark::State &state)
{
    KeyringFixture &fixture = keyringFixture();
    if (skipWithoutKeyring(state, fixture))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLookup(fixture));
}
BENCHMARK(BM_KeyringBareLookup)->Unit(benchmark::kMicrosecond);

// Both alternately in one run, with their ratio.
void BM_KeyringReadRatio(benchmark::State &state)
{
    KeyringFixture &fixture = keyringFixture();
    if (skipWithoutKeyring(state, fixture))
        return;
    double platformNs = 0;
    double bareNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(platformRead(fixture));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareLookup(fixture));
        const auto t2 = std::chrono::steady_clock::now();
        platformNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double runs = double(state.iterations());
    state.counters["platform_us"] = platformNs / runs / 1000;
    state.counters["bare_us"] = bareNs / runs / 1000;
    state.counters["ratio"] = bareNs > 0 ? platformNs / bareNs : 0;
}
BENCHMARK(BM_KeyringReadRatio)->Unit(benchmark::kMicrosecond);

} // namespace
