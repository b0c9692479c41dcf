// The preset patch on documents without a window: refusals that leave the document, its version and
// its undo history alone, changes made as one undo step, patches that change nothing, the dry run,
// the normalisation of snapshot members and the warnings.

#include "support/localapi/patchdocument.h"

#include "localapi/jsonpatchops.h"
#include "localapi/presetpatch.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_cc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace presetpatch_test {

using localapi_fakes::PatchDocument;
using localapi_fakes::quoted;

// Serialises with QJsonDocument's compact form so whole answers can be compared byte for byte.
// QJsonObject keeps its keys sorted, so the expected strings list their members in alphabetical
// order.
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Reads a request body. Text that is not a JSON object gives an empty object, which the route then
// refuses like any body without expectedRevision.
QJsonObject body(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// One reply of a route: status is the code the route writes through its out parameter, and json is
// the object it returns.
struct Answer
{
    int status = 0;
    QJsonObject json;
};

// Calls the patch route with the two null pointers that every test here passes, so only the
// document takes part. The route fills in the status.
Answer patch(PatchDocument &rig, const QByteArray &text)
{
    Answer a;
    a.json = applyPresetPatch(*rig.document, nullptr, nullptr, body(text), &a.status);
    return a;
}

// The other tests rely on this fixture: an import without error, version 0, three table rows and
// one used mapping.
TEST(PresetPatch, TheFixtureIsThere)
{
    PatchDocument rig;
    ASSERT_TRUE(rig.importError.isEmpty()) << rig.importError.toStdString();
    EXPECT_EQ(rig.document->version(), 0u);
    EXPECT_EQ(rig.document->tableModel().rowCount(), 3);
    EXPECT_EQ(rig.document->mappings().usedCount(), 1);
}

TEST(PresetPatch, RefusalsChangeNothing)
{
    // The cases also show the order of the checks. In the second case, revision 5 is stale, yet
    // the answer is the 400 for element 0, so each operation's shape is checked before the
    // revision is compared. In "second element", {} passes the shape check and 'x' fails, hence
    // index 1. The bodies are written with single quotes and passed through quoted before they are
    // parsed.
    const struct
    {
        const char *name;
        const char *body;
        int status;
        const char *answer; // the whole answer; null: only the members below are checked
        const char *error;
        const char *errorCode;
        int failedIndex; // -1: absent
    } cases[] = {
        {"stale revision", "{'expectedRevision':5,'patch':[]}", 409,
         R"({"error":"Revision mismatch.","expectedRevision":5,"ok":false,"revision":0})", nullptr, nullptr, -1},
        {"element check before the revision", "{'expectedRevision':5,'patch':[1,{}]}", 400,
         R"({"error":"Each patch operation must be an object.","failedOperationIndex":0,"ok":false})", nullptr,
         nullptr, -1},
        {"second element", "{'expectedRevision':0,'patch':[{},'x']}", 400, nullptr,
         "Each patch operation must be an object.", nullptr, 1},
        {"fractional revision", "{'expectedRevision':7.5,'patch':[]}", 400,
         R"({"error":"expectedRevision must be a non-negative integer.","ok":false})", nullptr, nullptr, -1},
        {"negative revision", "{'expectedRevision':-1,'patch':[]}", 400, nullptr,
         "expectedRevision must be a non-negative integer.", nullptr, -1},
        {"word revision", "{'expectedRevision':'seven','patch':[]}", 400, nullptr,
         "expectedRevision must be a non-negative integer.", nullptr, -1},
        {"no revision", "{'patch':[]}", 400, nullptr, "expectedRevision must be a non-negative integer.", nullptr, -1},
        {"null revision", "{'expectedRevision':null,'patch':[]}", 400, nullptr,
         "expectedRevision must be a non-negative integer.", nullptr, -1},
        {"patch an object", "{'expectedRevision':0,'patch':{}}", 400,
         R"({"error":"patch must be an array of RFC6902 operations.","ok":false})", nullptr, nullptr, -1},
        {"no patch", "{'expectedRevision':0}", 400, nullptr, "patch must be an array of RFC6902 operations.", nullptr,
         -1},
        {"unknown op", "{'expectedRevision':0,'patch':[{'op':'frob','path':'/description'}]}", 400, nullptr,
         "Patch operation 0 failed: parse error: operation value 'frob' is invalid.", "invalid_patch", 0},
        {"failing test second",
         "{'expectedRevision':0,'patch':[{'op':'replace','path':'/description','value':'x'},"
         "{'op':'test','path':'/description','value':'y'}]}",
         400, nullptr, nullptr, "test_failed", 1},
        {"add under the description", "{'expectedRevision':0,'patch':[{'op':'add','path':'/description/x','value':1}]}",
         400, nullptr, "Patch operation 0 failed: the parent of /description/x is not an object or array.",
         "add_failed", 0},
        {"move under the description",
         "{'expectedRevision':0,'patch':[{'op':'move','from':'/rows/0','path':'/description/x'}]}", 400, nullptr,
         nullptr, "move_failed", 0},
        {"copy under the description",
         "{'expectedRevision':0,'patch':[{'op':'copy','from':'/rows/0','path':'/description/x'}]}", 400, nullptr,
         nullptr, "copy_failed", 0},
        {"remove under the description", "{'expectedRevision':0,'patch':[{'op':'remove','path':'/description/x'}]}",
         400, nullptr, nullptr, "remove_failed", 0},
        {"remove a missing row", "{'expectedRevision':0,'patch':[{'op':'remove','path':'/rows/9'}]}", 400, nullptr,
         nullptr, "remove_failed", 0},
        {"unknown pipe type",
         "{'expectedRevision':0,'patch':[{'op':'replace','path':'/rows/2/pipes/0/type','value':'Bogus'}]}", 400,
         nullptr, nullptr, "patched_preset_invalid", -1},
        {"out of range value",
         "{'expectedRevision':0,'patch':[{'op':'replace','path':'/rows/1/pipes/1/parameters/semitones','value':999}]}",
         400, nullptr, nullptr, "patched_preset_invalid", -1},
        {"the root replaced by a number", "{'expectedRevision':0,'patch':[{'op':'replace','path':'','value':1}]}", 400,
         nullptr, "Failed to convert patched preset JSON back to a Qt JSON object.", "patched_preset_conversion_failed",
         -1},
    };
    // Each case gets a fresh fixture, so a refusal that did change something cannot hide behind an
    // earlier case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PatchDocument rig;
        // state() captures the document, its version and its undo history. Comparing it after the
        // call is how each case proves that the refusal left everything alone.
        const PatchDocument::State before = rig.state();
        const Answer a = patch(rig, quoted(c.body));
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.json.value("ok"), QJsonValue(false));
        if (c.answer) {
            EXPECT_EQ(compact(a.json), QByteArray(c.answer));
        }
        if (c.error) {
            EXPECT_EQ(a.json.value("error").toString(), QString::fromUtf8(c.error));
        }
        // Refusals with an errorCode come from applying or checking the patch, and those answers
        // also report the current revision, which is 0 for a fresh fixture.
        if (c.errorCode) {
            EXPECT_EQ(a.json.value("errorCode").toString(), QString::fromLatin1(c.errorCode));
            EXPECT_EQ(a.json.value("revision"), QJsonValue(0));
        }
        // failedOperationIndex is present only for errors tied to one operation. The checks of the
        // whole patched preset (patched_preset_invalid and the conversion failure) name none.
        // Where the whole answer is given, the byte comparison above already covers this member.
        if (c.failedIndex >= 0) {
            EXPECT_EQ(a.json.value("failedOperationIndex"), QJsonValue(c.failedIndex));
        } else if (!c.answer) {
            EXPECT_FALSE(a.json.contains("failedOperationIndex"));
        }
        EXPECT_TRUE(rig.state() == before);
    }
}

