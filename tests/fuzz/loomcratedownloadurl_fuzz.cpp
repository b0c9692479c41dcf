// File addresses as the service's records may name them, checked against the service's origin
// before a download. For any input: an accepted address gives a request target that begins with
// "/", holds no blank, control character, byte above 0x7F or fragment, and the address really
// begins with the origin's scheme and host followed by a port, path or query, with no user info.

#include "loomcrate/client/serviceurl.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string url(reinterpret_cast<const char *>(data), size);
    static const loomcrate::ServiceOrigin origin = loomcrate::parseServiceOrigin("https://loomcrate.varnek.example");
    const std::optional<std::string> target = loomcrate::serviceRequestTarget(origin, url);
    if (target) {
        if (target->empty() || target->front() != '/')
            __builtin_trap();
        for (const char c : *target) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= 0x20 || byte >= 0x7f || c == '#')
                __builtin_trap();
        }
        std::string lowered = url.substr(0, std::min<size_t>(url.size(), 32));
        for (char &c : lowered)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string prefix = "https://loomcrate.varnek.example";
        if (lowered.rfind(prefix, 0) != 0 || url.size() <= prefix.size())
            __builtin_trap();
        const char next = url[prefix.size()];
        if (next != '/' && next != ':')
            __builtin_trap();
        if (url.substr(0, url.find_first_of("/?#", 8)).find('@') != std::string::npos)
            __builtin_trap();
    }
    // Any text as a base address: a valid origin always has a known scheme and a port in range.
    const loomcrate::ServiceOrigin parsed = loomcrate::parseServiceOrigin(url);
    if (parsed.isValid() && (parsed.port > 65535 || (parsed.scheme != "http" && parsed.scheme != "https")))
        __builtin_trap();
    return 0;
}
