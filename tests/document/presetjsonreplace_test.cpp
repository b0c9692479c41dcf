/*
 * Tests for replacing a document's preset with preset JSON text, and for the equivalence check
 * that decides whether a text describes the preset the document already holds. Each ReplaceRig
 * imports fullPreset and then clears its undo stack, so undo counts start from the imported state.
 * A replacement that changes something records one undo step and raises the version by one.
 * Identical text, or a text that fails at the schema, import or rebuild stage, leaves state,
 * history and sync writes untouched. The equivalence cases edit an exported text at a
 * slash-separated path to show which members the comparison ignores (version, name, USB filters,
 * mapped parameter values, number form) and which it does not.
 */
#include "importrig.h"

#include "document/presetjsonreplace.h"
#include "document/replacepresetcommand.h"

#include "pipecore/records_basic.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A preset of a comment, a row with a mapped Transpose and an Output, and a row with a Clock, a
// description and a port name.
QByteArray fullPreset(int semitones = 3, int mappedSemitones = 5)
{
    // The first number is the unmapped Transpose's semitones and the second the mapped one's.
    // Equivalence ignores only the mapped value, so fullPreset(3, 100) counts as the same preset
    // while fullPreset(4) does not.
    return QByteArray("{") + schemaMember() +
           json("'description':'Set','portNames':{'inputs':{'MIDI A':'KEYS'}},'rows':["
                "{'comment':'Intro','rowType':'comment'},"
                "{'pipes':[{'parameters':{'bypass':false,'source':'MIDI A'},'type':'Input'},"
                "{'parameters':{'bypass':false,'semitones':" +
                QByteArray::number(semitones) +
                "},'type':'Transpose'},"
                "{'mappings':[{'channel':1,'mode':'Scale','parameter':'semitones','port':'MIDI A','range':[0,127],"
                "'skipPipelineProcessing':false,'slot':7,'source':'CC'}],"
                "'parameters':{'bypass':false,'semitones':" +
                QByteArray::number(mappedSemitones) +
                "},'type':'Transpose'},"
                "{'parameters':{'bypass':false,'destination':'USB B'},'type':'Output'}],'rowType':'pipeline'},"
                "{'pipes':[{'parameters':{'BPM':120,'beatDuration':'4','bypass':false,'measureDuration':4,"
                "'started':true},'type':'Clock'}],'rowType':'pipeline'}],'version':1}");
}

// A document that holds fullPreset, imported (so its pipes sit in the slots an import gives them).
struct ReplaceRig : ImportRig
{
    ReplaceRig()
    {
        // EXPECT rather than ASSERT, because a fatal assertion in a constructor would only return
        // from the constructor; the test body would still run against a half-built rig.
        const Result result = import(fullPreset());
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        stack.clear(); // a history of its own from here
    }
};

