// The Seerix client as the stdio loop calls it: which messages go out without credentials, the
// answers made when this machine holds no usable credential, the renewal before expiry and after a
// 401, the retry after an admission that lost its answer, the replacement of a recomputable tool
// call; and the cancellation of running requests with its control requests.

#include "seerixfixture.h"

#include "support/seerixservice/fakeeditorrenew.h"

#include "account/base64url.h"
#include "account/strictjson.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

namespace file_seerixhandling_test {

using namespace ztaccount;
using mcp_stdio_http::Cancellation;
using mcp_stdio_http::ForwardOptions;
using mcp_stdio_http::UpstreamResponse;
using seerix_fixture::SeerixAccount;
using account_fixture::kNow;
using zttest::FakeSeerixService;
using Fault = FakeSeerixService::Fault;
using Kind = FakeSeerixService::FaultKind;

// The answer whenever there is no usable account, used across these tests.
const char kSignIn[] = "Open Zentrel Editor and sign in to use Zentrel Seerix.";
// The revocation text for the sync-error reason, shown from the stored notice.
const char kRevokedNotice[] = "MCP Sync error occurred. Please sign in again in Zentrel Editor.";

// Waits (generously) for a condition that another thread or process makes true.
template <typename Condition>
bool eventually(Condition condition)
{
    // Polls every 2 ms for up to 30 s. It returns false on timeout, so an ASSERT fails instead of
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string headerOf(const FakeSeerixService::LoggedRequest &entry, const char *name)
{
    const auto it = entry.headers.find(name);
    return it == entry.headers.end() ? std::string("<none>") : it->second;
}

class SeerixHandling : public SeerixAccount
{
protected:
    void SetUp() override
    {
        SeerixAccount::SetUp();
        startService();
    }

    // Goes through handleRequest, the entry point the stdio loop calls, not runSeerixRequest.
    UpstreamResponse handle(const QByteArray &body, const ForwardOptions &options = ForwardOptions())
    {
        return client->handleRequest(body.toStdString(), options);
    }

    // The stored state with its expiry moved to `expiresAt`.
    void setExpiry(qint64 expiresAt)
    {
        SeerixContext stored = load();
        stored.state.insert(QStringLiteral("expiresAt"), double(expiresAt));
        AccountStorage access = storage();
        QString error;
        ASSERT_TRUE(saveSeerixRecoveryState(access, stored, error)) << error.toStdString();
    }

    // Drops nonce fetches and public requests, leaving only signed requests with the verdicts the
    // client's retries produced.
    std::vector<FakeSeerixService::LoggedRequest> signedLog()
    {
        std::vector<FakeSeerixService::LoggedRequest> kept;
        for (const auto &entry : service->log()) {
            if (entry.verdict != "nonce" && entry.verdict != "public")
                kept.push_back(entry);
        }
        return kept;
    }

    static QJsonObject parsed(const std::string &text)
    {
        QJsonObject object;
        // On a parse failure this records a test failure with the text and returns an empty
        // object.
        EXPECT_TRUE(parseStrictJsonObject(QByteArray::fromStdString(text), object)) << text;
        return object;
    }
};

// classifyMethod is true only for the listed methods and the help tool. Matching is case-sensitive
// ("Ping", the capitalised tool name). A tools/call with no params or another name is not public,
// and neither are resources/read, the cancelled notification, a non-string method or a missing
// method.
TEST(SeerixClassify, PublicMethodsAndTheHelpToolOnly)
{
    const struct
    {
        const char *body;
        bool isPublic;
    } cases[] = {
        {R"({"method":"initialize"})", true},
        {R"({"method":"ping"})", true},
        {R"({"method":"tools/list"})", true},
        {R"({"method":"resources/list"})", true},
        {R"({"method":"resources/templates/list"})", true},
        {R"({"method":"prompts/list"})", true},
        {R"({"method":"notifications/initialized"})", true},
        {R"({"method":"tools/call","params":{"name":"zentrel_seerix_access_help"}})", true},
        {R"({"method":"tools/call","params":{"name":"zentrel_get_pipe"}})", false},
        {R"({"method":"tools/call","params":{"name":"Zentrel_Seerix_Access_Help"}})", false},
        {R"({"method":"tools/call"})", false},
        {R"({"method":"Ping"})", false},
        {R"({"method":"resources/read"})", false},
        {R"({"method":"notifications/cancelled"})", false},
        {R"({"method":7})", false},
        {R"({})", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.body);
        QJsonObject request;
        // Every body is a valid JSON object, so the result depends on classification alone.
        ASSERT_TRUE(parseStrictJsonObject(each.body, request));
        EXPECT_EQ(ztseerix::classifyMethod(request), each.isPublic);
    }
}

// Public requests go out without the keyring or the account database, and without credential
// headers.
TEST_F(SeerixHandling, PublicMethodsReachTheServiceWithoutTheAccount)
{
    // A client whose keyring factory counts its calls, over an account folder that is then removed:
    // a public request must not make either again.
    std::atomic<int> keyrings{0};
    // The keyring factory counts its calls. Zero calls afterwards shows no public request reached
    // for secrets.
    ztseerix::Client bare(config,
        [this, &keyrings] {
            ++keyrings;
            return secrets.handle(KeyringPrompt::Never);
        },
        {}, ca.caCertificatePath());
    // The account folder is removed before any request. The database file must also not be
    // recreated.
    ASSERT_TRUE(QDir(config.accountDir).removeRecursively());

    // An initialize with a protocol version, a ping, tools/list and a call of the help tool.
    const QByteArray bodies[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
        R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"zentrel_seerix_access_help","arguments":{}}})",
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        const UpstreamResponse answer = bare.handleRequest(body.toStdString(), ForwardOptions());
        ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
        ASSERT_EQ(answer.messages.size(), 1u);
        EXPECT_TRUE(parsed(answer.messages.front()).contains(QStringLiteral("result")));
    }
    const auto log = service->log();
    ASSERT_EQ(log.size(), std::size(bodies));
    // Each request went out with none of the Authorization, DPoP or chain headers, only the
    // product User-Agent.
    for (const auto &entry : log) {
        EXPECT_EQ(entry.verdict, "public");
        EXPECT_EQ(headerOf(entry, "Authorization"), "<none>");
        EXPECT_EQ(headerOf(entry, "DPoP"), "<none>");
        EXPECT_EQ(headerOf(entry, "Zentrel-Chain-Token"), "<none>");
        EXPECT_EQ(headerOf(entry, "User-Agent"), "Zentrel Seerix/1.0");
    }
    EXPECT_EQ(keyrings.load(), 0);
    EXPECT_FALSE(QFile::exists(databasePath()));
}

