// The three documents zentrel-mcp serves itself: the smallest valid preset, patch examples for the
// preset-patch tool, and the guide to the probe filter masks. The texts are read by AI models as
// they stand.

#include "mcp/resources.h"

#include <cstdint>
#include <string>

namespace mcp_stdio_http {

namespace {

// One JSON Patch operation that carries a value (add, replace and test in the examples below); op
// and path go into the object as given.
Json operation(const char *op, const char *path, const Json &value)
{
    return Json{{"op", op}, {"path", path}, {"value", value}};
}

// A remove operation, the only kind here with neither a value nor a from.
Json removal(const char *path)
{
    return Json{{"op", "remove"}, {"path", path}};
}

// Move and copy operations name a source path (from) in place of a value.
Json relocation(const char *op, const char *from, const char *path)
{
    return Json{{"op", op}, {"from", from}, {"path", path}};
}

// One entry of the examples list. Notes are set only when given, so an entry without them has no
// notes member at all rather than a null one.
Json example(const char *title, Json patch, const char *notes = nullptr)
{
    Json entry = {{"title", title}, {"patch", std::move(patch)}};
    if (notes)
        entry["notes"] = notes;
    return entry;
}

Json patchExamples()
{
    // The single mapping of the "Add mapping" example. It goes inside an array because that
    // example creates the pipe's mappings member itself rather than appending to one.
    const Json mapping = {{"parameter", "bypass"},
                          {"slot", 0},
                          {"port", "MIDI A"},
                          {"channel", 1},
                          {"mode", "Scale"},
                          {"source", "CC"},
                          {"range", Json::array({0, 127})},
                          {"skipPipelineProcessing", false}};
    // In this order each applies to the preset the editor exports of its example "Transpose Up an
    // Octave" (a comment row, then Input, Transpose, Output) as the ones before left it.
    return Json::array({
        example("Update description", Json::array({operation("replace", "/description", "New preset description")})),
        // The double space is part of the text models have always been given.
        example("Add comment row",
                Json::array({operation("add", "/rows/1",
                                       Json{{"rowType", "comment"}, {"comment", "Row comment added through  patch"}})}),
                "Comment rows use rowType = comment."),
        example("Update comment row", Json::array({operation("replace", "/rows/1/comment", "Updated row comment")})),
        example("Remove comment row", Json::array({removal("/rows/1")})),
        example("Insert pipe",
                Json::array({operation("add", "/rows/1/pipes/1",
                                       Json{{"type", "Transpose"}, {"parameters", Json::object()}, {"mappings", Json::array()}})}),
                "Copy the exact pipe object shape from the current preset for the target pipe type."),
        example("Move pipe", Json::array({relocation("move", "/rows/1/pipes/2", "/rows/1/pipes/1")})),
        example("Remove pipe", Json::array({removal("/rows/1/pipes/1")})),
        example("Edit pipe parameter", Json::array({operation("replace", "/rows/1/pipes/1/parameters/semitones", 12)})),
        example("Add mapping", Json::array({operation("add", "/rows/1/pipes/1/mappings", Json::array({mapping}))}),
                "A pipe without mappings has no mappings member: this adds it with one mapping. When the pipe "
                "already has mappings, add the new one at /mappings/- instead, so that the others stay."),
        example("Update mapping", Json::array({operation("replace", "/rows/1/pipes/1/mappings/0/channel", 2)})),
        example("Remove mapping", Json::array({removal("/rows/1/pipes/1/mappings/0")})),
        example("Duplicate row", Json::array({relocation("copy", "/rows/0", "/rows/1")})),
        example("Move row", Json::array({relocation("move", "/rows/2", "/rows/1")})),
        example("Change preset port-name override",
                Json::array({operation("add", "/portNames", Json{{"inputs", {{"MIDI A", "Preset Input A"}}}})}),
                "A preset that overrides no port name has no portNames member: this adds it with one name. When "
                "it has one, add or replace single names at /portNames/inputs/<port> or /portNames/outputs/<port> "
                "instead, so that the others stay."),
        example("Test then replace",
                Json::array({operation("test", "/rows/0/comment", "MIDI A, one octave up, to USB B"),
                             operation("replace", "/rows/0/comment", "Updated comment after expectation check")}),
                "If the test fails, the whole patch fails atomically."),
    });
}

// One row of the type-bit table: the enum name, the name used by the API, and the text shown to
// readers. The bit number is not stored; it is the row's position in kTypeBits.
struct TypeBit
{
    const char *name;
    const char *apiName;
    const char *description;
};

// In bit order, from bit 0.
const TypeBit kTypeBits[] = {
    {"FILTER_NOTE_ON", "note_on", "Note On messages."},
    {"FILTER_NOTE_OFF", "note_off", "Note Off messages."},
    {"FILTER_CHANNEL_PRESSURE", "channel_pressure", "Channel pressure messages."},
    {"FILTER_CONTROL_CHANGE", "control_change", "Control Change messages."},
    {"FILTER_PROGRAM_CHANGE", "program_change", "Program Change messages."},
    {"FILTER_PITCH_BEND", "pitch_bend", "Pitch Bend messages."},
    {"FILTER_POLY_AFTERTOUCH", "poly_aftertouch", "Polyphonic aftertouch messages."},
    {"FILTER_SYSEX", "sysex", "System Exclusive messages."},
    {"FILTER_MIDI_TIMECODE", "midi_timecode", "MIDI Time Code quarter-frame messages."},
    {"FILTER_SONG_POS_POINTER", "song_pos_pointer", "Song Position Pointer messages."},
    {"FILTER_SONG_SELECT", "song_select", "Song Select messages."},
    {"FILTER_TUNE_REQUEST", "tune_request", "Tune Request messages."},
    {"FILTER_CLOCK", "clock", "MIDI Clock realtime messages."},
    {"FILTER_START", "start", "MIDI Start realtime messages."},
    {"FILTER_CONTINUE", "continue", "MIDI Continue realtime messages."},
    {"FILTER_STOP", "stop", "MIDI Stop realtime messages."},
    {"FILTER_ACTIVE_SENSING", "active_sensing", "Active Sensing realtime messages."},
    {"FILTER_RESET", "reset", "MIDI Reset realtime messages."},
};

// The single bit's value in decimal text; bit 12 gives "4096". The shift is done on an unsigned
// 32-bit value, so every bit used here, 0 to 17, stays within range.
std::string maskValue(int bit)
{
    return std::to_string(std::uint32_t(1) << bit);
}

// A worked probe filter payload: the four masks are plain integers under filter, beside a name and
// a description.
Json filterExample(const char *name, const char *description, int incoming, int outgoing, int incomingChannels,
                   int outgoingChannels)
{
    return Json{{"name", name},
                {"description", description},
                {"filter",
                 {{"incomingMask", incoming},
                  {"outgoingMask", outgoing},
                  {"incomingChannelMask", incomingChannels},
                  {"outgoingChannelMask", outgoingChannels}}}};
}

} // namespace

// The smallest valid preset: a schema reference, an empty description, no rows, and version 1.
Json emptyPresetDocument()
{
    // Held as text and parsed at every read, like a file shipped with the program.
    static const std::string text = std::string(R"({"$schema":")") + kEmptyPresetSchemaUrl +
                                    R"(","description":"","rows":[],"version":1})";
    Json document;
    // On a parse failure, the caller gets an error object that names the resource URI instead of a
    // preset, so a JSON object is returned either way.
    if (!parseJsonObjectText(text, document))
        return Json{{"ok", false}, {"error", "Built-in document is not valid JSON."}, {"path", kEmptyPresetUri}};
    return document;
}

