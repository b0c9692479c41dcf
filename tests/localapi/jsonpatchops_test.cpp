// JSON Patch on plain objects: the library's operations one at a time, the failing index, the error
// codes and texts, and the targets the library mishandles refused before it runs.

#include "localapi/jsonpatchops.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QJsonDocument>

namespace jsonpatchops_test {

QJsonObject object(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonArray array(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

struct Outcome
{
    bool ok = false;
    QJsonObject patched;
    int failedIndex = -2;
    QString errorCode;
    QString message;
};

Outcome apply(const char *document, const char *operations)
{
    Outcome o;
    o.ok = applyJsonPatchOps(object(document), array(operations), &o.patched, &o.failedIndex, &o.errorCode, &o.message);
    return o;
}

TEST(JsonPatchOps, OperationsApplyInOrder)
{
    const struct
    {
        const char *name;
        const char *document;
        const char *operations;
        const char *result;
    } cases[] = {
        {"nothing", R"({"a":1})", "[]", R"({"a":1})"},
        {"add member", R"({"a":1})", R"([{"op":"add","path":"/b","value":[1]}])", R"({"a":1,"b":[1]})"},
        {"add element and append", R"({"a":[1,3]})",
         R"([{"op":"add","path":"/a/1","value":2},{"op":"add","path":"/a/-","value":4}])", R"({"a":[1,2,3,4]})"},
        {"remove", R"({"a":1,"b":2})", R"([{"op":"remove","path":"/a"}])", R"({"b":2})"},
        {"replace", R"({"a":{"b":1}})", R"([{"op":"replace","path":"/a/b","value":"x"}])", R"({"a":{"b":"x"}})"},
        {"move between arrays", R"({"a":[1,2],"b":[]})", R"([{"op":"move","from":"/a/0","path":"/b/0"}])",
         R"({"a":[2],"b":[1]})"},
        {"move within an array", R"({"a":[1,2,3]})", R"([{"op":"move","from":"/a/0","path":"/a/2"}])",
         R"({"a":[2,3,1]})"},
        {"copy", R"({"a":{"x":1}})", R"([{"op":"copy","from":"/a","path":"/b"}])", R"({"a":{"x":1},"b":{"x":1}})"},
        // Values move (and a copy is made once) rather than being copied as the library would: the
        // same results at every kind of target.
        {"move onto itself", R"({"a":[1,[2]]})", R"([{"op":"move","from":"/a","path":"/a"}])", R"({"a":[1,[2]]})"},
        {"move over a member", R"({"a":{"x":1},"b":2})", R"([{"op":"move","from":"/a","path":"/b"}])",
         R"({"b":{"x":1}})"},
        {"move to the end", R"({"a":[1,2],"b":{"c":3}})", R"([{"op":"move","from":"/b","path":"/a/-"}])",
         R"({"a":[1,2,{"c":3}]})"},
        {"move out of an array into the root", R"({"a":[{"b":1}]})", R"([{"op":"move","from":"/a/0","path":""}])",
         R"({"b":1})"},
        {"copy over a member and to the end", R"({"a":[1],"b":2})",
         R"([{"op":"copy","from":"/a","path":"/b"},{"op":"copy","from":"/b","path":"/a/-"}])", R"({"a":[1,[1]],"b":[1]})"},
        {"copy into an array", R"({"a":[1,2]})", R"([{"op":"copy","from":"/a/1","path":"/a/0"}])", R"({"a":[2,1,2]})"},
        {"add over a member and the root", R"({"a":1})",
         R"([{"op":"add","path":"/a","value":[2]},{"op":"add","path":"","value":{"b":[3]}}])", R"({"b":[3]})"},
        {"replace the root", R"({"a":1})", R"([{"op":"replace","path":"","value":{"c":{}}}])", R"({"c":{}})"},
        {"replace an element", R"({"a":[1,2]})", R"([{"op":"replace","path":"/a/1","value":{"d":4}}])",
         R"({"a":[1,{"d":4}]})"},
        {"test then change", R"({"a":"x"})", R"([{"op":"test","path":"/a","value":"x"},{"op":"remove","path":"/a"}])",
         "{}"},
        {"escaped names", R"({"a/b":1,"m~n":2})", R"([{"op":"remove","path":"/a~1b"},{"op":"remove","path":"/m~0n"}])",
         "{}"},
        {"unknown members ignored", R"({})", R"([{"op":"add","path":"/a","value":1,"note":"x"}])", R"({"a":1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = apply(c.document, c.operations);
        ASSERT_TRUE(o.ok) << o.message.toStdString();
        EXPECT_EQ(compact(o.patched), QByteArray(c.result));
        EXPECT_EQ(o.failedIndex, -1);
        EXPECT_TRUE(o.errorCode.isEmpty());
    }
}

TEST(JsonPatchOps, FailuresNameTheOperationAndItsCode)
{
    const struct
    {
        const char *name;
        const char *document;
        const char *operations;
        int index;
        const char *code;
        const char *messageStart;
    } cases[] = {
        {"unknown op", "{}", R"([{"op":"frob","path":"/a"}])", 0, "invalid_patch",
         "Patch operation 0 failed: parse error: operation value 'frob' is invalid."},
        {"no op", "{}", R"([{"path":"/a"}])", 0, "invalid_patch", "Patch operation 0 failed: parse error: operation must have member 'op'."},
        {"no path", "{}", R"([{"op":"add","value":1}])", 0, "invalid_patch", "Patch operation 0 failed: "},
        {"no value", "{}", R"([{"op":"add","path":"/a"}])", 0, "invalid_patch", "Patch operation 0 failed: "},
        {"no from", R"({"a":1})", R"([{"op":"copy","path":"/b"}])", 0, "invalid_patch", "Patch operation 0 failed: "},
        {"test fails second", R"({"a":1})", R"([{"op":"test","path":"/a","value":1},{"op":"test","path":"/a","value":2}])",
         1, "test_failed", "Patch operation 1 failed: unsuccessful: "},
        {"test of a missing path", R"({"a":1})", R"([{"op":"test","path":"/b","value":1}])", 0, "test_failed",
         "Patch operation 0 failed: "},
        {"pointer without slash", R"({"a":1})", R"([{"op":"replace","path":"a","value":2}])", 0, "replace_failed",
         "Patch operation 0 failed: parse error at byte 1: JSON pointer must be empty or begin with '/'"},
        {"missing member", R"({"a":1})", R"([{"op":"remove","path":"/b"}])", 0, "remove_failed",
         "Patch operation 0 failed: key 'b' not found."},
        {"index past the end", R"({"a":[1]})", R"([{"op":"add","path":"/a/5","value":1}])", 0, "add_failed",
         "Patch operation 0 failed: "},
        {"remove the root", R"({"a":1})", R"([{"op":"remove","path":""}])", 0, "remove_failed", "Patch operation 0 failed: "},
        {"move from nowhere", R"({"a":1})", R"([{"op":"move","from":"/x","path":"/b"}])", 0, "move_failed",
         "Patch operation 0 failed: "},
        {"move into itself", R"({"a":{"b":1}})", R"([{"op":"move","from":"/a","path":"/a/c"}])", 0, "move_failed",
         "Patch operation 0 failed: "},
        {"bad pointer of an unknown op", "{}", R"([{"op":"frob","path":"x"}])", 0, "invalid_patch",
         "Patch operation 0 failed: "},
        {"replace the root with a number", R"({"a":1})", R"([{"op":"replace","path":"","value":1}])", -1,
         "patched_preset_conversion_failed", "Failed to convert patched preset JSON back to a Qt JSON object."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = apply(c.document, c.operations);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failedIndex, c.index);
        EXPECT_EQ(o.errorCode, QString::fromLatin1(c.code));
        EXPECT_TRUE(o.message.startsWith(QString::fromUtf8(c.messageStart))) << o.message.toStdString();
        if (c.index >= 0) {
            EXPECT_TRUE(o.message.endsWith(QLatin1Char('.'))) << o.message.toStdString();
            EXPECT_FALSE(o.message.contains(QLatin1String("[json.exception"))) << o.message.toStdString();
        }
        EXPECT_TRUE(o.patched.isEmpty());
    }
}

// The library asserts (or, without assertions, skips the operation and reports success) when the
// target's parent is a string, number, boolean or null; and it removes nothing, silently, under
// such a value.
TEST(JsonPatchOps, TargetsUnderAPlainValueAreRefused)
{
    const char *document = R"({"s":"text","n":1,"b":true,"z":null,"o":{},"a":["x",{},"y"]})";
    const struct
    {
        const char *name;
        const char *operations;
        const char *code;
        const char *path;
    } cases[] = {
        {"add under a string", R"([{"op":"add","path":"/s/x","value":1}])", "add_failed", "/s/x"},
        {"add under a number", R"([{"op":"add","path":"/n/0","value":1}])", "add_failed", "/n/0"},
        {"add under a boolean", R"([{"op":"add","path":"/b/x","value":1}])", "add_failed", "/b/x"},
        {"add under null", R"([{"op":"add","path":"/z/x","value":1}])", "add_failed", "/z/x"},
        {"copy under a string", R"([{"op":"copy","from":"/o","path":"/s/x"}])", "copy_failed", "/s/x"},
        {"move under a number", R"([{"op":"move","from":"/o","path":"/n/x"}])", "move_failed", "/n/x"},
        // Before the move "/a/1" is an object; once "/a/0" is gone it is the string "y".
        {"move onto a shifted element", R"([{"op":"move","from":"/a/0","path":"/a/1/x"}])", "move_failed", "/a/1/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = apply(document, c.operations);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failedIndex, 0);
        EXPECT_EQ(o.errorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(o.message,
                  QStringLiteral("Patch operation 0 failed: the parent of %1 is not an object or array.").arg(c.path));
    }

    const Outcome removed = apply(document, R"([{"op":"add","path":"/o/k","value":1},{"op":"remove","path":"/s/x"}])");
    EXPECT_FALSE(removed.ok);
    EXPECT_EQ(removed.failedIndex, 1);
    EXPECT_EQ(removed.errorCode, QStringLiteral("remove_failed"));

    // Before the move "/a/0" is the string "x"; once it is gone "/a/0" is the object that takes it.
    const Outcome moved = apply(document, R"([{"op":"move","from":"/a/0","path":"/a/0/x"}])");
    ASSERT_TRUE(moved.ok) << moved.message.toStdString();
    EXPECT_EQ(compact(moved.patched), QByteArray(R"({"a":[{"x":"x"},"y"],"b":true,"n":1,"o":{},"s":"text","z":null})"));
}

// A patch may not grow the working document past kMaxPatchedDocumentBytes of JSON text: the copy of
// the whole document into itself doubles it at every step, and the operation that would cross the
// bound fails before it runs, however many follow. Values written by "add" and "replace" count too.
TEST(JsonPatchOps, AGrowingDocumentIsRefusedAtTheOperationThatCrossesTheBound)
{
    const QJsonObject small{{"a", QString(1000, QLatin1Char('b'))}};
    QJsonArray bomb;
    for (int i = 0; i < 40; ++i)
        bomb.append(QJsonObject{{"op", "copy"}, {"from", ""}, {"path", QStringLiteral("/x%1").arg(i)}});
    // The index at which the text would first pass the bound: copy i makes the text of n bytes
    // n + ',"x<i>":' + n bytes long.
    size_t text = size_t(compact(small).size());
    int crossing = -1;
    for (int i = 0; i < bomb.size() && crossing < 0; ++i) {
        text = 2 * text + std::to_string(i).size() + 5;
        if (text > kMaxPatchedDocumentBytes)
            crossing = i;
    }
    ASSERT_GT(crossing, 8);

    Outcome o;
    o.ok = applyJsonPatchOps(small, bomb, &o.patched, &o.failedIndex, &o.errorCode, &o.message);
    EXPECT_FALSE(o.ok);
    // The count is an upper estimate, so it may stop one copy early, never later.
    EXPECT_GE(o.failedIndex, crossing - 1);
    EXPECT_LE(o.failedIndex, crossing);
    EXPECT_EQ(o.errorCode, QStringLiteral("copy_failed"));
    EXPECT_EQ(o.message, QStringLiteral("Patch operation %1 failed: the patched document would grow beyond %2 bytes.")
                             .arg(o.failedIndex)
                             .arg(kMaxPatchedDocumentBytes));
    EXPECT_TRUE(o.patched.isEmpty());

    // Two values of half the bound each: the second one crosses it.
    const QString half(int(kMaxPatchedDocumentBytes / 2), QLatin1Char('v'));
    const QJsonArray large{QJsonObject{{"op", "add"}, {"path", "/p"}, {"value", half}},
                           QJsonObject{{"op", "replace"}, {"path", "/a"}, {"value", half}}};
    o.ok = applyJsonPatchOps(small, large, &o.patched, &o.failedIndex, &o.errorCode, &o.message);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.failedIndex, 1);
    EXPECT_EQ(o.errorCode, QStringLiteral("replace_failed"));

    // What stays within the bound goes through, copies included.
    const Outcome within = apply(R"({"a":{"x":"y"}})", R"([{"op":"copy","from":"/a","path":"/b"},
                                                           {"op":"copy","from":"","path":"/c"}])");
    ASSERT_TRUE(within.ok) << within.message.toStdString();
    EXPECT_EQ(compact(within.patched), QByteArray(R"({"a":{"x":"y"},"b":{"x":"y"},"c":{"a":{"x":"y"},"b":{"x":"y"}}})"));
}

// {"x": {"x": ... {} ...}}, `levels` objects deep.
QJsonObject nested(int levels)
{
    QJsonObject value;
    for (int i = 1; i < levels; ++i)
        value = QJsonObject{{"x", value}};
    return value;
}

// The library copies and writes documents recursively: a patch may not nest the working document
// deeper than kMaxPatchedDocumentDepth, whether a value comes in deep or moves and copies stack
// values on each other. The operation that would go deeper fails before it runs.
TEST(JsonPatchOps, AnOperationThatWouldNestTooDeepIsRefused)
{
    const int half = kMaxPatchedDocumentDepth / 2 + 1;
    QString deepPath = QStringLiteral("/v");
    for (int i = 1; i < half; ++i)
        deepPath += QStringLiteral("/x");
    const struct
    {
        const char *name;
        QJsonArray operations;
        int index;
        const char *code;
    } cases[] = {
        {"a value that comes in too deep",
         QJsonArray{QJsonObject{{"op", "add"}, {"path", "/v"}, {"value", nested(kMaxPatchedDocumentDepth + 1)}}}, 0,
         "add_failed"},
        {"a replacement that does",
         QJsonArray{QJsonObject{{"op", "replace"}, {"path", "/a"}, {"value", nested(kMaxPatchedDocumentDepth)}}}, 0,
         "replace_failed"},
        {"a move onto a value as deep",
         QJsonArray{QJsonObject{{"op", "add"}, {"path", "/v"}, {"value", nested(half)}},
                    QJsonObject{{"op", "add"}, {"path", "/w"}, {"value", nested(half)}},
                    QJsonObject{{"op", "move"}, {"from", "/w"}, {"path", deepPath + "/y"}}},
         2, "move_failed"},
        {"a copy onto itself", QJsonArray{QJsonObject{{"op", "add"}, {"path", "/v"}, {"value", nested(half)}},
                                          QJsonObject{{"op", "copy"}, {"from", "/v"}, {"path", deepPath + "/y"}}},
         1, "copy_failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o;
        o.ok = applyJsonPatchOps(object(R"({"a":1})"), c.operations, &o.patched, &o.failedIndex, &o.errorCode,
                                 &o.message);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failedIndex, c.index);
        EXPECT_EQ(o.errorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(o.message, QStringLiteral("Patch operation %1 failed: the patched document would nest deeper than "
                                            "%2 levels.")
                                 .arg(c.index)
                                 .arg(kMaxPatchedDocumentDepth));
    }

    // Just within the bound, and moves that keep the depth (rows, pipes) go on as often as asked.
    QJsonArray within{QJsonObject{{"op", "add"}, {"path", "/v"}, {"value", nested(kMaxPatchedDocumentDepth - 1)}}};
    for (int i = 0; i < 100; ++i)
        within.append(QJsonObject{{"op", "move"}, {"from", i % 2 ? "/w" : "/v"}, {"path", i % 2 ? "/v" : "/w"}});
    Outcome o;
    o.ok = applyJsonPatchOps(object(R"({"a":1})"), within, &o.patched, &o.failedIndex, &o.errorCode, &o.message);
    EXPECT_TRUE(o.ok) << o.message.toStdString();
}

QJsonObject operation(const char *op, const QString &path, const QJsonValue &value = QJsonValue::Undefined)
{
    QJsonObject o{{"op", op}, {"path", path}};
    if (!value.isUndefined())
        o.insert(QLatin1String(op) == QLatin1String("move") || QLatin1String(op) == QLatin1String("copy") ? "from"
                                                                                                            : "value",
                 value);
    return o;
}

// Moves neither grow nor deepen the document, and the library copied what it moved: a large value
// moved onto itself over and over held the caller's thread for hours. Every operation counts what it
// copies, moves, compares or removes; the one that would take the patch past kMaxPatchWorkBytes
// fails before it runs, whatever its kind, and up to the budget a patch goes through.
TEST(JsonPatchOps, AnOperationThatPassesTheWorkBudgetIsRefused)
{
    // A string whose JSON text is 256 KiB: what an operation that writes, moves, copies or compares
    // it counts. The add and `filled - 1` moves take the whole budget.
    const size_t unit = 256 * 1024;
    const QString text(int(unit - 2), QLatin1Char('w'));
    const int filled = int(kMaxPatchWorkBytes / unit);
    QJsonArray full{operation("add", "/w", text)};
    for (int i = 0; i + 1 < filled; ++i)
        full.append(operation("move", i % 2 ? "/w" : "/v", i % 2 ? "/v" : "/w"));
    const QString at = filled % 2 ? "/w" : "/v";
    const QString away = filled % 2 ? "/v" : "/w";

    // A long array: each element taken from its front moves every other one along.
    const int length = 100000;
    QJsonArray empties;
    for (int i = 0; i < length; ++i)
        empties.append(QString());
    QJsonArray rotation{operation("add", "/a", empties)};
    size_t work = 2 + 3 * size_t(length); // the array's text, as written
    int rotated = -1;
    for (int i = 1; rotated < 0; ++i) {
        rotation.append(operation("move", "/a/-", "/a/0"));
        work += 2 + size_t(length - 1) * kPatchWorkBytesPerShiftedElement;
        if (work > kMaxPatchWorkBytes)
            rotated = i;
    }
    rotation.append(operation("move", "/a/-", "/a/0"));

    const struct
    {
        const char *name;
        QJsonArray operations;
        int index;
        const char *code;
    } cases[] = {
        {"one move more", QJsonArray(full) << operation("move", away, at), filled, "move_failed"},
        {"a comparison", QJsonArray(full) << operation("test", at, text), filled, "test_failed"},
        {"a copy", QJsonArray(full) << operation("copy", "/c", at), filled, "copy_failed"},
        {"elements moving along", rotation, rotated, "move_failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o;
        o.ok = applyJsonPatchOps(object(R"({"a":1})"), c.operations, &o.patched, &o.failedIndex, &o.errorCode,
                                 &o.message);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.failedIndex, c.index);
        EXPECT_EQ(o.errorCode, QString::fromLatin1(c.code));
        EXPECT_EQ(o.message, QStringLiteral("Patch operation %1 failed: the patch would copy, move, compare or remove "
                                            "more than %2 bytes of JSON.")
                                 .arg(c.index)
                                 .arg(kMaxPatchWorkBytes));
        EXPECT_TRUE(o.patched.isEmpty());
    }

    // The whole budget, and not a byte more, goes through.
    Outcome o;
    o.ok = applyJsonPatchOps(object(R"({"a":1})"), full, &o.patched, &o.failedIndex, &o.errorCode, &o.message);
    ASSERT_TRUE(o.ok) << o.message.toStdString();
    EXPECT_EQ(o.patched.value(at.mid(1)).toString().size(), text.size());
}

// A preset as full as a hub holds, in the shape the editor exports: a comment before each of 15
// rows of 17 pipes (255), each pipe with eight parameters, 511 mappings among them, port names.
QJsonObject fullPresetShape()
{
    QJsonArray rows;
    int mappings = 0;
    for (int r = 0; r < 15; ++r) {
        rows.append(QJsonObject{{"comment", QStringLiteral("Row %1: keys to the synth").arg(r)}, {"rowType", "comment"}});
        QJsonArray pipes;
        for (int p = 0; p < 17; ++p) {
            QJsonObject parameters{{"bypass", false}, {"source", "MIDI A"}, {"semitones", p - 8}, {"channel", p % 16 + 1},
                                   {"low", 0}, {"high", 127}, {"mode", "Scale"}, {"rate", "1/16"}};
            QJsonObject pipe{{"parameters", parameters}, {"type", p ? "Transpose" : "Input"}};
            QJsonArray mapped;
            for (int m = 0; m < 2 + (p % 3 == 0) && mappings < 511; ++m, ++mappings) {
                mapped.append(QJsonObject{{"channel", m + 1},      {"mode", "Scale"},
                                          {"parameter", "semitones"}, {"port", "MIDI A"},
                                          {"range", QJsonArray{0, 127}}, {"skipPipelineProcessing", false},
                                          {"slot", mappings % 8},  {"source", "CC"}});
            }
            if (!mapped.isEmpty())
                pipe.insert("mappings", mapped);
            pipes.append(pipe);
        }
        rows.append(QJsonObject{{"pipes", pipes}, {"rowType", "pipeline"}});
    }
    return QJsonObject{{"$schema", "https://example.invalid/preset.schema.json"},
                       {"description", "A full preset"},
                       {"portNames", QJsonObject{{"inputs", QJsonObject{{"MIDI A", "KEYS"}}},
                                                 {"outputs", QJsonObject{{"USB B", "SYNTH"}}}}},
                       {"rows", rows},
                       {"version", 1}};
}

// What a client sends to edit a full preset (one parameter, pipes and rows added, moved, copied and
// removed, every row moved, the whole rows array written back; at most some 360 kB of work) takes
// less than a hundredth of the work budget: the budget stops patches that move large values over
// and over, no real edit.
TEST(JsonPatchOps, RealEditsOfAFullPresetTakeLessThanAHundredthOfTheWorkBudget)
{
    const QJsonObject preset = fullPresetShape();
    const QJsonArray rows = preset.value("rows").toArray();
    ASSERT_EQ(rows.size(), 30);
    QJsonArray reversed;
    for (int r = 0; r < 29; ++r)
        reversed.append(operation("move", QStringLiteral("/rows/%1").arg(r), "/rows/29"));
    const struct
    {
        const char *name;
        QJsonArray operations;
    } cases[] = {
        {"a parameter", QJsonArray{operation("replace", "/rows/15/pipes/3/parameters/semitones", 7)}},
        {"a test, then a parameter",
         QJsonArray{operation("test", "/rows/15/pipes/3", rows.at(15).toObject().value("pipes").toArray().at(3)),
                    operation("replace", "/rows/15/pipes/3/parameters/semitones", 7)}},
        {"a pipe inserted", QJsonArray{operation("add", "/rows/15/pipes/1",
                                                 QJsonObject{{"parameters", QJsonObject()}, {"type", "Transpose"}})}},
        {"a pipe moved", QJsonArray{operation("move", "/rows/15/pipes/1", "/rows/15/pipes/16")}},
        {"a pipe removed", QJsonArray{operation("remove", "/rows/15/pipes/1")}},
        {"a mapping added", QJsonArray{operation("add", "/rows/15/pipes/2/mappings/-",
                                                 rows.at(1).toObject().value("pipes").toArray().at(0).toObject().value(
                                                     "mappings").toArray().at(0))}},
        {"a row duplicated", QJsonArray{operation("copy", "/rows/4", "/rows/3")}},
        {"a row moved to the top", QJsonArray{operation("move", "/rows/0", "/rows/29")}},
        {"a row replaced", QJsonArray{operation("replace", "/rows/3", rows.at(5))}},
        {"every row moved", reversed},
        {"the rows moved away and back",
         QJsonArray{operation("move", "/kept", "/rows"), operation("move", "/rows", "/kept")}},
        {"the rows written back whole", QJsonArray{operation("replace", "/rows", rows)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o;
        size_t work = 0;
        o.ok = applyJsonPatchOps(preset, c.operations, &o.patched, &o.failedIndex, &o.errorCode, &o.message, &work);
        ASSERT_TRUE(o.ok) << o.message.toStdString();
        EXPECT_GT(work, 0u);
        EXPECT_LT(work, kMaxPatchWorkBytes / 100);
    }
}

TEST(JsonPatchOps, HelpersReadAndWriteJson)
{
    nlohmann::json value;
    QString error;
    EXPECT_FALSE(parseJsonText("{\"a\":", QStringLiteral("patch operation 3"), &value, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("Failed to parse patch operation 3: [json.exception.parse_error.101]")))
        << error.toStdString();
    EXPECT_FALSE(parseJsonText("\"\xff\"", QStringLiteral("x"), &value, nullptr));
    ASSERT_TRUE(parseJsonText("{\"a\":[1,2.5,\"\xc3\xa9\"]}", QStringLiteral("x"), &value, &error));

    QJsonObject out;
    ASSERT_TRUE(jsonToQJsonObject(value, &out, &error));
    EXPECT_EQ(compact(out), QByteArray("{\"a\":[1,2.5,\"\xc3\xa9\"]}"));
    EXPECT_FALSE(jsonToQJsonObject(nlohmann::json::array(), &out, &error));
    EXPECT_EQ(error, QStringLiteral("Failed to convert patched preset JSON back to a Qt JSON object."));
    EXPECT_TRUE(out.isEmpty());

    EXPECT_EQ(jsonPatchErrorCode(std::runtime_error("x"), QStringLiteral("add")), QStringLiteral("json_patch_failed"));
    EXPECT_EQ(jsonPatchErrorCode(nlohmann::json::type_error::create(302, "x", nullptr), QStringLiteral("add")),
              QStringLiteral("json_patch_failed"));
    EXPECT_EQ(jsonExceptionText(nlohmann::json::out_of_range::create(403, "key 'b' not found", nullptr)),
              QStringLiteral("key 'b' not found"));
}

} // namespace jsonpatchops_test
