// The account service's credential replies from the input (status and body, in the order the
// requests come; "$INSTALLATION", "$JKT" and "$CHAIN" in a body stand for the installation id, its
// key thumbprint and a valid chain token) into renewSeerixCredential, for a signed-in account in a
// temporary folder with the tests' in-memory keyring and an in-process transport, optionally with
// a chain bootstrap left by the sign-in and asked by the account's own step or by the bridge.
// Nothing may crash, and whatever is committed reads back: a Seerix context row that is stored
// loads, with a credential of the "zts_" form when it holds one.

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/seerixstorage.h"
#include "account/servicetransport.h"
#include "account/strictjson.h"
#include "accountfuzzinput.h"

#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

using namespace ztaccount;

constexpr qint64 kNow = 1'700'000'000;
const QString kIssuer = QStringLiteral("https://auth.fuzz.example");
const QString kHub = QStringLiteral("https://account.fuzz.example/zentrel/hub/");
const QString kInstallation = QStringLiteral("zti_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
const QString kSigner = QStringLiteral("installation-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
const QByteArray kInstallationKey(32, '\x17');

using accountfuzz::check;
using accountfuzz::Input;

QByteArray expand(QByteArray body)
{
    static const QByteArray jkt = jwkThumbprint(ed25519PublicJwk(kInstallationKey)).toUtf8();
    body.replace("$INSTALLATION", kInstallation.toUtf8());
    body.replace("$JKT", jkt);
    body.replace("$CHAIN", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC");
    return body;
}

struct Answer
{
    int status = 0;
    QByteArray body;
};

// Challenges get a nonce; the other requests the input's answers in turn.
class FuzzTransport final : public IServiceTransport
{
public:
    std::vector<Answer> answers;

    ServiceReply exchange(const ServiceExchange &request) override
    {
        ServiceReply reply;
        reply.received = true;
        if (request.target.size() >= 10 && request.target.compare(request.target.size() - 10, 10, "/challenge") == 0) {
            reply.status = 200;
            reply.body = "{\"nonce\":\"n\"}";
            return reply;
        }
        if (m_next >= answers.size()) {
            reply.received = false;
            return reply;
        }
        const Answer &answer = answers[m_next++];
        reply.received = answer.status != 0;
        reply.status = answer.status;
        reply.body = answer.body;
        return reply;
    }

private:
    size_t m_next = 0;
};

QString workspaceTemplate()
{
    if (QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/zt-seerixcredential-fuzz-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("zt-seerixcredential-fuzz-XXXXXX"));
}

int contextRows(const QString &directory)
{
    sqlite3 *db = nullptr;
    int rows = -1;
    const QByteArray path = QFile::encodeName(QDir(directory).filePath(QStringLiteral("account.db")));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM seerix_context", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ManualAccountClock clock(kNow * 1000);
    Input input(data, size);
    const uint8_t flags = input.byte();
    const QByteArray legacy = expand(input.bytes());
    FuzzTransport transport;
    static const int kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 410, 429, 500, 503, 0};
    while (!input.atEnd() && transport.answers.size() < 8) {
        Answer answer;
        const uint8_t status = input.byte();
        answer.status = status < 128 ? 200 : kStatuses[status % std::size(kStatuses)];
        answer.body = expand(input.bytes());
        transport.answers.push_back(answer);
    }

    QTemporaryDir folder(workspaceTemplate());
    AccountConfig config(AccountConfig::Empty{});
    config.authIssuer = kIssuer;
    config.hubUrl = kHub;
    config.hubResource = kHub;
    config.seerixEndpoint = QStringLiteral("https://seerix.fuzz.example/zentrel/seerix/v1/mcp");
    config.accountDir = folder.filePath(QStringLiteral("account"));
    MemorySecretStore secrets;
    secrets.setEntry(kSigner, kInstallationKey);
    AccountSnapshot snapshot;
    {
        AccountStore store(config);
        QString error;
        check(store.readSnapshot(snapshot, secrets, error) && store.ensureVault(snapshot, secrets, error));
        snapshot.signer = kSigner;
        QJsonObject &state = snapshot.state;
        state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
        state.insert(QStringLiteral("installation_id"), kInstallation);
        state.insert(QStringLiteral("jkt"), jwkThumbprint(ed25519PublicJwk(kInstallationKey)));
        state.insert(QStringLiteral("access_token"), QStringLiteral("token"));
        state.insert(QStringLiteral("access_exp"), double(kNow + 3600));
        QJsonObject bootstrap;
        if (parseStrictJsonObject(legacy, bootstrap))
            state.insert(QStringLiteral("legacySeerixBootstrap"), bootstrap);
        check(store.commitSnapshot(snapshot, secrets, error));
    }

    IServiceTransport *previous = setServiceTransport(&transport);
    // Once or twice, by the account's step or as the bridge asks.
    for (int round = 0; round < 1 + (flags & 1); ++round) {
        AccountClient client(config, &secrets);
        OperationError error;
        if (flags & 2) {
            client.renewSeerixCredential(kInstallation, QString::number(snapshot.generation),
                QString::number((flags >> 2) & 3), (flags & 16) != 0, error);
        } else {
            client.renewSeerixCredential(QString(), QString(), QString(), (flags & 16) != 0, error);
        }
    }
    setServiceTransport(previous);

    SeerixContext context;
    QString error;
    const bool loaded = loadSeerixContext(config, secrets, context, error);
    const int rows = contextRows(config.accountDir);
    check(rows >= 0);
    if (rows > 0)
        check(loaded || !error.isEmpty());
    if (loaded && context.state.contains(QStringLiteral("token")))
        check(isValidTokenSyntax(context.state.value(QStringLiteral("token")).toString(), QStringLiteral("zts_")));
    return 0;
}
