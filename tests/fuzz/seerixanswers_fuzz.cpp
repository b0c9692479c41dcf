// The Seerix service's answers as the client meets them, over a bound account with a Seerix
// context (a temporary account directory, the in-memory keyring): the reply head of an admission
// (processResponseHeaders: status, fuzz headers, against a pending operation at position 1) and the
// error body of a refused request (mapServiceError, for a context of an older generation, so a
// revocation finds it stale and changes nothing). And the editor's answer to a renewal: a local
// server named by the discovery file answers renewCredentials with the input's text as it is.
//
// Input: two bytes of status, then header lines "name:value" up to an empty line, then the body.
// Invariants: an admission is taken only with exactly one canonical next token, position "1" and
// the operation id; it moves the chain to that token and the pending record into "admissions"; a
// refused head leaves the stored state as it was; mapServiceError never throws and only answers
// the categories it maps or the answer unchanged. A renewal succeeds only for an answer whose
// status line says 200 (or an interim 100 before another), and the context it hands back is the
// stored one, which the answer never changes.

#include "seerix/seerixclient.h"

#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/seerixstorage.h"

#include "localapi/shared/discoveryfile.h"

#include "support/memorysecretstore.h"

#include "answerserver.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

// The fixture's steps must all succeed; the error says which did not.
void setUp(bool ok, const QString &error)
{
    if (!ok) {
        fprintf(stderr, "fixture: %s\n", qPrintable(error));
        abort();
    }
}

struct Fixture
{
    QTemporaryDir directory;
    ztaccount::AccountConfig config = ztaccount::AccountConfig(ztaccount::AccountConfig::Empty{});
    MemorySecretStore secrets;
    std::unique_ptr<ztseerix::Client> client;
    ztaccount::SeerixContext context; // with the pending operation stored
    QJsonObject pending;
    QString operation;

