// Controller mappings in the properties panel: the mapping mode a learn, an add or an edit runs
// in, completing and cancelling it, removing a mapping, when MIDI learn is offered, and the two
// uses of the parameter picker (binding a controller pipe, picking a controller number).

#include "pipes/pipemodel.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/iparameterpicker.h"
#include "pipes/ipipedocument.h"
#include "pipes/mappinghelpers.h"
#include "pipes/paramdelegate.h"
#include "pipes/propertiesitems.h"
#include "uicommon/dialogs.h"

#include <QAbstractItemView>
#include <QJsonObject>
#include <QPointer>

void PipeModel::recomputeCanAddMapping()
{
    const MidiMappings *store = mappingStore();
    m_canAddMapping = store && store->usedCount() < int(m_mappingCapacity);
}

void PipeModel::updateLearnAvailable()
{
    const bool available = m_syncStatus != HubLinkStatus::STATUS_DISCONNECTED
                           && m_syncStatus != HubLinkStatus::STATUS_FIRMWARE_UPGRADE && m_canAddMapping;
    if (available == m_learnAvailable)
        return;
    m_learnAvailable = available;
    emit layoutChanged(); // the "M" buttons repaint
}

void PipeModel::beginMapping(const QModelIndex &index, MappingOp op)
{
    if (int(op) == -1 || !index.isValid() || index.model() != this)
        return;
    if (op != MappingRemove && !reasonOf(itemOf(index)).isEmpty())
        return;
    m_mappingIndex = index;
    m_mappingOp = op;
    // One row past the last on purpose: a view repaints the whole mapping column.
    emit dataChanged(this->index(0, 2), this->index(rowCount(), 2));
    emit mappingStarted(m_pipeId, index, op);
}

void PipeModel::completeMapping(MappingOp op, const midi_event_t *learned, const MidiMappings::param_info_t *record)
{
    if (op == MappingRemove)
        return;
    if (!m_mappingIndex.isValid() || !reasonOf(itemOf(m_mappingIndex)).isEmpty()) {
        endMapping();
        return;
    }

    IPropertiesItem *item = itemOf(m_mappingIndex);
    const ParamItem *owner = ownerRow(item);
    const bool editing = op == MappingEdit;
    if (!owner || (editing != (item->kind() == IPropertiesItem::Mapping)) || (!learned && !record)) {
        endMapping();
        return;
    }
    // The parameter row, held across the document's signals, which may add or remove rows.
    const QPersistentModelIndex ownerIndex = editing ? parent(m_mappingIndex) : m_mappingIndex.sibling(m_mappingIndex.row(), 0);
    const uint8_t param = uint8_t(owner->param()->paramIndex());

    uint16_t recordIndex = 0;
    uint8_t key = 0;
    int result = -1;
    if (!editing) {
        mapping_t mapping;
        if (learned) {
            // A USB-MIDI packet from the hub: cable in bits 4-7 of byte 0, status and channel in
            // byte 1, note or controller number in byte 2.
            const uint8_t *bytes = learned->bytes;
            key = bytes[2];
            const uint8_t source = (bytes[1] >> 4) == 0xB ? MAPPING_TRIGGER_CC : MAPPING_TRIGGER_NOTE_ON;
            mapping = packMapping(bytes[0] >> 4, bytes[1] & 0x0F, 0, 0, 127, param, 0, source, false, 0);
        } else {
            mapping = record->mapping;
            mapping.bytes[5] = param;
            key = record->key;
        }
        // Keys are notes and controller numbers 0-127; the hub's packet is outside input, and a
        // data byte past 127 names neither: nothing is added.
        if (m_document && key < MAPPING_KEY_COUNT)
            recordIndex = m_document->map(m_pipeId, key, mapping_word0(&mapping), mapping_word1(&mapping));
    } else {
        const MidiMappings::param_info_t old = static_cast<const MappingItem *>(item)->mapping();
        MidiMappings::param_info_t edited = *record;
        edited.mapping.bytes[5] = param;
        key = edited.key;
        result = m_document && key < MAPPING_KEY_COUNT ? m_document->remap(old, edited) : 0;
        if (m_mappingIndex.isValid()) {
            if (auto *row = dynamic_cast<MappingItem *>(itemOf(m_mappingIndex)))
                row->setMapping(edited);
        }
        recordIndex = edited.index;
    }

    if (result == 1) {
        // The edited mapping now equals another one of the parameter: only the old one is gone.
        if (m_mappingIndex.isValid() && itemOf(m_mappingIndex)->kind() == IPropertiesItem::Mapping) {
            const QModelIndex parentIndex = parent(m_mappingIndex);
            IPropertiesItem *gone = itemOf(m_mappingIndex);
            const int row = m_mappingIndex.row();
            beginRemoveRows(parentIndex, row, row);
            itemOf(parentIndex)->removeChild(gone);
            delete gone;
            endRemoveRows();
        }
    } else if (recordIndex != 0 && ownerIndex.isValid()) {
        IPropertiesItem *row = itemOf(ownerIndex);
        bool present = false;
        for (int c = 0; c < row->childCount() && !present; ++c) {
            const auto *mapping = dynamic_cast<const MappingItem *>(row->child(c));
            present = mapping && mapping->mapping().index == recordIndex;
        }
        if (!present && m_document) {
            MidiMappings::param_info_t added;
            m_document->mappingAt(recordIndex, &added.mapping);
            added.index = recordIndex;
            added.key = key;
            insertMappingRow(row, added);
            if (m_mappingIndex.isValid())
                emit dataChanged(m_mappingIndex, m_mappingIndex);
        }
    }

    m_mappingIndex = QPersistentModelIndex();
    m_mappingOp = -1;
    recomputeCanAddMapping();
    emit mappingFinished();
    updateLearnAvailable();
}

