/*
 * Checks how pipes and ports get their names. BasePipeNameProvider gives generic port labels and
 * short kind names. SyncedPipeNameProvider chooses among the preset name, the device default and
 * the generic label. The remaining tests cover the long display names with the reverse creation of
 * pipes, and PortNameValidator's edit rules. The synced provider takes default names from the
 * RecordingSync hub only while its inSync flag is set, else from the PipelineModel's saved copy,
 * and takes preset names from the document. Each portLabel call reports in its out-parameter which
 * source answered, and kUntouched shows the cases where that parameter must stay unwritten.
 */
#include "support/document/recordingsync.h"

#include "document/dummysync.h"
#include "document/pipedisplayname.h"
#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"
#include "document/portnamevalidator.h"

#include "pipecore/records.h"

#include <QUndoStack>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipenameprovider_test {

namespace {

// Put into the out-parameter before a call, so that a test can tell a written LABEL_NONE apart
// from no write at all.
constexpr int kUntouched = 99;

// Any type other than PIPE_TYPE_INPUT gives an Output record on the port.
pipe_t io(uint8_t type, port_t port)
{
    pipe_t p;
    if (type == PIPE_TYPE_INPUT)
        input_init(&p, port);
    else
        output_init(&p, port);
    return p;
}

// Only pipe_init runs, with the raw kind, so kinds that have no meaning (0, 39, 63) can still be
// asked for a name.
pipe_t ofKind(uint8_t kind)
{
    pipe_t p;
    pipe_init(&p, kind);
    return p;
}

TEST(BasePipeNameProvider, GenericLabels)
{
    BasePipeNameProvider names;
    struct Case { int direction; int port; const char *label; };
    // The expected labels put ports 0–11 on A–D by port modulo 4 (port 11: 11 mod 4 = 3, so D) and
    // ports 12–15 on E–H. Direction 0 reads FROM and direction 1 reads TO.
    const Case cases[] = {
        {0, 0, "FROM A"}, {0, 3, "FROM D"}, {0, 4, "FROM A"},  {0, 11, "FROM D"}, {0, 12, "FROM E"},
        {0, 13, "FROM F"}, {0, 15, "FROM H"}, {1, 5, "TO B"},  {1, 9, "TO B"},    {1, 14, "TO G"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Reset for each case, so that the check below sees only this call's write.
        int source = kUntouched;
        EXPECT_EQ(names.portLabel(&source, c.direction, uint8_t(c.port), IPipeNameProvider::LABEL_PRESET),
                  QString::fromLatin1(c.label));
        // The base provider answers with the generic label even when LABEL_PRESET is asked for.
        EXPECT_EQ(source, IPipeNameProvider::LABEL_GENERIC);
    }
    // Directions outside 0..1 and ports past 15 (255 passes through uint8_t unchanged) have no
    // label, whatever source is wanted.
    for (auto [direction, port] : {std::pair{2, 0}, {-1, 0}, {0, 16}, {1, 255}}) {
        int source = kUntouched;
        EXPECT_TRUE(names.portLabel(&source, direction, uint8_t(port), 3).isEmpty());
        EXPECT_EQ(source, kUntouched) << "untouched for a port that does not exist";
    }
    // A null out-pointer is accepted and the label is still returned.
    EXPECT_EQ(names.portLabel(nullptr, 0, 1, 0), QStringLiteral("FROM B"));
}

TEST(BasePipeNameProvider, ShortNamesByKind)
{
    BasePipeNameProvider names;
    struct Case { uint8_t kind; const char *name; };
    // Kind 0 gives an empty name and unknown kinds give "?". Several kinds share one short name: 4
    // and 17, 14 and 15, and 26 to 28.
    const Case cases[] = {
        {0, ""},              {3, "NOTE REMAP"}, {4, "FILTER"},      {5, "TRANSPOSE"},   {6, "VEL AMP"},
        {7, "CH REMAP"},      {8, "TEMPO DIV"},  {9, "SYNC DELAY"},  {10, "HARMON"},     {11, "SC REMAP"},
        {12, "MCR SCALE"},    {13, "CLOCK"},     {14, "CC LFO"},     {15, "CC LFO"},     {16, "SUSTAIN"},
        {17, "FILTER"},       {18, "CC REMAP"},  {19, "LIMITER"},    {20, "TRANSFORM"},  {21, "DISPATCHER"},
        {22, "CHANCE"},       {23, "RANDOM"},    {24, "EQUALIZER"},  {25, "RESCALE"},    {26, "RANGE FLTR"},
        {27, "RANGE FLTR"},   {28, "RANGE FLTR"}, {29, "REPEATER"},  {30, "ARP"},        {31, "DELAY"},
        {32, "LENGTH"},       {33, "SYNC DELAY MS"}, {34, "CC TABLE"}, {35, "CC"},       {36, "CC RPN"},
        {37, "CC NRPN"},      {39, "?"},         {63, "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        const QString name = names.pipeShortName(ofKind(c.kind), false);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        // The table's longest name, SYNC DELAY MS, is exactly 13 characters, so the bound is
        // tight.
        EXPECT_LE(name.size(), 13);
        // For these kinds the device flag changes nothing; it matters only for Inputs and Outputs,
        // as the next test shows.
        EXPECT_EQ(names.pipeShortName(ofKind(c.kind), true), name);
    }
    // The note lookup kind is named by the lookup type that its initialiser or
    // note_lookup_set_type stored, not by its kind alone; lookup type 3 falls to "?".
    pipe_t lookup;
    note_to_degree_init(&lookup);
    EXPECT_EQ(names.pipeShortName(lookup, false), QStringLiteral("NOTE TO DEG"));
    degree_to_note_init(&lookup);
    EXPECT_EQ(names.pipeShortName(lookup, false), QStringLiteral("DEG TO NOTE"));
    note_lookup_set_type(&lookup, NOTE_LOOKUP_SCALE_REMAP);
    EXPECT_EQ(names.pipeShortName(lookup, false), QStringLiteral("SC REMAP"));
    note_lookup_set_type(&lookup, 3);
    EXPECT_EQ(names.pipeShortName(lookup, false), QStringLiteral("?"));
}

TEST(BasePipeNameProvider, InputsAndOutputsByPortOrByPortGroup)
{
    BasePipeNameProvider names;
    struct Case { uint8_t type; port_t port; const char *view; const char *device; };
    // Without the device flag the label is the port letter, as in portLabel. With it, the label is
    // the port's group: here ports 0 and 3 are MIDI, 4 and 7 are USB, and 9 and 12 are VIRT.
    const Case cases[] = {
        {PIPE_TYPE_INPUT, 0, "FROM A", "FROM MIDI"},  {PIPE_TYPE_INPUT, 7, "FROM D", "FROM USB"},
        {PIPE_TYPE_INPUT, 12, "FROM E", "FROM VIRT"}, {PIPE_TYPE_OUTPUT, 9, "TO B", "TO VIRT"},
        {PIPE_TYPE_OUTPUT, 3, "TO D", "TO MIDI"},     {PIPE_TYPE_OUTPUT, 4, "TO A", "TO USB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(names.pipeShortName(io(c.type, c.port), false), QString::fromLatin1(c.view));
        EXPECT_EQ(names.pipeShortName(io(c.type, c.port), true), QString::fromLatin1(c.device));
    }
    // Taken whole, 0x14 would be port 20, which is past every port that exists.
    pipe_t high = io(PIPE_TYPE_OUTPUT, 0);
    high.bytes[0] = 0x14; // the port is the low four bits: 4
    EXPECT_EQ(names.pipeShortName(high, true), QStringLiteral("TO USB"));
}

class SyncedPipeNameProviderTest : public ::testing::Test
{
protected:
    // The document gets m_stack and m_dummy, not m_hub. Edits made through it therefore reach the
    // dummy, while the provider under test reads m_hub.
    SyncedPipeNameProviderTest() : m_document(nullptr, &m_stack, 256, 16, nullptr, nullptr, &m_dummy, nullptr) {}

    // Reads the whole set, changes one slot at direction * 16 + port (output 2 is slot 18) and
    // applies the set again, so the name goes in the way any edit does.
    void setPresetName(int direction, port_t port, const QString &name)
    {
        PortNameSet names = m_document.portNames(PipelineModel::PRESET_NAMES);
        names[size_t(direction * 16 + port)] = name;
        m_document.applyPortNames(PipelineModel::PRESET_NAMES, names);
    }
    void setDocumentDefaultName(int direction, port_t port, const QString &name)
    {
        PortNameSet names = m_document.portNames(PipelineModel::DEFAULT_NAMES);
        names[size_t(direction * 16 + port)] = name;
        m_document.applyPortNames(PipelineModel::DEFAULT_NAMES, names);
    }

    // These are declared before m_document, so they are built before it and destroyed after it.
    QUndoStack m_stack;
    DummySync m_dummy;
    // The tests set inSync and defaultNames on this hub directly to choose what the provider sees.
    RecordingSync m_hub;
    PipelineModel m_document;
};

TEST_F(SyncedPipeNameProviderTest, TheBestLabelIsThePresetNameThenTheDefaultThenTheGenericOne)
{
    SyncedPipeNameProvider names(&m_hub, &m_document);
    // source is not reset between calls; each call overwrites it, so every check reads the latest
    // answer.
    int source = kUntouched;
    EXPECT_EQ(names.portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("FROM A"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_GENERIC);

    // The hub's default names count only once inSync is set.
    m_hub.inSync = true;
    m_hub.defaultNames[0] = QStringLiteral("KEYS");
    EXPECT_EQ(names.portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("KEYS"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_DEVICE_DEFAULT);

    setPresetName(0, 0, QStringLiteral("LEAD SYNTH"));
    EXPECT_EQ(names.portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("LEAD SYNTH"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_PRESET);
    // DEFAULT_OR_GENERIC skips the preset name even though one is now set.
    EXPECT_EQ(names.portLabel(&source, 0, 0, IPipeNameProvider::LABEL_DEFAULT_OR_GENERIC), QStringLiteral("KEYS"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_DEVICE_DEFAULT);
    // The view form of an Input follows its preset name, while the device form keeps the port
    // group.
    EXPECT_EQ(names.pipeShortName(io(PIPE_TYPE_INPUT, 0), false), QStringLiteral("LEAD SYNTH"));
    EXPECT_EQ(names.pipeShortName(io(PIPE_TYPE_INPUT, 0), true), QStringLiteral("FROM MIDI"));
}

TEST_F(SyncedPipeNameProviderTest, DefaultNamesComeFromTheHubInSyncElseFromTheDocument)
{
    SyncedPipeNameProvider names(&m_hub, &m_document);
    // Slot 16 + 2 is output 2. The hub and the document hold different names there, so the answer
    // shows which copy was read.
    m_hub.defaultNames[16 + 2] = QStringLiteral("HUB NAME");
    setDocumentDefaultName(1, 2, QStringLiteral("SAVED NAME"));
    int source = kUntouched;

    // The hub is not in sync yet, so the document's saved default answers.
    EXPECT_EQ(names.portLabel(&source, 1, 2, IPipeNameProvider::LABEL_DEVICE_DEFAULT), QStringLiteral("SAVED NAME"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_DEVICE_DEFAULT);
    m_hub.inSync = true;
    EXPECT_EQ(names.portLabel(&source, 1, 2, IPipeNameProvider::LABEL_DEVICE_DEFAULT), QStringLiteral("HUB NAME"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_DEVICE_DEFAULT);
    // In sync, the hub's empty name is the answer: the document's copy is not asked.
    m_hub.defaultNames[16 + 2].clear();
    EXPECT_TRUE(names.portLabel(&source, 1, 2, IPipeNameProvider::LABEL_DEVICE_DEFAULT).isEmpty());
    EXPECT_EQ(source, IPipeNameProvider::LABEL_NONE);
    // Output port 2 is the third letter, C.
    EXPECT_EQ(names.portLabel(&source, 1, 2, IPipeNameProvider::LABEL_DEFAULT_OR_GENERIC), QStringLiteral("TO C"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_GENERIC);
}

TEST_F(SyncedPipeNameProviderTest, EachWantedSource)
{
    SyncedPipeNameProvider names(&m_hub, &m_document);
    setPresetName(0, 4, QStringLiteral("PAD"));
    struct Case { const char *name; int wanted; port_t port; const char *label; int source; };
    // Wanting LABEL_NONE leaves source untouched, and an unknown wanted value (17) is treated as
    // generic. A missing name or a nonexistent port writes LABEL_NONE, whereas
    // BasePipeNameProvider left source untouched for port 16.
    const Case cases[] = {
        {"none", IPipeNameProvider::LABEL_NONE, 4, "", kUntouched},
        {"generic", IPipeNameProvider::LABEL_GENERIC, 4, "FROM A", IPipeNameProvider::LABEL_GENERIC},
        {"preset", IPipeNameProvider::LABEL_PRESET, 4, "PAD", IPipeNameProvider::LABEL_PRESET},
        {"no preset name", IPipeNameProvider::LABEL_PRESET, 5, "", IPipeNameProvider::LABEL_NONE},
        {"no default name", IPipeNameProvider::LABEL_DEVICE_DEFAULT, 4, "", IPipeNameProvider::LABEL_NONE},
        {"unknown source", 17, 4, "FROM A", IPipeNameProvider::LABEL_GENERIC},
        {"a port that does not exist", IPipeNameProvider::LABEL_BEST_AVAILABLE, 16, "", IPipeNameProvider::LABEL_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int source = kUntouched;
        EXPECT_EQ(names.portLabel(&source, 0, c.port, c.wanted), QString::fromLatin1(c.label));
        EXPECT_EQ(source, c.source);
    }
}

TEST_F(SyncedPipeNameProviderTest, WithoutADocumentOnlyTheHubAndTheGenericLabelsAnswer)
{
    // With a null document there is no preset name at all.
    SyncedPipeNameProvider names(&m_hub, nullptr);
    int source = kUntouched;
    EXPECT_TRUE(names.portLabel(&source, 0, 1, IPipeNameProvider::LABEL_PRESET).isEmpty());
    EXPECT_EQ(source, IPipeNameProvider::LABEL_NONE);
    // With no preset and the hub out of sync, the answer falls through to the generic label.
    EXPECT_EQ(names.portLabel(&source, 0, 1, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("FROM B"));
    m_hub.inSync = true;
    m_hub.defaultNames[1] = QStringLiteral("DRUMS");
    EXPECT_EQ(names.portLabel(&source, 0, 1, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("DRUMS"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_DEVICE_DEFAULT);

    // This provider is built before the default name is set, so its answer shows that it reads the
    // document when asked.
    SyncedPipeNameProvider noHub(nullptr, &m_document);
    setDocumentDefaultName(0, 1, QStringLiteral("OFFLINE"));
    EXPECT_EQ(noHub.portLabel(&source, 0, 1, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("OFFLINE"));
}

// ---- display names ------------------------------------------------------------------------------

TEST(PipeDisplayName, NamesEveryKindAndCreatesItBack)
{
    // Indexed by kind - 1; nullptr marks kind 15, which has no name of its own.
    const char *names[] = {
        "Input",         "Output",        "Note Remap",    "Filter",          "Transpose",
        "Velocity Amp",  "Channel Remap", "Tempo Divider", "Sync Delay",      "Harmonizer",
        "Scale Remap",   "Micro Scale",   "Clock",         "CC LFO",          nullptr /* 15 */,
        "Sustain",       "Channel Filter", "CC Remap",     "Limiter",         "Transform",
        "Dispatcher",    "Chance",        "Randomizer",    "Equalizer",       "Rescale",
        "Note Range Filter", "CC Range Filter", "Channel Range Filter", "Note Repeater", "Arpeggiator",
        "Delay",         "Note Length",   "Sync Delay Ms", "CC Table",        "CC",
        "CC RPN",        "CC NRPN",
    };
    for (uint8_t kind = 1; kind <= 37; ++kind) {
        SCOPED_TRACE(int(kind));
        const char *name = names[kind - 1];
        // Kinds 14 and 15 share the display name "CC LFO", so creating a pipe from that name can
        // give back only one of them, and kind 15's round trip is skipped.
        if (!name) {
            EXPECT_EQ(pipeDisplayName(ofKind(kind)), QStringLiteral("CC LFO"));
            continue;
        }
        EXPECT_EQ(pipeDisplayName(ofKind(kind)), QString::fromLatin1(name));
        // Starting from an empty-kind record means that a passing kind check proves the creation
        // wrote the kind.
        pipe_t created = ofKind(PIPE_TYPE_EMPTY);
        ASSERT_TRUE(createPipeFromDisplayName(QString::fromLatin1(name), &created));
        EXPECT_EQ(pipe_get_type(&created), kind);
        EXPECT_EQ(pipeDisplayName(created), QString::fromLatin1(name));
        // Passes only if the created record is a source or is not a generator type, so any
        // generator kind must come out as a source.
        EXPECT_TRUE(created.isSource() || !created.isGeneratorType()) << "generators in their generator form";
    }
    // These are the same kinds that the short-name table gives "" or "?" for.
    for (uint8_t kind : {uint8_t(0), uint8_t(39), uint8_t(63)})
        EXPECT_EQ(pipeDisplayName(ofKind(kind)), QStringLiteral("Unknown"));
}

TEST(PipeDisplayName, TheNoteLookupKindIsNamedByItsLookupType)
{
    pipe_t lookup;
    note_to_degree_init(&lookup);
    EXPECT_EQ(pipeDisplayName(lookup), QStringLiteral("Note to Degree"));
    degree_to_note_init(&lookup);
    EXPECT_EQ(pipeDisplayName(lookup), QStringLiteral("Degree to Note"));
    note_lookup_set_type(&lookup, NOTE_LOOKUP_SCALE_REMAP);
    EXPECT_EQ(pipeDisplayName(lookup), QStringLiteral("Scale Remap"));
    note_lookup_set_type(&lookup, 3);
    EXPECT_EQ(pipeDisplayName(lookup), QStringLiteral("Unknown"));

    // "Scale Remap" is the display name of both kind 11 and the lookup kind set to the scale-remap
    // type; creation picks kind 11.
    pipe_t created;
    ASSERT_TRUE(createPipeFromDisplayName(QStringLiteral("Scale Remap"), &created));
    EXPECT_EQ(pipe_get_type(&created), PIPE_TYPE_SCALE_REMAP) << "kind 11, not the lookup kind";
    ASSERT_TRUE(createPipeFromDisplayName(QStringLiteral("Note to Degree"), &created));
    EXPECT_EQ(pipe_get_type(&created), PIPE_TYPE_NOTE_TO_DEGREE);
    EXPECT_EQ(note_lookup_get_type(&created), NOTE_LOOKUP_NOTE_TO_DEGREE);
    ASSERT_TRUE(createPipeFromDisplayName(QStringLiteral("Degree to Note"), &created));
    EXPECT_EQ(note_lookup_get_type(&created), NOTE_LOOKUP_DEGREE_TO_NOTE);
}

TEST(PipeDisplayName, CreationUsesTheKindsInitialisersWithTheirArguments)
{
    struct Case { const char *name; void (*make)(pipe_t *); };
    const Case cases[] = {
        {"Input", [](pipe_t *p) { input_init(p, 0); }},
        {"Note Remap", [](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); }},
        {"Velocity Amp", [](pipe_t *p) { velocity_amp_init(p, 384); }},
        {"Tempo Divider", [](pipe_t *p) { tempo_divider_init(p, 1); }},
        {"Micro Scale", [](pipe_t *p) { micro_scale_init(p, 0, 2, 0xFFFF); }},
        {"Clock", [](pipe_t *p) { bpm_init(p, 0); }},
        {"CC LFO", [](pipe_t *p) { lfo_init(p); }},
        {"Channel Range Filter", [](pipe_t *p) { filter_range_channels_init(p, 0); }},
        {"CC RPN", [](pipe_t *p) { cc_nrpn_init(p, 0, 0); }},
        {"CC NRPN", [](pipe_t *p) { cc_nrpn_init(p, 1, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t expected;
        c.make(&expected);
        pipe_t created;
        ASSERT_TRUE(createPipeFromDisplayName(QString::fromLatin1(c.name), &created));
        // The whole record is compared, so any argument that differs fails the case. For example,
        // cc_nrpn_init takes 0 for "CC RPN" and 1 for "CC NRPN".
        EXPECT_EQ(created, expected);
    }
}

TEST(PipeDisplayName, OtherNamesCreateNothing)
{
    // Matching is exact and case-sensitive: lower case, a trailing space, the empty string and a
    // capital T all fail.
    for (const char *name : {"Unknown", "input", "CC LFO ", "", "Note To Degree"}) {
        SCOPED_TRACE(name);
        // Byte 0 is set to 42 so that a partial write on failure would show up in the comparison.
        pipe_t record = ofKind(PIPE_TYPE_TRANSPOSE);
        record.bytes[0] = 42;
        const pipe_t before = record;
        EXPECT_FALSE(createPipeFromDisplayName(QString::fromLatin1(name), &record));
        EXPECT_EQ(record, before);
    }
}

// ---- the port-name validator --------------------------------------------------------------------

TEST(PortNameValidator, CapitalsOnOneLineWithinTheByteBudget)
{
    PortNameValidator validator(32);
    struct Case { const char *name; QString text; QValidator::State state; QString after; };
    // Seventeen é letters take two UTF-8 bytes each, 34 > 32, so the text is Invalid at only 17
    // characters, yet it is still capitalised. In the last case the trailing tab becomes a space,
    // and the 2 + 32 + 2 characters pass because only the 32 inner bytes are counted.
    const Case cases[] = {
        {"lower case", QStringLiteral("keys"), QValidator::Acceptable, QStringLiteral("KEYS")},
        {"tab and line feed", QStringLiteral("a\tb\nc"), QValidator::Acceptable, QStringLiteral("A B C")},
        {"32 bytes", QString(32, QLatin1Char('x')), QValidator::Acceptable, QString(32, QLatin1Char('X'))},
        {"33 bytes", QString(33, QLatin1Char('x')), QValidator::Invalid, QString(33, QLatin1Char('X'))},
        {"two-byte letters", QString(17, QChar(0x00E9)), QValidator::Invalid, QString(17, QChar(0x00C9))},
        {"spaces around do not count", QStringLiteral("  ") + QString(32, QLatin1Char('y')) + QStringLiteral("\t "),
         QValidator::Acceptable, QStringLiteral("  ") + QString(32, QLatin1Char('Y')) + QStringLiteral("  ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        // The cases never check the position.
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state);
        EXPECT_EQ(text, c.after) << "changed in place";
    }
}

TEST(PortNameValidator, FixupCutsThenCapitalisesWithoutTrimming)
{
    PortNameValidator validator(4);
    // Traced: the tab becomes a space and " ab" is 3 bytes; é would add 2 for 5 > 4, so the cut
    // falls there and "cd" goes with it. The leading space counts toward the budget here, unlike
    // in validate.
    QString text = QStringLiteral("\tab") + QChar(0x00E9) + QStringLiteral("cd");
    validator.fixup(text);
    EXPECT_EQ(text, QStringLiteral(" AB")) << "the two-byte letter would end past byte 4";
    // The trailing line feed becomes a space that is kept, because fixup does not trim.
    text = QStringLiteral(" a\n");
    validator.fixup(text);
    EXPECT_EQ(text, QStringLiteral(" A "));
}

} // namespace

} // namespace file_pipenameprovider_test
