/*
 * Builds the one-line text the pipeline view shows for a pipe record. describePipe returns nothing
 * while tool tips are off or the slot is empty. Otherwise it hands known types to kindText, whose
 * switch picks one phrase builder per kind. It then appends the loop, bypass and shared-bus
 * warnings, and wraps controller pipes as escaped rich text. Builders read the record only through
 * its accessors and turn raw values into display units with small shared helpers. The exported
 * single-kind phrases feed those builders and can be called on their own.
 */
#include "pipes/pipedescription.h"

#include "pipecore/records.h"
#include "pipes/equalizerpipe.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/optiontable.h"
#include "pipes/pipetypenames.h"
#include "pipes/rangelistcodec.h"
#include "pipes/scalechoice.h"
#include "pipes/tempodivision.h"
#include "pipes/transformpipe.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Record times count engine units of 0.32 ms.
constexpr double kUnitsPerMillisecond = 3.125;

// An option's label, or an empty text for a value past its table.
QString optionLabel(const OptionTable &table, int32_t value)
{
    // The table's labelOf result is read as Latin-1, so labels are expected to be plain
    // ASCII-range text.
    return QString::fromLatin1(table.labelOf(value));
}

QString onOff(bool on)
{
    // Shared by Sustain and Chance so both print the same capitalised word for a flag.
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// A note number in the application's naming style; a number of 128 and above as 127.
QString noteText(int32_t note)
{
    // Clamping keeps stored bytes 128-255 inside the 0-127 range given to NoteValue, so a bad byte
    // prints as the top note rather than going out of range.
    return NoteValue(std::min<int32_t>(note, 127), 0, 127).toString();
}

// The milliseconds of a time in engine units, without decimals.
QString millisecondsText(uint16_t units)
{
    // Rounded to whole milliseconds: 3125 units / 3.125 gives "1000", and 1 unit (0.32 ms) gives
    // "0".
    return QString::number(units / kUnitsPerMillisecond, 'f', 0);
}

QString sortedPairText(uint8_t a, uint8_t b)
{
    // Orders the two bounds so a reversed record still reads low to high: (100, 20) gives
    // "[20;100]".
    return QStringLiteral("[%1;%2]").arg(int(std::min(a, b))).arg(int(std::max(a, b)));
}

QString ioText(const char *prefix, const pipe_t &pipe, const IPipeNameProvider *names, bool isInput)
{
    const port_t port = io_get_port(&pipe);
    // Without a name provider the port shows its plain name, so user renames appear only when
    // `names` is given.
    const QString name = names ? portDisplayName(*names, port, isInput) : portName(port);
    return QString::fromLatin1(prefix) + name + QLatin1Char('.');
}

QString remapText(const char *kind, const uint8_t bounds[4], int shift, bool notes)
{
    QStringList texts;
    // The bounds hold from-low, from-high, to-low, to-high. Note remaps print note names and
    // ignore `shift`. Other remaps add `shift` to each byte, so Channel Remap's stored 0-15 read
    // as 1-16.
    for (int i = 0; i < 4; ++i)
        texts.append(notes ? noteText(bounds[i]) : QString::number(bounds[i] + shift));
    return QStringLiteral("%1 [%2;%3] -> [%4;%5].").arg(QString::fromLatin1(kind), texts[0], texts[1], texts[2], texts[3]);
}

QString velocityAmpText(const pipe_t &pipe)
{
    // The word is a 256-based gain. 128 gives 50, read as "attenuating by 50%", and 256 gives 100,
    // read as "amplifying by 100%". Exactly 100 falls into the amplifying branch.
    const int32_t percent = int32_t(pipe_get_word0(&pipe)) * 100 / 256;
    if (percent < 100)
        return QStringLiteral("Velocity Amp, attenuating by %1%.").arg(100 - percent);
    return QStringLiteral("Velocity Amp, amplifying by %1%.").arg(percent);
}

QString harmonizerText(const pipe_t &pipe)
{
    int8_t intervals[HARMONIZER_MAX_INTERVALS];
    harmonizer_get_intervals(&pipe, intervals);
    // Only the first `count` entries after compaction are printed. Positive intervals get an
    // explicit "+", so {4, 7} reads "Harmonizer: +4 +7." and zero entries leave plain
    // "Harmonizer.".
    const int count = harmonizer_compact_intervals(intervals);
    QString text = QStringLiteral("Harmonizer");
    if (count > 0) {
        text += QLatin1Char(':');
        for (int i = 0; i < count; ++i) {
            text += QLatin1Char(' ');
            if (intervals[i] > 0)
                text += QLatin1Char('+');
            text += QString::number(intervals[i]);
        }
    }
    return text + QLatin1Char('.');
}

QString microScaleText(const pipe_t &pipe, const ILiveDeviceInfo *live)
{
    // The slot reads "None" without live facts or when the hub reports no tuning for the slot. A
    // found tuning with an empty description leaves no slot word at all.
    QString slot = QStringLiteral("None ");
    if (live) {
        if (const Microtuning *tuning = live->microtuning(pipe_get_sbyte2(&pipe)))
            slot = tuning->description.isEmpty() ? QString() : tuning->description + QLatin1Char(' ');
    }
    return QStringLiteral("%1Micro Scale.").arg(slot);
}

QString clockText(const pipe_t &pipe)
{
    // The word holds BPM in 1/32 steps: 3840 * 0.03125 gives "120.0 BPM Clock.".
    return QStringLiteral("%1 BPM Clock. %2.")
        .arg(QString::number(pipe_get_word4(&pipe) * 0.03125, 'f', 1),
             pipe_get_bit8_0(&pipe) ? QStringLiteral("Started") : QStringLiteral("Stopped"));
}

QString limiterText(const pipe_t &pipe)
{
    // Limiter and Rescale share the kind table and limiterTargetText. The clip range is sorted, so
    // swapped bounds still print low first.
    return QStringLiteral("Limiter: Clip %1 %2 to range %3.")
        .arg(optionLabel(limiterKindOptions, limiter_get_kind(&pipe)), limiterTargetText(pipe),
             sortedPairText(pipe_get_byte0(&pipe), pipe_get_sbyte1(&pipe)));
}

QString rescaleText(const pipe_t &pipe)
{
    uint8_t bounds[4];
    pipe_get_bytes0_3(&pipe, bounds);
    // Bytes 0-1 are the input range and 2-3 the output range, each sorted separately before
    // printing.
    return QStringLiteral("Rescale %1 %2 to range %3 -> %4.")
        .arg(optionLabel(limiterKindOptions, limiter_get_kind(&pipe)), limiterTargetText(pipe),
             sortedPairText(bounds[0], bounds[1]), sortedPairText(bounds[2], bounds[3]));
}

QString transformText(const pipe_t &pipe)
{
    const uint8_t input = transform_get_input_type(&pipe);
    const QString inputName = optionLabel(transformMessageTypeOptions, input);
    const uint8_t mode = transform_get_mode(&pipe);
    // Discarding has no output message, so it returns before the output text is built.
    if (mode == TRANSFORM_MODE_DROP)
        return QStringLiteral("Transform: Discard matching %1 events.").arg(inputName);
    // Any mode other than the two insert modes, unknown values included, reads as replacing.
    QString how = QStringLiteral("by replacing");
    if (mode == TRANSFORM_MODE_INSERT_BEFORE)
        how = QStringLiteral("by inserting before");
    else if (mode == TRANSFORM_MODE_INSERT_AFTER)
        how = QStringLiteral("by inserting after");
    return QStringLiteral("Transform: %1 into %2 %3.")
        .arg(inputName, transformOutputText(input, transform_get_output_type(&pipe), pipe), how);
}

QString dispatcherText(const pipe_t &pipe)
{
    return QStringLiteral("%1 Dispatcher, sending to %2.")
        .arg(optionLabel(dispatcherAlgorithmOptions, dispatcher_get_algorithm(&pipe)),
             channelMaskText(pipe_get_word0(&pipe)));
}

QString chanceKindText(const pipe_t &pipe)
{
    return QStringLiteral("%1 per %2 Chance (%3% timed chance, period %4, sync: %5).")
        .arg(chanceText(pipe),
             chance_get_granularity(&pipe) != 0 ? QStringLiteral("Chord") : QStringLiteral("Note"),
             QString::number(chance_get_timed_chance(&pipe)), chancePeriodText(pipe),
             onOff(chance_get_sync(&pipe) != 0));
}

QString randomizerText(const pipe_t &pipe)
{
    const uint8_t parameter = randomizer_get_parameter(&pipe);
    // Only the controller parameter has a CC number to show. Other parameters leave the suffix
    // empty, so the sentence ends right after the ranges.
    const QString cc = parameter == RANDOMIZER_CONTROLLER ? QStringLiteral(" on CC %1").arg(int(pipe_get_sbyte3(&pipe)))
                                                          : QString();
    return QStringLiteral("Randomizer, randomizing %1 between +%2 -%3%4.")
        .arg(optionLabel(randomizerParameterOptions, parameter), QString::number(pipe_get_sbyte1(&pipe)),
             QString::number(pipe_get_sbyte2(&pipe)), cc);
}

QString equalizerText(const pipe_t &pipe)
{
    // Each band is a 64-based level shown as a rounded percentage: 64 gives 100%, 32 gives 50%.
    auto band = [&](unsigned i) { return QString::number(std::lround(equalizer_get_band(&pipe, i) * 100.0 / 64.0)); };
    return QStringLiteral("Equalizer, low %1%, medium %2%, high %3%, working with %4.")
        .arg(band(0), band(1), band(2), equalizerKindText(equalizer_get_kind(&pipe)));
}

QString dropKeepText(bool drop)
{
    return drop ? QStringLiteral("dropping") : QStringLiteral("keeping");
}

QString pluralS(const RangeEntries &entries)
{
    // Zero and one entry both stay singular; two or more take the plural "ranges".
    return entries.size() >= 2 ? QStringLiteral("s") : QString();
}

QString rangeFilterText(const pipe_t &pipe, bool notes)
{
    const RangeEntries entries = unpackRangeList(pipe);
    // %1 occurs twice, so the kind word fills both places: "Note Range Filter, dropping Note
    // messages with value in ranges: ...".
    return QStringLiteral("%1 Range Filter, %2 %1 messages with value in range%3: %4.")
        .arg(notes ? QStringLiteral("Note") : QStringLiteral("CC"), dropKeepText(filter_range_get_drop_in_range(&pipe)),
             pluralS(entries), rangeListText(entries, notes));
}

QString channelRangeFilterText(const pipe_t &pipe)
{
    // The word is a channel bit mask turned into ranges, so the same list printer serves note, CC
    // and channel filters.
    const RangeEntries entries = channelMaskToRanges(pipe_get_word2(&pipe));
    return QStringLiteral("Channel Range Filter, %1 messages with channel in range%2: %3.")
        .arg(dropKeepText(pipe_get_byte0_nonzero(&pipe)), pluralS(entries), rangeListText(entries, false));
}

// The length, swing and accent phrase the Note Repeater and the Arpeggiator share.
QString repeaterTail(const pipe_t &pipe)
{
    // The length is a tempo division when note ends are quantized, else whole milliseconds of
    // engine units.
    const QString length = note_repeater_get_quantize_note_ends(&pipe)
                               ? tempoDivisionText(note_repeater_get_note_length(&pipe))
                               : millisecondsText(note_repeater_get_note_length(&pipe));
    // Swing maps byte 0-255 onto 50-90 % (0 gives 50, 255 gives 90). The second-note multiplier
    // maps 127 to 100 % and 255 to 200 %.
    return QStringLiteral("%1 with length %2, swing %3 % and 2nd note velocity multiplied by %4 %.")
        .arg(tempoDivisionText(pipe_get_word0(&pipe)), length,
             QString::number(pipe_get_sbyte3(&pipe) / 255.0 * 40.0 + 50.0, 'f', 0),
             QString::number(pipe_get_sbyte4(&pipe) / 127.5 * 100.0, 'f', 0));
}

QString arpeggiatorText(const pipe_t &pipe)
{
    return QStringLiteral("%1 %2 Arpeggiator, sequencing at %3")
        .arg(octaveRangeText(arpeggiator_get_octave_range(&pipe)),
             optionLabel(arpeggiatorTypeOptions, arpeggiator_get_type(&pipe)), repeaterTail(pipe));
}

QString delayText(const pipe_t &pipe)
{
    const bool sync = pipe_get_bit8_1(&pipe);
    // The sync flag decides whether word 0 is read as a tempo division or as engine time units.
    const QString time = sync ? tempoDivisionText(pipe_get_word0(&pipe)) : millisecondsText(pipe_get_word0(&pipe));
    const QString length = pipe_get_bit8_2(&pipe)
                               ? QStringLiteral("fixed %1 note length").arg(tempoDivisionText(pipe_get_word4(&pipe)))
                               : QStringLiteral("variable note lengths");
    // The infinite flag overrides the stored repetition count.
    const QString repetitions =
        pipe_get_bit8_0(&pipe) ? QStringLiteral("infinite") : QString::number(pipe_get_sbyte3(&pipe));
    const int8_t shift = delay_get_pitch_shift(&pipe);
    QString shiftText;
    // A zero shift adds no sentence. A positive shift gets an explicit "+", so 5 reads " Shifting
    // pitch by +5.".
    if (shift != 0)
        shiftText = QStringLiteral(" Shifting pitch by %1%2.").arg(shift > 0 ? QStringLiteral("+") : QString()).arg(int(shift));
    // Feedback maps byte 255 to 200 % and dry/wet maps 255 to 100 %, both rounded to whole
    // numbers.
    return QStringLiteral("%1Delay, delaying for %2 ms, using %3, %4 repetitions, feedback %5 % and dry/wet at %6 %.%7%8")
        .arg(sync ? QStringLiteral("Synced ") : QString(), time, length, repetitions,
             QString::number(std::lround(pipe_get_sbyte6(&pipe) * 200.0 / 255.0)),
             QString::number(std::lround(pipe_get_sbyte7(&pipe) * 100.0 / 255.0)),
             pipe_get_bit8_3(&pipe) ? QStringLiteral(" Overdubbing.") : QString(), shiftText);
}

QString noteLengthText(const pipe_t &pipe)
{
    // Unlike the Delay, the unsynced length prints the word's value directly as milliseconds, with
    // no unit conversion.
    const QString length = note_length_get_sync(&pipe) ? tempoDivisionText(pipe_get_word0(&pipe))
                                                       : QStringLiteral("%1 ms").arg(int(pipe_get_word0(&pipe)));
    const uint8_t trigger = note_length_get_trigger(&pipe);
    // The decay time in word 6 is shown only when the trigger is Note Off.
    const QString decay = trigger == NOTE_LENGTH_TRIGGER_NOTE_OFF
                              ? QStringLiteral(" and decaying velocity in %1 ms").arg(int(pipe_get_word6(&pipe)))
                              : QString();
    return QStringLiteral("Note Length, fixing length to %1, with gate %2 %, triggering on Note %3%4.")
        .arg(length, QString::number(std::lround(pipe_get_sbyte4(&pipe) * 200.0 / 255.0)),
             trigger == NOTE_LENGTH_TRIGGER_NOTE_ON ? QStringLiteral("On") : QStringLiteral("Off"), decay);
}

QString syncShiftMsText(const pipe_t &pipe)
{
    // Only the masked bits are time. 1 unit prints "0.320 ms" with three decimals, so
    // sub-millisecond shifts stay visible.
    const uint16_t units = pipe_get_word4(&pipe) & SYNC_SHIFT_MS_DELAY_MASK;
    return QStringLiteral("%1 ms Sync Shift.").arg(QString::number(units / kUnitsPerMillisecond, 'f', 3));
}

QString controllerText(const pipe_t &pipe, uint8_t type, const IParameterCatalog *catalog)
{
    // Any type other than CC and CC RPN is labelled NRPN; kindText calls this only for the three
    // controller types.
    const char *kind = type == PIPE_TYPE_CC ? "CC" : type == PIPE_TYPE_CC_RPN ? "CC RPN" : "CC NRPN";
    // A null catalog falls back to the current one. The name may span lines or hold markup, which
    // describePipe escapes.
    QString name = (catalog ? catalog : parameterCatalog())->parameterName(pipe);
    if (name.isEmpty())
        name = QCoreApplication::translate("PipeDescription", "Custom");
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(kind), name);
}

