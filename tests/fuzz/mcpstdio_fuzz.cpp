// Standard input of zentrel-mcp comes from an AI client: whatever bytes arrive, the read loop and
// dispatch answer at most one line per line read, and every line written is one compact JSON object
// with "jsonrpc" "2.0" and nothing else on it. No editor is advertised.
//
// Input: the first byte chooses whether the server first sends a request of its own and waits for
// the answer (reading input there, as during a prompt to the user); the other bytes are standard
// input.

#include "mcp/jsonrpc.h"
#include "mcp/mcpserver.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using mcp_stdio_http::Json;

void check(bool ok)
{
    if (!ok)
        abort();
}

char g_folder[] = "/tmp/fuzz_mcpstdio.XXXXXX";

void removeFolder()
{
    rmdir((std::string(g_folder) + "/state").c_str());
    rmdir(g_folder);
}

std::size_t lineCount(const std::string &text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += c == '\n';
    return count + (!text.empty() && text.back() != '\n');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // An empty state folder of its own: no editor on the machine is reached.
    check(mkdtemp(g_folder) != nullptr);
    std::atexit(removeFolder);
    qputenv("ZENTREL_MCP_STATE_DIR", QByteArray(g_folder) + "/state");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool awaitFirst = data[0] & 1;
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::istringstream in(input);
    std::ostringstream out;
    mcp_stdio_http::setJsonRpcStreams(&in, &out);
    std::size_t ownRequests = 0;
    {
        mcp_stdio_http::McpServerState state;
        if (awaitFirst) {
            mcp_stdio_http::sendRequest(1, "elicitation/create", Json::object());
            ++ownRequests;
            Json result;
            Json error;
            const bool answered = mcp_stdio_http::awaitClientResponse(Json(1), state, result, error);
            check(result.is_object() && error.is_object());
            check(!answered || error.empty());
        }
        mcp_stdio_http::serveMessages(state);
        mcp_stdio_http::shutdownServer(state);
    }
    mcp_stdio_http::setJsonRpcStreams(nullptr, nullptr);

    const std::string output = out.str();
    check(output.empty() || output.back() == '\n');
    std::istringstream lines(output);
    std::string line;
    std::size_t written = 0;
    while (std::getline(lines, line)) {
        ++written;
        Json message;
        check(mcp_stdio_http::parseJsonObjectText(line, message));
        check(message.value("jsonrpc", std::string()) == "2.0");
        check(mcp_stdio_http::compactJson(message) == line);
    }
    check(written <= lineCount(input) + ownRequests);
    return 0;
}
