// The guarded server over real sockets, with handlers of its own: a request whose head comes in
// pieces after the one before it on a kept-alive connection, the bound on open connections when
// every connection is being served, the workers of their own for quick requests, bodies read before
// a worker gets the request, and a worker's wait that ends when its client goes.

#include "loopbackhttp/guardedhttpserver.h"

#include "support/rawsocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace guardedhttpserver_test {

// A server on 127.0.0.1 with "/hello" and "/held" (which waits until released), listening on a
// thread of its own until the fixture ends.
class GuardedServer : public ::testing::Test
{
protected:
    void start(GuardedHttpLimits limits, GuardedHttpServer::RequestSorter sorter = {})
    {
        server = std::make_unique<GuardedHttpServer>(limits);
        server->setRequestSorter(std::move(sorter));
        server->Get("/hello", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("hi " + req.get_param_value("n"), "text/plain");
        });
        server->Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("got " + req.body, "text/plain");
        });
        server->Get("/watch", [this](const httplib::Request &, httplib::Response &res) {
            const PeerWait waited = waitForWakeOrPeerGone(GuardedHttpServer::servedSocket(), wakeRead, 20000);
            std::lock_guard<std::mutex> lock(mutex);
            watched = waited;
            changed.notify_all();
            res.set_content("watched", "text/plain");
        });
        server->Get("/held", [this](const httplib::Request &, httplib::Response &res) {
            std::unique_lock<std::mutex> lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            res.set_content("done", "text/plain");
        });
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::yield();
    }
    void TearDown() override
    {
        release();
        if (server)
            server->stop();
        if (listener.joinable())
            listener.join();
    }
    bool waitForHeld(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return held >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    bool waitForWatched()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return watched.has_value(); });
    }

    std::unique_ptr<GuardedHttpServer> server;
    std::thread listener;
    int wakeRead = -1; // never written: only the client ends a watch
    std::optional<PeerWait> watched;
    int port = 0;
    std::mutex mutex;
    std::condition_variable changed;
    int held = 0;
    bool released = false;
};

TEST_F(GuardedServer, AHeadThatFollowsAnAnswerInPiecesIsServedWhenComplete)
{
    start(GuardedHttpLimits());
    zttest::RawSocket connection(port);
    ASSERT_TRUE(connection.send("GET /hello?n=1 HTTP/1.1\r\nHost: a\r\n\r\nGET /hel"));
    EXPECT_NE(connection.readUntil("hi 1").find("HTTP/1.1 200 OK"), std::string::npos);
    ASSERT_TRUE(connection.send("lo?n=2 HTTP/1.1\r\n"));
    ASSERT_TRUE(connection.send("Host: a\r\n\r\n"));
    const std::string both = connection.readUntil("hi 2");
    EXPECT_EQ(both.substr(both.size() - 4), "hi 2") << both;
    EXPECT_FALSE(connection.closedByServer());
}

TEST_F(GuardedServer, AtTheBoundANewConnectionIsClosedWhenEveryOtherIsBeingServed)
{
    GuardedHttpLimits limits;
    limits.maxConnections = 2;
    limits.workerThreads = 2;
    start(limits);
    zttest::RawSocket first(port);
    zttest::RawSocket second(port);
    for (zttest::RawSocket *connection : {&first, &second})
        ASSERT_TRUE(connection->send("GET /held HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_TRUE(waitForHeld(2));
    EXPECT_EQ(server->openConnections(), 2);

    zttest::RawSocket third(port);
    std::string received;
    EXPECT_TRUE(third.readUntilClosed(&received));
    EXPECT_TRUE(received.empty());

    release();
    for (zttest::RawSocket *connection : {&first, &second})
        EXPECT_NE(connection->readUntil("done").find("HTTP/1.1 200 OK"), std::string::npos);
    zttest::RawSocket fourth(port);
    ASSERT_TRUE(fourth.send("GET /hello?n=4 HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_NE(fourth.readUntil("hi 4").find("HTTP/1.1 200 OK"), std::string::npos);
}

// One worker, held; the sorter sends "/hello" to the quick worker, which answers it all the same. A
// body is read before a worker gets its request: a slow one waits apart while a whole one is
// served, and one that misses its deadline is answered 408.
TEST_F(GuardedServer, QuickRequestsAndBodiesNeverWaitForTheHeldWorkers)
{
    GuardedHttpLimits limits;
    limits.workerThreads = 1;
    limits.quickThreads = 1;
    limits.headDeadlineMs = 600000;
    start(limits, [](const RequestHeadFields &head) {
        GuardedRequestPlan plan;
        plan.quick = head.target.rfind("/hello", 0) == 0 || head.target == "/echo";
        return plan;
    });
    zttest::RawSocket holder(port);
    ASSERT_TRUE(holder.send("GET /held HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_TRUE(waitForHeld(1));

    zttest::RawSocket slow(port);
    ASSERT_TRUE(slow.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nab"));
    zttest::RawSocket quick(port);
    ASSERT_TRUE(quick.send("GET /hello?n=q HTTP/1.1\r\nHost: a\r\n\r\n"
                           "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nxyz"));
    const std::string answers = quick.readUntil("got xyz");
    EXPECT_NE(answers.find("hi q"), std::string::npos) << answers;
    EXPECT_NE(answers.find("got xyz"), std::string::npos) << answers;
    EXPECT_FALSE(slow.closedByServer());
    ASSERT_TRUE(slow.send("cde"));
    EXPECT_NE(slow.readUntil("got abcde").find("got abcde"), std::string::npos);
    release();
}

TEST_F(GuardedServer, ALateBodyIs408AndAWaitEndsWhenItsClientGoes)
{
    GuardedHttpLimits limits;
    limits.headDeadlineMs = 50;
    limits.bodyMinBytesPerSecond = 1024 * 1024;
    start(limits);
    zttest::RawSocket late(port);
    ASSERT_TRUE(late.send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 1024\r\n\r\nab"));
    std::string received;
    EXPECT_TRUE(late.readUntilClosed(&received));
    EXPECT_EQ(received.substr(0, received.find("\r\n")), "HTTP/1.1 408 Request Timeout");

    auto client = std::make_unique<zttest::RawSocket>(port);
    ASSERT_TRUE(client->send("GET /watch HTTP/1.1\r\nHost: a\r\n\r\n"));
    // Bytes of a next request do not end the wait; the client's close does.
    ASSERT_TRUE(client->send("GET /hello HTTP/1.1\r\n"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_FALSE(watched.has_value());
    }
    client.reset();
    ASSERT_TRUE(waitForWatched());
    EXPECT_EQ(*watched, PeerWait::PeerGone);
}

} // namespace guardedhttpserver_test