TEST_F(SeerixHandling, WithoutAnAccountTheAnswersTellWhatToDo)
{
    ztseerix::Client fresh(config, [this] { return secrets.handle(KeyringPrompt::Never); }, {},
        ca.caCertificatePath());
    // Deleting both rows leaves neither an account nor a Seerix context.
    ASSERT_TRUE(change("DELETE FROM seerix_context; DELETE FROM account_context;"));

    // A tool call gets an MCP result with isError true and the sign-in text, so the answer itself
    // is ok.
    UpstreamResponse answer = fresh.handleRequest(
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"zentrel_get_pipe","arguments":{}}})", {});
    ASSERT_TRUE(answer.ok);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages.front(),
        R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Open Zentrel Editor and sign in to use Zentrel Seerix.","type":"text"}],"isError":true}})");

    // A non-tool request gets JSON-RPC error -32001 with the category in data, and it keeps the
    // string id "r".
    answer = fresh.handleRequest(R"({"jsonrpc":"2.0","id":"r","method":"resources/read","params":{"uri":"x"}})", {});
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages.front(),
        R"({"error":{"code":-32001,"data":{"category":"authorization_required"},"message":"Open Zentrel Editor and sign in to use Zentrel Seerix."},"id":"r","jsonrpc":"2.0"})");

    // A notification gets a refusal with no reply text.
    answer = fresh.handleRequest(R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})", {});
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_EQ(answer.category, "authorization_required");
    EXPECT_EQ(answer.errorMessage, kSignIn);

    // Not an object, truncated JSON, trailing text and an empty line each give invalid_request.
    for (const char *body : {"[]", "{", R"({"a":1} x)", ""}) {
        SCOPED_TRACE(body);
        answer = fresh.handleRequest(body, {});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.category, "invalid_request");
        EXPECT_EQ(answer.errorMessage, "Invalid MCP request.");
    }
    // None of these reached the service.
    EXPECT_TRUE(service->log().empty());
}

