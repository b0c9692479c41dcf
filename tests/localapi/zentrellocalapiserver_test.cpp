// The loopback server over real sockets: its start and stop with the discovery file, the answers
// the HTTP side gives before any route runs (404, 401, 413), that a refused body is never read, the
// stop with requests in flight, the workers kept free from long polls, "/healthz" and the status
// answered while the window's requests hold every worker, the bounded wait for a busy window and
// for a client that left, slow bodies read apart from the workers, and the request statistics;
// and what another local user without the token can do to it: heads without end or cut short, slow
// and idle connections by the hundred, requests for byte ranges.

#include "httpclient.h"
#include "tcpsegments.h"

#include "localapi/localapirouter.h"
#include "localapi/shared/discoveryfile.h"
#include "localapi/zentrellocalapiserver.h"
#include "tests/support/localapi/localapifakes.h"
#include "tests/support/rawsocket.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace zentrellocalapiserver_test {

using namespace localapi_test;
using localapi_fakes::FakeApiAccount;
using localapi_fakes::FakeApiHandlers;
using localapi_fakes::ManualApiClock;

// The discovery file goes to a folder of the test's own while it runs.
class ScopedStateDir
{
public:
    explicit ScopedStateDir(const QString &path) : m_previous(qgetenv("ZENTREL_MCP_STATE_DIR"))
    {
        qputenv("ZENTREL_MCP_STATE_DIR", path.toLocal8Bit());
    }
    ~ScopedStateDir() { qputenv("ZENTREL_MCP_STATE_DIR", m_previous); }

private:
    QByteArray m_previous;
};

class LoopbackServer : public ::testing::Test
{
protected:
    QTemporaryDir stateFolder;
    ScopedStateDir stateDir{stateFolder.path()};
    std::shared_ptr<ManualApiClock> clock = std::make_shared<ManualApiClock>();
    FakeApiHandlers *handlers = nullptr;
    FakeApiAccount *account = nullptr;
    std::unique_ptr<ZentrelLocalApiServer> server;

    void SetUp() override { makeServer(); }

    // A new (stopped) server with the limits of the tests, changed by `adjust`.
    void makeServer(const std::function<void(LocalApiLimits &)> &adjust = {})
    {
        server.reset();
        auto ownHandlers = std::make_unique<FakeApiHandlers>();
        auto ownAccount = std::make_unique<FakeApiAccount>();
        handlers = ownHandlers.get();
        account = ownAccount.get();
        ZentrelLocalApiServer::Options options;
        options.clock = clock;
        options.limits.workerThreads = 8;
        if (adjust)
            adjust(options.limits);
        server = std::make_unique<ZentrelLocalApiServer>(std::move(ownHandlers), std::move(ownAccount), options);
    }

    int port() const { return QUrl(server->baseUrl()).port(); }
    httplib::Headers token() const { return tokenHeader(server->authToken()); }

    QString registerSession()
    {
        const HttpAnswer answer = sendServing(port(), "POST", "/api/v1/mcp-sessions/register", token());
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object().value("sessionId").toString();
    }
    std::string pollPath(const QString &sessionId, const char *extra = "")
    {
        return "/api/v1/mcp-sessions/resource-changes?sessionId=" + sessionId.toStdString() + extra;
    }
};

const std::string kUnauthorized = R"({"error":"Unauthorized.","ok":false})";
const std::string kStopping = R"({"error":"Loopback interface is stopping.","ok":false})";

TEST_F(LoopbackServer, StartAdvertisesThePortAndTokenPrivatelyAndStopWithdrawsThem)
{
    EXPECT_FALSE(server->isListening());
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(server->isListening());
    const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(server->authToken()).hasMatch()) << server->authToken().toStdString();
    EXPECT_TRUE(uuid.match(server->ownerId()).hasMatch());
    EXPECT_NE(server->authToken(), server->ownerId());
    EXPECT_TRUE(isLoopbackBaseUrl(server->baseUrl())) << server->baseUrl().toStdString();

    const QString file = stateFolder.filePath(QStringLiteral("current-editor.json"));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EditorDiscoveryRecord record;
    ASSERT_TRUE(readDiscoveryFile(&record));
    EXPECT_EQ(record.baseUrl, server->baseUrl());
    EXPECT_EQ(record.authToken, server->authToken());
    EXPECT_EQ(record.ownerId, server->ownerId());
    EXPECT_EQ(record.pid, qint32(QCoreApplication::applicationPid()));

    // A second start keeps everything.
    const QString firstToken = server->authToken();
    const QString firstUrl = server->baseUrl();
    const QString firstOwner = server->ownerId();
    EXPECT_TRUE(server->start());
    EXPECT_EQ(server->authToken(), firstToken);
    EXPECT_EQ(server->baseUrl(), firstUrl);

    EXPECT_TRUE(server->stop());
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(server->baseUrl().isEmpty());
    EXPECT_TRUE(server->authToken().isEmpty());
    EXPECT_TRUE(server->stop()) << "stopping while stopped changes nothing";
    EXPECT_EQ(send(QUrl(firstUrl).port(), "GET", "/healthz", {}).status, -1) << "nobody listens";

    ASSERT_TRUE(server->start());
    EXPECT_NE(server->authToken(), firstToken);
    EXPECT_NE(server->ownerId(), firstOwner);
    ASSERT_TRUE(readDiscoveryFile(&record));
    EXPECT_EQ(record.authToken, server->authToken());
    EXPECT_EQ(record.baseUrl, server->baseUrl());
}

