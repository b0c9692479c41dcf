/*
 * Table-driven tests for the text-level JSON tools: insertMember and removeMember splice one
 * member into or out of the raw text and must leave every other byte, comment, indentation and
 * line break as it was. The scanner pieces they rest on (string tokens, value skipping, comment
 * skipping, path lookup, last-member search) are checked on their own. Layout probes choose the
 * line break and indentation unit that new lines copy, and a nesting limit of 256 levels is
 * enforced before any parse. The lenient path readers are set against the strict validator, and
 * each row names itself through SCOPED_TRACE so a failure points at its case.
 */
#include "mcpconfig/jsonaccess.h"
#include "mcpconfig/jsontextedit.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using mcpconfig::KeyPath;

// insertMember returns the whole edited text. A trailing comma already after the last member is
// reused rather than doubled, and a line comment after that member stays on its line with the
// comma placed before it.
TEST(JsonTextEdit, InsertMemberKeepsEveryOtherByte)
{
    struct Case { const char *name; std::string text; KeyPath path; std::string key; std::string value; std::string expected; };
    // A multi-line file gets the member on its own line, using the detected line break and one
    // indentation unit deeper than its object's line: the empty map on a two-space line receives a
    // four-space member, and its brace drops back to two spaces. A one-line file gets the member
    // appended with no spaces. A path that misses, runs through a non-object or starts at a
    // non-object top level returns the text unchanged.
    const Case cases[] = {
        {"three lines, two-space indentation", "{\n  \"a\": 1\n}\n", {}, "b", "1",
         "{\n  \"a\": 1,\n  \"b\": 1\n}\n"},
        {"empty one-line map on an indented line", "{\n  \"mcpServers\": {}\n}\n", {"mcpServers"}, "x", "1",
         "{\n  \"mcpServers\": {\n    \"x\": 1\n  }\n}\n"},
        {"one-line file: the member joins the line without spaces", "{\"a\":1}", {}, "b", "2", "{\"a\":1,\"b\":2}"},
        {"one-line file with a final line break", "{\"s\": {}}\n", {"s"}, "b", "2", "{\"s\": {\"b\":2}}\n"},
        {"tab indentation", "{\n\t\"a\": 1\n}\n", {}, "b", "1",
         "{\n\t\"a\": 1,\n\t\"b\": 1\n}\n"},
        {"four-space indentation, nested object", "{\n    \"s\": {\n        \"a\": 1\n    }\n}\n", {"s"}, "b", "1",
         "{\n    \"s\": {\n        \"a\": 1,\n        \"b\": 1\n    }\n}\n"},
        {"CR LF file gets CR LF lines", "{\r\n  \"a\": 1\r\n}\r\n", {}, "b", "1",
         "{\r\n  \"a\": 1,\r\n  \"b\": 1\r\n}\r\n"},
        {"blank line before the closing brace stays", "{\n  \"a\": 1\n\n}\n", {}, "b", "1",
         "{\n  \"a\": 1,\n  \"b\": 1\n\n}\n"},
        {"brace on the last member's line stays there", "{\n  \"a\": 1}\n", {}, "b", "1",
         "{\n  \"a\": 1,\n    \"b\": 1}\n"},
        {"line comment after the last member stays on its line", "{\n  \"a\": 1 // keep\n}\n", {}, "b", "1",
         "{\n  \"a\": 1, // keep\n  \"b\": 1\n}\n"},
        {"block comment in an empty one-line object stays", "{ /* none */ }", {}, "b", "1",
         "{ /* none */\"b\":1 }"},
        {"block comment in an empty object stays", "{\n  \"s\": { /* none */ }\n}", {"s"}, "b", "1",
         "{\n  \"s\": { /* none */\n    \"b\": 1\n  }\n}"},
        {"existing trailing comma is not doubled", "{\n  \"a\": 1,\n}\n", {}, "b", "1",
         "{\n  \"a\": 1,\n  \"b\": 1\n}\n"},
        {"braces inside strings and comments", "{\n  // {\n  \"a\": {\"x\": \"}\"}\n}\n", {"a"}, "b", "1",
         "{\n  // {\n  \"a\": {\"x\": \"}\",\n    \"b\": 1}\n}\n"},
        {"multi-line value inserted as given", "{\n  \"s\": {}\n}\n", {"s"}, "m", "{\n      \"k\": 1\n    }",
         "{\n  \"s\": {\n    \"m\": {\n      \"k\": 1\n    }\n  }\n}\n"},
        {"path through a non-object finds nothing", "{\"s\": 1}", {"s", "t"}, "b", "1", "{\"s\": 1}"},
        {"missing key finds nothing", "{\"s\": {}}", {"x"}, "b", "1", "{\"s\": {}}"},
        {"top level without an object", "[1, 2]", {}, "b", "1", "[1, 2]"},
        {"last key's value is a string: written inside it", "{\"s\": \"v\"}", {"s"}, "b", "1",
         "{\"s\": \"v\"b\":1\"}"},
    };
    // SCOPED_TRACE labels any failure with the row name, and EXPECT_EQ keeps the loop going, so
    // one run reports every failing row.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpconfig::insertMember(c.text, c.path, c.key, c.value), c.expected);
    }
}

