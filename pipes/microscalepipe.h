#pragma once

// The editor class of the Micro Scale pipe (kind 12): the hub's microtuning slot to play in, the
// pitch-bend depth, the base note and its frequency, and the sixteen output channels it may use
// (the invertable range 3-18). The slot list names the hub's microtunings through the owner's
// ILiveDeviceInfo; without one (no owner, a headless model) it lists 8 empty slots, as the window
// does while no hub is connected. Its choice holds all 256 slots the record can name ("slot1" ..
// "slot256"), the ones beyond the list hidden, so that any stored slot goes through pipe JSON. "Auto Frequency" (paramIndex 31) exists only in the editor: its
// "Set" button writes the equal-tempered frequency of the base note. GUI thread only.

#include "pipes/invertablepipe.h"

class ILiveDeviceInfo;

class MicroScalePipe : public InvertablePipe
{
public:
    MicroScalePipe();

    int32_t firstInvertableParam() const override { return 3; }
    int32_t lastInvertableParam() const override { return 18; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    // Every edit is written, whatever the stored value.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

private:
    const ILiveDeviceInfo *liveDeviceInfo() const;
    // "%1: %2": the slot number from 1 and the slot's name, or "None" for a missing or empty slot.
    QString slotText(uint8_t slot) const;
};

// The equal-tempered frequency of a MIDI note (the note taken as a signed byte) in Hz:
// 440 * 2^((n - 69) / 12), rounded to single precision (middle C gives 261.62558).
float noteFrequency(uint8_t note);
