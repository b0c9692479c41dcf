// zentrel-seerix as an AI client runs it, through pipes: the version switch, the start and end of
// the bridge, the answers made without an account, and (through the test program, which points the
// same entry at the fake service) a public request carried to the service.

#include "driverprocess.h"

#include "support/seerixservice/fakeseerixservice.h"
#include "support/testca.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

#ifndef ZT_SEERIX_EXE
#error "ZT_SEERIX_EXE must name the built zentrel-seerix"
#endif

namespace bridge_test {
namespace file_seerixprogram {

// A private data folder (no account) and discovery folder (no editor) for the programs started.
class SeerixProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        setenv("XDG_DATA_HOME", m_folder.filePath(QStringLiteral("data")).toUtf8().constData(), 1);
        setenv("ZENTREL_MCP_STATE_DIR", m_folder.filePath(QStringLiteral("mcp")).toUtf8().constData(), 1);
    }
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        unsetenv("ZENTREL_MCP_STATE_DIR");
    }

    QString dataFolder() const { return m_folder.filePath(QStringLiteral("data")); }

private:
    QTemporaryDir m_folder;
};

TEST_F(SeerixProgram, TheVersionSwitchAnywherePrintsTheVersionWithoutReading)
{
    for (const std::vector<std::string> &arguments :
        {std::vector<std::string>{"--version"}, {"x", "--version"}, {"--version", "--other"}}) {
        SCOPED_TRACE(arguments.front());
        // Input stays open: the program must not wait for it.
        DriverProcess program(ZT_SEERIX_EXE, arguments);
        EXPECT_EQ(program.readToEnd(), "1.17.0\n");
        EXPECT_EQ(program.waitForExit(), 0);
    }
    // The version path makes no client, so no account folder either.
    EXPECT_FALSE(QDir(dataFolder() + QStringLiteral("/Varnek")).exists());

    // Anything else starts the bridge; input closed at once ends it quietly.
    for (const std::vector<std::string> &arguments :
        {std::vector<std::string>{"--VERSION"}, {"-version"}, {}}) {
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        DriverProcess program(ZT_SEERIX_EXE, arguments);
        program.closeInput();
        EXPECT_EQ(program.readToEnd(), "");
        EXPECT_EQ(program.waitForExit(), 0);
    }
}

TEST_F(SeerixProgram, WithoutAnAccountRequestsAreAnsweredAndNotificationsAreNot)
{
    DriverProcess program(ZT_SEERIX_EXE, {});
    program.write(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"zentrel_get_pipe","arguments":{}}})"
                  "\r\n");
    program.write(R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})" "\n");
    program.write(R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"zentrel://x"}})" "\n");
    program.closeInput();
    const std::string output = program.readToEnd();
    EXPECT_EQ(program.waitForExit(), 0);
    // Each request is answered by a worker of its own: the order of the two lines is free.
    const std::string tool =
        R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Open Zentrel Editor and sign in to use Zentrel Seerix.","type":"text"}],"isError":true}})" "\n";
    const std::string resource =
        R"({"error":{"code":-32001,"data":{"category":"authorization_required"},"message":"Open Zentrel Editor and sign in to use Zentrel Seerix."},"id":6,"jsonrpc":"2.0"})" "\n";
    EXPECT_TRUE(output == tool + resource || output == resource + tool) << output << program.errorOutput();
}

#ifdef ZT_SEERIX_TEST_EXE
TEST_F(SeerixProgram, APublicRequestIsCarriedToTheServiceWithoutCredentials)
{
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    zttest::FakeSeerixService service(authority, [] { return std::int64_t(std::time(nullptr)); });
    ASSERT_TRUE(service.isRunning());
    DriverProcess program(ZT_SEERIX_TEST_EXE, {service.endpoint(), authority.caCertificatePath()});
    program.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
    // Read before closing: the end of input cancels what is still running.
    const std::string output = program.readLine();
    program.closeInput();
    EXPECT_EQ(program.readToEnd(), "");
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(output.rfind(R"({"id":1,"jsonrpc":"2.0","result":{"tools":[)", 0), 0u) << output << program.errorOutput();
    const auto log = service.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].verdict, "public");
    EXPECT_EQ(log[0].headers.count("Authorization"), 0u);
    EXPECT_EQ(log[0].headers.count("DPoP"), 0u);
    EXPECT_EQ(log[0].headers.find("User-Agent")->second, "Zentrel Seerix/1.0");
}
#endif

} // namespace file_seerixprogram
} // namespace bridge_test