// The patch-example resource: the tool to call, how to wrap each patch array with expectedRevision
// in one call, a short definition of the operation shape, and the examples. The ok member mirrors
// the failure shape in emptyPresetDocument.
Json patchExamplesDocument()
{
    return Json{
        {"ok", true},
        {"uri", kPatchExamplesUri},
        {"summary",
         "Task-oriented RFC6902 patch snippets for the editing operations now routed through zentrel_preset_patch. "
         "These examples contain patch arrays only, not complete tool-call argument objects."},
        {"toolToCall", "zentrel_preset_patch"},
        {"howToUse",
         "Read the current preset or document snapshot and copy its revision into expectedRevision, then submit one "
         "tool call shaped as {\"expectedRevision\": <revision>, \"patch\": <example patch array>}. Patch paths "
         "address preset JSON. Snapshot row, columnCount, pipe address, and broken fields are accepted as optional "
         "metadata when copying rows or pipes; their values are ignored on import. Use current-preset for the "
         "canonical saved form. The whole patch array executes atomically: either every operation succeeds and the "
         "preset is updated, or the entire sequence fails and the preset remains at its original state."},
        {"rfc6902",
         "RFC6902 JSON Patch means an array of operation objects. Each operation uses op and path, add/replace/test "
         "also use value, and move/copy use from."},
        {"examples", patchExamples()},
    };
}

