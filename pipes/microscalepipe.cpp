/*
 * Presents the Micro Scale record as editor parameters: the slot from byte 2, the depth through
 * its accessor, the base frequency as float bits in dword 4, the Always Send Pitch Bend flag, and
 * one enable bit per channel in word 0. Slot names come from the owner's live device info when
 * there is one. The slot choice always carries all 256 tokens and hides those beyond the hub's
 * count. Reads clamp the depth and the frequency into their ranges, while setValue writes each
 * edit unchecked; the editor-only Auto Frequency turns a press into a base frequency write.
 */
#include "pipes/microscalepipe.h"

#include "pipecore/floatbits.h"
#include "pipecore/records_microscale.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/optiontable.h"
#include "pipes/valuetypes.h"

#include <algorithm>
#include <cmath>

namespace {

// The paramIndexes: 3-18 are the sixteen channel flags, and 31 is the editor-only Auto Frequency.
enum : int32_t {
    kScale = 1,
    kPitchBendDepth = 2,
    kFirstChannel = 3,
    kLastChannel = 18,
    kBaseNote = 19,
    kBaseFrequency = 20,
    kAlwaysSendPitchBend = 21,
    kAutoFrequency = 31,
};

// Slots listed without a hub.
constexpr uint8_t kOfflineSlots = 8;
// Slots the record can name (byte 2).
constexpr int kRecordSlots = 256;

// The options of every slot the record can name: "slot1" .. "slot256", and "%1: None" as the label
// of a slot the hub does not have. Made once; GUI thread only.
const QStringList &allSlotTokens()
{
    // Built on first use and then kept.
    static const QStringList tokens = slotTokens(kRecordSlots);
    return tokens;
}

const QStringList &emptySlotLabels()
{
    // Labels "1: None" .. "256: None"; value() copies them and overwrites the listed slots with
    // their names.
    static const QStringList labels = [] {
        QStringList list;
        for (int slot = 0; slot < kRecordSlots; ++slot)
            list.append(QStringLiteral("%1: None").arg(slot + 1));
        return list;
    }();
    return labels;
}

// The single-precision 0.1 widened to double, so it equals what a stored float 0.1 reads as.
const double kMinFrequency = double(0.1f);
const double kMaxFrequency = 22000.0;

bool isChannel(int32_t i)
{
    return i >= kFirstChannel && i <= kLastChannel;
}

// Param 3 (Use Ch 1) is bit 0 of word 0, and param 18 (Use Ch 16) is bit 15.
bool channelEnabled(const pipe_t &pipe, int32_t i)
{
    return (pipe_get_word0(&pipe) >> (i - kFirstChannel)) & 1;
}

float baseFrequency(const pipe_t &pipe)
{
    return bits_to_float(pipe_get_dword4(&pipe));
}

// Keeps the shown depth in 1-63 for both value and display, so a stored 0 shows as 1 semitone.
int32_t shownDepth(const pipe_t &pipe)
{
    return std::clamp<int32_t>(micro_scale_get_pitch_bend_depth(&pipe), 1, 63);
}

} // namespace

// The note is read as a signed byte, so 69 gives exactly 440 and a byte above 127 counts as a
// negative note.
float noteFrequency(uint8_t note)
{
    // Worked in double and rounded once, so the default middle C reads back exactly.
    return float(440.0 * std::pow(2.0, (int8_t(note) - 69) / 12.0));
}

// The six main parameters share ordinal 1, and each channel takes its paramIndex as its ordinal;
// Auto Frequency is added as not mappable.
MicroScalePipe::MicroScalePipe()
{
    addParam(1, 0, kScale, this);
    addParam(1, 0, kPitchBendDepth, this);
    addParam(1, 0, kBaseNote, this);
    addParam(1, 0, kBaseFrequency, this);
    addParam(1, BaseParam::NotMappable, kAutoFrequency, this);
    addParam(1, 0, kAlwaysSendPitchBend, this);
    for (int32_t i = kFirstChannel; i <= kLastChannel; ++i)
        addParam(i, 0, i, this);
}

const ILiveDeviceInfo *MicroScalePipe::liveDeviceInfo() const
{
    // No owner means no device info, which slotText and the slot list treat as offline.
    return owner() ? owner()->liveDeviceInfo() : nullptr;
}

QString MicroScalePipe::slotText(uint8_t slot) const
{
    const ILiveDeviceInfo *info = liveDeviceInfo();
    const Microtuning *tuning = info ? info->microtuning(slot) : nullptr;
    const QString name = (!tuning || tuning->isEmpty()) ? QStringLiteral("None") : tuning->description;
    return QStringLiteral("%1: %2").arg(int(slot) + 1).arg(name);
}

QString MicroScalePipe::name(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kScale: return QStringLiteral("Scale");
    case kPitchBendDepth: return QStringLiteral("Pitch Bend Depth");
    case kBaseNote: return QStringLiteral("Base Note");
    case kBaseFrequency: return QStringLiteral("Base Frequency");
    case kAutoFrequency: return QStringLiteral("Auto Frequency");
    case kAlwaysSendPitchBend: return QStringLiteral("Always Send Pitch Bend");
    default: break;
    }
    if (isChannel(i))
        return QStringLiteral("Use Ch %1").arg(i - 2);
    return QStringLiteral("Unknown");
}