TEST_F(LoopbackServer, StartFailsWithoutAdvertisingWhenTheDiscoveryFileCannotBeWritten)
{
    QFile blocker(stateFolder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedStateDir unusable(blocker.fileName() + QStringLiteral("/state"));
    EXPECT_FALSE(server->start());
    EXPECT_FALSE(server->isListening());
    EXPECT_TRUE(server->baseUrl().isEmpty());
    EXPECT_TRUE(server->authToken().isEmpty());
    EXPECT_TRUE(server->ownerId().isEmpty());
}

// A state folder that other users can change (a shared one named by ZENTREL_MCP_STATE_DIR) is
// refused: the server does not start, and the debug log says why.
TEST_F(LoopbackServer, StartFailsInAFolderOthersCanChangeAndSaysWhy)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    });
    const QString shared = stateFolder.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    ScopedStateDir sharedDir(shared);
    EXPECT_FALSE(server->start());
    qInstallMessageHandler(previous);
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(QFile::exists(shared + QStringLiteral("/current-editor.json")));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("Loopback interface not started: The state folder %1 can be changed by "
                                          "other users; the discovery file is not written there.").arg(shared));
}

TEST_F(LoopbackServer, AnswersBeforeAnyRoute)
{
    ASSERT_TRUE(server->start());
    QString otherCase = server->authToken();
    const int letter = otherCase.indexOf(QRegularExpression(QStringLiteral("[a-f]")));
    ASSERT_GE(letter, 0);
    otherCase[letter] = otherCase[letter].toUpper();

    for (const httplib::Headers &headers : {httplib::Headers(), tokenHeader(QStringLiteral("wrong"))}) {
        const HttpAnswer health = send(port(), "GET", "/healthz", headers);
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(health.body, R"({"ok":true})");
    }

    const HttpAnswer noToken = send(port(), "GET", "/api/v1/status", {});
    EXPECT_EQ(noToken.status, 401);
    EXPECT_EQ(noToken.header("Content-Type"), "application/json");
    EXPECT_EQ(noToken.body, kUnauthorized);
    EXPECT_EQ(send(port(), "GET", "/api/v1/status", tokenHeader(otherCase)).status, 401);

    const HttpAnswer lowerCaseName = send(port(), "GET", "/api/v1/status", tokenHeader(server->authToken(), "x-zentrel-auth"));
    EXPECT_EQ(lowerCaseName.status, 200);
    // The editor's members as the handlers gave them when the server started.
    EXPECT_EQ(lowerCaseName.body,
              R"({"authorizationError":"account_unavailable","connected":false,"ok":true,"signedIn":false})");

    for (const auto &[method, path] : {std::pair{"PUT", "/api/v1/status"}, std::pair{"HEAD", "/api/v1/status"},
                                       std::pair{"GET", "/api/v1/apply-preset-patch"}, std::pair{"GET", "/nowhere"}}) {
        SCOPED_TRACE(std::string(method) + " " + path);
        const HttpAnswer answer = send(port(), method, path, token(), "{}");
        EXPECT_EQ(answer.status, 404);
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(answer.header("Content-Length"), "0");
    }
    EXPECT_EQ(account->events().size(), 2u) << "one event per refused request";
    EXPECT_EQ(account->stateCalls(), 1);
    EXPECT_EQ(handlers->callCount(), 0);
}

TEST_F(LoopbackServer, BodiesAboveFourMebibytesAre413AndReachNoHandler)
{
    ASSERT_TRUE(server->start());
    const std::string large(5 * 1024 * 1024, ' ');
    EXPECT_EQ(send(port(), "POST", "/api/v1/apply-preset-patch", token(), "{}" + large).status, 413);
    const HttpAnswer renewal = send(port(), "POST", "/api/v1/account/seerix/renew", token(), large);
    EXPECT_EQ(renewal.status, 413);
    EXPECT_EQ(renewal.header("Cache-Control"), "no-store");

    // In chunks too, where the library would keep any size.
    const auto chunked = [this](size_t size) {
        httplib::Client client("127.0.0.1", port());
        size_t sent = 0;
        return toAnswer(client.Post(
            "/api/v1/apply-preset-patch", token(),
            [size, &sent](size_t, httplib::DataSink &sink) {
                std::string piece = sent == 0 ? std::string("{\"a\":\"") : std::string();
                const size_t room = size - sent - piece.size() - 2;
                piece.append(std::min<size_t>(room, 65536), 'x');
                sent += piece.size();
                if (sent + 2 == size) {
                    piece += "\"}";
                    sent += 2;
                }
                sink.write(piece.data(), piece.size());
                if (sent == size)
                    sink.done();
                return true;
            },
            "application/json"));
    };
    EXPECT_EQ(chunked(6 * 1024 * 1024).status, 413);
    EXPECT_EQ(handlers->callCount(), 0);
    EXPECT_TRUE(account->renewalBodies().empty());

    auto small = inBackground([&] { return chunked(100000); });
    ASSERT_TRUE(waitUntil([&] { return isReady(small); }));
    EXPECT_EQ(small.get().status, 200);
    ASSERT_EQ(handlers->callCount(), 1);
    EXPECT_EQ(handlers->calls()[0].body.value("a").toString().size(), 100000 - 8);
}