// A text that fails to parse, or that parses to an array, gives an empty object, because
// QJsonDocument::fromJson returns a null document and object() of that is empty.
QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QByteArray textOf(const QJsonObject &object)
{
    // Compact form, with no whitespace between members.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The JSON value at a path of member names and array indexes, changed by `edit`.
void editAt(QJsonValue &value, QStringList path, const std::function<void(QJsonValue &)> &edit)
{
    // Qt's JSON containers are values, so each level edits a copy. On the way back out, the edited
    // child is written into its parent's copy, and the parent is written into `value`.
    if (path.isEmpty()) {
        edit(value);
        return;
    }
    // A step that parses as an integer is an array index; any other step is a member name. For
    // example, "rows/1/pipes/0" means member rows, element 1, member pipes, element 0.
    const QString step = path.takeFirst();
    bool isIndex = false;
    const int index = step.toInt(&isIndex);
    if (isIndex) {
        QJsonArray array = value.toArray();
        QJsonValue element = array.at(index);
        editAt(element, path, edit);
        array[index] = element;
        value = array;
    } else {
        QJsonObject object = value.toObject();
        QJsonValue member = object.value(step);
        editAt(member, path, edit);
        // An edit that leaves the member Undefined deletes it, which is how `removed` drops
        // "version" or "portNames", rather than storing an undefined value.
        if (member.isUndefined())
            object.remove(step);
        else
            object.insert(step, member);
        value = object;
    }
}

QByteArray edited(const QByteArray &text, const QString &path, const std::function<void(QJsonValue &)> &edit)
{
    QJsonValue root = objectOf(text);
    // An empty path edits the root itself; splitting an empty string would give one empty step and
    // edit a member named "".
    editAt(root, path.isEmpty() ? QStringList() : path.split(QLatin1Char('/')), edit);
    return textOf(root.toObject());
}

std::function<void(QJsonValue &)> setTo(const QJsonValue &replacement)
{
    return [replacement](QJsonValue &value) { value = replacement; };
}

// This lambda only marks the value Undefined; editAt turns that into removing the member from its
// object.
const std::function<void(QJsonValue &)> removed = [](QJsonValue &value) { value = QJsonValue(QJsonValue::Undefined); };

TEST(PresetJsonReplaceTest, ItsOwnExportChangesNothing)
{
    ReplaceRig rig;
    const QByteArray own = rig.exported();
    ASSERT_FALSE(own.isEmpty());
    const ImportRig::State before = rig.state();
    // Replacing the document with its own export must record no undo step, raise no version and
    // change no exported byte.
    const ImportRig::Result result = rig.replace(own);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(rig.state() == before);
    EXPECT_EQ(rig.exported(), own);

    // A fresh document, whose description was never set, is no different.
    ImportRig fresh;
    // A document that was never imported still exports text that replaces it without change.
    const ImportRig::State empty = fresh.state();
    ASSERT_TRUE(fresh.replace(fresh.exported()).ok);
    EXPECT_TRUE(fresh.state() == empty);
}

TEST(PresetJsonReplaceTest, OneChangedParameterIsOneUndoStep)
{
    ReplaceRig rig;
    const ImportRig::State before = rig.state();
    // Only the unmapped Transpose changes, from 3 to -4 semitones.
    const QByteArray changed = fullPreset(-4);
    const ImportRig::Result result = rig.replace(changed);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // The replaced document exports exactly the text it took, so fullPreset is written in the
    // exporter's own member order and number form.
    EXPECT_EQ(rig.exported().toStdString(), changed.toStdString());
    EXPECT_EQ(rig.stack.count(), before.undoCount + 1);
    EXPECT_EQ(rig.document->version(), before.version + 1);
    const ImportRig::State after = rig.state();

    rig.stack.undo();
    // After undo, the snapshot and version return to their earlier values; redo must then restore
    // the whole state recorded after the replacement.
    EXPECT_TRUE(rig.state().snapshot == before.snapshot);
    EXPECT_EQ(rig.document->version(), before.version);
    rig.stack.redo();
    EXPECT_TRUE(rig.state() == after);
}

TEST(PresetJsonReplaceTest, AFailedReplacementLeavesEverythingAsItWas)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        const char *error; // compared up to its length
    };
    // Each case fails at a different stage: the schema refuses version 2; the import refuses row 2
    // once its Input is replaced by a bare Transpose; the rebuild refuses a comment row with no
    // pipeline row.
    const Case cases[] = {
        {"the schema", json("{'rows':[],'version':2}"), "Preset JSON failed schema validation at /version"},
        {"the import",
         edited(fullPreset(), QStringLiteral("rows/1/pipes/0"),
                setTo(QJsonObject{{QStringLiteral("type"), QStringLiteral("Transpose")}})),
         "Row 2 pipeline must start with an input or generator pipe."},
        {"the rebuild", json("{'rows':[{'comment':'alone','rowType':'comment'}],'version':1}"),
         "Cannot import comment rows without at least one pipeline row."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceRig rig;
        const ImportRig::State before = rig.state();
        // Clearing the calls first means writes() shows only what the failed replacement sent,
        // which must be nothing.
        rig.sync.clearCalls();
        const ImportRig::Result result = rig.replace(c.text);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.error.startsWith(QString::fromUtf8(c.error))) << result.error.toStdString();
        EXPECT_TRUE(rig.state() == before);
        EXPECT_TRUE(rig.sync.writes().isEmpty()) << rig.sync.writes().join(' ').toStdString();
    }
}

