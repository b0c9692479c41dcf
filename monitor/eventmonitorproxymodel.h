#pragma once

// Between the event model and the monitor's view: turns the model's typed cells into the texts the
// user reads (times, type names, decoded MIDI, parameter names), hides rows by message kind and
// MIDI channel, separately for the incoming and the outgoing side, and counts times from the
// moment the probed pipe was selected when an origin is set. Rows keep the model's order (nothing
// is sorted).
//
// Its source is either the event model itself (the proxy is then a tree like it: a hidden group
// hides its child rows with it) or, as in the monitor, the event model flattened by an
// EventMonitorRowsModel: a child row is then hidden whenever its group row is. GUI thread only.

#include "pipes/pipemodel.h"

#include <QPointer>
#include <QSortFilterProxyModel>

#include <cstdint>

class EventMonitorProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum Role : int {
        RawRole = Qt::UserRole,     // the model's value, with times counted from the origin: for export
        DecodedRole = Qt::UserRole + 1, // the display text with decoding on, whatever decodeEvents says
    };

    explicit EventMonitorProxyModel(QObject *parent = nullptr);

    bool decodeEvents() const { return m_decodeEvents; }
    // Refreshes every row when the value changes.
    void setDecodeEvents(bool decode);

    // Bit k hides messages of kind k (midi_event_kind); channel bit c hides channel c + 1. Every row
    // is tested again.
    uint32_t incomingFilterMask() const { return m_incomingFilterMask; }
    uint16_t incomingChannelMask() const { return m_incomingChannelMask; }
    uint32_t outgoingFilterMask() const { return m_outgoingFilterMask; }
    uint16_t outgoingChannelMask() const { return m_outgoingChannelMask; }
    void setIncomingFilterMask(uint32_t mask);
    void setIncomingChannelMask(uint16_t mask);
    void setOutgoingFilterMask(uint32_t mask);
    void setOutgoingChannelMask(uint16_t mask);

    // Times count from `ticks` (earlier rows read zero) until clearOrigin. The caller refreshes.
    void setOrigin(uint32_t ticks);
    void clearOrigin();
    bool hasOrigin() const { return m_hasOrigin; }
    uint32_t originTicks() const { return m_originTicks; }
    // A tick count as shown: from the origin when one is set, never below 0.
    uint32_t relativeTicks(uint32_t ticks) const;

    // The selected pipe's properties model, which names its parameters (not owned; may be null, and
    // may go away: the proxy then names none).
    void setParamNameModel(PipeModel *model);
    PipeModel *paramNameModel() const { return m_paramNameModel; }

    // Announces a change of every top-level row's cells (nothing when there are none).
    void refreshAllRows();

    // The event model's index behind a cell of this proxy (through the flat rows when they are
    // the source); invalid when there is none.
    QModelIndex eventModelIndex(const QModelIndex &index) const;
    // Whether a row of this proxy shows a child row of a group (not a group's own row).
    bool isChildRow(const QModelIndex &index) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // Whether row `row` under `parent` of `model` (the event model, or this proxy's source when
    // that is a tree) passes both filters.
    bool rowPasses(const QAbstractItemModel *model, int row, const QModelIndex &parent) const;
    QVariant eventCell(const QVariant &value, bool decode) const;
    QString paramName(uint32_t paramIndex) const;

    bool m_decodeEvents = true;
    bool m_hasOrigin = false;
    uint32_t m_originTicks = 0;
    uint32_t m_incomingFilterMask = 0;
    uint32_t m_outgoingFilterMask = 0;
    uint16_t m_incomingChannelMask = 0;
    uint16_t m_outgoingChannelMask = 0;
    QPointer<PipeModel> m_paramNameModel;
};
