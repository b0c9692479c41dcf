// The preset schema is compiled once per process, so what happens on the first use is checked in
// a program of its own, each case in a child process started afresh (death-test style
// "threadsafe": the child runs this program again for that case alone), where nothing has
// compiled the schema yet.

#include "document/presetschema.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_calls{0};

bool countingEmbedded(PresetSchemaText *out)
{
    ++g_calls;
    return embeddedPresetSchemaText(out);
}

bool notJson(PresetSchemaText *out)
{
    ++g_calls;
    static const char text[] = "{\"type\":";
    *out = {text, std::strlen(text)};
    return true;
}

bool noText(PresetSchemaText *out)
{
    *out = {};
    return true;
}

bool emptyText(PresetSchemaText *out)
{
    static const char text[] = "{}";
    *out = {text, 0};
    return true;
}

bool uncompilable(PresetSchemaText *out)
{
    static const char text[] = R"({"properties":{"a":{"$ref":"#/$defs/missing"}}})";
    *out = {text, std::strlen(text)};
    return true;
}

// A reference to a document elsewhere: compiling must fail rather than fetch it.
bool remoteReference(PresetSchemaText *out)
{
    static const char text[] = R"({"properties":{"a":{"$ref":"https://schemas.example/other.json#/x"}}})";
    *out = {text, std::strlen(text)};
    return true;
}

class PresetSchemaOnce : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Many threads asking at once for the first time: one compilation, one holder, every answer true.
void firstUseFromManyThreads()
{
    installEmbeddedPresetSchema(); // spent here, so that it does not replace the counting hook
    setPresetSchemaProvider(&countingEmbedded);
    constexpr int kThreads = 16;
    std::atomic<bool> go{false};
    std::vector<const PresetSchemaHolder *> holders(kThreads, nullptr);
    std::vector<int> answers(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            answers[size_t(i)] = (i % 2 ? presetSchemaAvailable() : checkPresetSchemaAvailable(nullptr)) ? 1 : 0;
            holders[size_t(i)] = &compiledPresetSchema();
        });
    }
    go = true;
    for (std::thread &t : threads)
        t.join();
    bool same = true;
    for (int i = 0; i < kThreads; ++i)
        same = same && holders[size_t(i)] == holders[0] && answers[size_t(i)] == 1;
    const bool validates = validatePresetJson(QJsonDocument::fromJson(R"({"version":1,"rows":[]})"));
    std::exit(g_calls.load() == 1 && same && validates ? 0 : 1);
}

TEST_F(PresetSchemaOnce, ManyThreadsCompileItOnce)
{
    EXPECT_EXIT(firstUseFromManyThreads(), ::testing::ExitedWithCode(0), "");
}

// A schema that fails stays failed: every later check and validation gives the same reason, and
// the text is not asked for again.
void failedCompileStaysFailed()
{
    installEmbeddedPresetSchema();
    setPresetSchemaProvider(&notJson);
    bool ok = true;
    QString first;
    ok = ok && !checkPresetSchemaAvailable(&first);
    ok = ok && first.startsWith(QStringLiteral("Failed to parse embedded preset schema: "));
    for (int i = 0; i < 3; ++i) {
        QString again;
        ok = ok && !presetSchemaAvailable() && !checkPresetSchemaAvailable(&again) && again == first;
        QString validation;
        ok = ok && !validatePresetJson(QJsonDocument::fromJson(R"({"version":1,"rows":[]})"), &validation) &&
             validation == first;
    }
    std::exit(ok && g_calls.load() == 1 ? 0 : 1);
}

TEST_F(PresetSchemaOnce, AFailedCompilationIsNotRepeated)
{
    EXPECT_EXIT(failedCompileStaysFailed(), ::testing::ExitedWithCode(0), "");
}

// The first compilation installs the embedded text itself.
void firstUseInstallsTheEmbeddedText()
{
    PresetSchemaText text;
    const bool noneBefore = !presetSchemaProvider(&text) && text.data == nullptr && text.length == 0;
    const bool compiled = presetSchemaAvailable();
    const bool installed = presetSchemaProvider(&text) && text.length > 0;
    std::exit(noneBefore && compiled && installed ? 0 : 1);
}

TEST_F(PresetSchemaOnce, FirstUseInstallsTheEmbeddedText)
{
    EXPECT_EXIT(firstUseInstallsTheEmbeddedText(), ::testing::ExitedWithCode(0), "");
}

// The compilation steps on holders of their own (the process's holder is not touched).
TEST_F(PresetSchemaOnce, CompilationFailuresNameTheirStep)
{
    installEmbeddedPresetSchema();
    struct Case
    {
        const char *name;
        PresetSchemaProvider provider;
        const char *prefix;
    };
    const Case cases[] = {
        {"no hook", nullptr, "Failed to load embedded preset schema."},
        {"no text", &noText, "Failed to load embedded preset schema."},
        {"empty text", &emptyText, "Failed to load embedded preset schema."},
        {"not JSON", &notJson, "Failed to parse embedded preset schema: "},
        {"missing reference", &uncompilable, "Failed to compile embedded preset schema: "},
        {"remote reference", &remoteReference, "Failed to compile embedded preset schema: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setPresetSchemaProvider(c.provider);
        PresetSchemaHolder holder;
        holder.compileEmbeddedPresetSchema();
        EXPECT_EQ(holder.schema(), nullptr);
        EXPECT_TRUE(holder.errorText().startsWith(QString::fromLatin1(c.prefix))) << holder.errorText().toStdString();
        QString error;
        EXPECT_FALSE(holder.check(&error));
        EXPECT_EQ(error, holder.errorText());
    }
    setPresetSchemaProvider(&embeddedPresetSchemaText);
    PresetSchemaHolder holder;
    holder.compileEmbeddedPresetSchema();
    EXPECT_NE(holder.schema(), nullptr);
    EXPECT_TRUE(holder.errorText().isEmpty());

    PresetSchemaHolder never;
    QString error;
    EXPECT_FALSE(never.check(&error));
    EXPECT_EQ(error, QStringLiteral("Failed to compile embedded preset schema."));
}

} // namespace
