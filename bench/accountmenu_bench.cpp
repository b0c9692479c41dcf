// The account menu's timer step on the GUI thread: one AccountUi::onTimer on a signed-in account
// (the check for the bridge's sign-out notice, then the start of a poll on its worker thread)
// beside its floor, a bare open of the account database, a SELECT of the notice row joined with
// the account row as the notice check asks it, and a close (goal: at most 3x). The worker's own
// status read runs outside the timed part; the next step starts once it has reported. The keyring
// is in memory and the files are in a folder under the working directory.

#include <benchmark/benchmark.h>

#ifdef ZT_BENCH_QT
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/keymaterial.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"
#include "account/ui/accountui.h"
#include "account/ui/statemodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

using namespace ztaccount;

// One keyring in memory shared by every store object the menu's commands make (any thread).
class SharedSecrets
{
public:
    class Handle final : public SecretStore
    {
    public:
        explicit Handle(SharedSecrets *owner) : m_owner(owner) {}
        bool read(const QString &name, QByteArray &bytes, QString &error, bool *notFound) override
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            const bool present = m_owner->m_entries.contains(name);
            if (notFound)
                *notFound = !present;
            if (!present) {
                error = secretStoreUnavailableMessage();
                return false;
            }
            bytes = m_owner->m_entries.value(name);
            error.clear();
            return true;
        }
        bool write(const QString &name, const QByteArray &bytes, QString &error) override
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            m_owner->m_entries.insert(name, bytes);
            error.clear();
            return true;
        }
        bool remove(const QString &name, QString &error) override
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            m_owner->m_entries.remove(name);
            error.clear();
            return true;
        }

    private:
        SharedSecrets *m_owner;
    };

private:
    std::mutex m_mutex;
    QMap<QString, QByteArray> m_entries;
};

struct MenuFixture
{
    QTemporaryDir folder{QDir::current().filePath(QStringLiteral("accountmenu-bench-XXXXXX"))};
    AccountConfig config{AccountConfig::Empty{}};
    SharedSecrets secrets;
    std::unique_ptr<QMainWindow> window;
    AccountUi *ui = nullptr;
    bool ready = false;
    AccountTimings savedTimings = accountTimings();

    MenuFixture()
    {
        if (!folder.isValid())
            return;
        config.accountDir = folder.filePath(QStringLiteral("account"));
        const AccountConfig installed = config;
        setAccountConfigFactory([installed] { return installed; });
        setSecretStoreFactory(
            [this](KeyringPrompt) -> std::unique_ptr<SecretStore> { return std::make_unique<SharedSecrets::Handle>(&secrets); });
        AccountTimings timings = accountTimings();
        timings.menuPollMinIntervalMs = 0;          // every step starts its poll
        timings.menuTickIntervalSeconds = 1000000; // and the poll reads the status only
        setAccountTimings(timings);

        // A signed-in account: a vault, an installation key and a state bound to the generation.
        SharedSecrets::Handle keyring(&secrets);
        AccountStore store(config);
        AccountSnapshot snapshot;
        QString error;
        if (!store.readSnapshot(snapshot, keyring, error) || !store.ensureVault(snapshot, keyring, error)
            || !store.readSnapshot(snapshot, keyring, error))
            return;
        snapshot.signer = QStringLiteral("installation-") + randomToken();
        keyring.write(snapshot.signer, randomBytes(32), error);
        snapshot.state.insert(QStringLiteral("installation_id"), QStringLiteral("zti_") + randomToken());
        snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
        snapshot.state.insert(QStringLiteral("name"), QStringLiteral("Ada"));
        snapshot.state.insert(QStringLiteral("installationName"), QStringLiteral("studio \u00b7 Linux"));
        if (!store.commitSnapshot(snapshot, keyring, error))
            return;

        qApp->setProperty("editorUiTestMode", true); // the benchmark drives the timer step itself
        window = std::make_unique<QMainWindow>();
        window->setMenuBar(new QMenuBar(window.get()));
        window->setStatusBar(new QStatusBar(window.get()));
        QToolBar *toolBar = window->addToolBar(QStringLiteral("Main"));
        QAction *aiTools = toolBar->addAction(QStringLiteral("AI Tools"));
        ui = new AccountUi(window.get(), toolBar, aiTools);
        ui->setup(window.get(), toolBar, aiTools);
        ui->startCommand(QStringLiteral("poll"));
        ready = waitUntilIdle() && ui->model()->signedIn();
    }

    bool waitUntilIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ui->isBusy()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    ~MenuFixture()
    {
        window.reset(); // the menu with it, its worker joined
        qApp->setProperty("editorUiTestMode", QVariant());
        setAccountTimings(savedTimings);
        setSecretStoreFactory(nullptr);
        setAccountConfigFactory(nullptr);
    }
    MenuFixture(const MenuFixture &) = delete;
    MenuFixture &operator=(const MenuFixture &) = delete;

    QString databasePath() const { return QDir(config.accountDir).filePath(QStringLiteral("account.db")); }
};

// The floor: what the notice check does at the least, on a connection of its own.
bool bareNoticeSelect(const QByteArray &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *statement = nullptr;
    bool ran = sqlite3_prepare_v2(db,
                   "SELECT 1 FROM seerix_notice n JOIN account_context a ON a.generation=n.generation WHERE n.id=1",
                   -1, &statement, nullptr)
        == SQLITE_OK;
    if (ran) {
        const int step = sqlite3_step(statement);
        ran = step == SQLITE_ROW || step == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ran;
}

void BM_AccountMenuTimerStepRatio(benchmark::State &state)
{
    // Made for the run and taken down after it: the configuration, keyring and timings it installs
    // are the process's.
    MenuFixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("the signed-in account or the menu could not be set up");
        return;
    }
    const QByteArray path = QFile::encodeName(fixture.databasePath());
    double menuNs = 0;
    double floorNs = 0;
    double noticeNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fixture.ui->onTimer();
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareNoticeSelect(path));
        const auto t2 = std::chrono::steady_clock::now();
        menuNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        floorNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.PauseTiming();
        {
            // The notice check alone, for the split of the step's time (not in the ratio).
            QString error;
            const auto n0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(consumeSeerixNotice(fixture.config, error, true));
            noticeNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - n0).count();
        }
        if (!fixture.waitUntilIdle()) {
            state.SkipWithError("a poll did not finish");
            break;
        }
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["menu_us"] = menuNs / runs / 1000;
    state.counters["floor_us"] = floorNs / runs / 1000;
    state.counters["notice_us"] = noticeNs / runs / 1000;
    state.counters["ratio"] = floorNs > 0 ? menuNs / floorNs : 0;
}
BENCHMARK(BM_AccountMenuTimerStepRatio)->Unit(benchmark::kMicrosecond)->Iterations(300);

} // namespace
#endif
