// The AI client's messages as the Seerix client meets them: each input line goes to
// classifyMethod and isRecomputeTool, then to handleRequest of two clients: one without any account
// (every account-bound message is answered locally) and one over a bound account with a Seerix
// context whose upstream is a stand-in in this process that answers every POST at once (a JSON-RPC
// result for the line's id, a fresh nonce, no admission headers).
//
// Invariants: nothing throws or crashes; an answer that is ok carries messages that are each one
// JSON value, and for a line with an "id" at least one of them; a refusal carries a category; a
// line that is not a JSON object is "invalid_request"; isRecomputeTool holds only for a tools/call
// with an id.

#include "seerix/seerixclient.h"

#include "account/accountclock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/seerixstorage.h"
#include "account/strictjson.h"

#include "support/memorysecretstore.h"

#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void setUp(bool ok, const QString &error)
{
    if (!ok) {
        fprintf(stderr, "fixture: %s\n", qPrintable(error));
        abort();
    }
}

struct Fixture
{
    httplib::Server standIn;
    std::thread serving;
    int port = 0;
    QTemporaryDir directory;
    MemorySecretStore secrets;
    std::unique_ptr<ztseerix::Client> empty;
    std::unique_ptr<ztseerix::Client> bound;

    Fixture()
    {
        standIn.Post("/mcp", [](const httplib::Request &request, httplib::Response &response) {
            const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
            const nlohmann::json id = message.is_object() && message.contains("id") ? message["id"] : nlohmann::json();
            response.set_header("DPoP-Nonce", ztaccount::randomToken().toStdString());
            response.set_content(
                nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", nlohmann::json::object()}}.dump(),
                "application/json");
        });
        port = standIn.bind_to_any_port("127.0.0.1");
        check(port > 0);
        serving = std::thread([this] { standIn.listen_after_bind(); });
        // Bound already: a connection made before the accept loop runs waits in the backlog.
        const QString endpoint = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);

        ztaccount::AccountConfig none(ztaccount::AccountConfig::Empty{});
        none.accountDir = directory.filePath(QStringLiteral("none"));
        none.seerixEndpoint = endpoint;
        empty = std::make_unique<ztseerix::Client>(none, [this] { return secrets.handle(ztaccount::KeyringPrompt::Never); });

        ztaccount::AccountConfig config(ztaccount::AccountConfig::Empty{});
        config.accountDir = directory.filePath(QStringLiteral("bound"));
        config.seerixEndpoint = endpoint;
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
            {QStringLiteral("chainPosition"), 0},
            {QStringLiteral("token"), QStringLiteral("zts_") + ztaccount::randomToken()},
            {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
            {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
            {QStringLiteral("credentialRevision"), 1},
            // An hour: no renewal is tried (a longer run then meets the expired credential).
            {QStringLiteral("expiresAt"), double(ztaccount::nowSeconds() + 3600)}};
        setUp(store.commitSnapshot(snapshot, secrets, error), error);
        bound = std::make_unique<ztseerix::Client>(config,
            [this] { return secrets.handle(ztaccount::KeyringPrompt::Never); },
            [](ztaccount::SeerixContext &, bool) { return false; });
    }

    ~Fixture()
    {
        standIn.stop();
        if (serving.joinable())
            serving.join();
    }
};

void checkAnswer(const std::string &line, const mcp_stdio_http::UpstreamResponse &answer)
{
    QJsonObject request;
    const bool isObject = ztaccount::parseStrictJsonObject(QByteArray::fromStdString(line), request);
    if (!isObject) {
        check(!answer.ok && answer.category == "invalid_request");
        return;
    }
    if (!answer.ok) {
        check(!answer.category.empty());
        return;
    }
    for (const std::string &message : answer.messages)
        check(nlohmann::json::accept(message));
    if (request.contains(QStringLiteral("id")))
        check(!answer.messages.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::size_t at = 0;
    int lines = 0;
    while (at <= text.size() && lines++ < 4) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;

        QJsonObject request;
        if (ztaccount::parseStrictJsonObject(QByteArray::fromStdString(line), request)) {
            ztseerix::classifyMethod(request);
            if (ztseerix::isRecomputeTool(QByteArray::fromStdString(line)))
                check(request.value(QStringLiteral("method")).toString() == QLatin1String("tools/call")
                    && request.contains(QStringLiteral("id")));
        } else {
            check(!ztseerix::isRecomputeTool(QByteArray::fromStdString(line)));
        }
        checkAnswer(line, fixture.empty->handleRequest(line, {}));
        checkAnswer(line, fixture.bound->handleRequest(line, {}));
    }
    return 0;
}