TEST(PresetJsonReplaceTest, CommentKeysTheImportWouldPlaceElsewhereMakeAStep)
{
    ReplaceRig rig;
    Annotations moved = rig.document->comments();
    // The import placed the one comment at key 0x0000. Moving it to 0x0005 leaves the export
    // unchanged, yet replacing the document still records a step that puts the comment back at
    // 0x0000.
    ASSERT_EQ(moved.keys(), QList<uint16_t>{0x0000});
    moved.insert(0x0005, moved.take(0x0000));
    rig.document->setComments(moved);
    const QByteArray own = rig.exported();
    const ImportRig::State before = rig.state();

    ASSERT_TRUE(rig.replace(own).ok);
    EXPECT_EQ(rig.stack.count(), before.undoCount + 1);
    EXPECT_EQ(rig.document->comments().keys(), QList<uint16_t>{0x0000});
    EXPECT_EQ(rig.exported(), own);
    rig.stack.undo();
    // Undo restores the moved key, so the step holds the comment map as it was before the
    // replacement.
    EXPECT_EQ(rig.document->comments().keys(), QList<uint16_t>{0x0005});
}

TEST(PresetJsonReplaceTest, TheHubsDefaultPortNamesStayAsTheyAre)
{
    ReplaceRig rig;
    PortNameSet defaults;
    defaults[0] = QStringLiteral("DIN IN");
    defaults[16 + 4] = QStringLiteral("HOST");
    // The default names go into both the document and the sync so that the test can see whether
    // the replacement rewrites them.
    rig.document->applyPortNames(PipelineModel::DEFAULT_NAMES, defaults);
    // With the sync marked in sync and able to take annotations, the replacement's port-name
    // changes reach it as writes.
    rig.sync.inSync = true;
    rig.sync.capabilities = ISync::CAPABILITY_ANNOTATIONS;
    std::copy(defaults.begin(), defaults.end(), rig.sync.defaultNames.begin());
    rig.sync.clearCalls();

    const QByteArray changed = edited(fullPreset(), QStringLiteral("portNames/inputs/MIDI A"), setTo(QStringLiteral("PADS")));
    ASSERT_TRUE(rig.replace(changed).ok);
    EXPECT_TRUE(rig.document->portNames(PipelineModel::DEFAULT_NAMES) == defaults);
    EXPECT_EQ(rig.document->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("PADS"));
    // The changed preset name is written exactly once.
    EXPECT_EQ(rig.sync.count(QStringLiteral("setPresetPortName")), 1);
    rig.stack.undo();
    EXPECT_EQ(rig.document->portName(PipelineModel::PRESET_NAMES, 0, 0), QStringLiteral("KEYS"));
    rig.stack.redo();
    // Undo and redo go through preset names only: defaults are never written, and redo leaves
    // "PADS" in the sync's preset names.
    EXPECT_EQ(rig.sync.count(QStringLiteral("setDefaultPortNames")), 0);
    EXPECT_EQ(rig.sync.presetNames[0], QStringLiteral("PADS"));
}

