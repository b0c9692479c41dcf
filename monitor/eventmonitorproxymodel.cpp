/*
 * Adapts event model cells for display and filtering. data turns the Timestamp, Type and two MIDI
 * columns into text; RawRole hands out the value itself with times made relative, and DecodedRole
 * forces decoding. filterAcceptsRow decides what is shown through rowPasses, looking through an
 * EventMonitorRowsModel to the event model when that is the source. Mask setters filter again at
 * once, while setOrigin and clearOrigin leave the caller to call refreshAllRows.
 */
#include "monitor/eventmonitorproxymodel.h"

#include "monitor/eventmodel.h"
#include "monitor/eventmonitorrowsmodel.h"
#include "monitor/eventtexts.h"

EventMonitorProxyModel::EventMonitorProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    EventModel::registerMetaTypes();
}

void EventMonitorProxyModel::setDecodeEvents(bool decode)
{
    // Setting the same value again would repaint every row for nothing, so it returns early.
    if (decode == m_decodeEvents)
        return;
    m_decodeEvents = decode;
    refreshAllRows();
}

// A mask change tests every row again. The mapping is rebuilt in one layout change rather than
// row interval by row interval: a filter that hides every other row of a long session would
// otherwise be announced as hundreds of thousands of removals, each of which a view pays for.
void EventMonitorProxyModel::setIncomingFilterMask(uint32_t mask)
{
    m_incomingFilterMask = mask;
    invalidate();
}

void EventMonitorProxyModel::setIncomingChannelMask(uint16_t mask)
{
    m_incomingChannelMask = mask;
    invalidate();
}

void EventMonitorProxyModel::setOutgoingFilterMask(uint32_t mask)
{
    m_outgoingFilterMask = mask;
    invalidate();
}

void EventMonitorProxyModel::setOutgoingChannelMask(uint16_t mask)
{
    m_outgoingChannelMask = mask;
    invalidate();
}

void EventMonitorProxyModel::setOrigin(uint32_t ticks)
{
    // No refresh happens here: shown times stay stale until the caller calls refreshAllRows.
    m_originTicks = ticks;
    m_hasOrigin = true;
}

void EventMonitorProxyModel::clearOrigin()
{
    m_originTicks = 0;
    m_hasOrigin = false;
}

uint32_t EventMonitorProxyModel::relativeTicks(uint32_t ticks) const
{
    if (!m_hasOrigin)
        return ticks;
    // Unsigned subtraction read as signed survives one wrap: origin 0xFFFFFFF0 and ticks 0x10 give
    // 32. Ticks before the origin give a negative difference and show as 0.
    const int32_t difference = int32_t(ticks - m_originTicks); // the hub's counter may wrap
    return difference < 0 ? 0 : uint32_t(difference);
}

void EventMonitorProxyModel::setParamNameModel(PipeModel *model) { m_paramNameModel = model; }

void EventMonitorProxyModel::refreshAllRows()
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    // An empty roles list tells views that any role may have changed. Only top-level rows are
    // covered, which with the flat source means all rows.
    emit dataChanged(index(0, 0), index(rows - 1, EventModel::ColumnCount - 1), {});
}

QString EventMonitorProxyModel::paramName(uint32_t paramIndex) const
{
    if (!m_paramNameModel)
        return QString();
    const QModelIndex row = m_paramNameModel->indexForParam(int32_t(paramIndex));
    // A parameter the properties model does not know gets an empty name.
    return row.isValid() ? row.data(Qt::DisplayRole).toString() : QString();
}

QVariant EventMonitorProxyModel::eventCell(const QVariant &value, bool decode) const
{
    if (value.userType() == qMetaTypeId<midi_event_t>())
        return midiEventText(value.value<midi_event_t>(), decode);
    if (value.userType() == qMetaTypeId<EventModel::set_param_entry_t>())
        return paramName(value.value<EventModel::set_param_entry_t>().paramIndex); // the value is not shown
    return value; // overflow counts stay numbers
}

QVariant EventMonitorProxyModel::data(const QModelIndex &index, int role) const
{
    // Other roles pass through untouched; the three handled roles all start from the source's
    // display value.
    if (role != Qt::DisplayRole && role != RawRole && role != DecodedRole)
        return QSortFilterProxyModel::data(index, role);
    const QVariant value = QSortFilterProxyModel::data(index, Qt::DisplayRole);
    const int column = index.column();
    if (role == RawRole) {
        // A row without a timestamp keeps an invalid value instead of becoming 0.
        if (column == EventModel::TimestampColumn && value.isValid())
            return QVariant(uint(relativeTicks(value.toUInt())));
        return value;
    }
    switch (column) {
    case EventModel::TimestampColumn:
        if (!value.isValid())
            return value;
        return eventTimeText(relativeTicks(value.toUInt()));
    case EventModel::TypeColumn:
        if (value.userType() == qMetaTypeId<EventModel::EventType>())
            return EventModel::eventTypeName(quint16(value.value<EventModel::EventType>()));
        // A value that is not an EventType shows as empty.
        return QVariant();
    case EventModel::IncomingColumn:
    case EventModel::OutgoingColumn:
        // DecodedRole decodes even while the view shows raw bytes; the CSV export uses it for that
        // reason.
        return eventCell(value, role == DecodedRole || m_decodeEvents);
    default:
        return value;
    }
}

QModelIndex EventMonitorProxyModel::eventModelIndex(const QModelIndex &index) const
{
    const QModelIndex source = mapToSource(index);
    // With the flat rows as source the mapping takes two steps: proxy row to flat row, then flat
    // row to the event model's tree index.
    if (const auto *rows = qobject_cast<const EventMonitorRowsModel *>(sourceModel()))
        return rows->mapToSource(source);
    return source;
}

bool EventMonitorProxyModel::isChildRow(const QModelIndex &index) const
{
    return index.isValid() && eventModelIndex(index).parent().isValid();
}

bool EventMonitorProxyModel::rowPasses(const QAbstractItemModel *model, int row, const QModelIndex &parent) const
{
    // A side without a MIDI packet, such as a parameter change or an overflow count, never hides
    // the row. The incoming side is tested first, and a failure there ends the test.
    const QVariant incoming = model->index(row, EventModel::IncomingColumn, parent).data();
    if (incoming.userType() == qMetaTypeId<midi_event_t>()
        && !midiEventPassesFilter(incoming.value<midi_event_t>(), m_incomingFilterMask, m_incomingChannelMask))
        return false;
    const QVariant outgoing = model->index(row, EventModel::OutgoingColumn, parent).data();
    if (outgoing.userType() == qMetaTypeId<midi_event_t>())
        return midiEventPassesFilter(outgoing.value<midi_event_t>(), m_outgoingFilterMask, m_outgoingChannelMask);
    return true;
}

bool EventMonitorProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    // Without a source there is nothing to hide.
    if (!source)
        return true;
    const auto *rows = qobject_cast<const EventMonitorRowsModel *>(source);
    if (!rows)
        return rowPasses(source, sourceRow, sourceParent);
    // A flat row: the event model's row behind it, and the group row of a child row, which hides
    // its child rows as a tree would.
    const QModelIndex event = rows->mapToSource(rows->index(sourceRow, 0, sourceParent));
    if (!event.isValid())
        return true;
    const QModelIndex group = event.parent();
    // The group's row is tested with its own cells, so a hidden group takes its child rows with it
    // even though they are separate flat rows.
    if (group.isValid() && !rowPasses(event.model(), group.row(), group.parent()))
        return false;
    return rowPasses(event.model(), event.row(), group);
}