QString noteLookupText(const pipe_t &pipe)
{
    // The lookup mode, not the pipe type, picks the phrase; an unknown mode gives an empty text.
    switch (note_lookup_get_type(&pipe)) {
    case NOTE_LOOKUP_SCALE_REMAP:
        return QStringLiteral("Scale Remap.");
    case NOTE_LOOKUP_NOTE_TO_DEGREE:
        return QStringLiteral("%1 Note to Degree.").arg(noteLookupScaleName(pipe));
    case NOTE_LOOKUP_DEGREE_TO_NOTE:
        return QStringLiteral("%1 Degree to Note.").arg(noteLookupScaleName(pipe));
    default:
        return {};
    }
}

// The phrase of a known kind (type 1-38).
QString kindText(const pipe_t &pipe, uint8_t type, const ILiveDeviceInfo *live, const IPipeNameProvider *names,
                 const IParameterCatalog *catalog)
{
    // Types inside the known count that have no case here fall to the empty default.
    switch (type) {
    case PIPE_TYPE_INPUT:
        return ioText("Input ", pipe, names, true);
    case PIPE_TYPE_OUTPUT:
        return ioText("Output ", pipe, names, false);
    case PIPE_TYPE_NOTE_REMAP: {
        uint8_t bounds[4];
        note_remap_get_ranges(&pipe, bounds);
        return remapText("Note Remap", bounds, 0, true);
    }
    case PIPE_TYPE_FILTER:
        return QStringLiteral("Filter: %1.").arg(messageKindMaskText(filter_type_get_mask(&pipe)));
    case PIPE_TYPE_TRANSPOSE: {
        // The byte is read as signed, so 253 prints "Transpose -3." and 12 prints "Transpose
        // +12.".
        const int8_t semitones = int8_t(pipe_get_byte0(&pipe));
        return QStringLiteral("Transpose %1%2.").arg(semitones > 0 ? QStringLiteral("+") : QString()).arg(int(semitones));
    }
    case PIPE_TYPE_VELOCITY_AMP:
        return velocityAmpText(pipe);
    case PIPE_TYPE_CHANNEL_REMAP: {
        uint8_t bounds[4];
        channel_remap_get_ranges(&pipe, bounds);
        return remapText("Channel Remap", bounds, 1, false);
    }
    case PIPE_TYPE_TEMPO_DIVIDER:
        return QStringLiteral("Tempo Divider, dividing by %1.").arg(int(pipe_get_word0(&pipe)));
    case PIPE_TYPE_SYNC_DELAY:
        // The word is read as signed 16-bit, so negative step counts print with their minus sign.
        return QStringLiteral("Sync Delay, delaying by %1 steps.").arg(int(int16_t(pipe_get_word0(&pipe))));
    case PIPE_TYPE_HARMONIZER:
        return harmonizerText(pipe);
    case PIPE_TYPE_SCALE_REMAP:
        return QStringLiteral("%1 Scale Remap.").arg(noteLookupScaleName(pipe));
    case PIPE_TYPE_MICRO_SCALE:
        return microScaleText(pipe, live);
    case PIPE_TYPE_CLOCK:
        return clockText(pipe);
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
        return lfoText(pipe);
    case PIPE_TYPE_SUSTAIN:
        return QStringLiteral("Sustain %1 (%2).")
            .arg(optionLabel(sustainModeOptions, sustain_get_mode(&pipe)), onOff(pipe_get_byte0_nonzero(&pipe)));
    case PIPE_TYPE_CHANNEL_FILTER:
        return QStringLiteral("Filter: %1.").arg(channelMaskText(pipe_get_word0(&pipe)));
    case PIPE_TYPE_CC_REMAP: {
        uint8_t bounds[4];
        pipe_get_bytes0_3(&pipe, bounds);
        return remapText("CC Remap", bounds, 0, false);
    }
    case PIPE_TYPE_LIMITER:
        return limiterText(pipe);
    case PIPE_TYPE_TRANSFORM:
        return transformText(pipe);
    case PIPE_TYPE_DISPATCHER:
        return dispatcherText(pipe);
    case PIPE_TYPE_CHANCE:
        return chanceKindText(pipe);
    case PIPE_TYPE_RANDOMIZER:
        return randomizerText(pipe);
    case PIPE_TYPE_EQUALIZER:
        return equalizerText(pipe);
    case PIPE_TYPE_RESCALE:
        return rescaleText(pipe);
    case PIPE_TYPE_NOTE_RANGE_FILTER:
        return rangeFilterText(pipe, true);
    case PIPE_TYPE_CC_RANGE_FILTER:
        return rangeFilterText(pipe, false);
    case PIPE_TYPE_CHANNEL_RANGE_FILTER:
        return channelRangeFilterText(pipe);
    case PIPE_TYPE_NOTE_REPEATER:
        return QStringLiteral("Note Repeater, repeating at %1").arg(repeaterTail(pipe));
    case PIPE_TYPE_ARPEGGIATOR:
        return arpeggiatorText(pipe);
    case PIPE_TYPE_DELAY:
        return delayText(pipe);
    case PIPE_TYPE_NOTE_LENGTH:
        return noteLengthText(pipe);
    case PIPE_TYPE_SYNC_DELAY_MS:
        return syncShiftMsText(pipe);
    case PIPE_TYPE_CC_TABLE:
        return QStringLiteral("CC Mapping Table.");
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        return controllerText(pipe, type, catalog);
    case PIPE_TYPE_NOTE_TO_DEGREE:
        return noteLookupText(pipe);
    default:
        return {};
    }
}

} // namespace

