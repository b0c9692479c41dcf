// Header values of the Seerix service's answers: a chain token or nonce is canonical only when it
// is 43 characters that decode to 32 bytes and encode back to the same text; a header list made of
// fuzz names and values gives the value of a name only when exactly one header has it (ASCII case
// ignored), so a doubled or missing header is empty.
//
// Input: the whole text as a token; then header lines "name:value" separated by '\n', and the
// first line's name looked up again in another case.

#include "seerix/seerixwire.h"

#include "account/base64url.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char flipCase(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    if (ztseerix::isCanonicalToken(text)) {
        check(text.size() == 43);
        const QString token = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
        const QByteArray bytes = ztaccount::base64UrlDecodeStrict(token);
        check(bytes.size() == 32 && ztaccount::base64UrlEncode(bytes) == token);
        check(ztseerix::isCanonicalToken(token));
    }

    mcp_stdio_http::HeaderList headers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t colon = line.find(':');
        headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? std::string() : line.substr(colon + 1));
        start = end + 1;
    }
    std::string name = headers.front().first;
    for (char &c : name)
        c = flipCase(c);
    const std::string value = ztseerix::singleHeaderValue(headers, name);
    std::size_t matches = 0;
    std::string matched;
    for (const auto &[headerName, headerValue] : headers) {
        bool same = headerName.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = lower(headerName[i]) == lower(name[i]);
        if (same) {
            ++matches;
            matched = headerValue;
        }
    }
    check(value == (matches == 1 ? matched : std::string()));
    return 0;
}
