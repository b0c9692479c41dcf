/*
 * Tests the free functions that turn pipe records into display names, keys and icon resource
 * paths, the port helpers that name and classify ports, and the hook that installs an icon cache.
 * Small builders make records of each kind, and most tests loop over a table of cases with
 * SCOPED_TRACE, so a failure names its row. Two test doubles stand in for the interfaces the
 * functions call: one answers port labels as scripted and records what it was asked, and the other
 * records each icon request. The installed icon cache is set through a free function rather than
 * held by any test object, so the test that uses it installs null both before and after.
 */
#include "printers.h"

#include "pipecore/records.h"
#include "pipes/ipipeiconcache.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipetypenames.h"

#include <QPixmap>
#include <QSet>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipetypenames_test {

namespace {

// Returns a record initialised by pipe_init for the given type id and nothing else, for kinds that
// need no further setup.
pipe_t typed(uint8_t type)
{
    pipe_t p;
    pipe_init(&p, type);
    return p;
}

// Uses input_init only for PIPE_TYPE_INPUT and output_init for every other type, so passing any
// non-input type gives an output record on that port.
pipe_t io(uint8_t type, port_t port)
{
    pipe_t p;
    if (type == PIPE_TYPE_INPUT)
        input_init(&p, port);
    else
        output_init(&p, port);
    return p;
}

// Builds a Note to Degree record and then sets its lookup mode. The table below expects mode 0 to
// take the key "scale-remap" and modes 1 to 3 to take "note-degree", and only mode 2 to use the
// degree_to_note icon.
pipe_t lookup(uint8_t mode)
{
    pipe_t p = typed(PIPE_TYPE_NOTE_TO_DEGREE);
    note_lookup_set_type(&p, mode);
    return p;
}

// A null file name gives an empty QString, which is what the table expects for kinds with no icon.
// Any other name gets the resource folder in front, so "clock.svg" becomes
// ":/zentrel_editor/Resources/clock.svg".
QString icon(const char *file)
{
    return file ? QStringLiteral(":/zentrel_editor/Resources/") + QLatin1String(file) : QString();
}

TEST(PipeTypeNames, NamesKeysAndIconsOfEveryKind)
{
    // A null key stands for the empty key. The last two fields are the icon for a plain request
    // and for a hybrid request.
    struct Case { const char *name; pipe_t record; const char *display; const char *key; const char *icon; const char *hybrid; };
    // Each modifier form is a freshly typed record with one bit or flag set: bit8_1 for the clock,
    // bit3_7 for the CC table and the modifier flag for CC and NRPN. The table expects these forms
    // to keep the generator's name and key but switch to a _mod icon, and both forms share one
    // _hybrid icon.
    pipe_t clockModifier = typed(PIPE_TYPE_CLOCK);
    pipe_set_bit8_1(&clockModifier, 1);
    pipe_t tableModifier = typed(PIPE_TYPE_CC_TABLE);
    pipe_set_bit3_7(&tableModifier, 1);
    pipe_t ccModifier = typed(PIPE_TYPE_CC);
    pipe_set_modifier_flag(&ccModifier, 1);
    pipe_t nrpnModifier = typed(PIPE_TYPE_CC_NRPN);
    pipe_set_modifier_flag(&nrpnModifier, 1);
    // Type 0 has no key and no icon, but the undefined ids 39, 45 and 63 still get invalid.svg.
    // For inputs and outputs the key and icon follow the port: ports 0-3 are MIDI, 4-7 are USB and
    // 8-15 are virtual. Types 14 and 15 are both "CC LFO" and differ only in icon, and CC, RPN and
    // NRPN share the key "cc-rpn-nrpn" while keeping separate names.
    const Case cases[] = {
        {"empty", typed(0), "Unknown", nullptr, nullptr, nullptr},
        {"input on MIDI A", io(1, 0), "Input", "midi-input", "midi_x.svg", "midi_x.svg"},
        {"input on USB B", io(1, 5), "Input", "usb-input", "pc_x.svg", "pc_x.svg"},
        {"input on virtual H", io(1, 15), "Input", "virtual-input", "virt_x.svg", "virt_x.svg"},
        {"output on MIDI D", io(2, 3), "Output", "midi-output", "midi_x.svg", "midi_x.svg"},
        {"output on USB A", io(2, 4), "Output", "usb-output", "pc_x.svg", "pc_x.svg"},
        {"output on virtual A", io(2, 8), "Output", "virtual-output", "virt_x.svg", "virt_x.svg"},
        {"note remap", typed(3), "Note Remap", "note-remap", "note_remap.svg", "note_remap.svg"},
        {"filter", typed(4), "Filter", "filter", "filter.svg", "filter.svg"},
        {"transpose", typed(5), "Transpose", "transpose", "transpose.svg", "transpose.svg"},
        {"velocity amp", typed(6), "Velocity Amp", "velocity-amp", "vel_amp.svg", "vel_amp.svg"},
        {"channel remap", typed(7), "Channel Remap", "channel-remap", "ch_remap.svg", "ch_remap.svg"},
        {"tempo divider", typed(8), "Tempo Divider", "tempo-divider", "tempo_div.svg", "tempo_div.svg"},
        {"sync delay", typed(9), "Sync Delay", "sync-delay", "sync_delay.svg", "sync_delay.svg"},
        {"harmonizer", typed(10), "Harmonizer", "harmonizer", "harmon.svg", "harmon.svg"},
        {"scale remap", typed(11), "Scale Remap", "scale-remap", "sc_remap.svg", "sc_remap.svg"},
        {"micro scale", typed(12), "Micro Scale", "micro-scale", "mcr_scale.svg", "mcr_scale.svg"},
        {"clock generator", typed(13), "Clock", "clock", "clock.svg", "clock_hybrid.svg"},
        {"clock modifier", clockModifier, "Clock", "clock", "clock_mod.svg", "clock_hybrid.svg"},
        {"lfo source", typed(14), "CC LFO", "cc-lfo", "cc_lfo.svg", "cc_lfo_hybrid.svg"},
        {"lfo modifier", typed(15), "CC LFO", "cc-lfo", "cc_lfo_mod.svg", "cc_lfo_hybrid.svg"},
        {"sustain", typed(16), "Sustain", "sustain", "sustain.svg", "sustain.svg"},
        {"channel filter", typed(17), "Channel Filter", "channel-filter", "ch_filter.svg", "ch_filter.svg"},
        {"cc remap", typed(18), "CC Remap", "cc-remap", "cc_remap.svg", "cc_remap.svg"},
        {"limiter", typed(19), "Limiter", "limiter", "limiter.svg", "limiter.svg"},
        {"transform", typed(20), "Transform", "transform", "transform.svg", "transform.svg"},
        {"dispatcher", typed(21), "Dispatcher", "dispatcher", "dispatcher.svg", "dispatcher.svg"},
        {"chance", typed(22), "Chance", "chance", "chance.svg", "chance.svg"},
        {"randomizer", typed(23), "Randomizer", "randomizer", "random.svg", "random.svg"},
        {"equalizer", typed(24), "Equalizer", "equalizer", "equalizer.svg", "equalizer.svg"},
        {"rescale", typed(25), "Rescale", "rescale", "rescale.svg", "rescale.svg"},
        {"note range filter", typed(26), "Note Range Filter", "note-range-filter", "note_r_filter.svg", "note_r_filter.svg"},
        {"cc range filter", typed(27), "CC Range Filter", "cc-range-filter", "cc_r_filter.svg", "cc_r_filter.svg"},
        {"channel range filter", typed(28), "Channel Range Filter", "channel-range-filter", "ch_r_filter.svg",
         "ch_r_filter.svg"},
        {"note repeater", typed(29), "Note Repeater", "note-repeater", "repeater.svg", "repeater.svg"},
        {"arpeggiator", typed(30), "Arpeggiator", "arpeggiator", "arp.svg", "arp.svg"},
        {"delay", typed(31), "Delay", "delay", "delay.svg", "delay.svg"},
        {"note length", typed(32), "Note Length", "note-length", "n_length.svg", "n_length.svg"},
        {"sync delay ms", typed(33), "Sync Delay Ms", "sync-delay-ms", "ms_delay.svg", "ms_delay.svg"},
        {"cc table generator", typed(34), "CC Table", "cc-table", "cc_table.svg", "cc_table_hybrid.svg"},
        {"cc table modifier", tableModifier, "CC Table", "cc-table", "cc_table_mod.svg", "cc_table_hybrid.svg"},
        {"cc generator", typed(35), "CC", "cc-rpn-nrpn", "nrpn.svg", "nrpn_hybrid.svg"},
        {"cc modifier", ccModifier, "CC", "cc-rpn-nrpn", "nrpn_mod.svg", "nrpn_hybrid.svg"},
        {"rpn generator", typed(36), "CC RPN", "cc-rpn-nrpn", "nrpn.svg", "nrpn_hybrid.svg"},
        {"nrpn modifier", nrpnModifier, "CC NRPN", "cc-rpn-nrpn", "nrpn_mod.svg", "nrpn_hybrid.svg"},
        {"lookup mode 0", lookup(0), "Note to Degree", "scale-remap", "note_to_degree.svg", "note_to_degree.svg"},
        {"lookup mode 1", lookup(1), "Note to Degree", "note-degree", "note_to_degree.svg", "note_to_degree.svg"},
        {"lookup mode 2", lookup(2), "Note to Degree", "note-degree", "degree_to_note.svg", "degree_to_note.svg"},
        {"lookup mode 3", lookup(3), "Note to Degree", "note-degree", "note_to_degree.svg", "note_to_degree.svg"},
        {"first undefined id", typed(39), "Unknown", nullptr, "invalid.svg", "invalid.svg"},
        {"undefined id 45", typed(45), "Unknown", nullptr, "invalid.svg", "invalid.svg"},
        {"highest id", typed(63), "Unknown", nullptr, "invalid.svg", "invalid.svg"},
    };
    for (const auto &c : cases) {
        // Every row runs the same four checks, so the trace is what tells the rows apart in a
        // failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pipeTypeName(c.record), QString::fromLatin1(c.display));
        // A kind with no key must give an empty QString rather than some placeholder text.
        EXPECT_EQ(pipeTypeKey(c.record), c.key ? QString::fromLatin1(c.key) : QString());
        // The second argument asks for the hybrid icon. Kinds without a hybrid variant give the
        // same path either way.
        EXPECT_EQ(pipeIconPath(c.record, false), icon(c.icon));
        EXPECT_EQ(pipeIconPath(c.record, true), icon(c.hybrid));
    }
}

TEST(PipeTypeNames, ThereAreThirtyNineDistinctKeys)
{
    QSet<QString> keys;
    // Sweeps ids 0 to 63. Inputs and outputs are tried on all 16 ports, because their key depends
    // on the port's kind. Note to Degree is tried in all 4 lookup modes, because mode 0 keys
    // differently from the others.
    for (int type = 0; type < 64; ++type) {
        if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT) {
            for (port_t port = 0; port < 16; ++port)
                keys.insert(pipeTypeKey(io(uint8_t(type), port)));
        } else if (type == PIPE_TYPE_NOTE_TO_DEGREE) {
            for (uint8_t mode = 0; mode < 4; ++mode)
                keys.insert(pipeTypeKey(lookup(mode)));
        } else {
            keys.insert(pipeTypeKey(typed(uint8_t(type))));
        }
    }
    // Unknown types give the empty key, so removing it leaves only real keys.
    keys.remove(QString());
    // This counts keys, not types. Ports of one kind share a key, generator and modifier forms
    // share one, the two LFO types share one, CC, RPN and NRPN share one, and lookup mode 0 reuses
    // "scale-remap".
    EXPECT_EQ(keys.size(), 39);
}