// A patched preset must hold only what the hub and a preset file can hold: a value beyond a limit
// refuses the whole patch with the text the other routes and readers give for it, and the document
// stays as it was. Exactly at the limit passes.
TEST(PresetPatch, ValuesBeyondTheHubsLimitsAreRefused)
{
    // U+00E9 is two bytes in UTF-8, so the 17 copies come to 34 bytes, two over the 32-byte name
    // limit.
    const QString e34 = QString(17, QChar(0x00E9)); // 34 UTF-8 bytes
    // U+20AC is three bytes in UTF-8: 11 × 3 = 33, one over the limit.
    const QString euro33 = QString(11, QChar(0x20AC)); // 33
    // Byte counts decide, not character counts. The 16 é of the last-but-one case are 16
    // characters but exactly 32 bytes, and 512 é make exactly the 1024 bytes allowed for the
    // description.
    const struct
    {
        const char *name;
        const char *path;
        QString value;
        QString error; // empty: accepted
    } cases[] = {
        {"40 ASCII bytes in an input's name", "/portNames/inputs/MIDI A", QString(40, QLatin1Char('A')),
         QStringLiteral("Port name for \"MIDI A\" exceeds the UTF-8 byte limit of 32 bytes (40 used).")},
        {"34 bytes of two-byte characters in an output's name", "/portNames/outputs/USB B", e34,
         QStringLiteral("Port name for \"USB B\" exceeds the UTF-8 byte limit of 32 bytes (34 used).")},
        {"33 bytes of three-byte characters in a new name", "/portNames/outputs/Virtual H", euro33,
         QStringLiteral("Port name for \"Virtual H\" exceeds the UTF-8 byte limit of 32 bytes (33 used).")},
        {"a description of 1025 bytes", "/description", QString(1025, QLatin1Char('d')),
         QStringLiteral("Description exceeds the UTF-8 byte limit of 1024 bytes (1025 used).")},
        {"a comment beyond the hub's comment storage", "/rows/0/comment", QString(1100, QLatin1Char('c')),
         QStringLiteral("Imported preset comments exceed the annotation capacity of the current device or profile "
                        "(1104 of 1024 bytes required).")},
        {"a name of exactly 32 bytes", "/portNames/inputs/MIDI A", QString(16, QChar(0x00E9)), QString()},
        {"a description of exactly 1024 bytes", "/description", QString(512, QChar(0x00E9)), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PatchDocument rig;
        const PatchDocument::State before = rig.state();
        // The request is built as a QJsonObject rather than as text, so the long and non-ASCII
        // values need no escaping. Following RFC 6902, "add" on an existing member replaces it,
        // and on a new port name such as "Virtual H" it creates one.
        const QJsonObject request{
            {QStringLiteral("expectedRevision"), 0},
            {QStringLiteral("patch"),
             QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("add")},
                                    {QStringLiteral("path"), QString::fromLatin1(c.path)},
                                    {QStringLiteral("value"), c.value}}}}};
        Answer a;
        a.json = applyPresetPatch(*rig.document, nullptr, nullptr, request, &a.status);
        // An accepted case must go all the way through: status 200 and revision 1, one change
        // made.
        if (c.error.isEmpty()) {
            EXPECT_EQ(a.status, 200) << compact(a.json).toStdString();
            EXPECT_EQ(a.json.value("revision"), QJsonValue(1));
            continue;
        }
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.json.value("error").toString(), c.error);
        // Limit violations are found when the patched preset is validated, so they share the
        // patched_preset_invalid code with unknown pipe types and out-of-range parameters.
        EXPECT_EQ(a.json.value("errorCode"), QJsonValue("patched_preset_invalid"));
        EXPECT_EQ(a.json.value("revision"), QJsonValue(0));
        EXPECT_TRUE(rig.state() == before);
    }
}

