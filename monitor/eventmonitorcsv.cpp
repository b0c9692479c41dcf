/*
 * Writes the monitor's rows as CSV. writeEventCsv walks the proxy's rows from top to bottom. For
 * each group row it builds twelve fields: time, type, the two decoded texts, then the four MIDI
 * fields of each side from csvMidiFields. It hands them to csvLine, which quotes each field
 * through csvField and joins them. Child rows reuse the time of the group row written last,
 * whether they come as flat rows after it or as tree children under it. Writing stops at the first
 * write that fails.
 */
#include "monitor/eventmonitorcsv.h"

#include "monitor/eventmodel.h"
#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventtexts.h"

#include <QAbstractItemModel>
#include <QIODevice>

namespace {

bool writeLine(QIODevice &out, const QStringList &fields)
{
    // The line succeeds only when every byte of its UTF-8 form was taken; a partial count or -1
    // fails it.
    const QByteArray bytes = csvLine(fields).toUtf8();
    return out.write(bytes) == bytes.size();
}

QString text(const QAbstractItemModel &model, const QModelIndex &index, int role = Qt::DisplayRole)
{
    return model.data(index, role).toString();
}

} // namespace

QStringList eventCsvHeader()
{
    return {QStringLiteral("Timestamp"),        QStringLiteral("Event Type"),       QStringLiteral("Incoming"),
            QStringLiteral("Outgoing"),         QStringLiteral("Incoming Channel"), QStringLiteral("Incoming Data 0"),
            QStringLiteral("Incoming Data 1"),  QStringLiteral("Incoming Data 2"),  QStringLiteral("Outgoing Channel"),
            QStringLiteral("Outgoing Data 0"),  QStringLiteral("Outgoing Data 1"),  QStringLiteral("Outgoing Data 2")};
}

QString csvField(const QString &field)
{
    // A comma, CR or LF inside a bare field would split it into two columns or two lines.
    bool quote = false;
    for (const QChar c : field) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n')) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return field;
    // Example: the field a,"b is written as "a,""b": the whole field goes in quotes and each inner
    // quote is doubled.
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList &fields)
{
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += csvField(fields[i]);
    }
    // Every line ends with the line feed, the last one included; an empty list gives just "\n".
    return line + QLatin1Char('\n');
}

QStringList csvMidiFields(const QVariant &raw)
{
    QStringList fields;
    if (raw.userType() == qMetaTypeId<midi_event_t>()) {
        const midi_event_t event = raw.value<midi_event_t>();
        // The MIDI bytes start at bytes[1], and the low nibble of the status byte is the channel,
        // shown from 1: status 0x93 gives "4".
        fields << (midi_event_is_channel_voice(event) ? QString::number((event.bytes[1] & 0x0F) + 1) : QString());
        const int size = midi_event_size(event);
        // Each byte is written as two lowercase hex digits, so 7 gives "07"; a shorter message is
        // padded below.
        for (int i = 0; i < size; ++i)
            fields << QStringLiteral("%1").arg(uint(event.bytes[1 + i]), 2, 16, QLatin1Char('0'));
    }
    // Padding keeps a side at four fields, so an absent or non-MIDI value still lines up with the
    // header.
    while (fields.size() < 4)
        fields << QString();
    return fields;
}

bool writeEventCsv(QIODevice &out, const EventMonitorProxyModel &proxy)
{
    using Proxy = EventMonitorProxyModel;
    // A child row's line carries the time of its group's row, which comes before it.
    QString groupTime;
    // In a child line the incoming side's four MIDI fields are always empty; only the outgoing raw
    // packet is split into fields.
    const auto childLine = [&](const QModelIndex &child) {
        const QModelIndex outgoing = child.siblingAtColumn(EventModel::OutgoingColumn);
        QStringList fields{groupTime, text(proxy, child.siblingAtColumn(EventModel::TypeColumn)),
                           text(proxy, child.siblingAtColumn(EventModel::IncomingColumn)),
                           text(proxy, outgoing, Proxy::DecodedRole)};
        fields << csvMidiFields(QVariant()) << csvMidiFields(proxy.data(outgoing, Proxy::RawRole));
        return writeLine(out, fields);
    };

    // The header goes first, and ok gates every later write, so the loop ends after the first
    // failure.
    bool ok = writeLine(out, eventCsvHeader());
    const int rows = proxy.rowCount();
    for (int row = 0; row < rows && ok; ++row) {
        const QModelIndex first = proxy.index(row, EventModel::TimestampColumn);
        if (proxy.isChildRow(first)) { // flat rows: child rows follow their group's row
            ok = childLine(first);
            continue;
        }
        // RawRole already counts from the origin, so the exported time matches the one the view
        // shows.
        groupTime = eventCsvTimeText(proxy.data(first, Proxy::RawRole).toUInt());
        const QModelIndex incoming = first.siblingAtColumn(EventModel::IncomingColumn);
        const QModelIndex outgoing = first.siblingAtColumn(EventModel::OutgoingColumn);
        QStringList fields{groupTime, text(proxy, first.siblingAtColumn(EventModel::TypeColumn)),
                           text(proxy, incoming, Proxy::DecodedRole), text(proxy, outgoing, Proxy::DecodedRole)};
        fields << csvMidiFields(proxy.data(incoming, Proxy::RawRole))
               << csvMidiFields(proxy.data(outgoing, Proxy::RawRole));
        ok = writeLine(out, fields);

        // Over the tree, child rows hang under their group's row.
        const int children = proxy.hasChildren(first) ? proxy.rowCount(first) : 0;
        for (int child = 0; child < children && ok; ++child)
            ok = childLine(proxy.index(child, EventModel::TimestampColumn, first));
    }
    return ok;
}