QString MicroScalePipe::key(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kScale: return QStringLiteral("scale");
    case kPitchBendDepth: return QStringLiteral("pitchBendDepth");
    case kBaseNote: return QStringLiteral("baseNote");
    case kBaseFrequency: return QStringLiteral("baseFrequency");
    case kAutoFrequency: return QStringLiteral("autoFrequency");
    case kAlwaysSendPitchBend: return QStringLiteral("alwaysSendPitchBend");
    default: break;
    }
    if (isChannel(i))
        return QStringLiteral("useCh%1").arg(i - 2);
    return {};
}

QVariant MicroScalePipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kScale: {
        // Every slot the record can name is an option, so that a stored slot exports and imports
        // whatever hub (or none) is connected; those the hub does not have are hidden, except the
        // stored one.
        const ILiveDeviceInfo *info = liveDeviceInfo();
        // The hub's own slot count when device info exists, otherwise 8.
        const int count = info ? info->microtuningCount() : kOfflineSlots;
        const uint8_t stored = pipe_get_sbyte2(&pipe);
        QStringList labels = emptySlotLabels();
        for (int slot = 0; slot < count; ++slot)
            labels[slot] = slotText(uint8_t(slot));
        ComboValue scale(labels, allSlotTokens(), stored);
        // Example: offline with slot 20 stored, slots 8-255 are hidden except 20, which stays
        // shown as "21: None".
        for (int slot = count; slot < kRecordSlots; ++slot) {
            if (slot != stored)
                scale.hidden.insert(slot);
        }
        return QVariant::fromValue(scale);
    }
    case kPitchBendDepth:
        return QVariant::fromValue(IntegerValue(shownDepth(pipe), 1, 63));
    case kAlwaysSendPitchBend:
        return QVariant::fromValue(BoolValue(pipe_get_bit8_7(&pipe), "Yes", "No"));
    case kBaseNote:
        return QVariant::fromValue(NoteValue(micro_scale_get_base_note(&pipe), 0, 127, NoteValue::NoteWithOctave, -1, 0));
    case kBaseFrequency: {
        // Written so that a NaN reads as the lower bound.
        const double frequency = std::min(kMaxFrequency, std::max(kMinFrequency, double(baseFrequency(pipe))));
        return QVariant::fromValue(RealValue(frequency, kMinFrequency, kMaxFrequency, 1, 6));
    }
    default: break;
    }
    if (isChannel(i))
        return QVariant::fromValue(BoolValue(channelEnabled(pipe, i), "Yes", "No"));
    return {};
}

QVariant MicroScalePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kScale:
        return slotText(pipe_get_sbyte2(&pipe));
    case kPitchBendDepth: {
        const int32_t depth = shownDepth(pipe);
        // A depth of 1 gives "1 semitone" and 12 gives "12 semitones".
        return QStringLiteral("%1 semitone%2").arg(depth).arg(depth == 1 ? QString() : QStringLiteral("s"));
    }
    case kBaseFrequency:
        // The stored float as it is, unclamped unlike value(), to six decimals.
        return QString::number(double(baseFrequency(pipe)), 'f', 6);
    case kAutoFrequency:
        return QVariant::fromValue(ButtonValue("Set"));
    default:
        return value(pipe, param);
    }
}

QVariant MicroScalePipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    // The scale's tooltip is its full slot text.
    if (param->paramIndex() == kScale)
        return displayValue(pipe, param);
    return InvertablePipe::valueToolTip(pipe, param);
}

ParamEdit MicroScalePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kScale:
        return ParamEdit(i, ComboValue::fromVariant(value).selected);
    case kPitchBendDepth:
        return ParamEdit(i, IntegerValue::fromVariant(value).value);
    case kBaseNote:
        return ParamEdit(i, NoteValue::fromVariant(value).value);
    case kBaseFrequency:
        // The frequency is narrowed to float, and its bit pattern is stored as the parameter
        // value.
        return ParamEdit(i, int32_t(float_to_bits(float(RealValue::fromVariant(value).value))));
    case kAlwaysSendPitchBend:
        return ParamEdit(i, boolFromVariant(value) ? 1 : 0);
    case kAutoFrequency:
        // Only a true value (the button press) writes; any other value leaves the record alone.
        if (!boolFromVariant(value))
            return ParamEdit::none();
        // Writes the base frequency parameter, not Auto Frequency's own index: base note 69 writes
        // the bits of 440.0f.
        return ParamEdit(kBaseFrequency, int32_t(float_to_bits(noteFrequency(micro_scale_get_base_note(&pipe)))));
    default:
        break;
    }
    if (isChannel(i))
        return ParamEdit(i, boolFromVariant(value) ? 1 : 0);
    return ParamEdit::none();
}