    Fixture()
    {
        config.accountDir = directory.filePath(QStringLiteral("account"));
        config.seerixEndpoint = QStringLiteral("https://127.0.0.1:1/zentrel/seerix/v1.0/mcp");
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot snapshot;
        QString error;
        setUp(store.readSnapshot(snapshot, secrets, error) && store.ensureVault(snapshot, secrets, error), error);
        setUp(store.readSnapshot(snapshot, secrets, error), error);
        const QByteArray key = ztaccount::randomBytes(32);
        snapshot.signer = QStringLiteral("installation-") + ztaccount::randomToken();
        secrets.setEntry(snapshot.signer, key);
        const QString installation = QStringLiteral("zti_") + ztaccount::randomToken();
        const QString jkt = ztaccount::jwkThumbprint(ztaccount::ed25519PublicJwk(key));
        snapshot.state.insert(QStringLiteral("installation_id"), installation);
        snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
        snapshot.state.insert(QStringLiteral("jkt"), jkt);
        setUp(store.commitSnapshot(snapshot, secrets, error), error);
        setUp(store.readSnapshot(snapshot, secrets, error), error);
        snapshot.seerixBootstrap = QJsonObject{{QStringLiteral("chainToken"), ztaccount::randomToken()},
            {QStringLiteral("installationId"), installation}, {QStringLiteral("keyThumbprint"), jkt},
            {QStringLiteral("chainPosition"), 0}, {QStringLiteral("token"), QStringLiteral("zts_") + ztaccount::randomToken()},
            {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
            {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
            {QStringLiteral("credentialRevision"), 1},
            {QStringLiteral("expiresAt"), double(ztaccount::nowSeconds() + 3600)}};
        setUp(store.commitSnapshot(snapshot, secrets, error), error);
        setUp(ztaccount::loadSeerixContext(config, secrets, context, error), error);
        client = std::make_unique<ztseerix::Client>(config, [this] { return secrets.handle(ztaccount::KeyringPrompt::Never); });

        operation = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        pending = QJsonObject{{QStringLiteral("operation"), operation},
            {QStringLiteral("predecessor"), context.state.value(QStringLiteral("chain"))},
            {QStringLiteral("digest"), QString()}, {QStringLiteral("position"), 1},
            {QStringLiteral("replacementFor"), QString()}};
        context.state.insert(QStringLiteral("pending"), pending);
        ztaccount::AccountStorage storage = client->makeStorage();
        setUp(ztaccount::saveSeerixRecoveryState(storage, context, error), error);

        // The editor that renews is the answer server; its answers come at once.
        setenv("ZENTREL_MCP_STATE_DIR", directory.filePath(QStringLiteral("mcp")).toUtf8().constData(), 1);
        EditorDiscoveryRecord record;
        record.ownerId = QStringLiteral("owner");
        record.authToken = QStringLiteral("token");
        record.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(editor.port());
        record.pid = 1;
        setUp(writeDiscoveryFile(record), QStringLiteral("discovery file"));
        ztseerix::SeerixTimings timings = ztseerix::seerixTimings();
        timings.renewReadMs = 2000;
        ztseerix::setSeerixTimings(timings);
    }

    zttest::AnswerServer editor;
};

bool saysOk(const std::string &answer)
{
    for (const char *start : {"HTTP/1.1 200", "HTTP/1.0 200", "HTTP/1.1 100", "HTTP/1.0 100"}) {
        if (answer.rfind(start, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    if (size < 2)
        return 0;
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    const std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    mcp_stdio_http::HeaderList headers;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty())
            break;
        const std::size_t colon = line.find(':');
        headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? std::string() : line.substr(colon + 1));
    }
    const std::string body = at < text.size() ? text.substr(at) : std::string();

    ztaccount::AccountStorage storage = fixture.client->makeStorage();
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
        {QStringLiteral("method"), QStringLiteral("tools/call")}};
    const mcp_stdio_http::ForwardOptions options;
    ztseerix::SeerixExchange exchange(*fixture.client, storage, request, fixture.operation, fixture.pending,
        fixture.context, options, nullptr, nullptr);
    std::string next;
    qint64 position = 0;
    const bool wellFormed = ztseerix::checkAdmissionHeaders(headers, 1, fixture.operation.toStdString(), next, position);
    const bool accepted = exchange.processResponseHeaders(status, headers);
    const bool success = status >= 200 && status <= 299;
    check(!success || accepted == wellFormed);
    QString error;
    ztaccount::SeerixContext stored;
    check(ztaccount::loadSeerixContext(fixture.config, fixture.secrets, stored, error));
    if (exchange.admitted()) {
        check(success && wellFormed && position == 1);
        check(stored.state.value(QStringLiteral("chain")).toString().toStdString() == next);
        check(!stored.state.contains(QStringLiteral("pending")));
        // Back to the pending state for the next input.
        stored.state = fixture.context.state;
        check(ztaccount::saveSeerixRecoveryState(storage, stored, error));
        fixture.context = stored;
    } else {
        check(stored.state == fixture.context.state && stored.revision == fixture.context.revision);
    }

    mcp_stdio_http::UpstreamResponse answer;
    answer.httpStatus = status;
    answer.body = body;
    answer.category = "http_error";
    ztaccount::SeerixContext older = fixture.context;
    older.generation -= 1;
    const mcp_stdio_http::UpstreamResponse mapped = fixture.client->mapServiceError(answer, request, storage, older);
    check(mapped.category == "http_error" || mapped.category == "stale_context"
        || mapped.category == "recovery_expired");
    check(ztaccount::checkSeerixBinding(storage, fixture.context));

    fixture.editor.setAnswer(text);
    ztaccount::SeerixContext renewing = fixture.context;
    const bool renewed = fixture.client->renewCredentials(renewing, true);
    check(!renewed || saysOk(text));
    check(renewing.revision == fixture.context.revision && renewing.state == fixture.context.state);
    return 0;
}
