/*
 * Scans and edits JSON text with comments as raw bytes, without building a tree, so everything
 * outside an edit stays byte for byte. skipWhitespaceAndComments, readStringToken and skipValue
 * are the primitives every other routine steps with. walkMembers and findLastMember iterate an
 * object's members on top of them, and findMemberValue and findValueAtPath turn a key path into a
 * value span. insertMember and removeMember splice text around those spans, copying the file's
 * indentation and line breaks. Malformed or truncated text never throws: each scanner stops at the
 * text end or at the first byte it cannot place.
 */
#include "mcpconfig/jsontextedit.h"

#include <algorithm>

namespace mcpconfig {

namespace {

// These are the four bytes JSON counts as whitespace; isBlank below is the subset that stays
// within a line.
bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool startsWith(const std::string &text, size_t position, const char *prefix)
{
    return text.compare(position, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Stops on the '\n' itself, not after it, so the line break is left for the caller's whitespace
// handling; an unterminated comment ends at the text end.
size_t skipLineComment(const std::string &text, size_t position)
{
    const size_t lf = text.find('\n', position);
    return lf == std::string::npos ? text.size() : lf;
}

size_t skipBlockComment(const std::string &text, size_t position)
{
    const size_t close = text.find("*/", position + 2);
    return close == std::string::npos ? text.size() : close + 2;
}

// After a CR LF or LF that starts at the position, else the position itself.
size_t afterLineBreak(const std::string &text, size_t position)
{
    if (startsWith(text, position, "\r\n"))
        return position + 2;
    if (position < text.size() && text[position] == '\n')
        return position + 1;
    return position;
}

// Moves back over spaces and tabs only, so it never crosses a line break.
size_t backOverBlanks(const std::string &text, size_t position)
{
    while (position > 0 && isBlank(text[position - 1]))
        --position;
    return position;
}

// Four hex digits at the position as a UTF-16 code unit.
std::optional<unsigned long> hexCodeUnit(const std::string &text, size_t position)
{
    // Fewer than four bytes left, or any byte that is not a hex digit, gives nothing; "00e9" gives
    // 0xE9.
    if (position + 4 > text.size())
        return std::nullopt;
    unsigned long code = 0;
    for (size_t i = position; i < position + 4; ++i) {
        const char h = text[i];
        code <<= 4;
        if (h >= '0' && h <= '9')
            code |= static_cast<unsigned long>(h - '0');
        else if (h >= 'a' && h <= 'f')
            code |= static_cast<unsigned long>(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F')
            code |= static_cast<unsigned long>(h - 'A' + 10);
        else
            return std::nullopt;
    }
    return code;
}

// Calls visit (name, value span) for each member of the object whose "{" is at the position, in order,
// until it returns false or the members end (at "}", the end of the text, or anything that is no member).
template <typename Visit>
void walkMembers(const std::string &text, size_t objectPosition, Visit visit)
{
    if (objectPosition >= text.size() || text[objectPosition] != '{')
        return;
    size_t i = objectPosition + 1;
    for (;;) {
        i = skipWhitespaceAndComments(text, i);
        if (i >= text.size())
            return;
        // Commas are stepped over wherever they stand, so leading or repeated separators do not
        // end the walk.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        // A '}' lands here too and ends the walk, as does any other byte that is not a quote.
        if (text[i] != '"')
            return;
        const StringToken name = readStringToken(text, i);
        i = skipWhitespaceAndComments(text, name.end);
        if (i >= text.size() || text[i] != ':')
            return;
        // A missing value, as in "a":}, gives an empty span at the '}', and the next round stops
        // on that brace.
        const size_t valueStart = skipWhitespaceAndComments(text, i + 1);
        const size_t valueEnd = skipValue(text, valueStart);
        if (!visit(name.value, TextSpan{valueStart, valueEnd}))
            return;
        if (valueEnd <= i)
            return;
        i = valueEnd;
    }
}

std::optional<TextSpan> objectAt(const std::string &text, const KeyPath &path)
{
    // A path gives the member's value span; with no path, the root is taken as the first '{' byte
    // through the last '}' byte of the whole text.
    if (!path.empty())
        return findValueAtPath(text, path);
    const size_t open = text.find('{');
    const size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    return TextSpan{open, close + 1};
}

} // namespace

void appendUtf8(std::string &out, unsigned long code)
{
    // Writes standard UTF-8 in one to four bytes: 0xE9 becomes C3 A9 and 0x1F600 becomes F0 9F 98
    // 80. Codes above 0x10FFFF are clamped to it, and a lone surrogate is written in its
    // three-byte form.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        code = std::min(code, 0x10FFFFul);
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Returns the first byte that is neither whitespace nor inside a comment, or the text size; a lone
// '/' is returned as it is.
size_t skipWhitespaceAndComments(const std::string &text, size_t position)
{
    while (position < text.size()) {
        const char c = text[position];
        if (isWhitespace(c))
            ++position;
        else if (startsWith(text, position, "//"))
            position = skipLineComment(text, position);
        else if (startsWith(text, position, "/*"))
            position = skipBlockComment(text, position);
        else
            return position;
    }
    return text.size();
}

// Unlike backOverBlanks, this also crosses line breaks; a position past the end is clamped first.
size_t trimWhitespaceBackward(const std::string &text, size_t position)
{
    position = std::min(position, text.size());
    while (position > 0 && isWhitespace(text[position - 1]))
        --position;
    return position;
}

StringToken readStringToken(const std::string &text, size_t quotePosition)
{
    // Decodes escapes into value and sets end one past the closing quote, or to the text size when
    // the string is unterminated or ends in a lone backslash.
    StringToken token;
    size_t i = quotePosition + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            token.end = i + 1;
            return token;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                i = text.size();
                break;
            }
            const char e = text[i + 1];
            if (e == 'u') {
                if (const auto code = hexCodeUnit(text, i + 2)) {
                    unsigned long point = *code;
                    size_t used = 6;
                    // A high surrogate followed by an escaped low surrogate is one character.
                    if (point >= 0xD800 && point < 0xDC00 && startsWith(text, i + 6, "\\u")) {
                        const auto low = hexCodeUnit(text, i + 8);
                        if (low && *low >= 0xDC00 && *low < 0xE000) {
                            point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
                            used = 12;
                        }
                    }
                    appendUtf8(token.value, point);
                    i += used;
                    continue;
                }
            }
            switch (e) {
            case 'b': token.value += '\b'; break;
            case 'f': token.value += '\f'; break;
            case 'n': token.value += '\n'; break;
            case 'r': token.value += '\r'; break;
            case 't': token.value += '\t'; break;
            default: token.value += e; break; // \" \/ \\ and, byte for byte, anything else
            }
            i += 2;
            continue;
        }
        token.value += c;
        ++i;
    }
    token.end = text.size();
    return token;
}

size_t skipValue(const std::string &text, size_t position)
{
    // At or past the end, the value is empty and ends at the text size.
    if (position >= text.size())
        return text.size();
    const char first = text[position];
    if (first == '"')
        return readStringToken(text, position).end;
    if (first == '{' || first == '[') {
        // Both bracket kinds share one counter: the scanner only needs the end of a well-formed value.
        int depth = 1;
        size_t i = position + 1;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = readStringToken(text, i).end;
                continue;
            }
            if (startsWith(text, i, "//")) {
                i = skipLineComment(text, i);
                continue;
            }
            if (startsWith(text, i, "/*")) {
                i = skipBlockComment(text, i);
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        // An opener with no matching closer makes the value run to the text end.
        return text.size();
    }
    // Numbers, true, false and null run to the first whitespace, comma, '/', ']' or '}', so "12}"
    // ends before the '}'. With no such byte, the value runs to the text end.
    const size_t stop = text.find_first_of("\t\n\r ,/]}", position);
    return stop == std::string::npos ? text.size() : stop;
}

std::optional<TextSpan> findMemberValue(const std::string &text, size_t objectPosition, const std::string &key)
{
    // The first member with that name wins, and a later duplicate is never seen here; countMembers
    // counts every member with the name.
    std::optional<TextSpan> found;
    walkMembers(text, objectPosition, [&](const std::string &name, TextSpan value) {
        if (name != key)
            return true;
        found = value;
        return false;
    });
    return found;
}

size_t countMembers(const std::string &text, const KeyPath &objectPath, const std::string &key)
{
    size_t object = 0;
    // With no path, the root is the first byte past whitespace and comments. If that byte is not
    // '{', or the path's value is not an object, the walk stops at once and the count is 0.
    if (objectPath.empty()) {
        object = skipWhitespaceAndComments(text, 0);
    } else {
        const auto value = findValueAtPath(text, objectPath);
        if (!value)
            return 0;
        object = skipWhitespaceAndComments(text, value->start);
    }
    size_t count = 0;
    walkMembers(text, object, [&](const std::string &name, TextSpan) {
        if (name == key)
            ++count;
        return true;
    });
    return count;
}

std::optional<TextSpan> findValueAtPath(const std::string &text, const KeyPath &path)
{
    if (path.empty())
        return std::nullopt;
    // The root must be an object once leading whitespace and comments are skipped. Each key is
    // looked up in the current object, and every value on the way except the last must start with
    // '{'; the last may be of any type.
    size_t object = skipWhitespaceAndComments(text, 0);
    if (object >= text.size() || text[object] != '{')
        return std::nullopt;
    for (size_t k = 0; k < path.size(); ++k) {
        const auto value = findMemberValue(text, object, path[k]);
        if (!value)
            return std::nullopt;
        if (k + 1 == path.size())
            return value;
        object = skipWhitespaceAndComments(text, value->start);
        if (object >= text.size() || text[object] != '{')
            return std::nullopt;
    }
    return std::nullopt;
}

LastMember findLastMember(const std::string &text, TextSpan object)
{
    // Walks the members inside the span and keeps only the last one's value end and whether a
    // comma follows it past whitespace and comments. found stays false for an empty object or an
    // empty span.
    LastMember last;
    if (object.end <= object.start)
        return last;
    const size_t lastByte = object.end - 1;
    size_t i = object.start + 1;
    for (;;) {
        i = skipWhitespaceAndComments(text, i);
        // Ends at a '}' between members or at the span's last byte, its closing brace; nested
        // braces never reach this test because skipValue steps over whole values.
        if (i >= text.size() || i >= lastByte || text[i] == '}')
            return last;
        if (text[i] == ',') {
            ++i;
            continue;
        }
        if (text[i] != '"')
            return last;
        const StringToken name = readStringToken(text, i);
        i = skipWhitespaceAndComments(text, name.end);
        if (i >= text.size() || text[i] != ':')
            return last;
        const size_t valueStart = skipWhitespaceAndComments(text, i + 1);
        const size_t valueEnd = skipValue(text, valueStart);
        const size_t next = skipWhitespaceAndComments(text, valueEnd);
        last.found = true;
        last.valueEnd = valueEnd;
        last.commaFollows = next < text.size() && text[next] == ',';
        if (next <= i)
            return last;
        i = last.commaFollows ? next + 1 : next;
    }
}

bool isCommentLine(const std::string &text, size_t position)
{
    // Finds the start of the line that holds the position, steps over spaces and tabs, and tests
    // for "//"; the position is clamped to the text size first.
    position = std::min(position, text.size());
    size_t lineStart = 0;
    if (position > 0) {
        const size_t lf = text.rfind('\n', position - 1);
        if (lf != std::string::npos)
            lineStart = lf + 1;
    }
    while (lineStart < text.size() && isBlank(text[lineStart]))
        ++lineStart;
    return startsWith(text, lineStart, "//");
}

std::string detectIndentation(const std::string &text)
{
    // The first line starting with a tab gives a tab; otherwise the first line starting with two
    // or more spaces gives that run, so "{\n    \"a\": 1\n}" gives four spaces. Lines with a
    // single space are passed over, and text with no indented line gets two spaces.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '\t')
            return "\t";
        size_t spaces = 0;
        while (i + 1 + spaces < text.size() && text[i + 1 + spaces] == ' ')
            ++spaces;
        if (spaces >= 2)
            return std::string(spaces, ' ');
    }
    return "  ";
}

std::string detectLineBreak(const std::string &text)
{
    // Only the first line break decides: CR LF when its '\n' follows a '\r', else LF, which is
    // also the answer for text with no line break.
    const size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool isSingleLine(const std::string &text)
{
    // Line breaks in trailing whitespace do not count, so "{\"a\":1}\n" is single-line.
    const size_t end = trimWhitespaceBackward(text, text.size());
    const size_t lf = text.find('\n');
    return lf == std::string::npos || lf >= end;
}

std::optional<size_t> findExcessNesting(const std::string &text, int maxDepth)
{
    // Counts brackets of both kinds outside strings and comments, and returns the offset of the
    // first opener that takes the depth past maxDepth: with maxDepth 2, "[[[" gives 2. A closer at
    // depth 0 is ignored rather than driving the count below zero.
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = readStringToken(text, i).end;
            continue;
        }
        if (startsWith(text, i, "//")) {
            i = skipLineComment(text, i);
            continue;
        }
        if (startsWith(text, i, "/*")) {
            i = skipBlockComment(text, i);
            continue;
        }
        if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                return i;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
        ++i;
    }
    return std::nullopt;
}

