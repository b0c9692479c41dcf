/*
 * Tests the parameter layer that stands between a raw pipe_t record and the editor. Each pipe kind
 * lists IParam objects, with the bypass switch first, and each parameter reads whatever record it
 * is handed. A write never touches the record: it comes back as a ParamEdit holding index/value
 * changes, flags and an optional deferred action. Records are built with recordWithFlags and run
 * through testkinds::FlagsPipe, UnknownPipe and the text-only rows, and the tests compare the
 * edits, dependencies and bulk-action results they return. The note tool-tip test changes the
 * shared application note naming style and sets it back to 2 before it ends.
 */
#include "printers.h"
#include "testkinds.h"

#include "pipes/basepipe.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/textonlyparams.h"
#include "pipes/unknownpipe.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_paramframework_test {

namespace {

using testkinds::FlagsPipe;

// Builds a filter record whose byte 3 holds the flag bits and whose bypass state is given. In
// FlagsPipe, bit n of that byte backs parameter 3+n, as the bulk-action cases show: bits 0x0A make
// parameters 4 and 6 true, so Invert gives {3,1},{4,0},{5,1},{6,0}.
pipe_t recordWithFlags(uint8_t flagBits, bool bypass = false)
{
    pipe_t p;
    // pipe_init runs before the flag byte and bypass are written, so it cannot overwrite them.
    pipe_init(&p, PIPE_TYPE_FILTER);
    p.bytes[3] = flagBits;
    pipe_set_bypass(&p, bypass);
    return p;
}

// Owner with no name provider and no live device. Its catalog name is "Cutoff" for CC records and
// "Custom" for every other type, which lets the catalog test tell a CC record from a CC_RPN one.
class FakeOwner : public IEditorPipeOwner
{
public:
    IPipeNameProvider *pipeNameProvider() const override { return nullptr; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return nullptr; }
    bool isShownInWindow() const override { return true; }
    QString catalogParameterName(const pipe_t &pipe) const override
    {
        return pipe_get_type(&pipe) == PIPE_TYPE_CC ? QStringLiteral("Cutoff") : QStringLiteral("Custom");
    }
};

// Logs each action call as text, so a test can check which deferred action an edit ran and with
// what argument.
class RecordingActions : public IPipeModelActions
{
public:
    void editPortName(uint16_t portNameId) override { calls.append(QStringLiteral("port %1").arg(portNameId)); }
    void resetPreview() override { calls.append(QStringLiteral("reset")); }
    QStringList calls;
};

// Runs the same bypass checks on a concrete kind and on UnknownPipe. Both must expose bypass as
// parameter 0, with ordinal 0 and no flags.
TEST(ParamFramework, BypassComesFirstInEveryPipe)
{
    const FlagsPipe kind;
    const UnknownPipe unknown;
    for (const IModelPipe *pipe : {static_cast<const IModelPipe *>(&kind), static_cast<const IModelPipe *>(&unknown)}) {
        const pipe_t record = recordWithFlags(0, true);
        // params() must be non-empty for both kinds, since front() is dereferenced without a
        // check.
        const IParam *bypass = pipe->params().front();
        EXPECT_EQ(bypass->paramIndex(), 0);
        EXPECT_EQ(bypass->ordinal(), 0);
        EXPECT_EQ(bypass->flags(), 0u);
        EXPECT_EQ(bypass->name(record), QStringLiteral("Bypass"));
        EXPECT_EQ(bypass->key(record), QStringLiteral("bypass"));
        // A stored bypass of true reads back as a BoolValue labelled "Yes"/"No", and its display
        // value is that same variant.
        EXPECT_EQ(BoolValue::fromVariant(bypass->value(record)), BoolValue(true, "Yes", "No"));
        EXPECT_EQ(bypass->displayValue(record), bypass->value(record));
        EXPECT_EQ(bypass->nameToolTip(record).toString(), QStringLiteral("Bypass"));
        EXPECT_FALSE(bypass->valueToolTip(record).isValid());
        EXPECT_TRUE(bypass->isMappable());
        EXPECT_TRUE(bypass->isAvailable(record));
    }
}

// Writing the state already stored yields no change, whether the input is a BoolValue or a plain
// bool. A real switch yields one change at index 0, holding 1 for on and 0 for off.
TEST(ParamFramework, BypassWritesOnlyAChange)
{
    const FlagsPipe kind;
    const IParam *bypass = kind.params().front();
    struct Case { const char *name; bool stored; QVariant input; ParamEdit edit; };
    const Case cases[] = {
        {"same state as a BoolValue", false, QVariant::fromValue(BoolValue(false)), ParamEdit::none()},
        {"same state as a bool", true, QVariant(true), ParamEdit::none()},
        {"switch on", false, QVariant::fromValue(BoolValue(true)), ParamEdit{{0, 1}}},
        {"switch off", true, QVariant(false), ParamEdit{{0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ParamEdit edit = bypass->setValue(recordWithFlags(0, c.stored), c.input);
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(edit.changes.size(), c.edit.changes.size());
    }
}

// The parameter's flags alone decide these answers. For example, index 8 stays unavailable even on
// a record whose bits would otherwise allow it.
TEST(ParamFramework, FlagsDecideMappingLiveStateAndAvailability)
{
    const FlagsPipe kind;
    const pipe_t record = recordWithFlags(0);
    struct Case { int32_t paramIndex; bool mappable; bool available; bool liveOnly; bool liveValue; };
    const Case cases[] = {
        {1, true, true, false, false},
        {8, true, false, false, false},  // never available, whatever the handler says
        {9, false, true, false, false},  // not mappable
        {10, true, true, true, true},    // live only, live value
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = kind.findParam(c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->isMappable(), c.mappable);
        EXPECT_EQ(param->isAvailable(record), c.available);
        EXPECT_EQ(param->isLiveOnly(), c.liveOnly);
        EXPECT_EQ(param->hasLiveValue(), c.liveValue);
    }
    // Index 10 carries exactly the two live bits and no others.
    EXPECT_EQ(kind.findParam(10)->flags(), uint32_t(BaseParam::LiveOnly | BaseParam::LiveValue));
}

TEST(ParamFramework, LiveValuesReachTheHandler)
{
    // Not const, because the test writes the live handler's value before reading.
    FlagsPipe kind;
    kind.live->liveValue = 99;
    // Parameter 10 takes its value from kind.live, not from the record, so any record yields 99
    // here.
    EXPECT_EQ(IntegerValue::fromVariant(kind.findParam(10)->value(recordWithFlags(0))).value, 99);
}

// UnknownParam and CatalogNameParam are display-only rows: paramIndex -1, no valid value, not
// mappable, and every setValue returns no change.
TEST(ParamFramework, TextOnlyRowsAreNeitherMappableNorWritable)
{
    const FakeOwner owner;
    pipe_t cc;
    pipe_init(&cc, PIPE_TYPE_CC);
    pipe_t rpn;
    pipe_init(&rpn, PIPE_TYPE_CC_RPN);

    const UnknownParam unknown;
    EXPECT_EQ(unknown.ordinal(), 1);
    EXPECT_EQ(unknown.paramIndex(), -1);
    EXPECT_EQ(unknown.flags(), 0u);
    EXPECT_EQ(unknown.name(cc), QStringLiteral("Unknown"));
    EXPECT_TRUE(unknown.key(cc).isEmpty());
    // An unknown row shows the text "pipe" as its value, while its key stays empty.
    EXPECT_EQ(unknown.displayValue(cc).toString(), QStringLiteral("pipe"));
    EXPECT_FALSE(unknown.value(cc).isValid());
    EXPECT_EQ(unknown.nameToolTip(cc).toString(), QStringLiteral("Unknown"));
    EXPECT_FALSE(unknown.valueToolTip(cc).isValid());
    EXPECT_FALSE(unknown.isMappable());
    EXPECT_TRUE(unknown.isAvailable(cc));
    EXPECT_TRUE(unknown.setValue(cc, QVariant(1)).isNoChange());

    // The catalog row's display value comes from the owner's catalogParameterName, so a CC record
    // and a CC_RPN record show different names.
    const CatalogNameParam catalog(&owner);
    EXPECT_EQ(catalog.ordinal(), 68);
    EXPECT_EQ(catalog.paramIndex(), -1);
    EXPECT_EQ(catalog.flags(), uint32_t(BaseParam::NotMappable | BaseParam::CatalogName));
    EXPECT_EQ(catalog.name(cc), QStringLiteral("Parameter"));
    EXPECT_EQ(catalog.key(cc), QStringLiteral("parameter"));
    EXPECT_EQ(catalog.displayValue(cc).toString(), QStringLiteral("Cutoff"));
    EXPECT_EQ(catalog.displayValue(rpn).toString(), QStringLiteral("Custom"));
    EXPECT_FALSE(catalog.value(cc).isValid());
    EXPECT_FALSE(catalog.isMappable());
    EXPECT_TRUE(catalog.isAvailable(cc));
    EXPECT_TRUE(catalog.setValue(cc, QVariant(1)).isNoChange());

    // Without an owner, the display value is an empty string.
    const CatalogNameParam ownerless(nullptr);
    EXPECT_TRUE(ownerless.displayValue(cc).toString().isEmpty());
}

// In FlagsPipe only index 7 invalidates the layout. Every other index, including 42 (no parameter)
// and -1, gets no prerequisites and no relayout.
TEST(ParamFramework, DependenciesFollowTheLayoutFlag)
{
    const FlagsPipe kind;
    const pipe_t record = recordWithFlags(0);
    EXPECT_EQ(kind.dependencies(record, 7), (PipeParamDependencies{{}, true}));
    EXPECT_EQ(kind.dependencies(record, 1), (PipeParamDependencies{{}, false}));
    EXPECT_EQ(kind.dependencies(record, 42), (PipeParamDependencies{{}, false}));
    EXPECT_EQ(kind.dependencies(record, -1), (PipeParamDependencies{{}, false}));
}

// addPrerequisite keeps the first-seen order, ignores repeats and ignores -1: adding 5, 2, 5, -1
// leaves {5, 2}.
TEST(ParamFramework, PrerequisitesKeepOrderWithoutRepeatsOrNone)
{
    PipeParamDependencies d;
    d.addPrerequisite(5);
    d.addPrerequisite(2);
    d.addPrerequisite(5);
    d.addPrerequisite(-1);
    EXPECT_EQ(d.prerequisites, (QVector<int32_t>{5, 2}));
}

// The default FlagsPipe range covers indexes 3 to 6, and every bulk action writes all four of
// them. Enable All and Disable All write regardless of current state, while Invert flips each bit.
// Action texts must match exactly, case included, and any other text gives no change.
TEST(ParamFramework, BulkActionsOfAnInvertableRange)
{
    const FlagsPipe kind;
    EXPECT_EQ(kind.bulkActions(), (QStringList{"Enable All", "Disable All", "Invert"}));
    struct Case { const char *name; uint8_t bits; const char *action; ParamEdit edit; };
    const Case cases[] = {
        {"invert only the first set", 0x01, "Invert", ParamEdit{{3, 0}, {4, 1}, {5, 1}, {6, 1}}},
        {"invert mixed", 0x0A, "Invert", ParamEdit{{3, 1}, {4, 0}, {5, 1}, {6, 0}}},
        {"enable all whatever is set", 0x0F, "Enable All", ParamEdit{{3, 1}, {4, 1}, {5, 1}, {6, 1}}},
        {"disable all", 0x00, "Disable All", ParamEdit{{3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"texts compare exactly", 0x00, "invert", ParamEdit::none()},
        {"unknown action", 0x00, "Reverse", ParamEdit::none()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kind.applyBulkAction(recordWithFlags(c.bits), QString::fromLatin1(c.action)), c.edit);
    }
}

TEST(ParamFramework, InvertSkipsIndexesWithoutAParameter)
{
    // The range reaches past the flags to 7 (a layout parameter, not a boolean) and 11 (none).
    const FlagsPipe kind(5, 12);
    // Bit 0x04 sets parameter 5, so Invert writes 0 there and 1 to each later index that has a
    // parameter.
    const ParamEdit edit = kind.applyBulkAction(recordWithFlags(0x04), QStringLiteral("Invert"));
    // 5 and 6 are flags; 7-10 read as false (no BoolValue); 11 and 12 have no parameter.
    EXPECT_EQ(edit, (ParamEdit{{5, 0}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}));
}

TEST(ParamFramework, NoRangeNoBulkActions)
{
    // A start index of -1 means there is no invertable range, so no actions are offered and any
    // action text gives no change.
    const FlagsPipe kind(-1, 6);
    EXPECT_FALSE(kind.hasInvertableRange());
    EXPECT_TRUE(kind.bulkActions().isEmpty());
    EXPECT_TRUE(kind.applyBulkAction(recordWithFlags(0), QStringLiteral("Enable All")).isNoChange());
    const UnknownPipe unknown;
    EXPECT_TRUE(unknown.bulkActions().isEmpty());
    EXPECT_TRUE(unknown.applyBulkAction(recordWithFlags(0), QStringLiteral("Invert")).isNoChange());
}

// Parameter 2 reads the note from byte 1 and its naming style from byte 2. Style 0 shows numbers
// and gets no tip, while styles 1 to 3 always get a tip. Style 255 follows the application
// setting, so it gets a tip under application style 2 but not under 0.
TEST(ParamFramework, NoteValueToolTipsOnlyInNameStyles)
{
    const FlagsPipe kind;
    const IParam *note = kind.findParam(2);
    struct Case { const char *name; uint8_t style; int appStyle; const char *tip; };
    const Case cases[] = {
        {"number style", 0, 2, nullptr},
        {"C4 style", 2, 2, "Note Number: 60"},
        {"C5 style", 1, 2, "Note Number: 60"},
        {"C3 style", 3, 0, "Note Number: 60"},
        {"application style, names", 255, 2, "Note Number: 60"},
        {"application style, numbers", 255, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The application style is shared state, so each case sets it before reading.
        setNoteNamingStyle(c.appStyle);
        pipe_t record = recordWithFlags(0);
        record.bytes[1] = 60;
        record.bytes[2] = c.style;
        const QVariant tip = note->valueToolTip(record);
        if (c.tip) {
            EXPECT_EQ(tip.toString(), QString::fromLatin1(c.tip));
        } else {
            EXPECT_FALSE(tip.isValid());
        }
    }
    // Restores style 2 so later tests do not inherit the 0 left by the last case.
    setNoteNamingStyle(2);
    // Other value types give no tool tip; the name is the name's tool tip.
    EXPECT_FALSE(kind.findParam(1)->valueToolTip(recordWithFlags(0)).isValid());
    EXPECT_EQ(kind.findParam(1)->nameToolTip(recordWithFlags(0)).toString(), QStringLiteral("Param 1"));
}

// ParamEdit::none() has no changes, no preview or relayout flag, and a zero-initialised record.
TEST(ParamFramework, ParamEditForms)
{
    EXPECT_TRUE(ParamEdit::none().changes.empty());
    EXPECT_TRUE(ParamEdit::none().isNoChange());
    EXPECT_FALSE(ParamEdit::none().preview);
    EXPECT_FALSE(ParamEdit::none().relayout);
    EXPECT_EQ(ParamEdit::none().record, pipe_t{});

    // The (index, value) constructor makes an edit with exactly one change.
    const ParamEdit one(4, -12);
    ASSERT_EQ(one.changes.size(), 1u);
    EXPECT_EQ(one.changes[0], (ParamChange{4, -12}));
    EXPECT_TRUE(one.hasWrites());

    // Repeats stay, in order; a count written last.
    ParamEdit spread{{5, 10}, {5, 11}};
    spread.add(4, 2);
    EXPECT_EQ(spread.changes, (ParamEdit::Changes{{5, 10}, {5, 11}, {4, 2}}));

    // A change aimed at index -1 does not count as a write, so an edit holding only such changes
    // is still no change.
    const ParamEdit skipped{{-1, 0}};
    EXPECT_FALSE(skipped.hasWrites());
    EXPECT_TRUE(skipped.isNoChange());

    // A one-entry change list equals the (index, value) form. Equality also compares the preview
    // flag, so setting preview makes the edits differ.
    EXPECT_EQ(ParamEdit(ParamEdit::Changes{{1, 2}}), ParamEdit(1, 2));
    ParamEdit previewed(1, 2);
    previewed.preview = true;
    EXPECT_FALSE(previewed == ParamEdit(1, 2));
}

// An edit that holds only an action writes nothing, yet still counts as a change because running
// the action is work left to do. Equality ignores the action.
TEST(ParamFramework, AnEditCarriesItsActionButComparesWithout)
{
    ParamEdit edit;
    edit.action = [](IPipeModelActions &actions) { actions.editPortName(19); };
    EXPECT_FALSE(edit.hasWrites());
    EXPECT_FALSE(edit.isNoChange());
    EXPECT_EQ(edit, ParamEdit());
    RecordingActions actions;
    edit.action(actions);
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("port 19")});
}

TEST(ParamFramework, ThePipeOwnsItsParameters)
{
    int destroyed = 0;
    {
        // The pipe lists three parameters, and 2 destructions are expected to reach the counter
        // once this inner scope ends it.
        testkinds::CountingPipe pipe(&destroyed);
        EXPECT_EQ(pipe.params().size(), 3u);
    }
    EXPECT_EQ(destroyed, 2);
}

// One IParam object serves any record: parameter 1 reads byte 0 of each record passed in, keeping
// no record of its own.
TEST(ParamFramework, ParametersAnswerForWhateverRecordTheyAreGiven)
{
    const FlagsPipe kind;
    const IParam *amount = kind.findParam(1);
    pipe_t a = recordWithFlags(0);
    pipe_t b = recordWithFlags(0);
    a.bytes[0] = 10;
    b.bytes[0] = 200;
    EXPECT_EQ(IntegerValue::fromVariant(amount->value(a)).value, 10);
    // A stored 200 reads back as 100, the top of the 0..100 range that the written value below
    // also uses.
    EXPECT_EQ(IntegerValue::fromVariant(amount->value(b)).value, 100);
    // Writing 42 yields a single change at the parameter's own index, 1.
    EXPECT_EQ(amount->setValue(a, QVariant::fromValue(IntegerValue(42, 0, 100))), ParamEdit(1, 42));
}

} // namespace

} // namespace file_paramframework_test
