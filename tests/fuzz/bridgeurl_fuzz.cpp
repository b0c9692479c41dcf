// The upstream URL comes from the bridge's options (the test driver's command line): any text
// either parses to an http or https address with a host and a path that starts with '/', taken
// from the text as written, or fails with one of the two URL errors or the port's number
// conversion. Header values built from client input always go out as printable ASCII.
//
// Input: the URL; the same bytes as a header value.

#include "seerix/stdio-bridge/upstreamclient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const mcp_stdio_http::ParsedUrl url = mcp_stdio_http::parseUpstreamUrl(text);
        check(url.scheme == "http" || url.scheme == "https");
        check(!url.host.empty());
        check(!url.path.empty() && url.path[0] == '/');
        check(text.rfind(url.scheme + "://" + url.host, 0) == 0);
        check(url.path == "/"
              || (text.size() >= url.path.size()
                  && text.compare(text.size() - url.path.size(), url.path.size(), url.path) == 0));
    } catch (const std::runtime_error &error) {
        const std::string message = error.what();
        check(message == "upstream URL must start with http:// or https://" || message == "upstream URL host is empty");
    } catch (const std::invalid_argument &) {
    } catch (const std::out_of_range &) {
    }

    const std::string encoded = mcp_stdio_http::encodeHeaderValue(text);
    for (const char c : encoded)
        check(c >= 0x20 && c <= 0x7e);
    check(encoded == text || encoded.rfind("=?base64?", 0) == 0);
    return 0;
}
