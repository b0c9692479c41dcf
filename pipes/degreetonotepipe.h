#pragma once

// The editor class of kind 38 in lookup type 2 (Degree to Note): entries named by Roman numerals,
// each a pitch class shown transposed to the base; the natural 6th and 7th options apply while the
// table equals the Minor scale's degrees. GUI thread only.

#include "pipes/notetodegreepipe.h"

#include <QJsonObject>

class DegreeToNotePipe : public NoteToDegreePipe
{
public:
    // The record's degree count.
    int32_t degreeCount(const pipe_t &pipe) const override;
    int32_t lookupMode() const override;
    // 11.
    int32_t maxDegree(const pipe_t &pipe) const override;

    // The natural options also follow the preset.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;
    // The natural options say why they are (not) available.
    QVariant nameToolTip(const pipe_t &pipe, const IParam *param) const override;
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
};

// When the natural 6th and 7th options of a Degree to Note record are available, as a condition of
// the expression language over the pipe JSON keys: the type is "Degree to Note", the degree count
// is 7-15, and every entry in use equals the Minor scale's degree table (0 past its seventh).
QJsonObject degreeToNoteNaturalCondition();