TEST_F(SeerixHandling, AStoredNoticeIsShownToTheFirstRequestOnly)
{
    // The service revoked the installation for a sync error in an earlier run: the notice stays.
    AccountStorage access = storage();
    QString error;
    // The final true keeps a notice, as the sync-error revocation does.
    ASSERT_TRUE(discardSeerixContext(access, load(), true, error));

    UpstreamResponse answer = handle(toolCall(1, "zentrel_get_pipe"));
    EXPECT_EQ(answer.category, "installation_revoked");
    EXPECT_EQ(answer.errorMessage, kRevokedNotice);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_NE(answer.messages.front().find(kRevokedNotice), std::string::npos);

    // The notice row is still stored, but this client has already shown it, so the plain sign-in
    // answer follows.
    answer = handle(toolCall(2, "zentrel_get_pipe"));
    EXPECT_EQ(answer.category, "authorization_required");
    EXPECT_EQ(answer.errorMessage, kSignIn);
    // The bridge shows the notice; clearing it is the editor's.
    EXPECT_EQ(count("seerix_notice"), 1);
}

TEST_F(SeerixHandling, AvailabilityAndStorageFailures)
{
    const QString generation = query("SELECT generation FROM account_context");
    // Writes availability row 1 for the current generation with the given status.
    const auto setAvailability = [&](const char *status) {
        ASSERT_TRUE(change(QStringLiteral("INSERT OR REPLACE INTO seerix_availability VALUES(1,%1,'%2')")
                               .arg(generation, QLatin1String(status))
                               .toUtf8()
                               .constData()));
    };

    // Lost: whatever is stored.
    setAvailability("lost");
    // "lost" wins even though a usable context is stored.
    UpstreamResponse answer = handle(toolCall(1));
    EXPECT_EQ(answer.category, "seerix_setup_lost");
    EXPECT_EQ(answer.errorMessage, "Sign out and sign in again in Zentrel Editor to set up Zentrel Seerix.");

    // The keyring cannot give the state's key.
    setAvailability("registered");
    // Restored right away, so the later steps can read the state's key again.
    secrets.setUnavailable(true);
    answer = handle(toolCall(2));
    secrets.setUnavailable(false);
    EXPECT_EQ(answer.category, "storage_unavailable");
    EXPECT_EQ(answer.errorMessage,
        "Zentrel Seerix can't access your saved sign-in credentials. Open Zentrel Editor using the same Windows "
        "user account as your AI app and confirm you are signed in. Then restart your AI app and retry.");

    // No context yet, the editor registered: pending.
    ASSERT_TRUE(change("DELETE FROM seerix_context;"));
    answer = handle(toolCall(3));
    EXPECT_EQ(answer.category, "seerix_unavailable");
    EXPECT_EQ(answer.errorMessage, "Zentrel Seerix setup is pending. Open Zentrel Editor and try again shortly.");

    // A row of an older generation counts as none.
    ASSERT_TRUE(change("UPDATE seerix_availability SET generation=generation-1;"));
    answer = handle(toolCall(4));
    EXPECT_EQ(answer.category, "authorization_required");
    EXPECT_TRUE(service->log().empty());
}

