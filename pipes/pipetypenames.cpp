/*
 * Turns pipe records into a type key, a display name, an icon resource path and port names. The
 * kKinds table, indexed by type id, supplies the key and icon files for most kinds. Input, Output,
 * Clock, CC Table, the CC kinds and Note to Degree instead read fields of the record. Ports 0-15
 * fall into MIDI, USB and virtual ranges, and the range picks the name template and icon. Icons
 * come from a global cache that setPipeIconCache installs; until then pipeIcon returns an empty
 * QIcon.
 */
#include "pipes/pipetypenames.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_scale.h"
#include "pipes/ipipeiconcache.h"
#include "pipes/ipipenameprovider.h"

#include <array>

const char kPipeIconPrefix[] = ":/zentrel_editor/Resources/";

namespace {

// Null until setPipeIconCache is called. Nothing in this file deletes it.
IPipeIconCache *g_iconCache = nullptr;

struct KindTexts
{
    const char *key;      // null: no key
    const char *icon;     // the specific icon file; null: chosen from the record
    const char *hybridIcon; // null: the same as the specific icon
};

// By type id 0-38. Input, Output, Clock, CC Table, the CC kinds and Note to Degree read the record.
constexpr KindTexts kKinds[PIPE_TYPE_COUNT] = {
    {nullptr, nullptr, nullptr},                         // 0 empty
    {nullptr, nullptr, nullptr},                         // 1 Input (by port)
    {nullptr, nullptr, nullptr},                         // 2 Output (by port)
    {"note-remap", "note_remap.svg", nullptr},           // 3
    {"filter", "filter.svg", nullptr},                   // 4
    {"transpose", "transpose.svg", nullptr},             // 5
    {"velocity-amp", "vel_amp.svg", nullptr},            // 6
    {"channel-remap", "ch_remap.svg", nullptr},          // 7
    {"tempo-divider", "tempo_div.svg", nullptr},         // 8
    {"sync-delay", "sync_delay.svg", nullptr},           // 9
    {"harmonizer", "harmon.svg", nullptr},               // 10
    {"scale-remap", "sc_remap.svg", nullptr},            // 11
    {"micro-scale", "mcr_scale.svg", nullptr},           // 12
    {"clock", nullptr, "clock_hybrid.svg"},              // 13 (modifier flag)
    {"cc-lfo", "cc_lfo.svg", "cc_lfo_hybrid.svg"},       // 14
    {"cc-lfo", "cc_lfo_mod.svg", "cc_lfo_hybrid.svg"},   // 15
    {"sustain", "sustain.svg", nullptr},                 // 16
    {"channel-filter", "ch_filter.svg", nullptr},        // 17
    {"cc-remap", "cc_remap.svg", nullptr},               // 18
    {"limiter", "limiter.svg", nullptr},                 // 19
    {"transform", "transform.svg", nullptr},             // 20
    {"dispatcher", "dispatcher.svg", nullptr},           // 21
    {"chance", "chance.svg", nullptr},                   // 22
    {"randomizer", "random.svg", nullptr},               // 23
    {"equalizer", "equalizer.svg", nullptr},             // 24
    {"rescale", "rescale.svg", nullptr},                 // 25
    {"note-range-filter", "note_r_filter.svg", nullptr}, // 26
    {"cc-range-filter", "cc_r_filter.svg", nullptr},     // 27
    {"channel-range-filter", "ch_r_filter.svg", nullptr}, // 28
    {"note-repeater", "repeater.svg", nullptr},          // 29
    {"arpeggiator", "arp.svg", nullptr},                 // 30
    {"delay", "delay.svg", nullptr},                     // 31
    {"note-length", "n_length.svg", nullptr},            // 32
    {"sync-delay-ms", "ms_delay.svg", nullptr},          // 33
    {"cc-table", nullptr, "cc_table_hybrid.svg"},        // 34 (modifier flag)
    {"cc-rpn-nrpn", nullptr, "nrpn_hybrid.svg"},         // 35 (accepts input)
    {"cc-rpn-nrpn", nullptr, "nrpn_hybrid.svg"},         // 36
    {"cc-rpn-nrpn", nullptr, "nrpn_hybrid.svg"},         // 37
    {nullptr, nullptr, nullptr},                         // 38 (lookup mode)
};

// Prepends kPipeIconPrefix to a file name from the table or from specificIcon.
QString iconPath(const char *file)
{
    return QLatin1String(kPipeIconPrefix) + QLatin1String(file);
}

// The %1 is filled with a port letter by portName or with a provider label by portDisplayName.
// Returns null for ports outside the three ranges.
const char *portTemplateFor(int kind)
{
    switch (kind) {
    case PORT_KIND_MIDI:
        return "MIDI %1";
    case PORT_KIND_USB:
        return "USB %1";
    case PORT_KIND_VIRTUAL:
        return "Virtual %1";
    default:
        return nullptr;
    }
}

// The icon file of a record for the specific (non-hybrid) icon.
const char *specificIcon(const pipe_t &pipe, uint8_t type)
{
    // These kinds pick between two files by a record field. For example, a Clock with bit8_1 set
    // gets clock_mod.svg, and a Note to Degree with lookup type 2 gets degree_to_note.svg.
    switch (type) {
    case PIPE_TYPE_CLOCK:
        return pipe_get_bit8_1(&pipe) ? "clock_mod.svg" : "clock.svg";
    case PIPE_TYPE_CC_TABLE:
        return pipe_get_bit3_7(&pipe) ? "cc_table_mod.svg" : "cc_table.svg";
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        return pipe.acceptsInput() ? "nrpn_mod.svg" : "nrpn.svg";
    case PIPE_TYPE_NOTE_TO_DEGREE:
        return note_lookup_get_type(&pipe) == 2 ? "degree_to_note.svg" : "note_to_degree.svg";
    default:
        return kKinds[type].icon;
    }
}

} // namespace