QString describePipe(const pipe_t &pipe, const ILiveDeviceInfo *live, const IPipeNameProvider *names,
                     bool sharedVirtualBus, const IParameterCatalog *catalog)
{
    // Checked first so nothing at all is built while tool tips are switched off.
    if (!tooltipsEnabled())
        return {};
    const uint8_t type = pipe_get_type(&pipe);
    if (type == PIPE_TYPE_EMPTY)
        return {};
    // Type numbers at or past the known count get a fixed notice instead of a kind phrase, so
    // newer records still show something.
    QString text = type >= PIPE_TYPE_COUNT
                       ? QStringLiteral("Unrecognized pipe type %1. Please check for updates.").arg(int(type))
                       : kindText(pipe, type, live, names, catalog);
    // Warnings are appended in a fixed order: loop, then bypass, then shared bus.
    if (pipe_get_broken(&pipe))
        text += QStringLiteral(" Causes a loop.");
    if (pipe_get_bypass(&pipe))
        text += QStringLiteral(" Bypassed.");
    if (sharedVirtualBus)
        text += QStringLiteral(" This Virtual bus appears in the main preset too.");
    // Escaping happens after the warnings are appended, so the whole sentence goes into the
    // rich-text wrapper.
    if (type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN) {
        // The catalog's name may hold markup characters and line breaks: shown as rich text.
        text = text.toHtmlEscaped();
        // Runs after escaping so the inserted "<br>" tags are not escaped themselves.
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        return QStringLiteral("<qt>%1</qt>").arg(text);
    }
    return text;
}