// With a receiver, replies go to the receiver and the answer carries no messages. Without one,
// they come back in the answer.
TEST_F(SeerixHandling, AnAccountBoundRequestIsSignedAndItsRepliesRelayed)
{
    std::vector<std::string> relayed;
    ForwardOptions options;
    options.onMessage = [&relayed](const std::string &message) {
        relayed.push_back(message);
        return true;
    };
    const UpstreamResponse answer = handle(toolCall(11, "zentrel_get_pipe"), options);
    ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
    EXPECT_TRUE(answer.messages.empty());
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(parsed(relayed.front()).value(QStringLiteral("id")).toInt(), 11);
    // The service position counts admissions: 1 after this request, 2 after the next.
    EXPECT_EQ(service->position(), 1);

    // Without a receiver of its own the caller gets the messages in the answer.
    const UpstreamResponse collected = handle(toolCall(12, "zentrel_get_pipe"));
    ASSERT_TRUE(collected.ok);
    ASSERT_EQ(collected.messages.size(), 1u);
    EXPECT_EQ(parsed(collected.messages.front()).value(QStringLiteral("id")).toInt(), 12);
    EXPECT_EQ(service->position(), 2);
}

// Renewal before sending happens when 300 s or fewer are left: 299 and 300 renew, 301 does not.
// These renewals are never forced, and all three requests are admitted.
TEST_F(SeerixHandling, ACredentialCloseToExpiryIsRenewedFirst)
{
    zttest::FakeEditorRenew editor(config, secrets);
    ASSERT_TRUE(editor.isRunning());
    ASSERT_TRUE(editor.writeDiscovery());
    // The editor hands out the same token with a later expiry, so the service takes it either way.
    editor.setNextToken(token, kNow + 7200);
    const struct
    {
        qint64 left;
        int renewals;
    } cases[] = {{299, 1}, {300, 1}, {301, 0}};
    // A running total of renewals: 1, 2, then still 2 after the 301 s case.
    int expected = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.left);
        // Each case resets the expiry first, because a renewal moved it to kNow + 7200.
        setExpiry(kNow + each.left);
        const UpstreamResponse answer = handle(toolCall(1));
        ASSERT_TRUE(answer.ok) << answer.category;
        expected += each.renewals;
        EXPECT_EQ(editor.requests(), expected);
        if (each.renewals) {
            EXPECT_EQ(editor.bodies().back().value(QStringLiteral("force")), QJsonValue(false));
            EXPECT_EQ(load().state.value(QStringLiteral("expiresAt")).toDouble(), double(kNow + 7200));
        }
    }
    EXPECT_EQ(service->countVerdict("admitted"), 3);
}

// A 401 triggers a forced renewal and one retry under the same operation id. If the renewal fails,
// the 401 stays as the answer and there is no retry.
TEST_F(SeerixHandling, A401IsRenewedByForceAndRetriedUnderTheSameOperation)
{
    zttest::FakeEditorRenew editor(config, secrets);
    ASSERT_TRUE(editor.writeDiscovery());
    editor.setNextToken(token, kNow + 7200);
    service->queueFault(Fault{Kind::Unauthorized});
    const UpstreamResponse answer = handle(toolCall(4));
    ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
    ASSERT_EQ(editor.requests(), 1);
    EXPECT_EQ(editor.bodies().front().value(QStringLiteral("force")), QJsonValue(true));
    const auto log = signedLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].verdict, "fault unauthorized");
    EXPECT_EQ(log[1].verdict, "admitted");
    EXPECT_EQ(headerOf(log[0], "Zentrel-Operation-Id"), headerOf(log[1], "Zentrel-Operation-Id"));

    // A renewal that fails leaves the 401 as the answer, without a retry.
    editor.setBusy(true);
    service->queueFault(Fault{Kind::Unauthorized});
    const UpstreamResponse refused = handle(toolCall(5));
    EXPECT_FALSE(refused.ok);
    ASSERT_TRUE(refused.httpStatus.has_value());
    EXPECT_EQ(*refused.httpStatus, 401);
    // Two signed requests from the first part plus the single refused attempt.
    EXPECT_EQ(signedLog().size(), 3u);
}

// The service admits the request but sends no reply. The client asks once more with the same
// operation id and chain token, and gets "repeated" and the reply. The service position stays 1.
TEST_F(SeerixHandling, AnAdmittedRequestThatLostItsAnswerIsAskedOnceMore)
{
    service->queueFault(Fault{Kind::NoReply});
    const UpstreamResponse answer = handle(toolCall(6));
    ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(parsed(answer.messages.front()).value(QStringLiteral("id")).toInt(), 6);
    const auto log = signedLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].verdict, "admitted");
    EXPECT_EQ(log[1].verdict, "repeated");
    EXPECT_EQ(headerOf(log[0], "Zentrel-Operation-Id"), headerOf(log[1], "Zentrel-Operation-Id"));
    EXPECT_EQ(headerOf(log[0], "Zentrel-Chain-Token"), headerOf(log[1], "Zentrel-Chain-Token"));
    EXPECT_EQ(service->position(), 1);
}