// The copy bomb: twenty copies of the whole preset into itself (904 bytes of patch) would double it
// twenty times on the window's thread. It is refused at the copy that crosses the bound, before the
// dry run, and the document stays as it was.
TEST(PresetPatch, ACopyBombIsRefusedWhereItCrossesTheBound)
{
    PatchDocument rig;
    const PatchDocument::State before = rig.state();
    // Each operation copies the root, which by then holds every earlier copy, so the preset about
    // doubles each time: after n copies it is some 2^n times its first size.
    QJsonArray bomb;
    for (int i = 0; i < 20; ++i)
        bomb.append(QJsonObject{{"op", "copy"}, {"from", ""}, {"path", QStringLiteral("/x%1").arg(i)}});
    // Twenty small operations stay under 904 bytes of request, so the size of the request alone
    // cannot stop this patch.
    ASSERT_LE(QJsonDocument(QJsonObject{{"expectedRevision", 0}, {"patch", bomb}}).toJson(QJsonDocument::Compact).size(),
              904);
    Answer a;
    a.json = applyPresetPatch(*rig.document, nullptr, nullptr, QJsonObject{{"expectedRevision", 0}, {"patch", bomb}},
                              &a.status);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.json.value("errorCode"), QJsonValue("copy_failed"));
    // The operation that crosses kMaxPatchedDocumentBytes depends on the fixture's size. The range
    // 6 to 19 only requires that it comes after a few doublings and before the last copy.
    // toInt(-1) makes an absent index fail both checks.
    const int index = a.json.value("failedOperationIndex").toInt(-1);
    EXPECT_GT(index, 5);
    EXPECT_LT(index, 20);
    EXPECT_TRUE(a.json.value("error").toString().endsWith(
        QStringLiteral("failed: the patched document would grow beyond %1 bytes.").arg(kMaxPatchedDocumentBytes)))
        << compact(a.json).toStdString();
    EXPECT_TRUE(rig.state() == before);
}

