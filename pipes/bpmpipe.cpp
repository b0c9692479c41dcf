/*
 * Answers the parameters of the BPM kind, mapping each ordinal, used unchanged as paramIndex, to a
 * name, key, typed value and write. The constructor lists tempo, start state, the transport
 * buttons and the two durations, and adds tap and nudge as LiveOnly. Ordinals 3-18 are per-port
 * enable bits read from one record word, named and keyed from their port kind and letter. Buttons
 * show as ButtonValue captions and write preview edits. Other values write plain edits without
 * comparing to the record.
 */
#include "pipes/bpmpipe.h"

#include "pipecore/records_clock.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Ordinals 3-18 are port bits (DIN 3-6, USB 7-10, virtual 11-18), each one record bit counted from
// bit 0 for ordinal 3.
enum : int32_t {
    kBpm = 1,
    kStarted = 2,
    kFirstPort = 3,
    kLastDinPort = 6,
    kLastUsbPort = 10,
    kLastPort = 18,
    kManualStart = 19,
    kManualContinue = 20,
    kManualStop = 21,
    kMeasureDuration = 22,
    kBeatDuration = 23,
    kTapTempo = 24,
    kNudgeUp = 25,
    kNudgeDown = 26,
};

// Names and keys of the non-port ordinals; name gives "Unknown" for an ordinal found neither here
// nor in the port range.
const KindParamText kTexts[] = {
    {kBpm, QT_TRANSLATE_NOOP("BPMPipe", "BPM"), "BPM"},
    {kStarted, QT_TRANSLATE_NOOP("BPMPipe", "Started"), "started"},
    {kManualStart, QT_TRANSLATE_NOOP("BPMPipe", "Manual Start"), "manualStart"},
    {kManualContinue, QT_TRANSLATE_NOOP("BPMPipe", "Manual Continue"), "manualContinue"},
    {kManualStop, QT_TRANSLATE_NOOP("BPMPipe", "Manual Stop"), "manualStop"},
    {kMeasureDuration, QT_TRANSLATE_NOOP("BPMPipe", "Measure Duration"), "measureDuration"},
    {kBeatDuration, QT_TRANSLATE_NOOP("BPMPipe", "Beat Duration"), "beatDuration"},
    {kTapTempo, QT_TRANSLATE_NOOP("BPMPipe", "Tap Tempo"), "tapTempo"},
    {kNudgeUp, QT_TRANSLATE_NOOP("BPMPipe", "Nudge Up"), "nudgeUp"},
    {kNudgeDown, QT_TRANSLATE_NOOP("BPMPipe", "Nudge Down"), "nudgeDown"},
};

bool isPortBit(int32_t index)
{
    return index >= kFirstPort && index <= kLastPort;
}

// The port's letter within its kind: A-D for DIN (3-6) and USB (7-10), A-H for virtual (11-18).
QChar portLetter(int32_t index)
{
    // Each offset maps the kind's first ordinal to 'A' (65): 3+62, 7+58 and 11+54; ordinal 18
    // gives 72, 'H'.
    if (index <= kLastDinPort)
        return QChar(index + 62);
    if (index <= kLastUsbPort)
        return QChar(index + 58);
    return QChar(index + 54);
}

// The same ranges as portLetter; %1 takes the letter, so ordinal 8 reads "Use MIDI USB B".
const char *portNamePattern(int32_t index)
{
    if (index <= kLastDinPort)
        return QT_TRANSLATE_NOOP("BPMPipe", "Use MIDI DIN %1");
    if (index <= kLastUsbPort)
        return QT_TRANSLATE_NOOP("BPMPipe", "Use MIDI USB %1");
    return QT_TRANSLATE_NOOP("BPMPipe", "Use Virtual %1");
}

// Keys are not translated, so they are the same in every language; ordinal 12 gives "useVirtualB".
const char *portKeyPattern(int32_t index)
{
    if (index <= kLastDinPort)
        return "useMIDIDIN%1";
    if (index <= kLastUsbPort)
        return "useMIDIUSB%1";
    return "useVirtual%1";
}

// Captions of the button ordinals; a non-null result is what makes displayValue treat the ordinal
// as a button.
const char *buttonCaption(int32_t index)
{
    switch (index) {
    case kManualStart:
        return "Start";
    case kManualContinue:
        return "Continue";
    case kManualStop:
        return "Stop";
    case kTapTempo:
        return "Tap...";
    case kNudgeUp:
        return "+";
    case kNudgeDown:
        return "-";
    default:
        return nullptr;
    }
}

