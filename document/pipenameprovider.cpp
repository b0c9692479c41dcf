/*
 * Builds the short names shown for pipes and the labels shown for MIDI ports. The base provider
 * names a pipe by its kind, reads Input and Output names from their port, and gives each port a
 * generic letter label. The synced provider adds port names from the device while it is in sync,
 * or from the document's preset and default name sets. A port-name request names one source or a
 * fallback order, and ordered requests resolve through the same virtual portLabel one source at a
 * time.
 */
#include "document/pipenameprovider.h"

#include "document/isync.h"
#include "document/pipelinemodel.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_scale.h"

namespace {

// Ports 0 to 15 exist in each direction; direction 0 is from (input) and 1 is to (output).
constexpr int kPortsPerDirection = 16;

bool validPort(int direction, uint8_t port)
{
    return (direction == 0 || direction == 1) && port < kPortsPerDirection;
}

// Short names by kind; null where the record decides (Input, Output, the note lookups).
constexpr const char *kShortNames[PIPE_TYPE_COUNT] = {
    "",              // 0 empty
    nullptr,         // 1 Input
    nullptr,         // 2 Output
    "NOTE REMAP",    // 3
    "FILTER",        // 4
    "TRANSPOSE",     // 5
    "VEL AMP",       // 6
    "CH REMAP",      // 7
    "TEMPO DIV",     // 8
    "SYNC DELAY",    // 9
    "HARMON",        // 10
    "SC REMAP",      // 11
    "MCR SCALE",     // 12
    "CLOCK",         // 13
    "CC LFO",        // 14
    "CC LFO",        // 15
    "SUSTAIN",       // 16
    "FILTER",        // 17
    "CC REMAP",      // 18
    "LIMITER",       // 19
    "TRANSFORM",     // 20
    "DISPATCHER",    // 21
    "CHANCE",        // 22
    "RANDOM",        // 23
    "EQUALIZER",     // 24
    "RESCALE",       // 25
    "RANGE FLTR",    // 26
    "RANGE FLTR",    // 27
    "RANGE FLTR",    // 28
    "REPEATER",      // 29
    "ARP",           // 30
    "DELAY",         // 31
    "LENGTH",        // 32
    "SYNC DELAY MS", // 33
    "CC TABLE",      // 34
    "CC",            // 35
    "CC RPN",        // 36
    "CC NRPN",       // 37
    nullptr,         // 38 by lookup type
};

// Device-side name of an Input or Output, grouped by port: 0–3 MIDI, 4–7 USB, 8–15 VIRT, for
// example port 6 of an Input gives "FROM USB".
QString deviceIoName(const pipe_t &pipe, bool input)
{
    const port_t port = io_get_port(&pipe);
    // Ports of 16 and above fall outside every group.
    if (port >= kPortsPerDirection)
        return QStringLiteral("?");
    const QString direction = input ? QStringLiteral("FROM") : QStringLiteral("TO");
    if (port < 4)
        return QStringLiteral("%1 MIDI").arg(direction);
    if (port < 8)
        return QStringLiteral("%1 USB").arg(direction);
    return QStringLiteral("%1 VIRT").arg(direction);
}

} // namespace

// ---- BasePipeNameProvider -----------------------------------------------------------------------

QString BasePipeNameProvider::genericPortLabel(int direction, uint8_t port)
{
    // An invalid direction or port yields an empty label, which callers treat as no name.
    if (!validPort(direction, port))
        return {};
    // Ports below 12 cycle through A–D, the rest run on from E: port 5 gives 'A'+1, "FROM B"; port
    // 13 gives 'A'+5, "TO F" for an output.
    const char letter = port < 12 ? char('A' + port % 4) : char('A' + port - 8);
    return (direction == 0 ? QStringLiteral("FROM ") : QStringLiteral("TO ")) + QLatin1Char(letter);
}

QString BasePipeNameProvider::portLabel(int *source, int direction, uint8_t port, int) const
{
    const QString label = genericPortLabel(direction, port);
    // The source is reported as generic only when a label was produced; otherwise *source is left
    // untouched.
    if (!label.isEmpty() && source)
        *source = LABEL_GENERIC;
    return label;
}

