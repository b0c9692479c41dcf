#pragma once

// The editor pipe of the Transform pipe (type 20). Many names and texts follow the chosen message
// types: the output fields are named after the output type's fields, the input ranges after the
// input type's, the source choices are labelled with the input type's fields, and a field the type
// lacks reads "(Unused)" or "N/A". The sources the input type cannot supply are disabled options.
// Changing a type or an output source changes how other rows read, so those edits ask for a
// relayout. GUI thread only.

#include "pipes/basepipe.h"
#include "pipes/optiontable.h"
#include "pipes/valuetypes.h"

#include <QStringList>

class TransformPipe : public BasePipe, public BaseParamHandler
{
public:
    enum : int32_t {
        kMode = 1,
        kInputType = 2,
        kOutputType = 3,
        kOutputData1Source = 4,
        kOutputData2Source = 5,
        kArg1 = 6,
        kArg2 = 7,
        kPrioritizeRealtime = 8,
        kInputChannel = 9,
        kWorkWithAnyChannel = 10,
        kChannelArg = 11,
        kOutputChannelSource = 12,
        kInputData1RangeLow = 13,
        kInputData1RangeHigh = 14,
        kInputData2RangeLow = 15,
        kInputData2RangeHigh = 16,
        kInputData1MatchMode = 17,
        kInputData2MatchMode = 18,
    };

    // The six field labels of a message type, indexed like the sources: "Arg 1", "Arg 2",
    // "Ch. Arg", data byte 1, data byte 2, channel ("N/A" for a field the type lacks).
    static QStringList fieldLabels(uint8_t messageType);
    // Their machine tokens ("NA" for a field the type lacks).
    static QStringList fieldTokens(uint8_t messageType);
    // The source choice for an input type: its field labels, the source tokens, the sources it
    // cannot supply disabled.
    static ComboValue sourceChoice(uint8_t inputType, int32_t selected);
    // The options of the two match modes: "Inside Range" / "insideRange", "Outside Range" /
    // "outsideRange".
    static const OptionTable &matchModeOptions();

    TransformPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // No change when the new value equals the stored one.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;
};
