#pragma once

// One parameter of an editor pipe: its texts, typed value and flags. A parameter answers for
// whatever record it is given; it holds no copy of one. GUI thread only.

#include "pipecore/pipe.h"
#include "pipes/paramedit.h"

#include <QString>
#include <QVariant>

#include <cstdint>

class IParam
{
public:
    virtual ~IParam() = default;

    // Display name (may be translated).
    virtual QString name(const pipe_t &pipe) const = 0;
    // Machine key: the parameter's name in pipe JSON and parameter metadata.
    virtual QString key(const pipe_t &pipe) const = 0;
    // BaseParam's flag bits.
    virtual uint32_t flags() const = 0;
    // The handler's own selector (the position within a group of like fields, else paramIndex).
    virtual int32_t ordinal() const = 0;
    // The engine parameter index; -1 for a parameter without machine identity.
    virtual int32_t paramIndex() const = 0;
    // One of the value types, or an invalid QVariant when the parameter has none.
    virtual QVariant value(const pipe_t &pipe) const = 0;
    // The writes that set the parameter to `value` (a QVariant of its value type).
    virtual ParamEdit setValue(const pipe_t &pipe, const QVariant &value) const = 0;
    // What the value column shows.
    virtual QVariant displayValue(const pipe_t &pipe) const = 0;
    virtual QVariant nameToolTip(const pipe_t &pipe) const = 0;
    virtual QVariant valueToolTip(const pipe_t &pipe) const = 0;
    virtual bool isLiveOnly() const = 0;
    virtual bool hasLiveValue() const = 0;
    virtual bool isMappable() const = 0;
    virtual bool isAvailable(const pipe_t &pipe) const = 0;
};