// A raw connection: the request's head alone, and what comes back.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        m_socket.waitForConnected(10000);
    }
    // Reads until `end` arrived; false when it does not within the bound.
    bool readUntil(const QByteArray &end, QByteArray *received)
    {
        QElapsedTimer bound;
        bound.start();
        while (!received->contains(end) && bound.elapsed() < 20000) {
            m_socket.waitForReadyRead(100);
            received->append(m_socket.readAll());
        }
        return received->contains(end);
    }
    bool send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        return m_socket.waitForBytesWritten(10000) || m_socket.bytesToWrite() == 0;
    }
    // One whole answer: its head and the body its length announces; false when it does not come
    // within the bound.
    bool readAnswer(QByteArray *answer)
    {
        QByteArray received;
        if (!readUntil("\r\n\r\n", &received))
            return false;
        const int headEnd = received.indexOf("\r\n\r\n") + 4;
        const QRegularExpression lengthField(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch length = lengthField.match(QString::fromLatin1(received.left(headEnd)));
        const int total = headEnd + (length.hasMatch() ? length.captured(1).toInt() : 0);
        QElapsedTimer bound;
        bound.start();
        while (received.size() < total && bound.elapsed() < 20000) {
            m_socket.waitForReadyRead(100);
            received.append(m_socket.readAll());
        }
        *answer = received;
        return received.size() == total;
    }
    // Segments with data that came from the server so far.
    long long segmentsReceived() const { return dataSegmentsReceived(int(m_socket.socketDescriptor())); }
    // Tells the server that nothing more comes.
    void finishSending() { ::shutdown(int(m_socket.socketDescriptor()), SHUT_WR); }
    // Everything until the server closes the connection; false when it does not within the bound.
    bool readUntilClosed(QByteArray *received)
    {
        QElapsedTimer bound;
        bound.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState && bound.elapsed() < 20000) {
            m_socket.waitForReadyRead(100);
            received->append(m_socket.readAll());
        }
        received->append(m_socket.readAll());
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

private:
    QTcpSocket m_socket;
};

TEST_F(LoopbackServer, ARefusedBodyIsNeverReadAndEndsTheConnection)
{
    ASSERT_TRUE(server->start());
    const QByteArray head = "POST /api/v1/apply-preset-patch HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/json\r\nContent-Length: 1048576\r\n";
    const struct
    {
        const char *name;
        QByteArray extra;
        const char *status;
    } cases[] = {
        {"no token", "", "HTTP/1.1 401"},
        {"no token, waiting for 100 Continue", "Expect: 100-continue\r\n", "HTTP/1.1 401"},
        {"unknown route", "", "HTTP/1.1 404"},
        {"the token, too large, waiting for 100 Continue",
         "Expect: 100-continue\r\nX-Zentrel-Auth: " + server->authToken().toUtf8() + "\r\n", "HTTP/1.1 413"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray request = head + c.extra + "\r\n";
        if (QByteArray(c.status).endsWith("404"))
            request.replace("apply-preset-patch", "no-such-route");
        if (QByteArray(c.status).endsWith("413"))
            request.replace("1048576", "5242880");
        RawConnection connection(port());
        ASSERT_TRUE(connection.send(request));
        // The answer comes before a byte of the body is sent...
        QByteArray received;
        ASSERT_TRUE(connection.readUntil("\r\n\r\n", &received));
        EXPECT_TRUE(received.startsWith(c.status)) << received.left(200).toStdString();
        EXPECT_FALSE(received.contains("100 Continue"));
        // ...and what the client sends after it is never taken for a request of its own: the
        // server has closed the connection.
        EXPECT_TRUE(received.contains("Connection: close"));
        connection.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + QByteArray(4096, ' '));
        connection.finishSending();
        EXPECT_TRUE(connection.readUntilClosed(&received));
        EXPECT_EQ(received.count("HTTP/1.1"), 1) << received.toStdString();
    }
    EXPECT_EQ(handlers->callCount(), 0);
}