// Deep values stacked on each other by moves (each Qt reads is some 900 levels deep; eighty of them
// in some 600 KB of patch) once ran the library's recursive copy out of stack and ended the editor.
// The first operation that goes too deep is refused; nothing is built beyond it.
TEST(PresetPatch, DeepStacksOfValuesAreRefusedBeforeTheyAreBuilt)
{
    PatchDocument rig;
    const PatchDocument::State before = rig.state();
    // deep starts as an empty object and is wrapped 899 times, so it is 900 objects deep.
    // downTheChain is the path of 899 "x" members down to the innermost object.
    const int levels = 900;
    QJsonObject deep;
    for (int i = 1; i < levels; ++i)
        deep = QJsonObject{{"x", deep}};
    QString downTheChain;
    for (int i = 1; i < levels; ++i)
        downTheChain += QStringLiteral("/x");
    // The first operation adds one such value under /acc. Each pair after it adds another at /v<k>
    // and moves the previous stack into the innermost object of the new value, piling the depths
    // on each other.
    QJsonArray operations{QJsonObject{{"op", "add"}, {"path", "/acc"}, {"value", deep}}};
    for (int k = 0; k < 80; ++k) {
        operations.append(QJsonObject{{"op", "add"}, {"path", QStringLiteral("/v%1").arg(k)}, {"value", deep}});
        operations.append(QJsonObject{{"op", "move"},
                                      {"from", k ? QStringLiteral("/v%1").arg(k - 1) : QStringLiteral("/acc")},
                                      {"path", QStringLiteral("/v%1").arg(k) + downTheChain + "/y"}});
    }
    Answer a;
    a.json = applyPresetPatch(*rig.document, nullptr, nullptr,
                              QJsonObject{{"expectedRevision", 0}, {"patch", operations}}, &a.status);
    EXPECT_EQ(a.status, 400);
    // The refusal at index 0 shows that a single 900-level value already goes beyond the depth the
    // patch allows, so none of the moves is reached.
    EXPECT_EQ(a.json.value("failedOperationIndex"), QJsonValue(0));
    EXPECT_EQ(a.json.value("errorCode"), QJsonValue("add_failed"));
    EXPECT_TRUE(rig.state() == before);
}

