// The program's entry point on the process's own standard streams: standard output is flushed
// once for every line written (under the channel's lock) and never by a read of standard input. A
// read flushing it (the standard library ties input to output) would do so from the main thread
// outside that lock, while the poller thread writes a notification, and could send that line twice.

#include "mcp/mcpserver.h"
#include "mcptestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace standardstreams_test {

// Keeps what is written and counts the flushes asked of it.
class CountingOutput : public std::streambuf
{
public:
    std::string text;
    int flushes = 0;

protected:
    std::streamsize xsputn(const char *data, std::streamsize count) override
    {
        text.append(data, std::size_t(count));
        return count;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        ++flushes;
        return 0;
    }
};

// std::cin and std::cout over the given buffers, and their tie, put back afterwards.
class ScopedStandardBuffers
{
public:
    ScopedStandardBuffers(std::streambuf *input, std::streambuf *output)
        : m_input(std::cin.rdbuf(input))
        , m_output(std::cout.rdbuf(output))
        , m_tie(std::cin.tie())
    {
    }
    ~ScopedStandardBuffers()
    {
        std::cin.rdbuf(m_input);
        std::cout.rdbuf(m_output);
        std::cin.tie(m_tie);
        std::cin.clear();
    }
    ScopedStandardBuffers(const ScopedStandardBuffers &) = delete;
    ScopedStandardBuffers &operator=(const ScopedStandardBuffers &) = delete;

private:
    std::streambuf *m_input;
    std::streambuf *m_output;
    std::ostream *m_tie;
};

TEST(StandardStreams, OnlyTheLinesWrittenFlushOutputAndNoReadOfInputDoes)
{
    mcp_test::ScopedStateDir stateDir; // no editor of the machine's
    // The standard streams' own buffers are replaced first (the program's call then keeps them):
    // behind them, three requests and the counter.
    std::ios::sync_with_stdio(false);
    std::istringstream input(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                             "\n\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                             "\n");
    CountingOutput output;
    {
        ScopedStandardBuffers buffers(input.rdbuf(), &output);
        char name[] = "zentrel-mcp";
        char *arguments[] = {name, nullptr};
        EXPECT_EQ(mcp_stdio_http::mcpMain(1, arguments), 0);
    }
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());

    EXPECT_EQ(output.text, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                           "\n"
                           R"({"id":2,"jsonrpc":"2.0","result":{}})"
                           "\n"
                           R"({"id":3,"jsonrpc":"2.0","result":{}})"
                           "\n");
    EXPECT_EQ(output.flushes, 3) << "one for each line written, none for the five reads";
}

} // namespace standardstreams_test