// removeMember deletes the member at the path and the comma that separates it. When the member has
// its own lines, those whole lines go, including each line of a multi-line value. On one line only
// the member text and its comma go: removing the first of {"a": 1, "b": 2} leaves { "b": 2},
// keeping the space that followed the comma. The last path element is compared with the decoded
// key, so bA finds the key written with an escape.
TEST(JsonTextEdit, RemoveMemberTakesItsLineAndSeparator)
{
    struct Case { const char *name; std::string text; KeyPath path; std::string expected; };
    // When nothing else is in the object, its body goes and {} remains. A blank line or comment
    // inside it stays, and only the member's line is cut. In leading-comma style, the comma that
    // opens the member's line leaves with the member.
    const Case cases[] = {
        {"the only member: the object becomes {}", "{\n  \"a\": 1\n}\n", {"a"}, "{}\n"},
        {"the only member of an object with blank lines", "{\n  \"s\": {\n\n    \"a\": 1\n  }\n}", {"s", "a"},
         "{\n  \"s\": {\n\n  }\n}"},
        {"the only member after a comment", "{\n  // c\n  \"a\": 1\n}\n", {"a"}, "{\n  // c\n}\n"},
        {"the last of several", "{\n  \"a\": 1,\n  \"b\": 2\n}\n", {"b"}, "{\n  \"a\": 1\n}\n"},
        {"a middle member", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n", {"b"}, "{\n  \"a\": 1,\n  \"c\": 3\n}\n"},
        {"the first member", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n", {"a"}, "{\n  \"b\": 2,\n  \"c\": 3\n}\n"},
        {"CR LF, middle member", "{\r\n  \"a\": 1,\r\n  \"b\": 2,\r\n  \"c\": 3\r\n}\r\n", {"b"},
         "{\r\n  \"a\": 1,\r\n  \"c\": 3\r\n}\r\n"},
        {"CR LF, last member", "{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}\r\n", {"b"}, "{\r\n  \"a\": 1\r\n}\r\n"},
        {"nested multi-line value", "{\n  \"s\": {\n    \"m\": {\n      \"command\": \"x\"\n    },\n    \"k\": 1\n  }\n}\n",
         {"s", "m"}, "{\n  \"s\": {\n    \"k\": 1\n  }\n}\n"},
        {"comma on a comment line is no separator", "{\n  \"a\": 1,\n  // \"old\": 2,\n  \"b\": 3\n}\n", {"b"},
         "{\n  \"a\": 1,\n  // \"old\": 2,\n}\n"},
        {"leading comma on the member's line", "{\n  \"a\": 1\n  , \"b\": 2\n}\n", {"b"}, "{\n  \"a\": 1\n}\n"},
        {"leading commas, first member (found by fuzzing)", "{\n  \"a\": 1\n,  \"b\": 2\n,  \"c\": 3\n}\n", {"a"},
         "{\n  \"b\": 2\n,  \"c\": 3\n}\n"},
        {"leading commas, middle member", "{\n  \"a\": 1\n  , \"b\": 2\n  , \"c\": 3\n}\n", {"b"},
         "{\n  \"a\": 1\n  , \"c\": 3\n}\n"},
        {"key spelled with an escape", "{\"a\": 1, \"b\\u0041\": 2}", {"bA"}, "{\"a\": 1}"},
        {"one line, first member", "{\"a\": 1, \"b\": 2}", {"a"}, "{ \"b\": 2}"},
        {"one line, last member", "{\"a\": 1, \"b\": 2}", {"b"}, "{\"a\": 1}"},
        {"tab-indented middle member", "{\n\t\"a\": 1,\n\t\"b\": 2,\n\t\"c\": 3\n}", {"b"}, "{\n\t\"a\": 1,\n\t\"c\": 3\n}"},
        {"key not found", "{\n  \"a\": 1\n}\n", {"x"}, "{\n  \"a\": 1\n}\n"},
        {"empty path", "{\n  \"a\": 1\n}\n", {}, "{\n  \"a\": 1\n}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpconfig::removeMember(c.text, c.path), c.expected);
    }
}

TEST(JsonTextEdit, EditsOfValidTextStayValid)
{
    // Every edit the configuration tool makes must still parse strictly; a few shapes it meets.
    const std::string files[] = {
        "{\n  \"a\": 1,\n  \"s\": {\n    \"x\": true,\n    \"y\": [1, {\"z\": null}]\n  }\n}\n",
        "{\"s\":{\"x\":1}}",
        "{\r\n\t\"s\": {\r\n\t\t\"x\": \"a\\\"}\"\r\n\t}\r\n}",
    };
    for (const auto &text : files) {
        SCOPED_TRACE(text);
        std::string message;
        // The value goes in verbatim as a nested object, so reading s.n.k back as a string array
        // shows the splice landed inside s with valid separators.
        const std::string inserted = mcpconfig::insertMember(text, {"s"}, "n", "{\"k\": [\"v\"]}");
        EXPECT_TRUE(mcpconfig::validateJsonText(inserted, {}, message)) << inserted << message;
        EXPECT_EQ(mcpconfig::getStringArrayAtPath(inserted, {"s", "n", "k"}), std::vector<std::string>{"v"});
        // The removal works on the edited text and takes x, the first member of s, so the comma
        // that followed it must go too.
        const std::string removed = mcpconfig::removeMember(inserted, {"s", "x"});
        EXPECT_TRUE(mcpconfig::validateJsonText(removed, {}, message)) << removed << message;
        // getValueTextAtPath is empty for a missing path and holds a value for a present one, so
        // these two checks show x gone and n kept.
        EXPECT_FALSE(mcpconfig::getValueTextAtPath(removed, {"s", "x"}));
        EXPECT_TRUE(mcpconfig::getValueTextAtPath(removed, {"s", "n"}));
    }
}

// The rows cover the layouts insertMember treats differently: empty objects, minified text, CR LF,
// a blank line or brace on the last member's line, leading commas and the top-level object.
TEST(JsonTextEdit, RemoveUndoesInsert)
{
    // Inserting a member and removing it again gives back every byte, whatever the layout.
    struct Case { const char *name; std::string text; KeyPath object; };
    const Case cases[] = {
        {"two spaces, members before", "{\n  \"s\": {\n    \"a\": 1\n  },\n  \"t\": 2\n}\n", {"s"}},
        {"four spaces, object last", "{\n    \"t\": 2,\n    \"s\": {\n        \"a\": [1]\n    }\n}\n", {"s"}},
        {"tabs", "{\n\t\"s\": {\n\t\t\"a\": 1\n\t}\n}", {"s"}},
        {"CR LF", "{\r\n  \"s\": {\r\n    \"a\": 1\r\n  }\r\n}\r\n", {"s"}},
        {"CR LF, empty object", "{\r\n  \"s\": {}\r\n}\r\n", {"s"}},
        {"empty object", "{\n  \"s\": {},\n  \"t\": 2\n}\n", {"s"}},
        {"minified", "{\"s\":{\"a\":1},\"t\":2}", {"s"}},
        {"minified, empty object", "{\"t\":2,\"s\":{}}\n", {"s"}},
        {"one line with spaces", "{ \"s\": { \"a\": 1 } }", {"s"}},
        {"blank line before the brace", "{\n  \"s\": {\n    \"a\": 1\n\n  }\n}\n", {"s"}},
        {"brace on the last member's line", "{\n  \"s\": {\n    \"a\": 1}\n}\n", {"s"}},
        {"leading commas", "{\n  \"s\": {\n    \"a\": 1\n    , \"b\": 2\n  }\n}\n", {"s"}},
        {"top-level object", "{\n  \"a\": 1\n}\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inserted = mcpconfig::insertMember(c.text, c.object, "n", "{\"k\": [\"v\"]}");
        // Without this guard, an insertion that changed nothing would pass the round trip, since
        // removing an absent member also returns the text unchanged. A failing ASSERT also ends
        // the whole test and skips later rows.
        ASSERT_NE(inserted, c.text);
        std::string message;
        EXPECT_TRUE(mcpconfig::validateJsonText(inserted, {}, message)) << inserted << message;
        // The member path is the object path plus n; for the top-level row that is just {n}.
        KeyPath member = c.object;
        member.push_back("n");
        EXPECT_EQ(mcpconfig::removeMember(inserted, member), c.text) << inserted;
    }
}

TEST(JsonTextEdit, LayoutAndNesting)
{
    // detectLineBreak takes the first line break in the text and falls back to \n when there is
    // none.
    EXPECT_EQ(mcpconfig::detectLineBreak("{\r\n}"), "\r\n");
    EXPECT_EQ(mcpconfig::detectLineBreak("{\n}\r\n"), "\n") << "the first line break decides";
    EXPECT_EQ(mcpconfig::detectLineBreak("{}"), "\n");
    // isSingleLine ignores line breaks that only trail the content.
    EXPECT_TRUE(mcpconfig::isSingleLine("{\"a\":1}"));
    EXPECT_TRUE(mcpconfig::isSingleLine("{\"a\":1}\r\n\n"));
    EXPECT_FALSE(mcpconfig::isSingleLine("{\n\"a\":1}"));

    // countMembers counts direct members of the object at the path whose decoded key equals the
    // name. Here s holds x three times, and duplicates all count. The x nested inside the last
    // value is no member of s, and the escaped key counts only under x1. A path that names no
    // object gives zero.
    const std::string servers = "{\"s\": {\"x\": 1, \"x\": 2, \"x\\u0031\": 0, \"x\": {\"x\": 3}}}";
    EXPECT_EQ(mcpconfig::countMembers(servers, {"s"}, "x"), 3u);
    EXPECT_EQ(mcpconfig::countMembers(servers, {"s"}, "x1"), 1u);
    EXPECT_EQ(mcpconfig::countMembers(servers, {}, "s"), 1u);
    EXPECT_EQ(mcpconfig::countMembers(servers, {"t"}, "x"), 0u);

    // deep(n, open, close) is n openers followed by n closers, nesting n levels deep.
    const auto deep = [](int levels, const std::string &open, const std::string &close) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += open;
        for (int i = 0; i < levels; ++i)
            text += close;
        return text;
    };
    // at is the byte offset of the first opener that would exceed 256 levels, or empty when the
    // depth stays within the limit.
    struct Case { const char *name; std::string text; std::optional<size_t> at; };
    // With 257 brackets the openers sit at offsets 0 to 256, and the one at 256 is level 257. In
    // the object row the prefix {"a": is 5 bytes (1 + 4) and each inner {"b": adds 5. So inner
    // opener 256, which is level 257, starts at 5 + 255 * 5 = 1280. Brackets inside strings and
    // comments are not counted.
    const Case cases[] = {
        {"256 levels pass", deep(256, "[", "]"), std::nullopt},
        {"257 levels fail at the last bracket", deep(257, "[", "]"), 256},
        {"objects count too", "{\"a\":" + deep(256, "{\"b\":", "}") + "}", 1 + 4 + 255 * 5},
        {"brackets in strings do not count", "[\"" + std::string(300, '[') + "\"]", std::nullopt},
        {"nor in comments", "// " + std::string(300, '{') + "\n/* " + std::string(300, '[') + " */ {}", std::nullopt},
        {"closing brackets never go below zero", std::string(300, ']') + deep(256, "[", "]"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpconfig::findExcessNesting(c.text), c.at);
    }
    EXPECT_EQ(mcpconfig::lineAndColumn("ab\ncd", 4), (std::pair<size_t, size_t>{2, 2}));

    // Readers refuse such a text before parsing it.
    const std::string tooDeep = "{\n  \"a\": " + deep(300, "[", "]") + "\n}";
    std::string message;
    EXPECT_FALSE(mcpconfig::validateJsonText(tooDeep, {}, message));
    EXPECT_EQ(message, "nesting deeper than 256 levels at line 2, column 263");
    // The lenient parser and the path reader refuse the same text as well.
    EXPECT_FALSE(mcpconfig::parseJsonLenient(tooDeep));
    EXPECT_FALSE(mcpconfig::getValueTextAtPath(tooDeep, {"a"}));
}

// Lines indented by a single space are passed over, so in that row the three-space line sets the
// unit, while a single tab still counts. With no usable indented line the unit is two spaces.
TEST(JsonTextEdit, DetectIndentation)
{
    struct Case { const char *name; std::string text; std::string unit; };
    const Case cases[] = {
        {"two spaces", "{\n  \"a\": 1\n}", "  "},
        {"four spaces", "{\n    \"a\": 1\n}", "    "},
        {"tab", "{\n\t\"a\": 1\n}", "\t"},
        {"single-space lines are passed over", "{\n \"a\": {\n   \"b\": 1\n }\n}", "   "},
        {"one line keeps the default", "{\"a\": 1}", "  "},
        {"unindented lines keep the default", "{\n\"a\": 1\n}", "  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpconfig::detectIndentation(c.text), c.unit);
    }
}

TEST(JsonTextEdit, ScannerPieces)
{
    // readStringToken starts at the opening quote and returns the decoded value, with end just
    // past the closing quote, which is where " tail" begins. The escape \/ decodes to a plain
    // slash.
    const std::string escaped = R"("a\"b\\c\/d\n\u0041" tail)";
    const auto token = mcpconfig::readStringToken(escaped, 0);
    EXPECT_EQ(token.value, "a\"b\\c/d\nA");
    EXPECT_EQ(token.end, escaped.find(" tail"));

    struct Escape { const char *name; std::string quoted; std::string value; };
    const Escape escapes[] = {
        {"hyphen", R"("zentrel\u002dmcp")", "zentrel-mcp"},
        {"upper-case hex", R"("\u00E9")", "\xC3\xA9"},
        {"surrogate pair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", R"("\uD83Dx")", "\xED\xA0\xBDx"},
        {"not hex: taken byte for byte", R"("\u00G1")", "u00G1"},
        {"cut short at the end", "\"\\u00", "u00"},
    };
    for (const auto &e : escapes) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(mcpconfig::readStringToken(e.quoted, 0).value, e.value);
        EXPECT_EQ(mcpconfig::readStringToken(e.quoted, 0).end, e.quoted.size());
    }

    // Each text starts with the value; the scan must end right after it.
    struct Case { const char *name; std::string value; std::string rest; };
    // skipValue returns the offset just past the value starting at the given position. It ignores
    // brackets inside strings and comments, and stops at the end of the text when the value never
    // closes.
    const Case values[] = {
        {"number", "12.5", ", x"},
        {"literal before a brace", "true", "}"},
        {"string with an escaped quote", R"("a\"b")", ": 1"},
        {"nested brackets with comments and strings", "{\"a\": [1, \"]\" /* ] */, // }\n 2]}", " rest"},
        {"unterminated object runs to the end", "{\"a\": 1", ""},
    };
    for (const auto &c : values) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mcpconfig::skipValue(c.value + c.rest, 0), c.value.size());
    }

    const std::string commented = "  // one\n /* two */ {";
    // skipWhitespaceAndComments steps over blanks and both comment forms and stops on the first
    // other byte. A / not followed by / or * is no comment, so the scan stops there, at offset 2.
    EXPECT_EQ(mcpconfig::skipWhitespaceAndComments(commented, 0), commented.size() - 1);
    EXPECT_EQ(mcpconfig::skipWhitespaceAndComments("  / x", 0), 2u);

    const std::string doc = "// c\n{\"a\": {\"b\": [1]}, \"a\": 2}";
    // findValueAtPath returns the start and end offsets of the value, passing over the leading
    // comment. With a duplicate key the first member is used, and an empty path finds nothing
    // rather than the whole document.
    const auto found = mcpconfig::findValueAtPath(doc, {"a", "b"});
    ASSERT_TRUE(found);
    EXPECT_EQ(doc.substr(found->start, found->end - found->start), "[1]");
    const auto first = mcpconfig::findValueAtPath(doc, {"a"});
    ASSERT_TRUE(first);
    EXPECT_EQ(doc[first->start], '{') << "the first member with the key wins";
    EXPECT_FALSE(mcpconfig::findValueAtPath(doc, {}));

    const std::string members = "{\"a\": 1 /* c */ , \"b\": [2] }";
    // findLastMember scans the object within the given span. valueEnd lies just past the last
    // value's ], and commaFollows is false because no comma comes after it. An object holding only
    // blanks has no last member.
    const auto last = mcpconfig::findLastMember(members, {0, members.size()});
    EXPECT_TRUE(last.found);
    EXPECT_EQ(last.valueEnd, members.find("] }") + 1);
    EXPECT_FALSE(last.commaFollows);
    EXPECT_FALSE(mcpconfig::findLastMember("{ }", {0, 3}).found);

    // isCommentLine asks whether the line holding the offset starts with // after blanks. Offset 7
    // lies on the line \t// x, so the answer is true. Offset 10 is the comma after 1 on a member
    // line that merely ends in a comment, so the answer is false.
    EXPECT_TRUE(mcpconfig::isCommentLine("{\n \t// x,\n}", 7));
    EXPECT_FALSE(mcpconfig::isCommentLine("{\n  \"a\": 1, // x\n}", 10));
    // trimWhitespaceBackward returns the offset after the last non-blank byte before the given
    // end. For ab followed by space, CR, LF and tab that is 2; when everything before the end is
    // blank it is 0.
    EXPECT_EQ(mcpconfig::trimWhitespaceBackward("ab \r\n\t", 6), 2u);
    EXPECT_EQ(mcpconfig::trimWhitespaceBackward("  ", 2), 0u);
}

// The lenient readers accept comments and trailing commas, and getValueTextAtPath returns the
// value re-serialised compactly, not its original bytes. getStringAtPath refuses an array, and
// getStringArrayAtPath refuses an array holding a non-string. A path through a number, or a value
// cut off at the end, yields nothing.
TEST(JsonAccess, LenientReadingAndStrictValidation)
{
    const std::string commented = "{\n  // note\n  \"s\": {\"a\": [\"x\", \"y\",],},\n}\n";
    EXPECT_EQ(mcpconfig::getStringArrayAtPath(commented, {"s", "a"}), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(mcpconfig::getValueTextAtPath(commented, {"s"}), std::string(R"({"a":["x","y"]})"));
    EXPECT_FALSE(mcpconfig::getStringAtPath(commented, {"s", "a"}));
    EXPECT_FALSE(mcpconfig::getStringArrayAtPath("{\"a\": [\"x\", 1]}", {"a"}));
    EXPECT_FALSE(mcpconfig::getValueTextAtPath("{\"a\": 1}", {"a", "b"}));
    EXPECT_FALSE(mcpconfig::getValueTextAtPath("{\"a\": ", {"a"}));
    // Commas and braces inside a string value belong to the string, not to the structure.
    EXPECT_EQ(mcpconfig::getStringAtPath("{\"a\": \"x,}\"}", {"a"}), std::string("x,}"));

    // With default options the strict validator rejects comments, trailing commas and empty text.
    // Its message names the 1-based line and column where parsing failed.
    struct Case { const char *name; std::string text; bool valid; const char *where; };
    const Case cases[] = {
        {"plain object", "{\"a\": [1, 2]}", true, ""},
        {"line comment", "{\n  // c\n  \"a\": 1\n}", false, "line 2, column 3"},
        {"trailing comma", "{\n  \"a\": 1,\n}", false, "line 3, column 1"},
        {"empty text", "", false, "line 1, column 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(mcpconfig::validateJsonText(c.text, {}, message), c.valid);
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
    }
    std::string message;
    // With both options set, the same comment and trailing comma are accepted.
    EXPECT_TRUE(mcpconfig::validateJsonText("{\n  // c\n  \"a\": 1,\n}", {true, true}, message)) << message;

    // Found by fuzzing: the parser stops at a NUL byte, so a text with garbage after one passed as valid.
    const std::string withNul("{}\0{\"}\0{", 8);
    // The explicit length keeps the bytes after the NUL, which a C string constructor would drop.
    // The NUL sits at offset 2, hence column 3.
    EXPECT_FALSE(mcpconfig::validateJsonText(withNul, {}, message));
    EXPECT_EQ(message, "NUL byte at line 1, column 3");
    EXPECT_FALSE(mcpconfig::parseJsonLenient(withNul));
    // A NUL inside a string value is refused too; the length 11 includes it.
    EXPECT_FALSE(mcpconfig::validateJsonText(std::string("{\"a\": \"x\0\"}", 11), {}, message));
}

} // namespace
