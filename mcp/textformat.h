#pragma once

// Small text helpers of zentrel-mcp's answers and prompts. Plain functions; any thread.

#include <initializer_list>
#include <string>

namespace mcp_stdio_http {

// The UTF-8 text without white space (as Unicode counts it) at either end.
std::string trimmedText(const std::string &text);

// The pattern with %1 to %9 replaced by the arguments, in one pass from left to right: what an
// argument brings in (a device name holding "%2", say) is not replaced again. A marker without an
// argument stays as it is.
std::string formatText(const std::string &pattern, std::initializer_list<std::string> arguments);

} // namespace mcp_stdio_http
