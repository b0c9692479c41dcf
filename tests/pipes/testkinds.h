#pragma once

// Small editor pipe classes for the framework tests, built the way the kind classes are: a pipe
// object that is also the handler of its parameters, reading a record's bytes directly.

#include "pipes/baseparam.h"
#include "pipes/invertablepipe.h"
#include "pipes/textonlyparams.h"
#include "pipes/valuetypes.h"

#include <QStringList>

namespace testkinds {

// paramIndex 1: IntegerValue of byte 0 (0-100). 2: NoteValue of byte 1 shown in the style held in
// byte 2 (255 = the application's). 3-6: flags, bits 0-3 of byte 3 (the invertable range).
// 7: invalidates the layout. 8: never available. 9: not mappable. 10: a LiveParam.
class FlagsPipe : public InvertablePipe
{
public:
    explicit FlagsPipe(int32_t first = 3, int32_t last = 6)
        : m_first(first), m_last(last)
    {
        addParam(1, 0, 1, this);
        addParam(2, 0, 2, this);
        for (int32_t i = 3; i <= 6; ++i)
            addParam(i, 0, i, this);
        addParam(7, BaseParam::InvalidatesLayout, 7, this);
        addParam(8, BaseParam::NeverAvailable, 8, this);
        addParam(9, BaseParam::NotMappable, 9, this);
        live = addLiveParam(10, BaseParam::LiveOnly, 10, this);
    }

    int32_t firstInvertableParam() const override { return m_first; }
    int32_t lastInvertableParam() const override { return m_last; }

    QString name(const pipe_t &, const IParam *param) const override
    {
        return QStringLiteral("Param %1").arg(param->paramIndex());
    }
    QString key(const pipe_t &, const IParam *param) const override
    {
        return QStringLiteral("param%1").arg(param->paramIndex());
    }
    QVariant value(const pipe_t &pipe, const IParam *param) const override
    {
        const int32_t i = param->paramIndex();
        if (i == 1)
            return QVariant::fromValue(IntegerValue(pipe.bytes[0], 0, 100));
        if (i == 2) {
            const int32_t style = pipe.bytes[2] == 255 ? -1 : pipe.bytes[2];
            return QVariant::fromValue(NoteValue(pipe.bytes[1], 0, 127, NoteValue::NoteWithOctave, style));
        }
        if (i >= 3 && i <= 6)
            return QVariant::fromValue(BoolValue((pipe.bytes[3] >> (i - 3)) & 1));
        if (i == 10)
            return QVariant::fromValue(IntegerValue(live->liveValue, 0, 127));
        return {};
    }
    ParamEdit setValue(const pipe_t &, const IParam *param, const QVariant &value) const override
    {
        const int32_t i = param->paramIndex();
        if (i == 1)
            return ParamEdit(1, IntegerValue::fromVariant(value).value);
        if (i >= 3 && i <= 6)
            return ParamEdit(i, boolFromVariant(value) ? 1 : 0);
        return ParamEdit::none();
    }
    bool isAvailable(const pipe_t &, const IParam *) const override { return true; }

    LiveParam *live = nullptr;

private:
    int32_t m_first;
    int32_t m_last;
};

// A parameter that counts its own destruction.
class CountedParam : public UnknownParam
{
public:
    explicit CountedParam(int *destroyed) : m_destroyed(destroyed) {}
    ~CountedParam() override { ++*m_destroyed; }

private:
    int *m_destroyed;
};

class CountingPipe : public BasePipe
{
public:
    explicit CountingPipe(int *destroyed)
    {
        addParam(std::make_unique<CountedParam>(destroyed));
        addParam(std::make_unique<CountedParam>(destroyed));
    }
};

} // namespace testkinds