// A single write marked as preview.
ParamEdit previewWrite(int32_t index, int32_t value)
{
    ParamEdit edit(index, value);
    edit.preview = true;
    return edit;
}

} // namespace

BPMPipe::BPMPipe(bool modifier) : m_modifier(modifier)
{
    for (int32_t index : {kBpm, kStarted, kManualStart, kManualContinue, kManualStop, kMeasureDuration, kBeatDuration})
        addParam(index, 0, index, this);
    for (int32_t index : {kTapTempo, kNudgeUp, kNudgeDown})
        addParam(index, BaseParam::LiveOnly, index, this);
}

QString BPMPipe::name(const pipe_t &, const IParam *param) const
{
    const int32_t index = param->ordinal();
    if (isPortBit(index))
        return QCoreApplication::translate("BPMPipe", portNamePattern(index)).arg(portLetter(index));
    return kindParamName("BPMPipe", findKindParamText(kTexts, index), QStringLiteral("Unknown"));
}

QString BPMPipe::key(const pipe_t &, const IParam *param) const
{
    const int32_t index = param->ordinal();
    if (isPortBit(index))
        return QString::fromLatin1(portKeyPattern(index)).arg(portLetter(index));
    return kindParamKey(findKindParamText(kTexts, index));
}

ParamEdit BPMPipe::setValue(const pipe_t &, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kBpm:
        // Tempo is scaled to the record's word units and truncated; there is no comparison with
        // the record, so an unchanged tempo still writes.
        return ParamEdit(kBpm, paramValueTruncated(RealValue::fromVariant(value).value * BPM_WORD_PER_BPM));
    case kManualStart:
    case kManualContinue:
    case kManualStop:
    case kTapTempo:
        // A button acts when pressed; its release writes nothing.
        return boolFromVariant(value) ? previewWrite(index, 1) : ParamEdit::none();
    case kNudgeUp:
    case kNudgeDown:
        // A nudge lasts while the button is held: its release writes 0 and ends it.
        return previewWrite(index, boolFromVariant(value) ? 1 : 0);
    case kMeasureDuration:
        return ParamEdit(index, IntegerValue::fromVariant(value).value);
    case kBeatDuration:
        return ParamEdit(index, ComboValue::fromVariant(value).selected);
    default:
        // Started and ports 3-18 write 1 or 0; any other ordinal, including unknown ones, changes
        // nothing.
        if (index == kStarted || isPortBit(index))
            return ParamEdit(index, boolFromVariant(value) ? 1 : 0);
        return ParamEdit::none();
    }
}

QVariant BPMPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t index = param->ordinal();
    if (index == kBpm)
        return QString::number(pipe_get_word4(&pipe) / double(BPM_WORD_PER_BPM), 'f', 1);
    if (index == kBeatDuration)
        return QString::fromLatin1(bpmBeatDurationOptions.labelOf(bpm_get_beat_duration(&pipe)));
    // Checked before value, which has no case for the buttons and would return an invalid QVariant
    // for them.
    if (const char *caption = buttonCaption(index))
        return QVariant::fromValue(ButtonValue(caption));
    return value(pipe, param);
}

QVariant BPMPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kBpm: {
        // Clamped to the editor range 0.1-300, so a stored 0 reads as 0.1.
        const double bpm = std::clamp(pipe_get_word4(&pipe) / double(BPM_WORD_PER_BPM), 0.1, 300.0);
        return QVariant::fromValue(RealValue(bpm, 0.1, 300, 1, 1));
    }
    case kStarted:
        return QVariant::fromValue(BoolValue(pipe_get_bit8_0(&pipe), "Yes", "No"));
    case kMeasureDuration:
        return QVariant::fromValue(IntegerValue(bpm_get_measure_duration(&pipe), 1, BPM_MEASURE_DURATION_MAX));
    case kBeatDuration:
        return QVariant::fromValue(makeComboValue(bpmBeatDurationOptions, bpm_get_beat_duration(&pipe)));
    default:
        if (isPortBit(index))
            return QVariant::fromValue(BoolValue((pipe_get_word6(&pipe) >> (index - kFirstPort)) & 1, "Yes", "No"));
        return {};
    }
}
