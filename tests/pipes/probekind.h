#pragma once

// A small editor class over the Channel Filter record (type 17, whose engine parameters 1-16 are
// the bits of word 0), for the tests of the pipe JSON codec and the parameter metadata: each
// parameter is one bit, with the flags, availability and prerequisites a test needs.
//   1 "Switch" / "switch": changes the layout.
//   2 "Gated" / "gated": available while bit 0 is set; prerequisite 1.
//   3 "Hidden" / "hidden": not exported.
//   4 "Live" / "live": live only.
// Variants add: Twins 5 "Twin A" and 6 "Twin B" both keyed "twin" (6 not exported); Dupes the same
// with both exported; Orphan 7 "Orphan" / "orphan" with prerequisite 8, which is never available.

#include "pipecore/records_filter.h"
#include "pipes/basepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/valuetypes.h"

#include <QStringList>

namespace probekind {

enum Variant { Plain, Twins, Dupes, Orphan };

// The keys whose setValue ran, in order.
inline QStringList &setValueLog()
{
    static QStringList log;
    return log;
}

class ProbePipe : public BasePipe, public BaseParamHandler
{
public:
    explicit ProbePipe(Variant variant)
    {
        addParam(1, BaseParam::InvalidatesLayout, 1, this);
        addParam(2, 0, 2, this);
        addParam(3, BaseParam::NotExported, 3, this);
        addParam(4, BaseParam::LiveOnly, 4, this);
        if (variant == Twins || variant == Dupes) {
            addParam(5, 0, 5, this);
            addParam(6, variant == Twins ? BaseParam::NotExported : 0, 6, this);
        }
        if (variant == Orphan) {
            addParam(7, 0, 7, this);
            addParam(8, BaseParam::NeverAvailable, 8, this);
        }
    }

    QString name(const pipe_t &, const IParam *param) const override
    {
        static const char *const names[] = {"", "Switch", "Gated", "Hidden", "Live", "Twin A", "Twin B", "Orphan", "Never"};
        return QString::fromLatin1(names[param->ordinal()]);
    }
    QString key(const pipe_t &, const IParam *param) const override
    {
        static const char *const keys[] = {"", "switch", "gated", "hidden", "live", "twin", "twin", "orphan", "never"};
        return QString::fromLatin1(keys[param->ordinal()]);
    }
    QVariant value(const pipe_t &pipe, const IParam *param) const override
    {
        return QVariant::fromValue(BoolValue((pipe_get_word0(&pipe) >> (param->paramIndex() - 1)) & 1));
    }
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override
    {
        setValueLog().append(key(pipe, param));
        return ParamEdit(param->paramIndex(), boolFromVariant(value) ? 1 : 0);
    }
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override
    {
        if (param->paramIndex() == 2)
            return pipe_get_word0(&pipe) & 1;
        return true;
    }
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override
    {
        PipeParamDependencies d = BasePipe::paramDependencies(pipe, param);
        if (param->paramIndex() == 2)
            d.addPrerequisite(1);
        if (param->paramIndex() == 7)
            d.addPrerequisite(8);
        return d;
    }
};

template <Variant V>
std::unique_ptr<BasePipe> makeProbe(const pipe_t &)
{
    return std::make_unique<ProbePipe>(V);
}

// A registry with only the probe, for the Channel Filter type.
template <Variant V>
const EditorPipeRegistry &registry()
{
    static const EditorPipeRegistry r = [] {
        EditorPipeRegistry made;
        made.add(PIPE_TYPE_CHANNEL_FILTER, &makeProbe<V>);
        return made;
    }();
    return r;
}

// A Channel Filter record with word 0 = bits.
inline pipe_t probeRecord(uint16_t bits = 0)
{
    pipe_t p = {};
    filter_channel_init(&p, bits);
    return p;
}

} // namespace probekind
