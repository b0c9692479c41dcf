#pragma once

// The editor pipe of the note range filter (type 26, notes) and the controller range filter (type
// 27): "Drop in range" and "Ranges", the packed list of single values and ranges shown as a range
// list (note names for the note filter). A new list is written whole: the count is set to 0 first,
// then the packed bytes, then the count, so the engine never sees a half-written list and the
// final count write lets the note filter release the held notes the new list drops. GUI thread
// only.

#include "pipes/basepipe.h"

class FilterRangePipe : public BasePipe, public BaseParamHandler
{
public:
    // Packed bytes of the record's list.
    static constexpr int32_t kMaxPackedBytes = 9;

    // `notes`: the list holds notes (type 26), else controller numbers (type 27).
    explicit FilterRangePipe(bool notes);

    bool notes() const { return m_notes; }

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    // "Ranges": the range list text.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // The display value when there is one, else the default.
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    // "Drop in range": no change when equal, else (1, 1 or 0). "Ranges": nothing when the list needs
    // more than nine packed bytes; else (2, 0), (3 + i, byte i) for each byte, (2, byte count), also
    // when the list equals the stored one.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;

private:
    bool m_notes;
};
