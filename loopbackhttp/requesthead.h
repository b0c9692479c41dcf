#pragma once

// The head of an HTTP request as it arrives on a connection, before cpp-httplib reads it: where it
// ends, found as the bytes come in, and the header lines a server ignores taken out of it. Outside
// input: any local program may send any bytes. Plain values and functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Finds the end of a request head the way cpp-httplib reads one: the request line (up to its first
// "\n"), then lines up to the first that is exactly "\r\n". Fed the growing bytes of a connection
// again and again, it looks at every byte once.
class RequestHeadScanner
{
public:
    // `bytes` are those of the last call with more appended. The head's length (up to and with its
    // blank line) once it is complete, else 0.
    size_t scan(std::string_view bytes);
    // For the next head, or bytes that were not those of the last call.
    void reset() { *this = RequestHeadScanner(); }

private:
    size_t m_scanned = 0; // bytes looked at so far
};

// The head's length in one call (RequestHeadScanner on the whole), 0 when it is not complete.
size_t requestHeadLength(std::string_view bytes);

// `head` (a complete head: request line, header lines, blank line) without the header lines whose
// names (the bytes before the line's first ":") equal one of `names` without regard to ASCII case.
// The request line and every other line stay byte for byte.
std::string withoutHeaderLines(std::string_view head, const std::vector<std::string> &names);