// An execution status that allows replacement is replaced only for the recomputable tool call. The
// other cases get the status itself as the answer.
TEST_F(SeerixHandling, AnExecutionStatusReplacesOnlyRecomputableToolCalls)
{
    const struct
    {
        const char *name;
        QByteArray body;
        bool allowed;
        bool replaced;
    } cases[] = {
        {"recomputable tool", toolCall(21, "zentrel_get_pipe"), true, true},
        {"not allowed", toolCall(22, "zentrel_get_pipe"), false, false},
        {"resource read", R"({"jsonrpc":"2.0","id":23,"method":"resources/read","params":{"uri":"u"}})", true, false},
        {"other tool", toolCall(24, "zentrel_apply_patch"), true, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const std::size_t before = signedLog().size();
        // The fault's last field sets whether the status allows replacement.
        service->queueFault(Fault{Kind::ExecutionStatus, "", 0, each.allowed});
        const UpstreamResponse answer = handle(each.body);
        ASSERT_TRUE(answer.ok) << answer.category << " " << answer.errorMessage;
        ASSERT_EQ(answer.messages.size(), 1u);
        const QJsonObject message = parsed(answer.messages.front());
        const auto log = signedLog();
        // Replaced cases log two signed requests, the others one.
        ASSERT_EQ(log.size(), before + (each.replaced ? 2 : 1));
        const auto &first = log[before];
        EXPECT_EQ(headerOf(first, "Zentrel-Replacement-For"), "<none>");
        if (!each.replaced) {
            // The execution status itself is the answer.
            EXPECT_EQ(message.value(QStringLiteral("error")).toObject().value(QStringLiteral("data")).toObject().value(
                          QStringLiteral("category")),
                QJsonValue(QStringLiteral("execution_status")));
            continue;
        }
        const auto &second = log[before + 1];
        const std::string firstOperation = headerOf(first, "Zentrel-Operation-Id");
        EXPECT_EQ(headerOf(second, "Zentrel-Replacement-For"), firstOperation);
        // The replacement's operation id is computed by recomputeKey from the installation and the
        // first operation id.
        EXPECT_EQ(headerOf(second, "Zentrel-Operation-Id"),
            ztseerix::recomputeKey(installationId, QString::fromStdString(firstOperation)).toStdString());
        EXPECT_EQ(second.claims.value("replacement_for", ""), firstOperation);
        EXPECT_EQ(second.verdict, "admitted");
        EXPECT_TRUE(message.contains(QStringLiteral("result")));
    }
}

// --- Cancellation ----------------------------------------------------------------------------------

class SeerixCancellation : public SeerixHandling
{
protected:
    void TearDown() override
    {
        // The worker uses the client and service, so it is joined before the base teardown resets
        // them.
        if (running.joinable())
            running.join();
        SeerixHandling::TearDown();
    }

    // Runs `body` on a thread of its own, as a loop worker would, with `token`.
    void start(const QByteArray &body)
    {
        // The line is kept in a member, so the worker thread can read it after start returns.
        line = body.toStdString();
        running = std::thread([this] {
            ForwardOptions options;
            options.cancellation = token;
            // relayed is written by the worker while the test polls it, hence the mutex.
            options.onMessage = [this](const std::string &message) {
                std::lock_guard<std::mutex> lock(relayedMutex);
                relayed.push_back(message);
                return true;
            };
            // answer is read only after finish has joined the worker.
            answer = client->handleRequest(line, options);
        });
    }
    void finish()
    {
        if (running.joinable())
            running.join();
    }

    static std::string cancelLine(int id)
    {
        // A cancellation notification for the given request id.
        return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id)
            + "}}";
    }

    std::vector<FakeSeerixService::LoggedRequest> controls()
    {
        std::vector<FakeSeerixService::LoggedRequest> kept;
        for (const auto &entry : service->log()) {
            if (entry.verdict == "control")
                kept.push_back(entry);
        }
        return kept;
    }

    static QByteArray withVersion(int id, const char *version)
    {
        // A tool call with a progress token and a protocol version in _meta. The version decides
        // how cancellation is carried out.
        return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id)
            + R"(,"method":"tools/call","params":{"name":"zentrel_get_pipe","arguments":{},"_meta":{"progressToken":"p","io.modelcontextprotocol/protocolVersion":")"
            + version + R"("}}})";
    }

    // The service's progress notice of a held reply has been relayed: the client took the
    // admission (the service logging it is not enough, its reply head may still be on the way).
    bool admittedHere()
    {
        return eventually([this] {
            std::lock_guard<std::mutex> lock(relayedMutex);
            return !relayed.empty();
        });
    }

    // Shared between the worker's options and cancelRequest, which uses it to find the running
    // request.
    std::shared_ptr<Cancellation> token = std::make_shared<Cancellation>();
    std::string line;
    std::thread running;
    UpstreamResponse answer;
    std::mutex relayedMutex;
    std::vector<std::string> relayed;
};