std::pair<size_t, size_t> lineAndColumn(const std::string &text, size_t position)
{
    position = std::min(position, text.size());
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < position; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, position - lineStart + 1};
}

std::string insertMember(const std::string &text, const KeyPath &objectPath, const std::string &key,
                         const std::string &valueText)
{
    // The key is written between quotes as given and valueText is copied verbatim, so both must
    // already be valid JSON text.
    const auto object = objectAt(text, objectPath);
    if (!object || object->end <= object->start)
        return text;
    // closing is the object's final '}' byte. contentEnd backs over the whitespace before it, and
    // beforeClosing holds that whitespace so it can be put back after the new member.
    const size_t closing = object->end - 1;
    const size_t contentEnd = trimWhitespaceBackward(text, closing);
    const std::string beforeClosing = text.substr(contentEnd, closing - contentEnd);

    // Everything up to where the new member starts: the last member gets its separator, and comments or an
    // existing comma after it stay.
    const LastMember last = findLastMember(text, *object);
    const bool hasMembers = last.found && last.valueEnd <= contentEnd;
    const std::string head = hasMembers ? text.substr(0, last.valueEnd) + (last.commaFollows ? "" : ",") +
                                              text.substr(last.valueEnd, contentEnd - last.valueEnd)
                                        : text.substr(0, contentEnd);

    // Single-line text gets the member with no spaces: inserting b = 2 into {"a":1} gives the head
    // {"a":1, and then {"a":1,"b":2}.
    if (isSingleLine(text))
        return head + "\"" + key + "\":" + valueText + beforeClosing + text.substr(closing);

    size_t lineStart = 0;
    if (closing > 0) {
        const size_t lf = text.rfind('\n', closing - 1);
        if (lf != std::string::npos)
            lineStart = lf + 1;
    }
    // The closing brace's line sets the base indent through its leading blanks, and the member
    // goes one detected indent unit deeper.
    size_t indentEnd = lineStart;
    while (indentEnd < closing && isBlank(text[indentEnd]))
        ++indentEnd;
    const std::string closingIndent = text.substr(lineStart, indentEnd - lineStart);
    const std::string memberIndent = closingIndent + detectIndentation(text);
    const std::string lineBreak = detectLineBreak(text);
    // For "{\n  \"a\": 1\n}" and b = 2, closingIndent is empty and memberIndent is two spaces. The
    // head ends at "1," and the tail is "\n", giving "{\n  \"a\": 1,\n  \"b\": 2\n}".
    const std::string newMember = lineBreak + memberIndent + "\"" + key + "\": " + valueText;
    // The whitespace before the closing brace stays, so that removing the member gives the text back. Only
    // an empty object whose brace shares the opening line ("{}") gets the brace on a line of its own.
    const bool keepClosingLine = hasMembers || beforeClosing.find('\n') != std::string::npos;
    // For an empty "{}" whose line starts with two spaces, the tail is a line break plus those two
    // spaces, so the brace moves to its own line under that indent.
    const std::string tail = keepClosingLine ? beforeClosing : lineBreak + closingIndent;
    return head + newMember + tail + text.substr(closing);
}