QString chanceText(const pipe_t &pipe)
{
    if (chance_get_use_velocity(&pipe))
        return QStringLiteral("Velocity");
    // The stored byte is printed as a percentage as is, with no scaling: 50 gives "50%".
    return QStringLiteral("%1%").arg(int(pipe_get_sbyte3(&pipe)));
}

QString chancePeriodText(const pipe_t &pipe)
{
    const uint16_t period = chance_get_period(&pipe);
    if (chance_get_sync(&pipe))
        return tempoDivisionText(period);
    // The period is in engine units: 3125 gives "1000 ms", and 'g' with six digits drops trailing
    // zeros.
    return QStringLiteral("%1 ms").arg(QString::number(period / 3125.0 * 1000.0, 'g', 6));
}

QString channelMaskText(uint16_t mask)
{
    // Only a zero mask reads "Nothing"; every nonzero mask names at least one of its 16 channels.
    if (mask == 0)
        return QStringLiteral("Nothing");
    QStringList channels;
    // Bit i is channel i + 1: mask 0x0005 gives "Ch. 1, Ch. 3".
    for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i))
            channels.append(QStringLiteral("Ch. %1").arg(i + 1));
    }
    return channels.join(QStringLiteral(", "));
}

QString messageKindMaskText(uint32_t mask)
{
    static const char *const kNames[] = {
        "Note On",       "Note Off",      "Ch. Pressure", "Control Change",        "Program Change", "Pitch Bend",
        "Poly Aftertouch", "Sysex",       "MIDI Timecode", "Song Position Pointer", "Song Select",    "Tune Request",
        "Clock",         "Start",         "Continue",     "Stop",                  "Active Sensing", "Reset",
    };
    // A nonzero mask with only bits above 17 set returns an empty text rather than "Nothing".
    if (mask == 0)
        return QStringLiteral("Nothing");
    QStringList names;
    // The loop is bounded by the name table, so higher bits are never looked up.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (mask & (1u << i))
            names.append(QString::fromLatin1(kNames[i]));
    }
    return names.join(QStringLiteral(", "));
}