TEST(PipeTypeNames, PortKindsNamesAndIcons)
{
    // The kind is 0 for MIDI (ports 0-3), 1 for USB (4-7) and 2 for virtual (8-15). Any port from
    // 16 up is kind 3, with an empty name and the invalid icon.
    struct Case { int port; int kind; const char *name; const char *icon; };
    const Case cases[] = {
        {0, 0, "MIDI A", "midi_x.svg"},   {3, 0, "MIDI D", "midi_x.svg"},    {4, 1, "USB A", "pc_x.svg"},
        {5, 1, "USB B", "pc_x.svg"},      {7, 1, "USB D", "pc_x.svg"},       {8, 2, "Virtual A", "virt_x.svg"},
        {9, 2, "Virtual B", "virt_x.svg"}, {12, 2, "Virtual E", "virt_x.svg"}, {15, 2, "Virtual H", "virt_x.svg"},
        {16, 3, "", "invalid.svg"},       {20, 3, "", "invalid.svg"},        {255, 3, "", "invalid.svg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        const port_t port = port_t(c.port);
        EXPECT_EQ(portKind(port), c.kind);
        EXPECT_EQ(portName(port), QString::fromLatin1(c.name));
        // The icon path depends only on the port's kind: these loops check that neither direction
        // nor the hybrid flag changes it.
        for (bool isInput : {true, false}) {
            for (bool hybrid : {true, false})
                EXPECT_EQ(portIconPath(isInput, port, hybrid), icon(c.icon));
        }
    }
}

// Answers the label and source it was set up with, and records what it was asked.
class ScriptedProvider : public IPipeNameProvider
{
public:
    // With touchSource false, portLabel leaves *source as the caller set it. This lets a test see
    // what portDisplayName does when the provider reports no source.
    ScriptedProvider(QString label, int source, bool touchSource = true)
        : m_label(std::move(label)), m_source(source), m_touchSource(touchSource)
    {
    }

    // Records every argument before answering. It writes m_source only when the caller passed a
    // pointer and touching is enabled.
    QString portLabel(int *source, int direction, uint8_t port, int wantedSource) const override
    {
        asked = {direction, port, wantedSource};
        if (source && m_touchSource)
            *source = m_source;
        return m_label;
    }
    // None of these tests ask for short names, so this returns an empty string.
    QString pipeShortName(const pipe_t &, bool) const override { return {}; }

    // The defaults differ from every direction and port the tests expect, so a call that never
    // reaches portLabel fails the checks.
    struct Question { int direction = -2; int port = -1; int wanted = -2; };
    // Mutable because portLabel is a const override but must still record the question.
    mutable Question asked;

private:
    QString m_label;
    int m_source;
    bool m_touchSource;
};

TEST(PipeTypeNames, PortDisplayNames)
{
    struct Case { const char *name; QString label; int source; bool touch; int port; bool input; const char *text; };
    // A source of 1 or 2 with a non-empty label gives the kind's prefix plus the label, as in
    // "MIDI Keys", and a port of kind none shows the label alone. A source of 0 ignores the label
    // and gives the port name, so "FROM A" on port 0 becomes "MIDI A". The same happens with an
    // empty label or a source the provider never wrote, and for kind none that name is empty.
    const Case cases[] = {
        {"preset name on MIDI A", "Keys", 2, true, 0, true, "MIDI Keys"},
        {"device name on USB C", "Synth", 1, true, 6, false, "USB Synth"},
        {"preset name on a virtual bus", "Loop", 2, true, 10, true, "Virtual Loop"},
        {"named port of kind none", "Odd", 2, true, 16, true, "Odd"},
        {"generic label", "FROM A", 0, true, 0, true, "MIDI A"},
        {"generic label, output", "TO F", 0, true, 13, false, "Virtual F"},
        {"named source but empty label", "", 2, true, 4, true, "USB A"},
        {"source left untouched", "Keys", 2, false, 1, true, "MIDI B"},
        {"generic label of kind none", "", 0, true, 16, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptedProvider provider(c.label, c.source, c.touch);
        EXPECT_EQ(portDisplayName(provider, port_t(c.port), c.input), QString::fromLatin1(c.text));
        // Direction is 0 for an input and 1 for an output. The port is passed through unchanged,
        // and every request asks for the best available label.
        EXPECT_EQ(provider.asked.direction, c.input ? 0 : 1);
        EXPECT_EQ(provider.asked.port, c.port);
        EXPECT_EQ(provider.asked.wanted, IPipeNameProvider::LABEL_BEST_AVAILABLE);
    }
}

// Returns a non-null 4x4 red icon, so the test can tell an answer from the cache apart from the
// null icon pipeIcon gives when no cache is installed.
class RecordingIconCache : public IPipeIconCache
{
public:
    QIcon pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider) override
    {
        askedPipe = pipe;
        askedHybrid = hybrid;
        askedProvider = provider;
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    }
    pipe_t askedPipe = {};
    bool askedHybrid = false;
    IPipeNameProvider *askedProvider = nullptr;
};

TEST(PipeTypeNames, IconsComeFromTheInstalledCache)
{
    const pipe_t clock = typed(PIPE_TYPE_CLOCK);
    // Cleared first so the null-icon check does not depend on a cache left installed by another
    // test.
    setPipeIconCache(nullptr);
    EXPECT_TRUE(pipeIcon(clock, true, nullptr).isNull());

    RecordingIconCache cache;
    ScriptedProvider provider(QStringLiteral("Keys"), 2);
    setPipeIconCache(&cache);
    EXPECT_EQ(pipeIconCache(), &cache);
    // The record, the hybrid flag and the provider pointer must all reach the cache unchanged.
    EXPECT_FALSE(pipeIcon(clock, true, &provider).isNull());
    EXPECT_EQ(cache.askedPipe, clock);
    EXPECT_TRUE(cache.askedHybrid);
    EXPECT_EQ(cache.askedProvider, &provider);
    // The cache is a local, so leaving it installed would leave a dangling pointer for any later
    // caller.
    setPipeIconCache(nullptr);
}

} // namespace

} // namespace file_pipetypenames_test