void PipeModel::endMapping()
{
    m_mappingIndex = QPersistentModelIndex();
    m_mappingOp = -1;
    recomputeCanAddMapping();
    emit mappingFinished();
    if (rowCount() > 0)
        emit dataChanged(index(0, 2), index(rowCount(), 2));
    updateLearnAvailable();
}

void PipeModel::unmapRow(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return;
    const auto *row = dynamic_cast<const MappingItem *>(itemOf(index));
    if (!row)
        return;
    const MidiMappings::param_info_t mapping = row->mapping();
    m_mappingOp = MappingRemove;
    emit mappingStarted(m_pipeId, index, MappingRemove);
    // The row goes when the document reports the pipe's change.
    if (m_document)
        m_document->unmap(mapping.key, mapping.index);
    m_mappingOp = -1;
    emit mappingFinished();
    recomputeCanAddMapping();
    updateLearnAvailable();
}

void PipeModel::chooseParameter()
{
    const uint8_t type = pipe_get_type(&m_shown);
    if (!m_document || m_pipeId == 0 || !m_document->indexOfPipe(m_pipeId).isValid()
        || (type != PIPE_TYPE_CC && type != PIPE_TYPE_CC_RPN && type != PIPE_TYPE_CC_NRPN))
        return;
    // The picker runs a nested event loop, in which the document may change or go.
    const pipe_id_t id = m_pipeId;
    const pipe_t record = m_shown;
    const QPointer<IPipeDocument> document = m_document;
    const size_t version = document->version();
    QWidget *parentWidget = m_delegate ? m_delegate->parentView() : nullptr;

    IParameterPicker *picker = parameterPicker();
    QJsonObject binding;
    const bool accepted = picker
                          && picker->pick(document->parameterCatalog(), cc_get_catalog_id(&record),
                                          IParameterPicker::ChooseBinding, parentWidget, type == PIPE_TYPE_CC_RPN,
                                          &binding);
    QString error;
    if (accepted && document) {
        if (document->version() == version)
            document->applyParameterBinding(id, binding, &error, &record);
        else
            error = tr("The preset changed while choosing the parameter. Please reopen the picker.");
    }
    if (!error.isEmpty())
        showWarning(parentWidget, tr("Choose Parameter"), error);
}

int PipeModel::pickControllerNumber(QWidget *parent)
{
    if (!m_document)
        return -1;
    const QPointer<IPipeDocument> document = m_document;
    const size_t version = document->version();
    const int number = runControllerNumberPicker(document->parameterCatalog(), parent);
    if (number < 0 || !document || document->version() != version)
        return -1;
    return number;
}
