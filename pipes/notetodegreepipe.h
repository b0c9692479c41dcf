#pragma once

// The editor class of kind 38 in lookup type 1 (Note to Degree), and the base of DegreeToNotePipe
// (type 2). The parameter list follows the record (buildParams): the type (so that a user can
// switch the direction), the base, the degree count, a scale choice, up to fifteen table entries
// whose names and keys follow the base and the type, and the natural 6th and 7th options of a
// Minor degree table. "Reverse" turns the pipe into the other direction with the inverse table.
// GUI thread only.

#include "pipes/basepipe.h"

class NoteToDegreePipe : public BasePipe, public BaseParamHandler
{
public:
    // The number of table entries in use: 12 here (one per pitch class).
    virtual int32_t degreeCount(const pipe_t &pipe) const;
    // 1 note to degree, 2 degree to note (also the scale pattern kind of the table).
    virtual int32_t lookupMode() const;
    // The largest value an entry may hold: here the record's degree count minus 1.
    virtual int32_t maxDegree(const pipe_t &pipe) const;

    // Type, base, degree count, preset, entries 1-15, natural 6th, natural 7th.
    void buildParams(const pipe_t &pipe, const Mappings &mappings) override;
    // Entries follow type, degree count and base.
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;
    // "Reverse".
    QStringList bulkActions() const override;
    // "Reverse": the opposite type with the inverse table (a scale's own opposite table when the
    // entries in use equal one); only changed entries are written, then the type. Any other text:
    // no change.
    ParamEdit applyBulkAction(const pipe_t &pipe, const QString &action) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    // Entry k while k - 1 < degreeCount; the natural options only on a Minor degree table.
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
    // No change when the value equals the stored one; a chosen scale is always loaded.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

protected:
    // Whether the record is a Degree to Note table equal to the Minor scale's degrees.
    static bool matchesMinor(const pipe_t &pipe);
};