// With the closing protocol version, cancelling marks the token at once, queues no control request
// and sends none. An admitted request cancelled this way is not asked again.
TEST_F(SeerixCancellation, TheClosingProtocolVersionClosesTheExchangeAndSendsNothing)
{
    // The service holds its reply for 60 s after the progress notice.
    service->queueFault(Fault{Kind::HeldReply, "", 60000});
    start(withVersion(31, "2026-07-28"));
    ASSERT_TRUE(admittedHere());
    client->cancelRequest(cancelLine(31), token);
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(client->queuedControlRequests(), 0u);
    finish();
    EXPECT_FALSE(answer.ok);
    // Admitted but cancelled: not asked again.
    EXPECT_EQ(service->countVerdict("repeated"), 0);
    client.reset(); // joins the control-request thread
    // Once the client is destroyed, it is known that no control request reached the service.
    EXPECT_TRUE(controls().empty());
}

// With the older protocol version, cancelling an admitted request sends one signed control
// request. It carries the admitted operation id, its chain token and the original body's digest.
TEST_F(SeerixCancellation, AnAdmittedRequestIsCancelledByASignedControlRequest)
{
    // The service holds the reply, so the cancellation comes while the exchange is open.
    service->queueFault(Fault{Kind::HeldReply, "", 60000});
    const QByteArray body = withVersion(32, "2025-11-25");
    start(body);
    ASSERT_TRUE(admittedHere());
    client->cancelRequest(cancelLine(32), token);
    EXPECT_FALSE(token->isCancelled()); // the exchange runs on until the service ends it
    finish();
    // The service ended the held reply with its cancellation error, which is the answer.
    ASSERT_TRUE(answer.ok) << answer.category;
    ASSERT_EQ(relayed.size(), 2u); // the progress notice and the final error
    // -32800 is the code of the cancellation error the service ended with.
    EXPECT_EQ(parsed(relayed.back()).value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(),
        -32800);

    const auto sent = controls();
    ASSERT_EQ(sent.size(), 1u);
    // The first signed entry is the admission whose operation id and chain token the control
    // request repeats.
    const auto admittedEntry = signedLog().front();
    EXPECT_EQ(sent[0].body, cancelLine(32));
    EXPECT_EQ(headerOf(sent[0], "Zentrel-Control"), "cancel");
    EXPECT_EQ(headerOf(sent[0], "Zentrel-Operation-Id"), headerOf(admittedEntry, "Zentrel-Operation-Id"));
    EXPECT_EQ(headerOf(sent[0], "Zentrel-Chain-Token"), headerOf(admittedEntry, "Zentrel-Chain-Token"));
    const std::string digest = base64UrlEncode(sha256(body)).toStdString();
    EXPECT_EQ(headerOf(sent[0], "Zentrel-Request-Digest"), digest);
    EXPECT_EQ(sent[0].claims.value("control", ""), "cancel");
    EXPECT_EQ(sent[0].claims.value("original_body_hash", ""), digest);
    // The default of true makes a missing recovery claim fail this check.
    EXPECT_EQ(sent[0].claims.value("recovery", true), false);
    // A control request neither advances the chain nor takes a new nonce.
    EXPECT_EQ(service->position(), 1);
    EXPECT_EQ(load().state.value(QStringLiteral("position")).toInt(), 1);
}

