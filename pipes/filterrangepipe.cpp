/*
 * Edits the note and controller range filters through a drop switch and a packed range list.
 * Reading unpacks the record's list into entries for both the value and the text. Editing packs
 * the entries and rewrites the whole list as a series of parameter writes, with packed byte i
 * going to parameter 3 + i. m_notes is passed to the value and the text so that entries can be
 * shown as notes.
 */
#include "pipes/filterrangepipe.h"

#include "pipecore/records_filter.h"
#include "pipes/rangelistcodec.h"
#include "pipes/valuetypes.h"

namespace {

enum : int32_t {
    kDropInRange = 1,
    kRanges = 2,
    kFirstRangeByte = 3,
};

} // namespace

FilterRangePipe::FilterRangePipe(bool notes) : m_notes(notes)
{
    addParam(kDropInRange, 0, kDropInRange, this);
    addParam(kRanges, BaseParam::NotMappable, kRanges, this);
}

QString FilterRangePipe::name(const pipe_t &, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QStringLiteral("Drop in range");
    case kRanges:
        return QStringLiteral("Ranges");
    default:
        return {};
    }
}

QString FilterRangePipe::key(const pipe_t &, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QStringLiteral("dropInRange");
    case kRanges:
        return QStringLiteral("ranges");
    default:
        return {};
    }
}

QVariant FilterRangePipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QVariant::fromValue(BoolValue(filter_range_get_drop_in_range(&pipe), "Yes", "No"));
    case kRanges:
        return QVariant::fromValue(RangeValue(kMaxPackedBytes, 0, 127, m_notes, unpackRangeList(pipe)));
    default:
        return {};
    }
}

QVariant FilterRangePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return value(pipe, param);
    case kRanges:
        return rangeListText(unpackRangeList(pipe), m_notes);
    default:
        return {};
    }
}

QVariant FilterRangePipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    // Indices with no display value fall back to the base tooltip.
    const QVariant shown = displayValue(pipe, param);
    return shown.isValid() ? shown : BaseParamHandler::valueToolTip(pipe, param);
}

ParamEdit FilterRangePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->paramIndex()) {
    case kDropInRange: {
        const bool drop = boolFromVariant(value);
        if (drop == filter_range_get_drop_in_range(&pipe))
            return ParamEdit::none();
        return ParamEdit(kDropInRange, drop ? 1 : 0);
    }
    case kRanges: {
        const std::vector<uint8_t> bytes = packRangeList(RangeValue::fromVariant(value).entries);
        // A list that packs to more than nine bytes is refused outright, which leaves the stored
        // list untouched rather than truncated.
        if (bytes.size() > size_t(kMaxPackedBytes))
            return ParamEdit::none();
        // The count is cleared first, then the bytes are written, then the count. For example,
        // four packed bytes give (2, 0), (3, b0), (4, b1), (5, b2), (6, b3), (2, 4). No comparison
        // with the stored list is made, so an unchanged list is rewritten as well.
        ParamEdit edit(kRanges, 0);
        for (size_t i = 0; i < bytes.size(); ++i)
            edit.add(kFirstRangeByte + int32_t(i), bytes[i]);
        edit.add(kRanges, int32_t(bytes.size()));
        return edit;
    }
    default:
        return ParamEdit::none();
    }
}
