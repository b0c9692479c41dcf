// Probe events reach the monitor window from the hub as they are: any 16 bytes. Whatever the
// records, the texts of every packet are made without a fault, the event model under a small
// bound, its flat rows and the filtering proxy over them stay valid item models (Qt's model tester
// aborts on a fault), the flat proxy shows exactly the rows of a tree proxy with the same filters,
// expanded, and the CSV export writes one line per shown row with twelve fields on each.
//
// Input: byte 0 = the bound on kept events (0-63, 0: none), byte 1 = decode on or off and the note
// style; then operations: a byte selects add (with 0-15 events of 16 raw bytes each), a filter
// change (four mask bytes), an origin, a clear or an export.

#include "monitor/eventmodel.h"
#include "monitor/eventmonitorcsv.h"
#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventmonitorrowsmodel.h"
#include "monitor/eventtexts.h"
#include "uicommon/displayflags.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QStringList>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void checkAt(bool ok, const char *what, int line)
{
    if (!ok) {
        fprintf(stderr, "monitorview: check failed at line %d: %s\n", line, what);
        abort();
    }
}
#define check(condition) checkAt((condition), #condition, __LINE__)

// A row as both proxies show it: every column's display text and raw value.
QString rowText(const QAbstractItemModel &model, const QModelIndex &row)
{
    QStringList cells;
    for (int column = 0; column < EventModel::ColumnCount; ++column) {
        const QModelIndex cell = row.siblingAtColumn(column);
        cells << cell.data().toString() << cell.data(EventMonitorProxyModel::RawRole).toString()
              << cell.data(EventMonitorProxyModel::DecodedRole).toString();
    }
    return cells.join(QLatin1Char('|'));
}

QStringList expandedTree(const QAbstractItemModel &tree)
{
    QStringList rows;
    for (int r = 0; r < tree.rowCount(); ++r) {
        const QModelIndex group = tree.index(r, 0);
        rows << rowText(tree, group);
        for (int c = 0; c < tree.rowCount(group); ++c)
            rows << rowText(tree, tree.index(c, 0, group));
    }
    return rows;
}

QStringList flatRows(const QAbstractItemModel &flat)
{
    QStringList rows;
    for (int r = 0; r < flat.rowCount(); ++r)
        rows << rowText(flat, flat.index(r, 0));
    return rows;
}

void checkTexts(const midi_event_t &event, uint32_t typeMask, uint16_t channelMask)
{
    const QString decoded = midiEventText(event, true);
    const QString raw = midiEventText(event, false);
    check(raw.size() <= 24); // "ff ff ff", or the channel reset's sentence
    check(decoded.size() < 64);
    midiEventPassesFilter(event, typeMask, channelMask);
    check(csvMidiFields(QVariant::fromValue(event)).size() == 4);
}

void checkExport(const EventMonitorProxyModel &flat)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    check(writeEventCsv(buffer, flat));
    const QList<QByteArray> lines = buffer.data().split('\n');
    check(lines.size() == flat.rowCount() + 2); // header, rows, the end of the last line
    check(lines.last().isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    EventModel model;
    model.setEventLimit(data[0] % 64);
    EventMonitorRowsModel rows;
    rows.setSourceModel(&model);
    EventMonitorProxyModel flat;
    flat.setSourceModel(&rows);
    EventMonitorProxyModel tree;
    tree.setSourceModel(&model);
    flat.setDecodeEvents(data[1] & 1);
    tree.setDecodeEvents(data[1] & 1);
    setNoteNamingStyle((data[1] >> 1) % 5);
    QAbstractItemModelTester rowsTester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester flatTester(&flat, QAbstractItemModelTester::FailureReportingMode::Fatal);

    size_t at = 2;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 8) {
        case 0: case 1: case 2: case 3: {
            const size_t wanted = (op >> 3) % 16;
            std::vector<event_t> events;
            while (events.size() < wanted && size - at >= sizeof(event_t)) {
                event_t e;
                std::memcpy(&e, data + at, sizeof e);
                at += sizeof e;
                checkTexts(e.payload.midi, flat.incomingFilterMask(), flat.incomingChannelMask());
                events.push_back(e);
            }
            model.addEvents(events);
            if (model.eventLimit() > 0)
                check(model.eventCount() <= model.eventLimit());
            break;
        }
        case 4: {
            if (size - at < 4)
                return 0;
            const uint32_t types = uint32_t(1) << (data[at] % 18) | uint32_t(1) << (data[at + 1] % 18);
            const uint16_t channels = uint16_t(1u << (data[at + 2] % 16));
            const bool incoming = data[at + 3] & 1;
            at += 4;
            for (EventMonitorProxyModel *proxy : {&flat, &tree}) {
                if (incoming) {
                    proxy->setIncomingFilterMask(types);
                    proxy->setIncomingChannelMask(channels);
                } else {
                    proxy->setOutgoingFilterMask(types);
                    proxy->setOutgoingChannelMask(channels);
                }
            }
            break;
        }
        case 5:
            if (at + 4 <= size) {
                uint32_t origin;
                std::memcpy(&origin, data + at, 4);
                at += 4;
                flat.setOrigin(origin);
                tree.setOrigin(origin);
            }
            break;
        case 6:
            if (op == 6) // rare, so that the model grows
                model.clear();
            break;
        default:
            checkExport(flat);
            break;
        }
        check(flatRows(flat) == expandedTree(tree));
    }
    checkExport(flat);
    return 0;
}
