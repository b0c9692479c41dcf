#include "loopbackhttp/requesthead.h"

#include <algorithm>

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

size_t RequestHeadScanner::scan(std::string_view bytes)
{
    // A line that is exactly "\r\n" begins just after a "\n" (the one ending the line before it,
    // which may be the request line). The search starts at the last "\n" that could begin such a
    // match, so no byte is looked at more than a few times.
    const size_t blank = bytes.find("\n\r\n", m_scanned >= 2 ? m_scanned - 2 : 0);
    if (blank == std::string_view::npos) {
        m_scanned = bytes.size();
        return 0;
    }
    return blank + 3;
}

size_t requestHeadLength(std::string_view bytes)
{
    return RequestHeadScanner().scan(bytes);
}

std::string withoutHeaderLines(std::string_view head, const std::vector<std::string> &names)
{
    std::string kept;
    kept.reserve(head.size());
    size_t position = 0;
    bool requestLine = true;
    while (position < head.size()) {
        const size_t newline = head.find('\n', position);
        const size_t next = newline == std::string_view::npos ? head.size() : newline + 1;
        const std::string_view line = head.substr(position, next - position);
        bool drop = false;
        if (!requestLine) {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view name = line.substr(0, colon);
                drop = std::any_of(names.begin(), names.end(),
                                   [name](const std::string &ignored) { return equalsIgnoringAsciiCase(name, ignored); });
            }
        }
        if (!drop)
            kept.append(line);
        requestLine = false;
        position = next;
    }
    return kept;
}
