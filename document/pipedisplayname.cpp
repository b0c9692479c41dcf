/*
 * Maps pipe records to their display names and maps names back to fresh default records.
 * pipeDisplayName indexes a table by kind and resolves the note lookup kind by its lookup type.
 * createPipeFromDisplayName scans a separate list of name and initializer pairs in order and
 * builds the first match. The two tables are independent: a name in kDisplayNames can be parsed
 * back only if kNamedKinds holds the same string, and "Unknown" has no entry there. Because the
 * scan stops at the first match, "CC LFO" always builds through lfo_init and "Scale Remap" always
 * builds through scale_remap_init.
 */
#include "document/pipedisplayname.h"

#include "pipecore/records.h"

namespace {

// By kind 0-38; the note lookup kind (38) is named by its lookup type.
constexpr const char *kDisplayNames[PIPE_TYPE_COUNT] = {
    "Unknown",              // 0
    "Input",                // 1
    "Output",               // 2
    "Note Remap",           // 3
    "Filter",               // 4
    "Transpose",            // 5
    "Velocity Amp",         // 6
    "Channel Remap",        // 7
    "Tempo Divider",        // 8
    "Sync Delay",           // 9
    "Harmonizer",           // 10
    "Scale Remap",          // 11
    "Micro Scale",          // 12
    "Clock",                // 13
    "CC LFO",               // 14
    "CC LFO",               // 15
    "Sustain",              // 16
    "Channel Filter",       // 17
    "CC Remap",             // 18
    "Limiter",              // 19
    "Transform",            // 20
    "Dispatcher",           // 21
    "Chance",               // 22
    "Randomizer",           // 23
    "Equalizer",            // 24
    "Rescale",              // 25
    "Note Range Filter",    // 26
    "CC Range Filter",      // 27
    "Channel Range Filter", // 28
    "Note Repeater",        // 29
    "Arpeggiator",          // 30
    "Delay",                // 31
    "Note Length",          // 32
    "Sync Delay Ms",        // 33
    "CC Table",             // 34
    "CC",                   // 35
    "CC RPN",               // 36
    "CC NRPN",              // 37
    nullptr,                // 38
};

// The default record of each name, in the order names are matched.
struct NamedKind
{
    // Compared exactly and case-sensitively against the requested name.
    const char *name;
    // Fills the record with that kind's defaults. Non-capturing lambdas convert to plain function
    // pointers, which lets the table be constexpr.
    void (*make)(pipe_t *);
};

// Order matters: the first entry whose name matches wins, so a later duplicate name would never be
// reached.
constexpr NamedKind kNamedKinds[] = {
    {"Input", [](pipe_t *p) { input_init(p, 0); }},
    {"Output", [](pipe_t *p) { output_init(p, 0); }},
    {"Note Remap", [](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); }},
    {"Filter", [](pipe_t *p) { filter_type_init(p, 0); }},
    {"Transpose", [](pipe_t *p) { transpose_init(p, 0); }},
    {"Velocity Amp", [](pipe_t *p) { velocity_amp_init(p, 384); }},
    {"Channel Remap", [](pipe_t *p) { channel_remap_init(p, 0, 15, 0, 15); }},
    {"Tempo Divider", [](pipe_t *p) { tempo_divider_init(p, 1); }},
    {"Sync Delay", [](pipe_t *p) { tempo_delay_init(p, 0); }},
    {"Harmonizer", [](pipe_t *p) { harmonizer_init(p, nullptr, 0); }},
    {"Scale Remap", [](pipe_t *p) { scale_remap_init(p, 0); }},
    {"Micro Scale", [](pipe_t *p) { micro_scale_init(p, 0, 2, 0xFFFF); }},
    {"Clock", [](pipe_t *p) { bpm_init(p, 0); }},
    {"CC LFO", [](pipe_t *p) { lfo_init(p); }},
    {"Sustain", [](pipe_t *p) { sustain_init(p); }},
    {"Channel Filter", [](pipe_t *p) { filter_channel_init(p, 0); }},
    {"CC Remap", [](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); }},
    {"Limiter", [](pipe_t *p) { limiter_init(p); }},
    {"Transform", [](pipe_t *p) { transform_init(p); }},
    {"Dispatcher", [](pipe_t *p) { dispatcher_init(p); }},
    {"Chance", [](pipe_t *p) { chance_init(p); }},
    {"Randomizer", [](pipe_t *p) { randomizer_init(p); }},
    {"Equalizer", [](pipe_t *p) { equalizer_init(p); }},
    {"Rescale", [](pipe_t *p) { rescale_init(p); }},
    {"Note Range Filter", [](pipe_t *p) { filter_range_notes_init(p); }},
    {"CC Range Filter", [](pipe_t *p) { filter_range_cc_init(p); }},
    {"Channel Range Filter", [](pipe_t *p) { filter_range_channels_init(p, 0); }},
    {"Note Repeater", [](pipe_t *p) { note_repeater_init(p); }},
    {"Arpeggiator", [](pipe_t *p) { arpeggiator_init(p); }},
    {"Delay", [](pipe_t *p) { delay_init(p); }},
    {"Note Length", [](pipe_t *p) { note_length_init(p); }},
    {"Sync Delay Ms", [](pipe_t *p) { sync_shift_ms_init(p); }},
    {"CC Table", [](pipe_t *p) { cc_bank_init(p, 0); }},
    {"CC", [](pipe_t *p) { cc_init(p, 0); }},
    {"CC RPN", [](pipe_t *p) { cc_nrpn_init(p, 0, 0); }},
    {"CC NRPN", [](pipe_t *p) { cc_nrpn_init(p, 1, 0); }},
    {"Note to Degree", [](pipe_t *p) { note_to_degree_init(p); }},
    {"Degree to Note", [](pipe_t *p) { degree_to_note_init(p); }},
};

} // namespace

QString pipeDisplayName(const pipe_t &pipe)
{
    const uint8_t type = pipe_get_type(&pipe);
    // This kind's slot in kDisplayNames is null, so it must be answered here, and its name depends
    // on the record's lookup type.
    if (type == PIPE_TYPE_NOTE_TO_DEGREE) {
        switch (note_lookup_get_type(&pipe)) {
        case NOTE_LOOKUP_SCALE_REMAP:
            return QStringLiteral("Scale Remap");
        case NOTE_LOOKUP_NOTE_TO_DEGREE:
            return QStringLiteral("Note to Degree");
        case NOTE_LOOKUP_DEGREE_TO_NOTE:
            return QStringLiteral("Degree to Note");
        default:
            return QStringLiteral("Unknown");
        }
    }
    // Kinds at or past PIPE_TYPE_COUNT fall back to entry 0, so a type of 200 gives "Unknown"
    // instead of reading past the table.
    return QString::fromLatin1(type < PIPE_TYPE_COUNT ? kDisplayNames[type] : kDisplayNames[0]);
}

bool createPipeFromDisplayName(const QString &name, pipe_t *out)
{
    // Linear scan over the list; it returns at the first exact name match.
    for (const NamedKind &kind : kNamedKinds) {
        if (name == QLatin1String(kind.name)) {
            // Built in a local and then copied, so `out` is written only after a match and only
            // once make has finished.
            pipe_t record;
            kind.make(&record);
            *out = record;
            return true;
        }
    }
    // No match, including "Unknown", leaves `out` unchanged.
    return false;
}
