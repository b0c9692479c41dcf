// The editor pipes of the Input, Output, Transpose, Velocity Amp and Sustain kinds.

#include "kindrig.h"

#include "pipes/iopipes.h"
#include "pipes/ipipenameprovider.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_kinds_io_test {

namespace {

using namespace kindrig;

// Builds an input record for the given port. The tests treat ports 0 to 15 as valid: the source
// edit refuses 16, and also 40 when it is given as a plain number.
pipe_t input(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

// Output counterpart of input. Its port reads back through OutputPipe::port as a port name id
// shifted by 16.
pipe_t output(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

// Transpose record. Its int8 can hold -128, which the editor reads and shows as -127.
pipe_t transpose(int8_t semitones)
{
    pipe_t p;
    transpose_init(&p, semitones);
    return p;
}

// The word is the amplification in 1/256 steps, as the tests read it: 256 shows 100%, 128 shows
// 50%, and 255 shows 99% because the percentage drops the fraction (255 * 100 / 256 = 99.6).
pipe_t velocityAmp(uint16_t word)
{
    pipe_t p;
    velocity_amp_init(&p, word);
    return p;
}

// After sustain_init, the pedal flag goes to byte 0 and the mode index to byte 1. They are written
// raw, so a test can store a mode past the four known ones, such as 9.
pipe_t sustain(bool pedal, uint8_t mode)
{
    pipe_t p;
    sustain_init(&p);
    pipe_set_byte0(&p, pedal ? 1 : 0);
    pipe_set_byte1(&p, mode);
    return p;
}

// Records what an edit's deferred action asks of the model: each editPortName call appends its id
// to ports, and each resetPreview bumps resets.
class RecordingActions : public IPipeModelActions
{
public:
    void editPortName(uint16_t portNameId) override { ports.push_back(portNameId); }
    void resetPreview() override { ++resets; }
    std::vector<uint16_t> ports;
    int resets = 0;
};

// Names input port 1 "Keys" as a preset name; every other port keeps its generic label.
class NamingProvider : public IPipeNameProvider
{
public:
    // source is optional and only written when given; the last argument is ignored. Input port 1
    // is named "Keys". Every other port gets "FROM " plus its letter, so port 2 gives "FROM C".
    QString portLabel(int *source, int direction, uint8_t port, int) const override
    {
        const bool named = direction == 0 && port == 1;
        if (source)
            *source = named ? LABEL_PRESET : LABEL_GENERIC;
        return named ? QStringLiteral("Keys") : QStringLiteral("FROM %1").arg(QChar('A' + port));
    }
    QString pipeShortName(const pipe_t &, bool) const override { return {}; }
};

class NamingOwner : public IEditorPipeOwner
{
public:
    // provider is mutable because this const getter hands out a non-const pointer to it.
    IPipeNameProvider *pipeNameProvider() const override { return &provider; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return nullptr; }
    bool isShownInWindow() const override { return true; }
    QString catalogParameterName(const pipe_t &) const override { return {}; }
    mutable NamingProvider provider;
};

TEST(IoKinds, ParameterLists)
{
    const ParamNames in[] = {{1, "Source", "source"}, {2, "Name", "name"}};
    const ParamNames out[] = {{1, "Destination", "destination"}, {2, "Name", "name"}};
    const ParamNames tr[] = {{1, "Semitones", "semitones"}};
    const ParamNames amp[] = {{1, "Amplification", "amplification"}};
    const ParamNames sus[] = {{1, "Pedal On", "pedalOn"}, {2, "Mode", "mode"}};
    checkParamList(input(0), in);
    checkParamList(output(0), out);
    checkParamList(transpose(0), tr);
    checkParamList(velocityAmp(256), amp);
    checkParamList(sustain(false, 0), sus);

    // The port name row is editor-only: nothing may map onto it; every row is always available.
    KindView view(input(0));
    EXPECT_TRUE(view.param(1).isMappable());
    EXPECT_FALSE(view.param(2).isMappable());
    for (const IParam *param : view.pipe().params())
        EXPECT_TRUE(param->isAvailable(view.record()));
}

TEST(IoKinds, PortNameIdsTellDirection)
{
    // Input ports are their own name ids, while outputs add 16 (3 -> 19, 15 -> 31). Ids 0..15 and
    // 16..31 therefore keep the two directions apart.
    EXPECT_EQ(InputPipe().port(input(3)), 3);
    EXPECT_EQ(OutputPipe().port(output(3)), 19);
    EXPECT_EQ(OutputPipe().port(output(15)), 31);
}

TEST(IoKinds, ValuesAndTexts)
{
    // Each case names a record, the row index and the text expected to be shown. A mode of 9 lies
    // past the four-entry mode table and shows as empty.
    const ShownCase cases[] = {
        {"input port", input(3), 1, "MIDI D"},
        {"output port", output(9), 1, "Virtual B"},
        {"name button", input(0), 2, "Edit..."},
        {"positive semitones", transpose(7), 1, "+7"},
        {"zero semitones", transpose(0), 1, "+0"},
        {"negative semitones", transpose(-12), 1, "-12"},
        {"lowest stored semitones read as -127", transpose(-128), 1, "-127"},
        {"unchanged amplification", velocityAmp(256), 1, "100%"},
        {"half amplification", velocityAmp(128), 1, "50%"},
        {"word 255 rounds down", velocityAmp(255), 1, "99%"},
        {"largest word", velocityAmp(65535), 1, "25599%"},
        {"pedal up", sustain(false, 0), 1, "Off"},
        {"pedal down", sustain(true, 0), 1, "On"},
        {"mode all", sustain(false, 0), 2, "All"},
        {"mode semi sostenuto", sustain(false, 2), 2, "Semi Sostenuto"},
        {"mode past the table", sustain(false, 9), 2, ""},
    };
    checkShownCases(cases);

    KindView in(input(3));
    EXPECT_EQ(PortValue::fromVariant(in.value(1)).port, 3);
    EXPECT_EQ(ButtonValue::fromVariant(in.value(2)), ButtonValue("Edit..."));
    // IntegerValue holds value, minimum and maximum. Transpose spans -127..127. Amplification
    // spans 0..25599 percent, the top being 65535 * 100 / 256 with the fraction dropped.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(transpose(-128)).value(1)), IntegerValue(-127, -127, 127));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(velocityAmp(255)).value(1)), IntegerValue(99, 0, 25599));
    EXPECT_EQ(BoolValue::fromVariant(KindView(sustain(true, 0)).value(1)), BoolValue(true, "On", "Off"));
    const ComboValue mode = ComboValue::fromVariant(KindView(sustain(false, 3)).value(2));
    EXPECT_EQ(mode.selected, 3);
    EXPECT_EQ(mode.tokens, (QStringList{"all", "chord", "semiSostenuto", "sostenuto"}));
    // An empty result from validate(true) means selected index 3, within the four tokens, raises
    // no complaint.
    EXPECT_TRUE(mode.validate(true).isEmpty());
}

TEST(IoKinds, PortsShowTheNamesTheOwnerKnows)
{
    NamingOwner owner;
    KindView named(input(1), &owner);
    // A preset label replaces only the letter after the group name ("MIDI Keys"). A generic label
    // leaves the built-in text, giving "MIDI C" rather than "FROM C".
    EXPECT_EQ(named.shown(1), QStringLiteral("MIDI Keys"));
    KindView generic(input(2), &owner);
    EXPECT_EQ(generic.shown(1), QStringLiteral("MIDI C"));
    KindView out(output(1), &owner);
    EXPECT_EQ(out.shown(1), QStringLiteral("MIDI B")) << "the provider names only the input direction";
}

TEST(IoKinds, EditsReadBackThroughTheEngine)
{
    // Each case gives the record, the row, the value sent, the writes the edit must produce and
    // the text read back once the engine has applied them. ParamEdit::none() marks an edit that
    // writes nothing, as with the stored value or a port past 15. Amplification edits round up:
    // 99% writes 254 (99 * 256 / 100 = 253.44), and 25599% writes 65534 rather than 65535.
    const EditCase cases[] = {
        {"source: the stored port", input(3), 1, v(PortValue(3)), ParamEdit::none(), "MIDI D"},
        {"source: past the ports", input(3), 1, v(PortValue(16)), ParamEdit::none(), "MIDI D"},
        {"source: another port", input(3), 1, v(PortValue(5)), ParamEdit{{1, 5}}, "USB B"},
        {"source: a plain number", input(0), 1, QVariant(9u), ParamEdit{{1, 9}}, "Virtual B"},
        {"source: a plain number past the ports", input(0), 1, QVariant(40u), ParamEdit::none(), "MIDI A"},
        {"destination", output(0), 1, v(PortValue(12)), ParamEdit{{1, 12}}, "Virtual E"},
        {"destination: the stored port", output(12), 1, v(PortValue(12)), ParamEdit::none(), "Virtual E"},
        {"semitones to zero", transpose(5), 1, integer(0), ParamEdit{{1, 0}}, "+0"},
        {"semitones down", transpose(5), 1, integer(-12), ParamEdit{{1, -12}}, "-12"},
        {"semitones: the stored value", transpose(5), 1, integer(5), ParamEdit::none(), "+5"},
        {"semitones from -128 to -127", transpose(-128), 1, integer(-127), ParamEdit{{1, -127}}, "-127"},
        {"amplification 100%", velocityAmp(128), 1, integer(100), ParamEdit{{1, 256}}, "100%"},
        {"amplification 50%", velocityAmp(256), 1, integer(50), ParamEdit{{1, 128}}, "50%"},
        {"amplification 99% rounds up", velocityAmp(256), 1, integer(99), ParamEdit{{1, 254}}, "99%"},
        {"amplification 0%", velocityAmp(256), 1, integer(0), ParamEdit{{1, 0}}, "0%"},
        {"amplification at the top", velocityAmp(256), 1, integer(25599), ParamEdit{{1, 65534}}, "25599%"},
        {"amplification: the stored word", velocityAmp(128), 1, integer(50), ParamEdit::none(), "50%"},
        {"pedal down", sustain(false, 0), 1, flag(true), ParamEdit{{1, 1}}, "On"},
        {"pedal up from a plain bool", sustain(true, 0), 1, QVariant(false), ParamEdit{{1, 0}}, "Off"},
        {"pedal: the stored state", sustain(true, 0), 1, flag(true), ParamEdit::none(), "On"},
        {"mode sostenuto", sustain(false, 0), 2, choice(3), ParamEdit{{2, 3}}, "Sostenuto"},
        {"mode chord", sustain(false, 2), 2, choice(1), ParamEdit{{2, 1}}, "Chord"},
        {"mode: the stored mode", sustain(false, 2), 2, choice(2), ParamEdit::none(), "Semi Sostenuto"},
    };
    checkEditCases(cases);
}

TEST(IoKinds, TheNameButtonOpensThePortNameEditor)
{
    // The same check runs for both directions. The button on port 3 opens name id 3 for an input
    // and 19 for an output.
    for (const auto &[record, id] : {std::pair{input(3), 3}, std::pair{output(3), 19}}) {
        KindView view(record);
        // Pressing the button writes nothing to the record. Its only effect is the action, which
        // runs later against whatever model actions are passed to it.
        const ParamEdit edit = view.edit(2, v(ButtonValue("Edit...")));
        EXPECT_FALSE(edit.hasWrites());
        ASSERT_TRUE(edit.action);
        RecordingActions actions;
        edit.action(actions);
        EXPECT_EQ(actions.ports, std::vector<uint16_t>{uint16_t(id)});
        EXPECT_EQ(actions.resets, 0);
    }
}

TEST(IoKinds, AnInputMovesToTheListOfItsNewPort)
{
    // Runs the edit through an engine store, which keeps each input in the list of its port. A
    // port change must therefore move the pipe from one list to the other.
    EngineStore store;
    const pipe_id_t id = store.add(input(3));
    KindView view(store.pipe(id));
    store.apply(id, view.edit(1, v(PortValue(7))));
    EXPECT_EQ(io_get_port(&store.pipe(id)), 7);
    // Collects the ids of the pipes listed under a port, with the callback returning true for each
    // member.
    const auto members = [&](uint8_t list) {
        std::vector<int> ids;
        store.editor().store()->forEachListMember(list, [&](pipe_id_t member, const pipe_t &) {
            ids.push_back(member);
            return true;
        });
        return ids;
    };
    EXPECT_EQ(members(3), std::vector<int>{});
    EXPECT_EQ(members(7), std::vector<int>{id});
    // After the move, port 7 reads "USB D".
    EXPECT_EQ(KindView(store.pipe(id)).shown(1), QStringLiteral("USB D"));
}

TEST(IoKinds, UnknownIndexesGiveEmptyAnswers)
{
    // Row 9 lies past the rows of each of these kinds. Every answer must be empty, and setting a
    // value writes nothing.
    for (const pipe_t &record : {input(0), transpose(1), velocityAmp(256), sustain(false, 0)}) {
        KindView view(record);
        const IParam &param = view.param(9);
        EXPECT_TRUE(param.name(record).isEmpty());
        EXPECT_TRUE(param.key(record).isEmpty());
        EXPECT_FALSE(param.value(record).isValid());
        EXPECT_FALSE(param.setValue(record, integer(1)).hasWrites());
    }
}

} // namespace

} // namespace file_kinds_io_test