// Cancelling before admission sends one control request at once and one more when the admission
// comes.
TEST_F(SeerixCancellation, BeforeAdmissionOneControlRequestAtOnceAndOneAtAdmission)
{
    // The service admits the request only once it heard of the cancellation.
    service->queueFault(Fault{Kind::AdmitAfterControl, "", 60000});
    start(withVersion(33, "2025-11-25"));
    // One arrival means the request reached the service but is not yet admitted.
    ASSERT_TRUE(eventually([&] { return service->arrivals() == 1; }));
    client->cancelRequest(cancelLine(33), token);
    // One control request sent on cancelling, and one after the admission came.
    ASSERT_TRUE(eventually([&] { return controls().size() == 2; }));
    finish();
    const auto log = service->log();
    std::vector<std::string> verdicts;
    for (const auto &entry : log) {
        if (entry.verdict != "nonce")
            verdicts.push_back(entry.verdict);
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{"control", "admitted", "control"}));
    EXPECT_TRUE(answer.ok);
}

// Extra cancellations beyond the queue's capacity only mark the request. Destroying the client
// aborts the control request in flight and drops the queue.
TEST_F(SeerixCancellation, AFullQueueOnlyMarksAndDestructionAbortsTheControlRequestInFlight)
{
    // The service delays control answers by 120 s, so the first control request stays in flight.
    service->setControlDelayMs(120000);
    service->queueFault(Fault{Kind::HeldReply, "", 60000});
    start(withVersion(34, "2025-11-25"));
    ASSERT_TRUE(admittedHere());
    // The first is taken by the control-request thread, which the service then keeps waiting.
    client->cancelRequest(cancelLine(34), token);
    // Two arrivals: the request itself and the first control request.
    ASSERT_TRUE(eventually([&] { return service->arrivals() == 2; }));
    // Three more than the queue holds, so the queue ends exactly full.
    for (std::size_t i = 0; i < ztseerix::kMaxQueuedControlRequests + 3; ++i)
        client->cancelRequest(cancelLine(34), token);
    EXPECT_EQ(client->queuedControlRequests(), ztseerix::kMaxQueuedControlRequests);
    EXPECT_FALSE(token->isCancelled());

    // The request itself is closed here, so that only the control request is left running.
    token->cancel();
    finish();
    const auto started = std::chrono::steady_clock::now();
    // Timed, because destruction has to abort the stuck control request.
    client.reset();
    // Far less than the service's delay: the request in flight was aborted, the queue dropped.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // Still two arrivals: no queued control request was sent.
    EXPECT_EQ(service->arrivals(), 2);
}

TEST_F(SeerixCancellation, ARequestNotRunningHereIsCancelledDirectly)
{
    // A null token marks nothing and must not queue a control request.
    client->cancelRequest(cancelLine(1), nullptr);
    auto unknown = std::make_shared<Cancellation>();
    // A token that belongs to no running request is cancelled directly, with no control request.
    client->cancelRequest(cancelLine(1), unknown);
    EXPECT_TRUE(unknown->isCancelled());
    EXPECT_EQ(client->queuedControlRequests(), 0u);

    // A cancelled request that was not yet sent ends as cancelled, with nothing admitted.
    ForwardOptions options;
    options.cancellation = unknown;
    // The token is already cancelled, so the request is never sent and nothing is admitted.
    const UpstreamResponse cancelled = client->handleRequest(toolCall(2).toStdString(), options);
    EXPECT_EQ(cancelled.category, "cancelled");
    EXPECT_EQ(cancelled.errorMessage, "Seerix request cancelled.");
    EXPECT_EQ(service->countVerdict("admitted"), 0);
}

} // namespace file_seerixhandling_test