// A patch that held the window for hours: 4,000 empty arrays, copied into themselves eight times
// (some 3 MB of JSON, within the growth bound), then moved onto themselves again and again, each
// move copying them several times over; the patch was refused only at the end, by the dry run.
// Here a tenth of the arrays (so that the copies before the moves stay quick) is refused at the
// move that takes the patch past the work budget, before the dry run, and the document stays as
// it was.
TEST(PresetPatch, MovesOfALargeValueAreRefusedWhereTheyPassTheWorkBudget)
{
    PatchDocument rig;
    const PatchDocument::State before = rig.state();
    // big starts as 400 empty arrays. Each copy of /big to /big/- appends the whole array to
    // itself as one more element, so its text roughly doubles eight times.
    QJsonArray big;
    for (int i = 0; i < 400; ++i)
        big.append(QJsonArray());
    QJsonArray operations{QJsonObject{{"op", "add"}, {"path", "/big"}, {"value", big}}};
    // work mirrors the route's count: the add counts big's compact text, and each copy counts the
    // text of the value as it stands before that copy.
    size_t work = size_t(QJsonDocument(big).toJson(QJsonDocument::Compact).size());
    for (int i = 0; i < 8; ++i) {
        operations.append(QJsonObject{{"op", "copy"}, {"from", "/big"}, {"path", "/big/-"}});
        work += size_t(QJsonDocument(big).toJson(QJsonDocument::Compact).size());
        // append takes big as one QJsonValue, so the local array grows the same way the patched
        // /big does.
        big.append(big);
    }
    // Each move counts the value's text (and a comma after the last element of each array that is
    // not empty, which the count takes as there: some 56 kB over all the moves, under one move).
    const size_t moved = size_t(QJsonDocument(big).toJson(QJsonDocument::Compact).size());
    // firstMove is the index the first move will have, 9 here: one add and eight copies.
    const int firstMove = operations.size();
    int crossing = -1;
    // Adds the text of one move at a time until the total first passes kMaxPatchWorkBytes.
    // crossing is the operation index of that move.
    for (int i = firstMove; crossing < 0; ++i) {
        work += moved;
        if (work > kMaxPatchWorkBytes)
            crossing = i;
    }
    // A hundred moves past the crossing keep the patch running well beyond the budget, so a
    // refusal at the crossing cannot just be the end of the patch.
    for (int i = firstMove; i <= crossing + 100; ++i)
        operations.append(QJsonObject{{"op", "move"}, {"from", "/big"}, {"path", "/big"}});

    Answer a;
    a.json = applyPresetPatch(*rig.document, nullptr, nullptr,
                              QJsonObject{{"expectedRevision", 0}, {"patch", operations}}, &a.status);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.json.value("errorCode"), QJsonValue("move_failed"));
    // The count is an upper estimate, so it may stop one move early, never later.
    const int index = a.json.value("failedOperationIndex").toInt(-1);
    EXPECT_GE(index, crossing - 1);
    EXPECT_LE(index, crossing);
    // The message names the index where the route stopped and the budget constant, and the
    // revision stays 0.
    EXPECT_EQ(a.json.value("error").toString(),
              QStringLiteral("Patch operation %1 failed: the patch would copy, move, compare or remove more than %2 "
                             "bytes of JSON.")
                  .arg(index)
                  .arg(kMaxPatchWorkBytes));
    EXPECT_EQ(a.json.value("revision"), QJsonValue(0));
    EXPECT_TRUE(rig.state() == before);
}

TEST(PresetPatch, AFailingTestNamesItsIndexAndTheLibrarysText)
{
    PatchDocument rig;
    // The first test matches the fixture's description "Stage set" and the second does not, so
    // index 1 fails. The text after the prefix comes from the JSON patch library and is not
    // pinned.
    const Answer a = patch(rig, quoted("{'expectedRevision':0,'patch':[{'op':'test','path':'/description',"
                                       "'value':'Stage set'},{'op':'test','path':'/description','value':'y'}]}"));
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(a.json.value("error").toString().startsWith(QLatin1String("Patch operation 1 failed: unsuccessful: ")))
        << a.json.value("error").toString().toStdString();
}

TEST(PresetPatch, AChangeIsOneUndoStep)
{
    PatchDocument rig;
    const QByteArray original = rig.snapshot();
    // expectedRevision is the string '0' and is still accepted, so a numeric string counts as the
    // non-negative integer that the refusals test asks for.
    const Answer a = patch(rig, quoted("{'expectedRevision':'0','patch':[{'op':'replace','path':'/description',"
                                       "'value':'Encore'}]}"));
    ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
    // A change answers wouldChange true and the new revision 1.
    EXPECT_EQ(compact(a.json), QByteArray(R"({"ok":true,"operation":"apply_preset_patch","revision":1,"wouldChange":true})"));
    EXPECT_EQ(rig.document->description(), QStringLiteral("Encore"));
    EXPECT_EQ(rig.stack.count(), 1);

    // Undo and redo go back and forth on the stack; the revision only goes on.
    rig.stack.undo();
    EXPECT_EQ(rig.document->version(), 0u);
    // Revision counts every change, the undo included: 1 after the patch, 2 after the undo and 3
    // after the redo. Version follows the position on the stack: 0, then 1.
    EXPECT_EQ(rig.document->revision(), 2u);
    EXPECT_EQ(rig.snapshot(), original);
    rig.stack.redo();
    EXPECT_EQ(rig.document->description(), QStringLiteral("Encore"));
    EXPECT_EQ(rig.document->version(), 1u);
    EXPECT_EQ(rig.document->revision(), 3u);
    // With the revision at 3, the value 1 is stale and refused with 409, even though version is
    // back at 1.
    EXPECT_EQ(patch(rig, quoted("{'expectedRevision':1,'patch':[]}")).status, 409);

    // Rows and parameters move the same way.
    const Answer rows = patch(rig, quoted("{'expectedRevision':3,'patch':[{'op':'move','from':'/rows/2','path':'/rows/0'},"
                                          "{'op':'replace','path':'/rows/2/pipes/1/parameters/semitones','value':7}]}"));
    ASSERT_EQ(rows.status, 200) << compact(rows.json).toStdString();
    EXPECT_EQ(rows.json.value("revision"), QJsonValue(4));
    const QJsonArray exported = rig.exported().value("rows").toArray();
    // Row 0 now starts with the Clock pipe from the old row 2, and both operations together added
    // a single undo step, two in all.
    EXPECT_EQ(exported.at(0).toObject().value("pipes").toArray().at(0).toObject().value("type"), QJsonValue("Clock"));
    EXPECT_EQ(exported.at(2).toObject().value("pipes").toArray().at(1).toObject().value("parameters").toObject().value(
                  "semitones"),
              QJsonValue(7));
    EXPECT_EQ(rig.stack.count(), 2);
}

