/*
 * Two text helpers over std::string: trimming goes through QString, and formatting substitutes %1
 * to %9 in a single left-to-right pass.
 */
#include "mcp/textformat.h"

#include <QString>

#include <vector>

namespace mcp_stdio_http {

std::string trimmedText(const std::string &text)
{
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string formatText(const std::string &pattern, std::initializer_list<std::string> arguments)
{
    const std::vector<std::string> values(arguments);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit after % is read. With one argument "x", "%10" becomes "x0", while %0 and
        // markers beyond the argument count are copied as written.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = std::size_t(pattern[i + 1] - '1');
            if (index < values.size()) {
                out += values[index];
                ++i;
                continue;
            }
        }
        out.push_back(pattern[i]);
    }
    return out;
}

} // namespace mcp_stdio_http
