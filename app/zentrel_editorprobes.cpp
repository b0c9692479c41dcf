// The main window's probe slots and the selection's follow-up: the batches the hub probed, queued
// and handed to the slots' stores and the MIDI monitor once per pass of the event loop; the leases
// of slots 1..3 that the loopback interface takes and that run out; probe slot 0, which follows
// the selected pipe while the monitor is shown; and the properties panel and the help page, which
// follow the selection.

#include "app/zentrel_editor.h"

#include "document/pipelinemodel.h"
#include "monitor/eventmonitor.h"
#include "pipes/pipehelpurl.h"
#include "views/pipelineview.h"

#include <QAbstractProxyModel>
#include <QDockWidget>
#include <QTreeView>

namespace {

// The document's index of a cell that the pipeline view reports through its proxy; the document
// reports its own. Both must compare equal for the same cell.
QModelIndex toDocumentIndex(QModelIndex index)
{
    while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    return index;
}

} // namespace

// ---- probed batches and leases ---------------------------------------------------------------------

void zentrel_editor::queueProbeBatch(const ProbeBatchMetadata &metadata, const std::vector<ProbeDecoder::event_t> &events)
{
    m_probeSlots.queueBatch(metadata, events);
}

void zentrel_editor::flushPendingProbeBatches()
{
    m_probeSlots.flush();
}

void zentrel_editor::onHelperProbeSlotLeaseTimeout()
{
    expireProbeSlots(0);
}

void zentrel_editor::expireProbeSlots(qint64 now)
{
    m_probeSlots.expire(now);
}

void zentrel_editor::scheduleProbeSlotLeaseTimer(qint64 now)
{
    m_probeSlots.scheduleLeaseTimer(now);
}

void zentrel_editor::resetProbeSlotState()
{
    m_probeSlots.reset();
}

void zentrel_editor::clearProbeSlotEvents(uint8_t slot)
{
    m_probeSlots.clearSlotEvents(slot);
}

void zentrel_editor::clearPendingProbeBatches()
{
    m_probeSlots.clearPending();
}

void zentrel_editor::resetProbeLeases()
{
    m_probeSlots.resetLeases();
}

// ---- the MIDI monitor's probe -----------------------------------------------------------------------

void zentrel_editor::onEventMonitorVisibilityChanged(bool visible)
{
    if (!visible) {
        // Off whether or not a pipe was probed: the hub stops sending what nobody reads.
        m_probeWriter.applyProbeSlotMode(0, 0);
        ui->eventMonitor->clearSelectedPipe();
        clearProbeSlotEvents(0);
        m_eventModel.clear();
        return;
    }
    if (!m_document)
        return;
    const QModelIndex selected = ui->pipelineView->selectedSourceIndex();
    if (!selected.isValid())
        return;
    const pipe_id_t pipeId = m_document->pipeIdAt(selected);
    if (pipeId == m_probeWriter.probeSlotMode(0))
        return;
    if (m_probeWriter.applyProbeSlotMode(0, pipeId))
        ui->eventMonitor->setSelectedPipe(m_probeWriter.probeSlotValue(0));
}

// ---- the selection's follow-up ------------------------------------------------------------------------

void zentrel_editor::onSelectedPipeChanged(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId)
{
    // The same pipe reported at another cell: it was moved. The view reports cells of its proxy,
    // the document its own; both are compared as the document's.
    const QModelIndex cell = toDocumentIndex(index);
    const bool moved = cell.isValid() && pipeId == m_lastSelectedPipeId && m_lastSelectedIndex.isValid() &&
                       m_lastSelectedIndex != cell;
    m_lastSelectedPipeId = pipeId;
    m_lastSelectedIndex = cell;

    if (ui->eventMonitor->isVisible()) {
        if (m_probeWriter.probeSlotMode(0) != pipeId) {
            if (m_probeWriter.applyProbeSlotMode(0, pipeId))
                ui->eventMonitor->setSelectedPipe(m_probeWriter.probeSlotValue(0));
            clearProbeSlotEvents(0);
            m_eventModel.clear();
        } else if (moved) {
            // The times of the rows shown counted from where the pipe was.
            ui->eventMonitor->clearSelectedPipe();
            clearProbeSlotEvents(0);
            m_eventModel.clear();
        }
    }

    followSelectionInView(index, pipeId);

    if (m_document && m_propertiesModel && m_propertiesModel->pipeId() != pipeId) {
        // The reset that the switch brings must not store the new pipe's empty expansion.
        m_expansion.beforePipeSwitch(*ui->properties, m_propertiesModel->pipeId());
        m_propertiesModel->setPipe(pipeId, m_document, this, m_document->mappings().maxMappings());
    }

    setHelpSource(pipeHelpUrl(pipe));
}
