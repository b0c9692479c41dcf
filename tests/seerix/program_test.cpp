// The test driver mcp-stdio-http as a client runs it, through pipes: line ends, exit statuses, a
// client that stops reading, a bad command line, and a request forwarded to the fake endpoint.

#include "driverprocess.h"

#include "stdiobridge/fakemcpendpoint.h"

#include <nlohmann/json.hpp>

namespace bridge_test {
namespace file_program {

// The exact line the driver writes for an invalid message, with a null id.
const std::string kInvalidRequest =
    R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})";

// Each CRLF-ended line gets one answer ended by a bare LF; these lines never make use of the
// upstream URL.
TEST(Driver, CarriageReturnLineFeedInputIsAnsweredWithLineFeeds)
{
    DriverProcess driver({"http://127.0.0.1:1/mcp"});
    driver.write(R"({"jsonrpc":"2.0","method":"m","params":[]})" "\r\n" R"({"jsonrpc":"2.0","method":"m","params":[]})" "\r\n");
    driver.closeInput();
    EXPECT_EQ(driver.readToEnd(), kInvalidRequest + "\n" + kInvalidRequest + "\n");
    EXPECT_EQ(driver.waitForExit(), 0);
}

TEST(Driver, ClosingTheInputAtOnceEndsWithZeroAndNoOutput)
{
    DriverProcess driver({"http://127.0.0.1:1/mcp"});
    driver.closeInput();
    EXPECT_EQ(driver.readToEnd(), "");
    EXPECT_EQ(driver.waitForExit(), 0);
}

TEST(Driver, ALineOfOnlyACarriageReturnEndsWithOne)
{
    DriverProcess driver({"http://127.0.0.1:1/mcp"});
    // The first "[]" is answered; the line holding only "\r" ends the run with 1 before the third
    // line is read, without closing the input.
    driver.write("[]\n\r\n[]\n");
    EXPECT_EQ(driver.readToEnd(), kInvalidRequest + "\n");
    EXPECT_EQ(driver.waitForExit(), 1);
}

TEST(Driver, AClientThatStopsReadingMakesTheRunEndWithOneAtEndOfInput)
{
    DriverProcess driver({"http://127.0.0.1:1/mcp"});
    // Output is closed before anything is written, so every answer to the three malformed lines
    // fails to go out; the run still waits for end of input.
    driver.closeOutput();
    for (int i = 0; i < 3; ++i)
        driver.write("{\n");
    driver.closeInput();
    EXPECT_EQ(driver.waitForExit(), 1);
}

TEST(Driver, ABadUpstreamUrlOrCommandLine)
{
    {
        // An upper-case scheme is refused with exit status 2 and this exact message on stderr.
        DriverProcess driver({"HTTP://h"});
        EXPECT_EQ(driver.waitForExit(), 2);
        EXPECT_EQ(driver.errorOutput(), "mcp-stdio-http: upstream URL must start with http:// or https://\n");
    }
    {
        DriverProcess driver({});
        EXPECT_EQ(driver.waitForExit(), 2);
        EXPECT_NE(driver.errorOutput().find("usage:"), std::string::npos);
    }
}

TEST(Driver, ForwardsToTheEndpointOverHttps)
{
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    zttest::FakeMcpEndpoint endpoint(zttest::FakeMcpEndpoint::Transport::Tls, &authority);
    ASSERT_TRUE(endpoint.isRunning());
    endpoint.script("/mcp", [](const zttest::FakeMcpRequest &request) {
        return zttest::FakeMcpReply::eventStream(
            {{"data: {\"jsonrpc\":\"2.0\",\"id\":" + zttest::FakeMcpEndpoint::idOf(request) + ",\"result\":{}}\n\n", 0}});
    });
    // The second argument is the test CA's certificate path, which lets the driver accept the
    // endpoint's TLS certificate.
    DriverProcess driver({endpoint.url("/mcp"), authority.caCertificatePath()});
    driver.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n");
    driver.closeInput();
    EXPECT_EQ(driver.readToEnd(), R"({"jsonrpc":"2.0","id":1,"result":{}})" "\n");
    EXPECT_EQ(driver.waitForExit(), 0);
    ASSERT_EQ(endpoint.requests().size(), 1u);
    // The forwarded request carries the driver's own User-Agent.
    EXPECT_EQ(endpoint.requests()[0].header("User-Agent"), "mcp-stdio-http/1.0");
}

} // namespace file_program
} // namespace bridge_test
