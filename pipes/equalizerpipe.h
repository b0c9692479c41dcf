#pragma once

// The editor pipe of the Equalizer (type 24): the three band gains "Low", "Medium" and "High" in
// percent (100% is the stored 64, unity), the kind, and the id selection, named "Any Channel?" and
// "Channel" for the channel kinds (Channel Pressure, Pitch Bend) and "Any Id?" and "Id" otherwise.
// Under Velocity (Note #) there is no id: both rows read "N/A" and are unavailable. The curve
// preview is a widget of its own. GUI thread only.

#include "pipes/basepipe.h"

class EqualizerPipe : public BasePipe, public BaseParamHandler
{
public:
    enum : int32_t {
        kLow = 1,
        kMedium = 2,
        kHigh = 3,
        kKind = 4,
        kAnyId = 5,
        kId = 6,
    };

    EqualizerPipe();

    // lroundf(stored x 0.015625 x 100) in single precision, not limited.
    static int32_t gainPercent(uint8_t stored);
    // lroundf(percent / 100 x 64) in single precision.
    static int32_t gainStored(int32_t percent);

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // Bands: "%1%". Kind: its label. The id rows: "N/A" under Velocity (Note #).
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // The id rows only while the kind has an id.
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

    // The kind invalidates the layout; the id rows have the kind as their prerequisite.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;
};