// With forDevice the Input and Output names follow the device's port grouping; otherwise they use
// the best port label this provider knows.
QString BasePipeNameProvider::pipeShortName(const pipe_t &pipe, bool forDevice) const
{
    const uint8_t type = pipe_get_type(&pipe);
    switch (type) {
    case PIPE_TYPE_INPUT:
    case PIPE_TYPE_OUTPUT: {
        const bool input = type == PIPE_TYPE_INPUT;
        if (forDevice)
            return deviceIoName(pipe, input);
        // Through the virtual call, so a provider that knows names answers with them.
        return portLabel(nullptr, input ? 0 : 1, io_get_port(&pipe), LABEL_BEST_AVAILABLE);
    }
    // The note lookup pipe's name depends on the lookup type stored in the record, not on the pipe
    // kind alone.
    case PIPE_TYPE_NOTE_TO_DEGREE:
        switch (note_lookup_get_type(&pipe)) {
        case NOTE_LOOKUP_SCALE_REMAP:
            return QStringLiteral("SC REMAP");
        case NOTE_LOOKUP_NOTE_TO_DEGREE:
            return QStringLiteral("NOTE TO DEG");
        case NOTE_LOOKUP_DEGREE_TO_NOTE:
            return QStringLiteral("DEG TO NOTE");
        default:
            return QStringLiteral("?");
        }
    default:
        // Kinds past the table's end show "?".
        return type < PIPE_TYPE_COUNT ? QString::fromLatin1(kShortNames[type]) : QStringLiteral("?");
    }
}

// ---- SyncedPipeNameProvider ---------------------------------------------------------------------

SyncedPipeNameProvider::SyncedPipeNameProvider(ISync *sync, PipelineModel *document)
    : m_sync(sync), m_document(document)
{
}

QString SyncedPipeNameProvider::portLabel(int *source, int direction, uint8_t port, int wantedSource) const
{
    // Asks this provider (through the virtual call) for each source in turn; the first name
    // that is not empty answers.
    auto firstOf = [&](std::initializer_list<int> sources) {
        // Each listed source is asked through a single-source request, so this lambda never calls
        // itself and the fallback ends after the last source.
        for (int wanted : sources) {
            int found = LABEL_NONE;
            const QString label = portLabel(&found, direction, port, wanted);
            if (!label.isEmpty()) {
                if (source)
                    *source = found;
                return label;
            }
        }
        if (source)
            *source = LABEL_NONE;
        return QString();
    };
    // Reports the given source only when the label is not empty, so an empty name always comes
    // back as LABEL_NONE.
    auto answer = [&](const QString &label, int kind) {
        if (source)
            *source = label.isEmpty() ? LABEL_NONE : kind;
        return label;
    };

    switch (wantedSource) {
    case LABEL_NONE:
        return {};
    case LABEL_DEVICE_DEFAULT: {
        QString label;
        // Device default names come from the device while it is in sync; otherwise the document's
        // stored default set is used.
        if (m_sync && m_sync->isInSync())
            label = m_sync->defaultPortName(direction, port);
        else if (m_document)
            label = m_document->portName(PipelineModel::DEFAULT_NAMES, direction, port);
        return answer(label, LABEL_DEVICE_DEFAULT);
    }
    case LABEL_PRESET:
        return answer(m_document ? m_document->portName(PipelineModel::PRESET_NAMES, direction, port) : QString(),
                      LABEL_PRESET);
    case LABEL_BEST_AVAILABLE:
        // Preset names win over device defaults, which win over the generic letter.
        return firstOf({LABEL_PRESET, LABEL_DEVICE_DEFAULT, LABEL_GENERIC});
    case LABEL_DEFAULT_OR_GENERIC:
        return firstOf({LABEL_DEVICE_DEFAULT, LABEL_GENERIC});
    // LABEL_GENERIC and any other value go to the base provider's generic letters.
    default:
        return BasePipeNameProvider::portLabel(source, direction, port, wantedSource);
    }
}