QString limiterTargetText(const pipe_t &pipe)
{
    const bool any = limiter_get_any_id(&pipe);
    const uint8_t id = limiter_get_id(&pipe);
    switch (limiter_get_kind(&pipe)) {
    case LIMITER_KIND_NOTE_VELOCITY:
    case LIMITER_KIND_POLY_AFTERTOUCH:
        return any ? QStringLiteral("any Note") : QStringLiteral("of Note ") + noteText(id);
    case LIMITER_KIND_CONTROL_CHANGE:
        return any ? QStringLiteral("any CC") : QStringLiteral("of CC %1").arg(int(id));
    case LIMITER_KIND_CHANNEL_PRESSURE:
        // Channels are stored from 0, so id 1 prints "on Ch. 2".
        return any ? QStringLiteral("any Ch.") : QStringLiteral("on Ch. %1").arg(id + 1);
    default:
        return QStringLiteral("Unknown");
    }
}

QString lfoText(const pipe_t &pipe)
{
    const uint16_t rate = lfo_get_rate(&pipe);
    // The rate is a tempo division when synced, else a 1024-based frequency: 1024 gives "1 Hz".
    const QString rateText = lfo_get_sync_to_bpm(&pipe)
                                 ? tempoDivisionText(rate)
                                 : QStringLiteral("%1 Hz").arg(QString::number(rate / 1024.0, 'g', 6));
    // The placeholders are numbered by argument, not position. The text reads rate, waveform,
    // phase with its degree sign, then the 14-bit mark: "1 Hz Sine with phase 90.0° LFO.". A phase
    // byte of 64 gives 90.0.
    return QStringLiteral("%4 %1 with phase %2%3%5 LFO.")
        .arg(optionLabel(lfoWaveformOptions, lfo_get_waveform(&pipe)),
             QString::number(pipe_get_sbyte3(&pipe) / 256.0 * 360.0, 'f', 1), QString(QChar(0x00B0)), rateText,
             pipe_get_bit8_1(&pipe) ? QStringLiteral(" 14-bit") : QString());
}

