// What a TOML text must pass before the TOML library sees it.

#include "mcpconfig/tomllines.h"
#include "mcpconfig/tomlprecheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_tomlprecheck_test {

namespace {

using namespace mcpconfig;

std::string repeated(int times, const std::string &piece)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(TomlPrecheck, NestingIsBoundedBeforeParsing)
{
    const std::string dotted300 = "a" + repeated(299, ".a");
    struct Case { const char *name; std::string text; std::optional<int> line; };
    const Case cases[] = {
        {"a key and 255 arrays pass", "a = " + repeated(255, "[") + repeated(255, "]") + "\n", std::nullopt},
        {"a key and 256 arrays fail", "x = 1\na = " + repeated(256, "[") + repeated(256, "]") + "\n", 2},
        {"arrays over several lines", "a = [\n" + repeated(300, "[\n"), 256},
        {"inline tables count their keys", "a = " + repeated(130, "{ b = ") + "1" + repeated(130, "}"), 1},
        {"dotted key", dotted300 + " = 1\n", 1},
        {"table header", "\n[" + dotted300 + "]\n", 2},
        {"quoted dots and brackets do not count",
         "['" + repeated(300, ".") + "']\n\"" + repeated(300, ".") + "\" = '" + repeated(300, "[") + "'\n",
         std::nullopt},
        {"nor do comments and multi-line strings",
         "# " + repeated(300, "[") + "\ns = \"\"\"\n" + repeated(300, "{") + "\n\"\"\"\nt = '''" + repeated(300, "[") + "'''\n",
         std::nullopt},
        {"header depth adds to key depth", "[" + dotted300.substr(0, 511) + "]\nb.c = 1\n", 2},
        {"array of tables adds a level", "[[" + repeated(127, "a.") + "a]]\nb = " + repeated(128, "[") + "\n", 2},
        {"floats and dates are no keys", "a = [" + repeated(300, "1.5, ") + "2024-01-01T00:00:00.5Z]\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findExcessTomlNesting(c.text), c.line);
    }

    // Far deeper input is refused as malformed, without the library ever seeing it.
    const std::string deepTexts[] = {
        "a = " + repeated(100000, "["),
        "a = " + repeated(20000, "{b = "),
        "a" + repeated(50000, ".a") + " = 1\n",
        "[a" + repeated(50000, ".a") + "]\n",
    };
    for (const auto &text : deepTexts) {
        toml::value document;
        std::string message;
        EXPECT_FALSE(parseToml(text, "deep.toml", document, message));
        EXPECT_EQ(message.rfind("nesting deeper than 256 levels in deep.toml at line 1", 0), 0u) << message;
    }
}

TEST(TomlPrecheck, TextThatIsNotUtf8IsRefusedBeforeParsing)
{
    struct Case { const char *name; std::string text; std::optional<size_t> at; };
    const Case cases[] = {
        {"ASCII, two-, three- and four-byte forms", "a = '\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80'\n", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" "a = 1\n", std::nullopt},
        {"lone continuation byte", "a = 1\n# \x80\n", 8},
        {"cut short at the end", "a = '\xE2\x82", 5},
        {"overlong slash", "a = '\xC0\xAF'", 5},
        {"overlong three-byte form", "a = '\xE0\x80\xAF'", 5},
        {"surrogate", "a = '\xED\xA0\x80'", 5},
        {"beyond U+10FFFF", "a = '\xF4\x90\x80\x80'", 5},
        {"Latin-1", "a = 'caf\xE9'", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findInvalidUtf8(c.text), c.at);
    }

    // Found by fuzzing: the library reads past its buffer on such a byte in a single-quoted string.
    const std::string found[] = {"'\xEB''", "a = '''x\xEB'''\n", "\n['\xFF']\n"};
    for (const auto &text : found) {
        toml::value document;
        std::string message;
        EXPECT_FALSE(parseToml(text, "bad.toml", document, message));
        EXPECT_EQ(message.rfind("invalid UTF-8 in bad.toml at line ", 0), 0u) << message;
    }
}

TEST(TomlPrecheck, NothingGoesThroughAnEmptyArray)
{
    // Found by fuzzing: the library takes the last element of an empty array when a table header or a
    // dotted key goes through a key whose value is []: a crash, for check too.
    struct Case { const char *name; std::string text; std::optional<int> line; };
    const Case cases[] = {
        {"header below an empty array", "mcp_servers = []\n\n[mcp_servers.zentrel-mcp]\n", 3},
        {"dotted key below one", "a = [ # none\n]\na.b = 1\n", 3},
        {"inside a table", "[t]\na = []\n[t.a.b]\n", 3},
        {"inside an inline table", "x = { a = [], a.b = 1 }\n", 1},
        {"inline table in an array", "x = [{a = []}]\n[x.a.b]\n", 2},
        {"quoted spelling of the same key", "a = []\n[\"\\u0061\".b]\n", 2},
        {"array of tables element", "[[t]]\na = []\n[t.a.b]\n", 3},
        {"the next element starts afresh", "[[t]]\na = []\n[[t]]\na.b = 1\n", std::nullopt},
        {"an array that is not empty", "a = [1]\nb = []\nc.d = 1\n[e]\n", std::nullopt},
        {"the key itself again", "a = []\n[a]\n", std::nullopt},
        {"a lookalike in a string", "s = 'a = []'\na.b = 1\n", std::nullopt},
        {"other tables of the same prefix", "a = []\n[ab.c]\n", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanTomlStructure(c.text).throughEmptyArray, c.line);
    }
    const std::string found[] = {"mcp_servers=[]\n\n[mcp_servers.zentrel-mcp]\ncommand = '/x'\n", "a = []\n[a.b]\n"};
    for (const auto &text : found) {
        toml::value document;
        std::string message;
        EXPECT_FALSE(parseToml(text, "c.toml", document, message));
        EXPECT_EQ(message.rfind("a table or key below a key whose value is an array in c.toml at line ", 0), 0u)
            << message;
    }
}

} // namespace

} // namespace file_tomlprecheck_test
