#pragma once

// What the Limiter and Rescale editor pipes share: the message kind (paramIndex 1), a run of
// range bytes from paramIndex 2 on (record bytes 0 on), and the id selection, "Any Id?" then "Id".
// The id reads as a channel 1-16 under Channel Pressure (stored 0-15), as a note under Note
// Velocity and as a number 0-127 otherwise; it shows "N/A" while any id matches. Changing the kind
// changes how the id reads, so the id has the kind as its prerequisite and a kind edit asks for a
// relayout. GUI thread only.

#include "pipes/basepipe.h"

#include <vector>

class LimiterPipeBase : public BasePipe, public BaseParamHandler
{
public:
    struct RangeParam
    {
        const char *name;
        const char *key;
    };

    static constexpr int32_t kKind = 1;
    static constexpr int32_t kFirstRange = 2;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // Kind: its label. Id: "N/A" while any id matches. An unknown parameter: "Unknown".
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // No change when the new value equals the stored one; the id under Channel Pressure stores the
    // number less 1.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

    // The kind invalidates the layout; the id has the kind as its prerequisite.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    int32_t anyIdParam() const { return m_anyId; }
    int32_t idParam() const { return m_id; }

protected:
    // The range parameters take paramIndex 2, 3, ... in order; the id and anyId indexes follow them.
    LimiterPipeBase(std::vector<RangeParam> ranges, int32_t idParam, int32_t anyIdParam);

private:
    bool isRange(int32_t paramIndex) const;
    QVariant idValue(const pipe_t &pipe) const;

    std::vector<RangeParam> m_ranges;
    int32_t m_id;
    int32_t m_anyId;
};