QString octaveRangeText(int32_t octaves)
{
    // The chained arg calls fill %1, %2 and %3 in turn. Only values from -1 to 1 stay singular: 0
    // gives "+0 octave", 2 gives "+2 octaves".
    return QStringLiteral("%1%2 octave%3")
        .arg(octaves < 0 ? QString() : QStringLiteral("+"))
        .arg(octaves)
        .arg(octaves >= -1 && octaves <= 1 ? QString() : QStringLiteral("s"));
}

QString transformOutputText(uint8_t inputType, uint8_t outputType, const pipe_t &pipe)
{
    // Checked before the tables are used, so an out-of-range output type yields nothing.
    if (outputType >= TRANSFORM_TYPE_COUNT)
        return {};
    // Field labels of the input message name the sources that copy an incoming data byte. A
    // missing label reads empty through value().
    const QStringList inputFields = TransformPipe::fieldLabels(inputType);
    // The array is indexed by output source. The channel argument is stored from 0 and shown from
    // 1.
    const QString values[TRANSFORM_SOURCE_COUNT] = {
        QString::number(transform_get_arg1(&pipe)),
        QString::number(transform_get_arg2(&pipe)),
        QString::number(transform_get_channel_arg(&pipe) + 1),
        inputFields.value(TRANSFORM_SOURCE_DATA1),
        inputFields.value(TRANSFORM_SOURCE_DATA2),
        QStringLiteral("Incoming Ch."),
    };
    // The record keeps a source in three bits; a source past the six reads as no text.
    auto valueOf = [&](uint8_t source) { return source < TRANSFORM_SOURCE_COUNT ? values[source] : QString(); };
    // The output's own field labels name the bytes being set, for example "CC Number" and "Value".
    const QString name = optionLabel(transformMessageTypeOptions, outputType);
    const QStringList outputFields = TransformPipe::fieldLabels(outputType);
    // Output types are grouped by how many data bytes they carry: one, none, or two in the default
    // branch.
    switch (outputType) {
    case TRANSFORM_TYPE_PROGRAM_CHANGE:
    case TRANSFORM_TYPE_CHANNEL_PRESSURE:
    case TRANSFORM_TYPE_SONG_SELECT:
        // These types carry a single data byte, so only the data-1 source is shown.
        return QStringLiteral("%1 [%2=%3]")
            .arg(name, outputFields.value(TRANSFORM_SOURCE_DATA1), valueOf(transform_get_output_data1_source(&pipe)));
    case TRANSFORM_TYPE_START:
    case TRANSFORM_TYPE_CONTINUE:
    case TRANSFORM_TYPE_STOP:
    case TRANSFORM_TYPE_TUNE_REQUEST:
    case TRANSFORM_TYPE_CLOCK:
    case TRANSFORM_TYPE_ACTIVE_SENSE:
    case TRANSFORM_TYPE_RESET:
        // System realtime and tune request messages have no data bytes, so the name stands alone.
        return name;
    default:
        // Two-byte messages show both sources, for example "Control Change [CC Number=Arg 1,
        // Value=Velocity]".
        return QStringLiteral("%1 [%2=%3, %4=%5]")
            .arg(name, outputFields.value(TRANSFORM_SOURCE_DATA1), valueOf(transform_get_output_data1_source(&pipe)),
                 outputFields.value(TRANSFORM_SOURCE_DATA2), valueOf(transform_get_output_data2_source(&pipe)));
    }
}