TEST(PresetJsonReplaceTest, TheReplacementsWarningsAreTheDocuments)
{
    ReplaceRig rig;
    // The mapped Transpose at pipe index 2 becomes a CC pipe naming an unknown product. The
    // replacement still succeeds, with one warning that counts rows and pipes from 1.
    const QByteArray withProduct = edited(fullPreset(), QStringLiteral("rows/1/pipes/2"), setTo(QJsonObject{
        {QStringLiteral("product"), QJsonObject{{QStringLiteral("manufacturer"), QStringLiteral("Nobody")},
                                                {QStringLiteral("name"), QStringLiteral("Nothing")}}},
        {QStringLiteral("type"), QStringLiteral("CC")}}));
    const ImportRig::Result result = rig.replace(withProduct);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_TRUE(result.warnings[0].startsWith(QStringLiteral("Row 2 pipe 3: unknown or ambiguous product Nobody / Nothing")));
    EXPECT_EQ(rig.document->lastWarnings(), result.warnings);
    // A later replacement without warnings clears the document's earlier ones.
    ASSERT_TRUE(rig.replace(fullPreset()).ok);
    EXPECT_TRUE(rig.document->lastWarnings().isEmpty());
}

TEST(PresetJsonReplaceTest, EquivalenceIgnoresWhatDoesNotDescribeThePreset)
{
    struct Case
    {
        const char *name;
        QString path;
        std::function<void(QJsonValue &)> edit;
        bool equivalent;
    };
    const Case cases[] = {
        {"unchanged", QString(), [](QJsonValue &) {}, true},
        {"no version", QStringLiteral("version"), removed, true},
        {"another version", QStringLiteral("version"), setTo(7), true},
        {"a name", QStringLiteral("name"), setTo(QStringLiteral("Mine")), true},
        {"USB filters", QStringLiteral("usbFilters"), setTo(QJsonArray{1}), true},
        {"the mapped parameter's value", QStringLiteral("rows/1/pipes/2/parameters/semitones"), setTo(-60), true},
        {"the same number written as a fraction", QStringLiteral("rows/1/pipes/1/parameters/semitones"), setTo(3.0),
         true},
        {"no $schema", QStringLiteral("$schema"), removed, false},
        {"another description", QStringLiteral("description"), setTo(QStringLiteral("Other")), false},
        {"no port names", QStringLiteral("portNames"), removed, false},
        {"an unmapped parameter", QStringLiteral("rows/1/pipes/1/parameters/semitones"), setTo(4), false},
        {"a row number", QStringLiteral("rows/1/row"), setTo(1), false},
        {"an address", QStringLiteral("rows/1/pipes/0/address"), setTo(QJsonArray{QJsonValue(QJsonArray{0, 1})}), false},
        {"a broken flag", QStringLiteral("rows/1/pipes/0/broken"), setTo(false), false},
        {"another mapping slot", QStringLiteral("rows/1/pipes/2/mappings/0/slot"), setTo(8), false},
        {"rows in another order", QStringLiteral("rows"),
         [](QJsonValue &rows) {
             QJsonArray array = rows.toArray();
             // Moving element 2 to position 1 swaps the last two entries: the two pipeline rows
             // here, and the two Transposes in the pipes case below.
             array.insert(1, array.takeAt(2));
             rows = array;
         },
         false},
        {"pipes in another order", QStringLiteral("rows/1/pipes"),
         [](QJsonValue &pipes) {
             QJsonArray array = pipes.toArray();
             array.insert(1, array.takeAt(2));
             pipes = array;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceRig rig;
        const QByteArray text = edited(rig.exported(), c.path, c.edit);
        // The flag starts at the opposite of the expected answer, so the check passes only if the
        // call writes it.
        bool equivalent = !c.equivalent;
        QString error;
        EXPECT_TRUE(rig.document->isEquivalentToJson(text, nullptr, nullptr, &equivalent, &error))
            << error.toStdString();
        EXPECT_EQ(equivalent, c.equivalent);
    }
}

TEST(PresetJsonReplaceTest, EmptyMembersCompareAsAbsentOnes)
{
    ImportRig rig;
    ASSERT_TRUE(rig.import(json("{'rows':[{'pipes':[{'type':'Input'}],'rowType':'pipeline'}],'version':1}")).ok);
    QJsonObject own = objectOf(rig.exported());
    // An absent description, empty port names and an empty mappings array must compare the same as
    // the export's own forms.
    own.remove(QStringLiteral("description"));
    own.insert(QStringLiteral("portNames"), QJsonObject());
    QJsonObject pipe = own.value(QStringLiteral("rows"))[0][QStringLiteral("pipes")][0].toObject();
    pipe.insert(QStringLiteral("mappings"), QJsonArray());
    QJsonArray pipes{pipe};
    // The rebuilt row keeps only "pipes" and "rowType", dropping any other row member the export
    // wrote.
    own.insert(QStringLiteral("rows"),
               QJsonArray{QJsonObject{{QStringLiteral("pipes"), pipes}, {QStringLiteral("rowType"), QStringLiteral("pipeline")}}});
    bool equivalent = false;
    ASSERT_TRUE(rig.document->isEquivalentToJson(textOf(own), nullptr, nullptr, &equivalent, nullptr));
    EXPECT_TRUE(equivalent);

    QJsonObject normalized = own;
    // The expectations show how normalizing works: an absent description becomes an empty string,
    // and empty "portNames" and "mappings" members are removed.
    normalizePresetJsonForComparison(normalized);
    EXPECT_EQ(normalized.value(QStringLiteral("description")), QJsonValue(QString()));
    EXPECT_FALSE(normalized.contains(QStringLiteral("portNames")));
    EXPECT_FALSE(normalized.value(QStringLiteral("rows"))[0][QStringLiteral("pipes")][0].toObject().contains(
        QStringLiteral("mappings")));
}

TEST(PresetJsonReplaceTest, TwoPipesDifferingOnlyInAMappedParameterAreEquivalent)
{
    QJsonObject a = objectOf(json("{'mappings':[{'parameter':'semitones','slot':1}],"
                                  "'parameters':{'bypass':false,'semitones':1},'type':'Transpose'}"));
    QJsonObject b = a;
    b.insert(QStringLiteral("parameters"), QJsonObject{{QStringLiteral("bypass"), false}, {QStringLiteral("semitones"), 9}});
    // Normalizing drops each parameter that a mapping names. Here that leaves only "bypass", so
    // semitones 1 and 9 compare equal.
    normalizePipeJsonForComparison(a);
    normalizePipeJsonForComparison(b);
    EXPECT_TRUE(jsonValuesEqual(a, b));
    EXPECT_EQ(a.value(QStringLiteral("parameters")).toObject().keys(), QStringList{QStringLiteral("bypass")});

    // With only mapped parameters, "parameters" goes.
    QJsonObject c = objectOf(json("{'mappings':[{'parameter':'semitones'}],'parameters':{'semitones':1},'type':'T'}"));
    normalizePipeJsonForComparison(c);
    EXPECT_FALSE(c.contains(QStringLiteral("parameters")));
}

TEST(PresetJsonReplaceTest, ValuesCompareByTypeAndContent)
{
    struct Case
    {
        const char *name;
        QJsonValue a;
        QJsonValue b;
        bool equal;
    };
    const Case cases[] = {
        {"1 and 1.0", 1, 1.0, true},
        {"1 and true", 1, true, false},
        {"null and null", QJsonValue(), QJsonValue(), true},
        {"null and undefined", QJsonValue(), QJsonValue(QJsonValue::Undefined), false},
        {"undefined and undefined", QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined), true},
        {"texts", QStringLiteral("a"), QStringLiteral("A"), false},
        {"arrays in order", QJsonArray{1, 2}, QJsonArray{1, 2}, true},
        {"arrays out of order", QJsonArray{1, 2}, QJsonArray{2, 1}, false},
        {"a longer array", QJsonArray{1}, QJsonArray{1, 1}, false},
        {"objects", QJsonObject{{"a", 1}, {"b", QJsonArray{}}}, QJsonObject{{"b", QJsonArray{}}, {"a", 1.0}}, true},
        {"an object with one more member", QJsonObject{{"a", 1}}, QJsonObject{{"a", 1}, {"b", 1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pair is checked in both orders, so equality must be symmetric.
        EXPECT_EQ(jsonValuesEqual(c.a, c.b), c.equal);
        EXPECT_EQ(jsonValuesEqual(c.b, c.a), c.equal);
    }
}

TEST(PresetJsonReplaceTest, TheEquivalenceCheckNamesItsFaults)
{
    QJsonParseError parseError;
    // The expected message uses Qt's own error text for the same input, so it matches whatever
    // wording Qt gives.
    QJsonDocument::fromJson("{", &parseError);
    struct Case
    {
        const char *name;
        QByteArray text;
        QString error;
    };
    const Case cases[] = {
        {"no JSON", "{", QStringLiteral("Failed to parse preset JSON for equivalence check: ") + parseError.errorString()},
        {"a list", "[1]", QStringLiteral("Preset JSON for equivalence check must be an object.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceRig rig;
        bool equivalent = true;
        QString error;
        EXPECT_FALSE(rig.document->isEquivalentToJson(c.text, nullptr, nullptr, &equivalent, &error));
        // On failure the flag is cleared even though it started true.
        EXPECT_FALSE(equivalent);
        EXPECT_EQ(error, c.error);

        QBuffer buffer;
        buffer.setData(c.text);
        buffer.open(QIODevice::ReadOnly);
        const ImportRig::State before = rig.state();
        error.clear();
        // The conditional replacement reports the same parse or shape error and changes nothing.
        EXPECT_FALSE(rig.document->replaceFromJsonIfEquivalent(&buffer, nullptr, nullptr, &equivalent, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(rig.state() == before);
    }
}

TEST(PresetJsonReplaceTest, OnlyAnEquivalentPresetReplacesTheDocument)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        bool equivalent;
        bool step; // an undo step was recorded
    };
    const Case cases[] = {
        {"a different preset", fullPreset(4), false, false},
        {"the same preset", fullPreset(), true, false},
        {"another value of the mapped parameter", fullPreset(3, 100), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReplaceRig rig;
        const ImportRig::State before = rig.state();
        QBuffer buffer;
        buffer.setData(c.text);
        buffer.open(QIODevice::ReadOnly);
        bool equivalent = !c.equivalent;
        // A leftover message tests that a successful call clears the error.
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(rig.document->replaceFromJsonIfEquivalent(&buffer, nullptr, nullptr, &equivalent, &error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(equivalent, c.equivalent);
        // Only a change to the mapped value is both equivalent and a change of content, so only
        // that case adds a step.
        EXPECT_EQ(rig.stack.count(), before.undoCount + (c.step ? 1 : 0));
        if (c.step)
            EXPECT_EQ(rig.exported().toStdString(), c.text.toStdString()); // the document takes the JSON's exact content
        else
            EXPECT_TRUE(rig.state() == before);
    }
}

TEST(PresetJsonReplaceTest, ASnapshotThatDoesNotLoadStopsThere)
{
    ReplaceRig rig;
    rig.sync.clearCalls();
    int descriptionSignals = 0;
    QObject::connect(rig.document.get(), &PipelineModel::descriptionChanged, [&] { ++descriptionSignals; });
    // A snapshot that does not load returns false before it emits descriptionChanged or writes any
    // port name.
    EXPECT_FALSE(applyPresetSnapshot(rig.document.get(), QByteArray("not a stream")));
    EXPECT_EQ(descriptionSignals, 0);
    EXPECT_TRUE(rig.sync.writes().filter(QStringLiteral("PortName")).isEmpty());

    // The rig's own snapshot loads and emits descriptionChanged exactly once.
    EXPECT_TRUE(applyPresetSnapshot(rig.document.get(), rig.snapshot()));
    EXPECT_EQ(descriptionSignals, 1);
}

} // namespace
