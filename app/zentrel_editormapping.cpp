// Mapping from the window: the properties panel enters mapping mode for a parameter row and the
// window runs the user's side of it, MIDI learn on the hub or the mapping dialog, then completes
// or ends the mapping. The latest mapping seeds the next new one.

#include "app/mappingdialog.h"
#include "app/zentrel_editor.h"

#include "document/pipelinemodel.h"
#include "uicommon/helppages.h"
#include "uicommon/sizedprogressdialog.h"

#include <QPointer>

#include <memory>

MidiMappings::param_info_t zentrel_editor::initialLastMapping()
{
    // The first new mapping offers the whole range, 0 to 127.
    MidiMappings::param_info_t record;
    record.mapping.bytes[3] = 127;
    return record;
}

void zentrel_editor::onMappingStarted(pipe_id_t pipeId, const QModelIndex &index, PipeModel::MappingOp op)
{
    if (pipeId != 0 && m_document) {
        const QModelIndex cell = m_document->indexOfPipe(pipeId);
        if (cell.isValid())
            m_mappingTargetIndex = cell;
    }
    startMapping(m_propertiesModel, pipeId, this, index, op);
}

void zentrel_editor::onMappingFinished()
{
    m_mappingTargetIndex = QPersistentModelIndex();
}

void zentrel_editor::onLatestMapping(uint8_t key, ParamMapping mapping)
{
    m_lastMapping.mapping = mapping.record();
    m_lastMapping.key = key;
}

void zentrel_editor::startMapping(PipeModel *model, pipe_id_t pipeId, QWidget *parent, const QModelIndex &index,
                                  PipeModel::MappingOp op)
{
    Q_UNUSED(pipeId);
    setHelpSource(contextHelpUrl(HELP_PAGE_MIDI_MAPPINGS));
    if (!model || op == PipeModel::MappingRemove)
        return;
    // The learn wait and the dialog run the event loop; the model may go meanwhile.
    const QPointer<PipeModel> guard(model);

    if (op == PipeModel::MappingLearn) {
        // No close button: the hub is asked until a message comes, the user cancels or the hub's
        // preset changes.
        auto progress = std::make_unique<SizedProgressDialog>(
            tr("Mapping... Send a Note or CC message to any Zentrel input port."), tr("Cancel"), 0, 0, parent,
            Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        progress->setModal(true);
        connect(progress.get(), &QProgressDialog::canceled, &m_sync, &ZentrelSync::cancel);
        progress->show();
        uint32_t message = 0;
        const bool learnt = m_sync.waitForLearnMessage(message);
        if (guard && learnt) {
            const midi_event_t learned = midi_event_t::fromWord(message);
            guard->completeMapping(op, &learned, nullptr);
        } else if (guard) {
            guard->endMapping();
        }
        progress->close();
        return;
    }

    MidiMappings::param_info_t initial;
    if (op == PipeModel::MappingEdit) {
        const QVariant data = index.data(PipeModel::MappingRecordRole);
        // A row without a record leaves mapping mode as it is.
        if (!data.canConvert<MidiMappings::param_info_t>())
            return;
        initial = data.value<MidiMappings::param_info_t>();
    } else {
        initial = m_lastMapping;
        initial.index = 0;
    }

    MappingDialog dialog(ui->propertiesDockWidgetContent, initial, this, model);
    dialog.setModal(true);
    setHelpSource(contextHelpUrl(HELP_PAGE_MIDI_MAPPINGS));
    const int result = dialog.exec();
    // Even a cancelled dialog seeds the next new mapping.
    m_lastMapping = dialog.record();
    if (!guard)
        return;
    if (result == QDialog::Accepted) {
        const MidiMappings::param_info_t record = dialog.record();
        guard->completeMapping(op, nullptr, &record);
    } else {
        guard->endMapping();
    }
}
