// The guarded server over real sockets, with handlers of its own: a request whose head comes in
// pieces after the one before it on a kept-alive connection, and the bound on open connections
// when every connection is being served.

#include "loopbackhttp/guardedhttpserver.h"

#include "support/rawsocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace guardedhttpserver_test {

// A server on 127.0.0.1 with "/hello" and "/held" (which waits until released), listening on a
// thread of its own until the fixture ends.
class GuardedServer : public ::testing::Test
{
protected:
    void start(GuardedHttpLimits limits)
    {
        server = std::make_unique<GuardedHttpServer>(limits);
        server->Get("/hello", [](const httplib::Request &req, httplib::Response &res) {
            res.set_content("hi " + req.get_param_value("n"), "text/plain");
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

    std::unique_ptr<GuardedHttpServer> server;
    std::thread listener;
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

} // namespace guardedhttpserver_test
