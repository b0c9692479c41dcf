#pragma once

// The editor class of the Scale Remap pipe (kind 11, and kind 38 in lookup type 0): the twelve
// remap entries (pitch class in, scale degree out, or no note), the base, the transposeCToBase
// flag and a scale choice that loads one of the catalogue's remap tables. The choice shows the
// scale the stored table equals, or "Custom". GUI thread only.

#include "pipes/basepipe.h"

class ScaleRemapPipe : public BasePipe, public BaseParamHandler
{
public:
    ScaleRemapPipe();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    // No change when the value equals the stored one. Choosing a scale always writes its entry index to
    // the write-only preset parameter (20), which loads the scale's remap table; a group header
    // changes nothing.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};