QString equalizerKindText(uint8_t kind)
{
    switch (kind) {
    case EQUALIZER_KIND_VELOCITY:
        return QStringLiteral("Note Velocity");
    case EQUALIZER_KIND_CONTROL_CHANGE:
        return QStringLiteral("CC Value");
    case EQUALIZER_KIND_POLY_AFTERTOUCH:
        return QStringLiteral("Poly Aftertouch");
    case EQUALIZER_KIND_CHANNEL_PRESSURE:
        return QStringLiteral("Channel Pressure");
    case EQUALIZER_KIND_PITCH_BEND:
        return QStringLiteral("Pitch Bend");
    default:
        // Covers kind 0 and any value without a case of its own.
        return QStringLiteral("Note Velocity, based on Note Number");
    }
}

QString noteLookupScaleName(const pipe_t &pipe)
{
    const uint8_t mode = note_lookup_get_type(&pipe);
    uint8_t degrees[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&pipe, degrees);
    switch (mode) {
    case NOTE_LOOKUP_SCALE_REMAP:
    case NOTE_LOOKUP_NOTE_TO_DEGREE:
        // Scale Remap and Note to Degree tables always span the 12 semitones.
        return scaleNameForTable(degrees, 12, mode);
    case NOTE_LOOKUP_DEGREE_TO_NOTE:
        // Degree to Note compares only as many entries as the scale's stored degree count.
        return scaleNameForTable(degrees, pipe_get_nibble9_plus1(&pipe), mode);
    default:
        return {};
    }
}