IPipeIconCache *pipeIconCache()
{
    return g_iconCache;
}

void setPipeIconCache(IPipeIconCache *cache)
{
    g_iconCache = cache;
}

QString pipeTypeName(const pipe_t &pipe)
{
    return QString::fromLatin1(pipe_type_name(pipe_get_type(&pipe)));
}

// Returns an empty key for type ids at or past PIPE_TYPE_COUNT, and for Input or Output on a port
// outside 0-15. Note to Degree with lookup type 0 shares the scale-remap key; any other lookup
// type gives note-degree.
QString pipeTypeKey(const pipe_t &pipe)
{
    const uint8_t type = pipe_get_type(&pipe);
    if (type >= PIPE_TYPE_COUNT)
        return {};
    if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT) {
        static const char *const kInputKeys[3] = {"midi-input", "usb-input", "virtual-input"};
        static const char *const kOutputKeys[3] = {"midi-output", "usb-output", "virtual-output"};
        const int kind = portKind(io_get_port(&pipe));
        if (kind == PORT_KIND_NONE)
            return {};
        return QLatin1String(type == PIPE_TYPE_INPUT ? kInputKeys[kind] : kOutputKeys[kind]);
    }
    if (type == PIPE_TYPE_NOTE_TO_DEGREE)
        return note_lookup_get_type(&pipe) == 0 ? QStringLiteral("scale-remap") : QStringLiteral("note-degree");
    return kKinds[type].key ? QString::fromLatin1(kKinds[type].key) : QString();
}

// The empty type has no icon, and an unknown type id gets invalid.svg. With hybrid set, the
// table's hybrid file is used where one exists, otherwise the specific one. So a hybrid Clock
// always gets clock_hybrid.svg, whatever its modifier bit.
QString pipeIconPath(const pipe_t &pipe, bool hybrid)
{
    const uint8_t type = pipe_get_type(&pipe);
    if (type == PIPE_TYPE_EMPTY)
        return {};
    if (type >= PIPE_TYPE_COUNT)
        return iconPath("invalid.svg");
    if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT)
        return portIconPath(type == PIPE_TYPE_INPUT, io_get_port(&pipe), hybrid);
    if (hybrid && kKinds[type].hybridIcon)
        return iconPath(kKinds[type].hybridIcon);
    return iconPath(specificIcon(pipe, type));
}

// Direction and the hybrid flag are ignored, so an input and an output on the same port kind share
// one icon.
QString portIconPath(bool, port_t port, bool)
{
    switch (portKind(port)) {
    case PORT_KIND_MIDI:
        return iconPath("midi_x.svg");
    case PORT_KIND_USB:
        return iconPath("pc_x.svg");
    case PORT_KIND_VIRTUAL:
        return iconPath("virt_x.svg");
    default:
        return iconPath("invalid.svg");
    }
}

QIcon pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider)
{
    return g_iconCache ? g_iconCache->pipeIcon(pipe, hybrid, provider) : QIcon();
}

// Ports 0-3 are MIDI, 4-7 are USB and 8-15 are virtual. Anything above 15 has no kind.
int portKind(port_t port)
{
    if (port <= 3)
        return PORT_KIND_MIDI;
    if (port <= 7)
        return PORT_KIND_USB;
    if (port <= 15)
        return PORT_KIND_VIRTUAL;
    return PORT_KIND_NONE;
}

// Each port gets its kind's template and the letter at its position in kLetters. For example, port
// 5 gives "USB B", port 12 gives "Virtual E", and ports from 16 up give an empty string.
QString portName(port_t port)
{
    // Written once: the names never change, and reading or writing a preset's JSON asks for them
    // hundreds of times.
    static const std::array<QString, 16> names = [] {
        static const char kLetters[16] = {'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D',
                                          'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
        std::array<QString, 16> written;
        for (port_t p = 0; p < 16; ++p)
            written[p] = QString::fromLatin1(portTemplateFor(portKind(p))).arg(QLatin1Char(kLetters[p]));
        return written;
    }();
    return port < 16 ? names[port] : QString();
}

// Uses the provider's best label only when it is not generic and not empty, wrapping it in the
// kind's template, so a label "Synth" on port 1 gives "MIDI Synth". Otherwise it falls back to
// portName. Direction is passed to the provider as 0 for input and 1 for output.
QString portDisplayName(const IPipeNameProvider &provider, port_t port, bool isInput)
{
    int source = IPipeNameProvider::LABEL_GENERIC;
    const QString label =
        provider.portLabel(&source, isInput ? 0 : 1, port, IPipeNameProvider::LABEL_BEST_AVAILABLE);
    if (source != IPipeNameProvider::LABEL_GENERIC && !label.isEmpty()) {
        if (const char *tmpl = portTemplateFor(portKind(port)))
            return QString::fromLatin1(tmpl).arg(label);
        return label;
    }
    return portName(port);
}
