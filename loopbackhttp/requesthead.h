#pragma once

// The head of an HTTP request as it arrives on a connection, before cpp-httplib reads it: where it
// ends, found as the bytes come in, the header lines a server ignores taken out of it, the fields a
// server sorts requests by, and where the body that follows it ends. Outside
// input: any local program may send any bytes. Plain values and functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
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

// The value of a hexadecimal digit (either case), -1 for any other character: chunk sizes and
// percent escapes.
int hexDigitValue(char c);

// The head's length in one call (RequestHeadScanner on the whole), 0 when it is not complete.
size_t requestHeadLength(std::string_view bytes);

// `head` (a complete head: request line, header lines, blank line) without the header lines whose
// names (the bytes before the line's first ":") equal one of `names` without regard to ASCII case.
// The request line and every other line stay byte for byte.
std::string withoutHeaderLines(std::string_view head, const std::vector<std::string> &names);

// The parts of a complete head that a server looks at before the request is served: the method,
// the target as sent, and the header lines as name and value (the value without the blanks and
// tabs around it), in order. Lines without a ":" are skipped.
struct RequestHeadFields
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first line of that name (compared without regard to ASCII case); null when
    // there is none.
    const std::string *header(std::string_view name) const;
};

// `head` as returned complete by RequestHeadScanner; false when its request line has no method and
// target separated by a blank.
bool parseRequestHead(std::string_view head, RequestHeadFields *fields);

// How a request's body is framed, as cpp-httplib reads it: "Transfer-Encoding: chunked" (the value
// without regard to case) wins over a length; otherwise the first "Content-Length" line, read as
// strtoull does (digits up to the first other character; none is 0). No body when neither is there.
struct RequestBodyFraming
{
    enum class Kind { None, Length, Chunked };
    Kind kind = Kind::None;
    unsigned long long length = 0;
};
RequestBodyFraming requestBodyFraming(const RequestHeadFields &fields);

// Finds the end of a body in chunks as the bytes come in, keeping count of the data it carries:
// chunk-size lines in hexadecimal (an extension after the digits is skipped), each chunk's data and
// its "\r\n", the last chunk of size 0 and the blank line after it (no trailer lines, which
// cpp-httplib does not read). Fed the growing bytes after the head again and again, it looks at
// every byte once.
class ChunkedBodyScanner
{
public:
    enum class State { More, Complete, Malformed };
    // `bytes` are those of the last call with more appended.
    State scan(std::string_view bytes);
    // The body's length with its framing, once Complete.
    size_t length() const { return m_position; }
    // The data bytes of the chunks seen so far (also of a chunk still coming, by its size), at most
    // the type's largest value.
    unsigned long long dataBytes() const { return m_data; }

private:
    enum class Step { SizeLine, Data, DataEnd, LastLine };
    Step m_step = Step::SizeLine;
    size_t m_position = 0;        // where the part being read begins
    unsigned long long m_chunk = 0; // the size of the chunk being read
    unsigned long long m_data = 0;
    State m_state = State::More;
};