TEST(PresetPatch, PatchesThatChangeNothingLeaveNoStep)
{
    // Each case patches a fresh fixture whose description is "Stage set". None may step the
    // revision, add to the undo stack or change the document.
    const struct
    {
        const char *name;
        const char *patch;
    } cases[] = {
        {"empty", "[]"},
        {"the same text", "[{'op':'replace','path':'/description','value':'Stage set'}]"},
        {"a test alone", "[{'op':'test','path':'/description','value':'Stage set'}]"},
        {"snapshot members", "[{'op':'add','path':'/rows/1/row','value':1},{'op':'add','path':'/rows/1/columnCount',"
                             "'value':3},{'op':'add','path':'/rows/1/pipes/0/address','value':[[1,0]]},"
                             "{'op':'add','path':'/rows/1/pipes/2/broken','value':false}]"},
        {"there and back", "[{'op':'replace','path':'/description','value':'x'},"
                           "{'op':'replace','path':'/description','value':'Stage set'}]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PatchDocument rig;
        const PatchDocument::State before = rig.state();
        // "snapshot members" adds row, columnCount, address and broken, which normalisation drops,
        // so the preset compares equal. "there and back" shows that the final preset is compared,
        // not each step.
        const Answer a = patch(rig, quoted("{'expectedRevision':0,'patch':") + quoted(c.patch) + "}");
        ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
        // For a patch that changes nothing, the whole answer is wouldChange false with revision 0.
        EXPECT_EQ(compact(a.json),
                  QByteArray(R"({"ok":true,"operation":"apply_preset_patch","revision":0,"wouldChange":false})"));
        EXPECT_TRUE(rig.state() == before);
    }
}

TEST(PresetPatch, NormalisingDropsOnlySnapshotMembers)
{
    // The input mixes members that normalisation must drop with look-alikes it must keep. It drops
    // row and columnCount on a row, and address and broken on a pipe. It keeps row inside a pipe,
    // address on a comment row, the unknown top-level member extra, and the non-object row 7.
    const QJsonObject preset = body(quoted(
        "{'description':'d','extra':1,'rows':[{'row':0,'columnCount':1,'rowType':'pipeline','pipes':[{'address':[[0,0]],"
        "'broken':true,'type':'Input','row':5}]},{'row':1,'rowType':'comment','comment':'c','address':1},7]}"));
    EXPECT_EQ(compact(normalizePatchedPreset(preset)),
              quoted("{'description':'d','extra':1,'rows':[{'pipes':[{'row':5,'type':'Input'}],'rowType':'pipeline'},"
                     "{'address':1,'comment':'c','rowType':'comment'},7]}"));
    // A preset without rows gains an empty rows array and keeps its other members.
    EXPECT_EQ(compact(normalizePatchedPreset(body("{\"a\":1}"))), QByteArray(R"({"a":1,"rows":[]})"));
}

TEST(PresetPatch, TheDryRunLeavesTheDocumentAlone)
{
    PatchDocument rig;
    const PatchDocument::State before = rig.state();
    // The exported preset is the document's own content, so changing only its description must
    // pass the dry run.
    QJsonObject patched = rig.exported();
    patched.insert("description", "Dry");
    QString error;
    EXPECT_TRUE(dryRunValidatePreset(*rig.document, patched, nullptr, nullptr, &error)) << error.toStdString();
    // A pipeline row whose pipes array holds a number instead of a pipe object must fail the dry
    // run and fill error.
    patched.insert("rows", QJsonArray{QJsonObject{{"rowType", "pipeline"}, {"pipes", QJsonArray{1}}}});
    EXPECT_FALSE(dryRunValidatePreset(*rig.document, patched, nullptr, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // Neither dry run, passing or failing, touches the document, its version or its undo history.
    EXPECT_TRUE(rig.state() == before);

    QByteArray bytes;
    // snapshotPresetState writes the same bytes as the fixture's own snapshot.
    ASSERT_TRUE(snapshotPresetState(*rig.document, &bytes, &error));
    EXPECT_EQ(bytes, rig.snapshot());
}

TEST(PresetPatch, ReplacingTheWholePresetChecksItsRequest)
{
    PatchDocument rig;
    int status = 0;
    // A body with a valid revision but no preset member is refused with 400 and a two-member
    // answer.
    EXPECT_EQ(compact(replacePresetWithRevision(*rig.document, nullptr, nullptr, body("{\"expectedRevision\":0}"), &status)),
              QByteArray(R"({"error":"preset must be an object.","ok":false})"));
    EXPECT_EQ(status, 400);
    QJsonObject preset = rig.exported();
    preset.insert("description", "Whole");
    const QJsonObject answer = replacePresetWithRevision(
        *rig.document, nullptr, nullptr, QJsonObject{{"expectedRevision", 0}, {"preset", preset}}, &status);
    EXPECT_EQ(status, 200);
    // A whole-preset replace answers with the operation name replace and revision 1. Unlike the
    // patch route, it carries no wouldChange.
    EXPECT_EQ(compact(answer), QByteArray(R"({"ok":true,"operation":"replace","revision":1})"));
}

// A CC pipe naming a product the catalog does not have: every export of the document warns.
TEST(PresetPatch, TheExportsWarningArrivesOnce)
{
    // The fixture here is a one-row preset with an Input pipe and a CC pipe, and the CC pipe sits
    // at row 0, column 1.
    PatchDocument rig(quoted("{'rows':[{'pipes':[{'parameters':{'bypass':false,'source':'MIDI A'},'type':'Input'},"
                             "{'type':'CC'}],'rowType':'pipeline'}],'version':1}"));
    ASSERT_TRUE(rig.importError.isEmpty()) << rig.importError.toStdString();
    const pipe_id_t id = rig.document->pipeIdAt(rig.document->index(0, 1));
    // A zero id fails this assertion, so the CC pipe must be found at that cell.
    ASSERT_NE(id, 0);
    pipe_t cc = rig.document->pipeAt(id);
    // Sets catalog id 77 on the pipe's record and hands it back through onPipeChanged, outside the
    // patch route. The expectedRevision 0 accepted below shows that this leaves the revision at 0.
    cc_set_catalog_id(&cc, 77);
    rig.document->onPipeChanged(id, cc);

    // Unchanged, then changed (which takes the product away: the export writes the pipe as custom).
    for (const char *operations : {"[]", "[{'op':'replace','path':'/description','value':'Warned'}]"}) {
        SCOPED_TRACE(operations);
        // Both passes send expectedRevision 0. The empty patch makes no change, so the revision is
        // still 0 for the second pass.
        const Answer a = patch(rig, quoted("{'expectedRevision':0,'patch':") + quoted(operations) + "}");
        ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
        // There is exactly one warning on either pass. Its text counts the row and pipe from 1, so
        // row 0, column 1 becomes "Row 1 pipe 2".
        const QJsonArray warnings = a.json.value("warnings").toArray();
        ASSERT_EQ(warnings.size(), 1) << compact(a.json).toStdString();
        EXPECT_TRUE(warnings.at(0).toString().startsWith(QLatin1String("Row 1 pipe 2: product association")))
            << warnings.at(0).toString().toStdString();
    }
    // Only the second pass changed the document, so version ends at 1.
    EXPECT_EQ(rig.document->version(), 1u);
}

} // namespace presetpatch_test