// Built at each call from kTypeBits and the 16 MIDI channels, so the bit numbers, names and mask
// values listed always agree with the tables.
Json probeFilterMaskGuideDocument()
{
    Json typeBits = Json::array();
    // bit counts the rows, so each entry's bit is its index in kTypeBits, from 0 to 17.
    int bit = 0;
    for (const TypeBit &entry : kTypeBits) {
        typeBits.push_back(Json{{"bit", bit},
                                {"name", entry.name},
                                {"apiName", entry.apiName},
                                {"description", entry.description},
                                {"maskValue", maskValue(bit)}});
        ++bit;
    }
    Json channelBits = Json::array();
    // Bits are counted from 0, while the channel number and the name are counted from 1. Bit 0 is
    // channel 1, named FILTER_CH1, with mask value 1; bit 15 is channel 16, with mask value 32768.
    for (int channel = 0; channel < 16; ++channel) {
        channelBits.push_back(Json{{"bit", channel},
                                   {"channel", channel + 1},
                                   {"name", "FILTER_CH" + std::to_string(channel + 1)},
                                   {"maskValue", maskValue(channel)}});
    }
    // The example masks follow from the tables. Incoming 3 sets bits 0 and 1 (Note On and Note
    // Off), outgoing 4096 sets bit 12 (Clock), and channel mask 1 sets bit 0 (channel 1). The
    // example descriptions treat a mask of 0 as leaving that direction unfiltered.
    return Json{
        {"ok", true},
        {"uri", kProbeFilterMaskGuideUri},
        {"title", "Zentrel probe filter masks"},
        {"summary",
         "Probe filter payloads use separate incoming and outgoing type masks plus separate incoming and outgoing "
         "channel masks. Each bit position comes from the FilterType or FilterChannel enums."},
        {"bitOperation", "mask & (1u << bit)"},
        {"fields",
         {{"incomingMask", "FilterType bitmask applied to incoming events before probe serialization."},
          {"outgoingMask", "FilterType bitmask applied to outgoing events before probe serialization."},
          {"incomingChannelMask", "FilterChannel bitmask applied to incoming channel events. Bit 0 is MIDI channel 1."},
          {"outgoingChannelMask",
           "FilterChannel bitmask applied to outgoing channel events. Bit 0 is MIDI channel 1."}}},
        {"typeBits", typeBits},
        {"channelBits", channelBits},
        {"examples",
         Json::array({filterExample("Filter incoming notes only",
                                    "Incoming Note On and Note Off only; no outgoing filtering.", 3, 0, 0, 0),
                      filterExample("Filter outgoing clock only",
                                    "Outgoing MIDI Clock only; incoming filtering unchanged.", 0, 4096, 0, 0),
                      filterExample("Incoming channel 1 only",
                                    "Applies a channel mask for MIDI channel 1 on incoming channel messages.", 0, 0, 1,
                                    0)})},
    };
}

} // namespace mcp_stdio_http