std::string removeMember(const std::string &text, const KeyPath &memberPath)
{
    if (memberPath.empty())
        return text;
    const auto value = findValueAtPath(text, memberPath);
    if (!value)
        return text;

    // value start -> back over whitespace to the ":" -> back over blanks to the key's closing quote ->
    // the nearest quote before that opens the key.
    const size_t afterColon = trimWhitespaceBackward(text, value->start);
    if (afterColon == 0)
        return text;
    const size_t afterClosingQuote = backOverBlanks(text, afterColon - 1);
    if (afterClosingQuote < 2)
        return text;
    // afterClosingQuote - 1 is the key's closing quote, so the search for the opening quote starts
    // one byte before it.
    const size_t keyStart = text.rfind('"', afterClosingQuote - 2);
    if (keyStart == std::string::npos)
        return text;

    // The separator may stand on the next line (leading-comma style).
    size_t next = value->end;
    // Only whitespace is skipped, so a comment between the value and a comma keeps this branch
    // from being taken.
    while (next < text.size() && isWhitespace(text[next]))
        ++next;
    if (next < text.size() && text[next] == ',') {
        // A member with a separator after it: its whole line goes, the next member moves up.
        const size_t cutStart = backOverBlanks(text, keyStart);
        // Removing a from "{\n  \"a\": 1,\n  \"b\": 2\n}" cuts from the start of its line through
        // ",\n", leaving "{\n  \"b\": 2\n}".
        const size_t cutEnd = afterLineBreak(text, next + 1);
        return text.substr(0, cutStart) + text.substr(cutEnd);
    }

    // The last member takes the comma before it along (unless that comma sits on a // comment line), from
    // the end of the previous member's line to the end of its value: the line break after the value stays
    // as the one before the closing brace.
    const size_t before = trimWhitespaceBackward(text, keyStart);
    if (before > 0 && text[before - 1] == ',' && !isCommentLine(text, before - 1)) {
        const size_t comma = before - 1;
        size_t cutStart = comma;
        const size_t lineStart = backOverBlanks(text, comma);
        // In leading-comma style the comma opens its line, so the cut starts at the previous line
        // break, together with its '\r'. Removing b from "{\n  \"a\": 1\n  , \"b\": 2\n}" gives
        // "{\n  \"a\": 1\n}".
        if (lineStart > 0 && text[lineStart - 1] == '\n') {
            cutStart = lineStart - 1;
            if (cutStart > 0 && text[cutStart - 1] == '\r')
                --cutStart;
        }
        // Removing b from "{\n  \"a\": 1,\n  \"b\": 2\n}" cuts from the comma to the end of 2,
        // giving "{\n  \"a\": 1\n}".
        return text.substr(0, cutStart) + text.substr(value->end);
    }

    const size_t cutStart = backOverBlanks(text, keyStart);
    const size_t cutEnd = afterLineBreak(text, value->end);
    // The only member: an object left with nothing but whitespace holding at most one line break is
    // written "{}", as it most likely stood before a member was inserted into it.
    if (before > 0 && text[before - 1] == '{') {
        const size_t closing = skipWhitespaceAndComments(text, cutEnd);
        const bool onlyWhitespace = closing < text.size() && text[closing] == '}' &&
                                    trimWhitespaceBackward(text, closing) <= cutEnd;
        if (onlyWhitespace) {
            // left is what would remain inside the braces. For a member inserted into an indented
            // "{}", it is one line break plus the brace line's indent, and for {"a":1} it is
            // empty, so both return to "{}".
            const std::string left = text.substr(before, cutStart - before) + text.substr(cutEnd, closing - cutEnd);
            if (std::count(left.begin(), left.end(), '\n') <= 1)
                return text.substr(0, before) + text.substr(closing);
        }
    }
    // Otherwise only the member's own line goes, from its leading blanks through the line break
    // after its value.
    return text.substr(0, cutStart) + text.substr(cutEnd);
}

} // namespace mcpconfig