TEST_F(LoopbackServer, ABodyOnAGetIsNeverTakenForARequestButPipelinedRequestsAreServed)
{
    ASSERT_TRUE(server->start());
    const QByteArray inner = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const struct
    {
        const char *name;
        QByteArray bytes;
        int answers;
    } cases[] = {
        {"a body of a declared length",
         "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(inner.size()) + "\r\n\r\n" + inner, 1},
        {"a body in chunks",
         "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
             QByteArray::number(inner.size(), 16) + "\r\n" + inner + "\r\n0\r\n\r\n", 1},
        {"two requests in a row", inner + inner, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(port());
        ASSERT_TRUE(connection.send(c.bytes));
        connection.finishSending();
        QByteArray received;
        EXPECT_TRUE(connection.readUntilClosed(&received));
        EXPECT_TRUE(received.startsWith("HTTP/1.1 200"));
        EXPECT_EQ(received.count("HTTP/1.1 200"), c.answers) << received.toStdString();
    }
}

// The library writes an answer's head and body separately; sent as two small segments on a kept-alive
// connection, the body waited for the client's delayed acknowledgement of the head. Every answer
// (and the interim "100 Continue") reaches the client as one segment.
TEST_F(LoopbackServer, EveryAnswerReachesTheClientAsOneSegment)
{
    ASSERT_TRUE(server->start());
    const QByteArray auth = "X-Zentrel-Auth: " + server->authToken().toUtf8() + "\r\n";
    const QByteArray body = R"({"a":"b"})";
    const struct
    {
        const char *name;
        QByteArray request;
        const char *status;
    } cases[] = {
        {"the health route", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200"},
        {"a session route with a body",
         "POST /api/v1/mcp-sessions/register HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
             "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.1 200"},
        {"a route on the GUI thread", "GET /api/v1/probe-slots HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n",
         "HTTP/1.1 "},
        {"a body after 100 Continue",
         "POST /api/v1/apply-preset-patch HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
             "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n\r\n",
         "HTTP/1.1 100"},
        {"a refusal that ends the connection", "GET /api/v1/probe-slots HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 401"},
    };
    // All on one connection, one after the other, as a client that keeps its connection does.
    auto served = inBackground([&] {
        RawConnection connection(port());
        std::vector<std::pair<QByteArray, long long>> answers;
        for (const auto &c : cases) {
            const long long before = connection.segmentsReceived();
            QByteArray answer;
            if (!connection.send(c.request) || !connection.readAnswer(&answer))
                break;
            answers.emplace_back(answer, connection.segmentsReceived() - before);
            if (answer.startsWith("HTTP/1.1 100")) {
                // The body follows the interim answer; the final one is a segment of its own.
                const long long beforeFinal = connection.segmentsReceived();
                if (!connection.send(body) || !connection.readAnswer(&answer))
                    break;
                answers.emplace_back(answer, connection.segmentsReceived() - beforeFinal);
            }
        }
        return answers;
    });
    ASSERT_TRUE(waitUntil([&] { return isReady(served); }));
    const auto answers = served.get();
    ASSERT_EQ(answers.size(), std::size(cases) + 1);
    size_t index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(answers[index].first.startsWith(c.status)) << answers[index].first.left(200).toStdString();
        EXPECT_EQ(answers[index].second, 1);
        if (answers[index].first.startsWith("HTTP/1.1 100")) {
            ++index;
            EXPECT_TRUE(answers[index].first.startsWith("HTTP/1.1 ")) << answers[index].first.left(200).toStdString();
            EXPECT_FALSE(answers[index].first.startsWith("HTTP/1.1 100"));
            EXPECT_EQ(answers[index].second, 1);
        }
        ++index;
    }
    EXPECT_TRUE(answers.back().first.contains("Connection: close"));
}

TEST_F(LoopbackServer, APostWithoutALengthHasNoBody)
{
    ASSERT_TRUE(server->start());
    auto answer = inBackground([this] {
        RawConnection connection(port());
        connection.send("POST /api/v1/mcp-sessions/register HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Zentrel-Auth: " +
                        server->authToken().toUtf8() + "\r\n\r\n");
        QByteArray received;
        connection.readUntil("\"sessionId\"", &received);
        return received;
    });
    ASSERT_TRUE(waitUntil([&] { return isReady(answer); }));
    EXPECT_TRUE(answer.get().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(server->router().sessionCount(), 1);
}

TEST_F(LoopbackServer, StopWithALongPollAndAGuiHopInFlightEndsPromptly)
{
    ASSERT_TRUE(server->start());
    const QString sessionId = registerSession();
    const int callsBefore = handlers->callCount();
    auto poll = inBackground([this, sessionId] { return send(port(), "GET", pollPath(sessionId), token()); });
    auto hop = inBackground([this] { return send(port(), "GET", "/api/v1/current-preset", token()); });
    // This thread serves no events now, so the hop stays queued.
    QElapsedTimer bound;
    bound.start();
    while ((server->router().waitingPollCount() < 1 || server->router().pendingHopCount() < 1) && bound.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server->router().waitingPollCount(), 1);
    ASSERT_EQ(server->router().pendingHopCount(), 1);

    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(server->stop());
    EXPECT_LT(stopping.elapsed(), 2000);
    EXPECT_FALSE(QFile::exists(stateFolder.filePath(QStringLiteral("current-editor.json"))));
    for (auto *answer : {&poll, &hop}) {
        const HttpAnswer done = answer->get();
        EXPECT_EQ(done.status, 503);
        EXPECT_EQ(done.body, kStopping);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(handlers->callCount(), callsBefore) << "the abandoned hop's call did nothing";

    ASSERT_TRUE(server->start());
    const HttpAnswer old = sendServing(port(), "GET", pollPath(sessionId, "&timeoutMs=0"), token());
    EXPECT_EQ(old.status, 404);
    EXPECT_EQ(old.body, R"({"error":"Unknown MCP session.","ok":false})");
}

TEST_F(LoopbackServer, StopDoesNotWaitForIdleOrSlowConnections)
{
    ASSERT_TRUE(server->start());
    // One connection waits for its next request after an answer (the library would keep it 5 s),
    // another has sent half a request head (the library would wait 5 s for each further byte).
    RawConnection idle(port());
    ASSERT_TRUE(idle.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QByteArray answer;
    ASSERT_TRUE(idle.readUntil(R"({"ok":true})", &answer));
    RawConnection slow(port());
    ASSERT_TRUE(slow.send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(server->stop());
    EXPECT_LT(stopping.elapsed(), 2000);
    QByteArray rest;
    EXPECT_TRUE(idle.readUntilClosed(&rest));
    EXPECT_TRUE(slow.readUntilClosed(&rest));
}

TEST_F(LoopbackServer, WaitingPollsLeaveTheLastWorkersToTheOtherRoutes)
{
    ASSERT_TRUE(server->start());
    std::vector<QString> sessions;
    for (int i = 0; i < 8; ++i)
        sessions.push_back(registerSession());
    std::vector<std::future<HttpAnswer>> polls;
    for (const QString &id : sessions)
        polls.push_back(inBackground([this, id] { return send(port(), "GET", pollPath(id), token()); }));

    // Six wait; the other two are told at once.
    QElapsedTimer bound;
    bound.start();
    const auto answered = [&polls] {
        int count = 0;
        for (auto &poll : polls)
            count += isReady(poll) ? 1 : 0;
        return count;
    };
    while ((server->router().waitingPollCount() < 6 || answered() < 2) && bound.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(server->router().waitingPollCount(), 6);
    ASSERT_EQ(answered(), 2);
    for (auto &poll : polls) {
        if (!isReady(poll))
            continue;
        const HttpAnswer refused = poll.get();
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, R"({"error":"Too many concurrent long polls.","ok":false})");
    }

    EXPECT_EQ(send(port(), "GET", "/api/v1/status", token()).status, 200);
    EXPECT_EQ(sendServing(port(), "GET", "/api/v1/current-preset", token()).status, 200);
    EXPECT_EQ(send(port(), "GET", "/healthz", {}).status, 200);

    server->notifyResourceChanged(1, QStringLiteral("zentrel-mcp://status"));
    for (auto &poll : polls) {
        if (!poll.valid())
            continue;
        const HttpAnswer woken = poll.get();
        EXPECT_EQ(woken.status, 200);
        EXPECT_NE(woken.body.find("zentrel-mcp://status"), std::string::npos);
    }
}

std::string firstLine(const std::string &text);

// A request that must be answered at once: it gives up after a few seconds (status -1 then).
HttpAnswer sendAtOnce(int port, const std::string &method, const std::string &path, const httplib::Headers &headers,
                      const std::string &body = std::string())
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    client.set_write_timeout(5, 0);
    if (method == "GET")
        return toAnswer(client.Get(path.c_str(), headers));
    return toAnswer(client.Post(path.c_str(), headers, body, "application/json"));
}

// Waits while this thread serves no events, so that the window (the hops' target) stays busy; false
// when `done` still does not hold after the bound.
bool whileWindowBusy(const std::function<bool()> &done, int boundMs = 20000)
{
    QElapsedTimer bound;
    bound.start();
    while (!done()) {
        if (bound.elapsed() > boundMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

const std::string kWindowBusy = R"({"error":"The editor's window is busy; the request was not run.","ok":false})";

// Requests for a busy window each hold a worker while they wait. Eight of them (or six long polls and
// two of them) held every worker with no end, and "/healthz" and the status went unanswered.
TEST_F(LoopbackServer, HealthAndStatusAnswerWhileWindowRoutesAndPollsHoldTheWorkers)
{
    const struct
    {
        const char *name;
        int polls;
        int hops;
    } cases[] = {
        {"eight window routes", 0, 8},
        {"six long polls and two window routes", 6, 2},
        {"more window routes than workers", 0, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeServer();
        ASSERT_TRUE(server->start());
        std::vector<std::future<HttpAnswer>> held;
        for (int i = 0; i < c.polls; ++i) {
            const QString id = registerSession();
            held.push_back(inBackground([this, id] { return send(port(), "GET", pollPath(id), token()); }));
        }
        for (int i = 0; i < c.hops; ++i)
            held.push_back(inBackground([this] { return send(port(), "GET", "/api/v1/current-preset", token()); }));
        const int waitingHops = std::min(c.hops, 8 - c.polls);
        ASSERT_TRUE(whileWindowBusy([&] {
            return server->router().waitingPollCount() == c.polls && server->router().pendingHopCount() == waitingHops;
        }));

        const HttpAnswer health = sendAtOnce(port(), "GET", "/healthz", {});
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(health.body, R"({"ok":true})");
        EXPECT_EQ(sendAtOnce(port(), "GET", "/api/v1/status", token()).status, 200);

        // The window comes back: every request waiting for it is answered, the polls at the notice.
        server->notifyResourceChanged(1, QStringLiteral("zentrel-mcp://status"));
        for (auto &request : held) {
            ASSERT_TRUE(waitUntil([&] { return isReady(request); }));
            EXPECT_EQ(request.get().status, 200);
        }
        EXPECT_EQ(handlers->callCount(), c.polls + c.hops);
        server->stop();
    }
}

// A request for the window waits for it at most limits.windowWaitMs and is then answered 503 with
// the reason; one whose client has closed its connection is dropped at once. Neither runs when the
// window comes back: a patch whose client gave up never changes the document.
TEST_F(LoopbackServer, AWindowRouteWaitsAtMostItsDeadlineAndNotForAClientThatLeft)
{
    const std::string patch = R"({"expectedRevision":1,"patch":[]})";
    const struct
    {
        const char *name;
        const char *method;
        const char *path;
        bool clientLeaves;
    } cases[] = {
        {"a read past the deadline", "GET", "/api/v1/current-preset", false},
        {"a patch past the deadline", "POST", "/api/v1/apply-preset-patch", false},
        {"a patch whose client closed", "POST", "/api/v1/apply-preset-patch", true},
        {"a read whose client closed", "GET", "/api/v1/document-snapshot", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeServer([&c](LocalApiLimits &limits) { limits.windowWaitMs = c.clientLeaves ? 600000 : 100; });
        ASSERT_TRUE(server->start());
        const bool post = std::string(c.method) == "POST";
        if (c.clientLeaves) {
            auto client = std::make_unique<zttest::RawSocket>(port());
            const std::string body = post ? patch : std::string();
            const std::string length = post ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "";
            ASSERT_TRUE(client->send(std::string(c.method) + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                     "X-Zentrel-Auth: " + server->authToken().toStdString() + "\r\n" + length +
                                     "Content-Type: application/json\r\n\r\n" + body));
            ASSERT_TRUE(whileWindowBusy([&] { return server->router().pendingHopCount() == 1; }));
            client.reset();
            EXPECT_TRUE(whileWindowBusy([&] { return server->router().pendingHopCount() == 0; }, 5000));
        } else {
            auto answer = inBackground([&] { return send(port(), c.method, c.path, token(), post ? patch : ""); });
            const bool inTime = whileWindowBusy([&] { return isReady(answer); }, 5000);
            EXPECT_TRUE(inTime);
            if (!inTime)
                server->stop(); // the request would wait for this thread for ever
            const HttpAnswer refused = answer.get();
            EXPECT_EQ(refused.status, 503);
            EXPECT_EQ(refused.body, kWindowBusy);
        }
        // The window comes back: the dropped request's queued call does nothing, later ones run.
        QCoreApplication::processEvents();
        EXPECT_EQ(handlers->callCount(), 0);
        EXPECT_EQ(sendServing(port(), "GET", "/api/v1/current-preset", token()).status, 200);
        EXPECT_EQ(handlers->callCount(), 1);
        server->stop();
    }
}

// Authorised heads that announce a body of 1 MiB and then send it a byte at a time. The workers
// read bodies, so eight of them held every worker for as long as they lasted, and no other request
// was answered. Bodies are read apart from the workers now, and a request whose body is late for
// its deadline is answered 408 and its connection ends.
TEST_F(LoopbackServer, SlowBodiesHoldNoWorkerAndAreAnswered408AtTheirDeadline)
{
    const std::string head =
        "POST /api/v1/apply-preset-patch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const auto slowRequest = [&](bool chunked) {
        return head + "X-Zentrel-Auth: " + server->authToken().toStdString() + "\r\n" +
               (chunked ? "Transfer-Encoding: chunked\r\n\r\n100000\r\n{" : "Content-Length: 1048576\r\n\r\n{");
    };

    // Deadlines far away: the slow bodies are still coming while other requests are served.
    makeServer([](LocalApiLimits &limits) { limits.headDeadlineMs = 600000; });
    ASSERT_TRUE(server->start());
    std::vector<std::unique_ptr<zttest::RawSocket>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<zttest::RawSocket>(port()));
        ASSERT_TRUE(slow.back()->send(slowRequest(i % 2 == 1)));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int round = 0; round < 400 && !done; ++round) {
            for (auto &connection : slow)
                connection->send(" ");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    auto others = inBackground([this] {
        return std::vector<HttpAnswer>{
            sendAtOnce(port(), "GET", "/api/v1/status", token()),
            sendAtOnce(port(), "POST", "/api/v1/mcp-sessions/register", token()),
            sendAtOnce(port(), "POST", "/api/v1/apply-preset-patch", token(), R"({"expectedRevision":1,"patch":[]})"),
        };
    });
    const bool answered = waitUntil([&] { return isReady(others); });
    done = true;
    trickle.join();
    ASSERT_TRUE(answered);
    for (const HttpAnswer &answer : others.get())
        EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(handlers->callCount(), 2) << "the register's snapshot and the whole patch; no slow one";
    for (auto &connection : slow)
        EXPECT_FALSE(connection->closedByServer());
    slow.clear();

    // Near deadlines: 100 ms after the first byte plus 1 MiB at 16 MiB/s; a body in chunks counts
    // what came so far.
    makeServer([](LocalApiLimits &limits) {
        limits.headDeadlineMs = 100;
        limits.bodyMinBytesPerSecond = 16 * 1024 * 1024;
        limits.idleConnectionMs = 600000;
    });
    ASSERT_TRUE(server->start());
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "in chunks" : "of a declared length");
        zttest::RawSocket late(port());
        ASSERT_TRUE(late.send(slowRequest(chunked)));
        std::string received;
        EXPECT_TRUE(late.readUntilClosed(&received));
        EXPECT_EQ(firstLine(received), "HTTP/1.1 408 Request Timeout");
    }
    EXPECT_EQ(handlers->callCount(), 0);
}

// The descriptors this process has open now.
int openDescriptors()
{
    int count = 0;
    if (DIR *folder = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(folder))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(folder);
    }
    return count;
}

std::string firstLine(const std::string &text)
{
    return text.substr(0, text.find("\r\n"));
}

// Header lines of about 1 KB each, without the blank line that ends a head, up to `bytes`.
std::string headerFlood(size_t bytes)
{
    std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    while (head.size() + line.size() <= bytes)
        head += line;
    return head;
}

// A head's header lines are each capped by the library, their number was not: a head without end
// grew the editor by the bytes sent. Beyond its bound it is answered 431 and the connection ends;
// what the client still sends is discarded, never taken for a request.
TEST_F(LoopbackServer, AHeadBeyondItsBoundIs431AndEndsTheConnection)
{
    ASSERT_TRUE(server->start());
    const struct
    {
        const char *name;
        std::string bytes;
        const char *status;
    } cases[] = {
        {"just within the bound", headerFlood(63 * 1024) + "\r\n", "HTTP/1.1 200 OK"},
        {"beyond it, without end", headerFlood(1024 * 1024), "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zttest::RawSocket connection(port());
        ASSERT_TRUE(connection.send(c.bytes));
        const std::string answer = connection.readUntil("\r\n\r\n");
        EXPECT_EQ(firstLine(answer), c.status);
    }

    zttest::RawSocket flood(port());
    ASSERT_TRUE(flood.send(headerFlood(128 * 1024)));
    EXPECT_EQ(firstLine(flood.readUntil("\r\n\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
    flood.send("\r\n\r\nGET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    flood.finishSending();
    std::string received;
    EXPECT_TRUE(flood.readUntilClosed(&received));
    EXPECT_EQ(QByteArray::fromStdString(received).count("HTTP/1.1"), 1) << received;
}

// A head begun and not completed in time is answered 408 and the connection ends; a whole head is
// served as ever.
TEST_F(LoopbackServer, AHeadNotCompleteByItsDeadlineIs408AndEndsTheConnection)
{
    makeServer([](LocalApiLimits &limits) {
        limits.headDeadlineMs = 100;
        limits.idleConnectionMs = 600000;
    });
    ASSERT_TRUE(server->start());
    zttest::RawSocket slow(port());
    ASSERT_TRUE(slow.send("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::string received;
    EXPECT_TRUE(slow.readUntilClosed(&received));
    EXPECT_EQ(firstLine(received), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(send(port(), "GET", "/api/v1/status", token()).status, 200);
}

// Connections that send their heads a line at a time, and connections that send nothing, held by
// another user: they used to take every worker, and authorised requests waited for as long as
// they lasted. Now they wait apart from the workers.
TEST_F(LoopbackServer, SlowAndIdleConnectionsLeaveTheWorkersToWholeRequests)
{
    makeServer([](LocalApiLimits &limits) {
        limits.workerThreads = 2;
        limits.headDeadlineMs = 600000;
        limits.idleConnectionMs = 600000;
    });
    ASSERT_TRUE(server->start());
    std::vector<std::unique_ptr<zttest::RawSocket>> slow;
    std::vector<std::unique_ptr<zttest::RawSocket>> idle;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<zttest::RawSocket>(port()));
        ASSERT_TRUE(slow.back()->send("GET /api/v1/status HTTP/1.1\r\n"));
        idle.push_back(std::make_unique<zttest::RawSocket>(port()));
    }
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
        // A line every 50 ms, for as long as the authorised request waits (at most its bound).
        for (int round = 0; round < 400 && !answered; ++round) {
            for (auto &connection : slow)
                connection->send("X-Slow: 1\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(20, 0);
    const HttpAnswer status = toAnswer(client.Get("/api/v1/status", token()));
    answered = true;
    trickle.join();
    EXPECT_EQ(status.status, 200);
    // The slow and idle connections still wait; nothing of theirs was answered.
    for (auto *group : {&slow, &idle}) {
        for (auto &connection : *group) {
            EXPECT_FALSE(connection->closedByServer());
            EXPECT_EQ(connection->readUntil("", 0), "");
        }
    }
}

// Idle connections by the hundred used up the editor's descriptors. The open connections are
// bounded: at the bound a new one closes the one that has waited longest for a request.
TEST_F(LoopbackServer, OpenConnectionsAreBoundedAndTheLongestWaitingAreClosedFirst)
{
    constexpr int kBound = 16;
    constexpr int kOpened = 40;
    makeServer([](LocalApiLimits &limits) {
        limits.maxConnections = kBound;
        limits.idleConnectionMs = 600000;
    });
    ASSERT_TRUE(server->start());
    const int before = openDescriptors();
    std::vector<std::unique_ptr<zttest::RawSocket>> idle;
    for (int i = 0; i < kOpened; ++i) {
        idle.push_back(std::make_unique<zttest::RawSocket>(port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    for (int i = 0; i < kOpened - kBound; ++i) {
        std::string received;
        EXPECT_TRUE(idle[size_t(i)]->readUntilClosed(&received)) << i;
        EXPECT_TRUE(received.empty()) << i;
    }
    for (int i = kOpened - kBound; i < kOpened; ++i)
        EXPECT_FALSE(idle[size_t(i)]->closedByServer()) << i;
    // Besides the clients' own, the server holds at most its bound. It shuts a shed connection down
    // before it closes the descriptor, so a client may see the end a moment before the close: look
    // again until the count settles (it settles at once; the deadline only ends a failing run).
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openDescriptors() - before - kOpened > kBound && std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LE(openDescriptors() - before - kOpened, kBound);

    // An authorised request gets through; the longest waiting connection made room for it.
    EXPECT_EQ(send(port(), "GET", "/api/v1/status", token()).status, 200);
    std::string received;
    EXPECT_TRUE(idle[size_t(kOpened - kBound)]->readUntilClosed(&received));
}

// 1,000 ranges turned a small answer into a large one. The interface ignores Range: every route
// answers 200 with its whole body.
TEST_F(LoopbackServer, RangeHeadersAreIgnored)
{
    ASSERT_TRUE(server->start());
    std::string manyRanges = "bytes=0-0";
    for (int i = 1; i < 1000; ++i)
        manyRanges += "," + std::to_string(i % 10) + "-" + std::to_string(i % 10);
    const HttpAnswer whole = send(port(), "GET", "/api/v1/status", token());
    ASSERT_EQ(whole.status, 200);
    for (const std::string &range : {std::string("bytes=0-3"), std::string("bytes=-2"), manyRanges,
                                      std::string("bytes=9-1"), std::string("items=0-1")}) {
        SCOPED_TRACE(range.substr(0, 40));
        for (const char *path : {"/api/v1/status", "/healthz"}) {
            SCOPED_TRACE(path);
            httplib::Headers headers = token();
            headers.emplace("Range", range);
            const HttpAnswer answer = send(port(), "GET", path, headers);
            EXPECT_EQ(answer.status, 200);
            EXPECT_EQ(answer.body, std::string(path) == "/healthz" ? std::string(R"({"ok":true})") : whole.body);
            EXPECT_EQ(answer.header("Content-Type"), "application/json");
            EXPECT_FALSE(answer.hasHeader("Content-Range"));
        }
    }
}

TEST_F(LoopbackServer, RequestStatisticsReachTheWindowOnlyWhileWanted)
{
    QSignalSpy handled(server.get(), &LocalApiServer::requestHandled);
    QSignalSpy summaries(server.get(), &LocalApiServer::requestSummary);
    server->setEnabled(true); // while stopped: counting starts with the start
    ASSERT_TRUE(server->start());

    registerSession(); // a write route: reported at once
    EXPECT_EQ(send(port(), "GET", "/api/v1/status", {}).status, 401); // the first failure: at once
    EXPECT_EQ(send(port(), "GET", "/api/v1/status", token()).status, 200); // counted
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 2; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(handled.count(), 2);
    // Each worker reports once its answer went out, so two workers may report in either order.
    const QList<QVariant> registered{"POST", "/api/v1/mcp-sessions/register", 200};
    const QList<QVariant> refused{"GET", "/api/v1/status", 401};
    EXPECT_TRUE((handled[0] == registered && handled[1] == refused) || (handled[0] == refused && handled[1] == registered))
        << handled[0][1].toString().toStdString() << ", " << handled[1][1].toString().toStdString();

    // The worker counts the last request after its answer went out: flush until it is there.
    ASSERT_TRUE(waitUntil([&] {
        server->flushRequestStats();
        return summaries.count() > 0;
    }));
    ASSERT_EQ(summaries.count(), 1);
    const QVariantList rows = summaries[0][1].toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toMap().value("ep").toString(), QStringLiteral("/api/v1/status"));
    EXPECT_EQ(rows[0].toMap().value("n").toULongLong(), 1u);

    server->setEnabled(false);
    registerSession();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled.count(), 2);
}

} // namespace zentrellocalapiserver_test
