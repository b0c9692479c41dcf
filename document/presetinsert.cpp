// Inserting a whole preset into the document: from a staging document (insertPreset), from a
// stream the window loads into its insert preview (insertPresetFromStream), and the drop of a
// preset dragged out of the patch browser (handleOnlinePresetDrop), which the window inserts later.

#include "document/presetinsert.h"

#include "document/imodeldataprovider.h"
#include "document/loomcratedownloadfailure.h"
#include "document/loomcratefilemimedata.h"
#include "document/pipelinemodel.h"

#include "uicommon/dialogs.h"

#include <QMimeData>
#include <QUndoCommand>
#include <QUndoStack>

#include <array>

void showInsertResult(QWidget *parent, int code, int mappingLimit)
{
    switch (code) {
    case PipelineModel::INSERT_NO_PIPE_ROOM:
        showWarning(parent, QStringLiteral("Warning"),
                    QStringLiteral("The pipelines couldn't be inserted as the number of pipes in a preset can't go "
                                   "beyond 255."));
        break;
    case PipelineModel::INSERT_MAPPINGS_LEFT_OUT:
        showWarning(parent, QStringLiteral("Warning"),
                    QStringLiteral("The pipelines were inserted, but not all mapped parameters could be imported, as "
                                   "their count reached the limit of %1 in a preset.")
                        .arg(mappingLimit));
        break;
    case PipelineModel::INSERT_NOT_ALLOWED:
        showCritical(parent, QStringLiteral("Error"), QStringLiteral("Inserting pipelines is not allowed by policy."));
        break;
    default:
        break;
    }
}

int PipelineModel::insertPreset(uint16_t pipeCapacity, const QModelIndex &at, PipelineModel *other)
{
    if (!other || !isEditAllowed(EDIT_ADD_PIPE, false, {}))
        return INSERT_NOT_ALLOWED;
    // Both counts hold the reserved slot 0 once.
    if (int(pipeCapacity) < int(pipeCount()) + int(other->pipeCount()) - 1)
        return INSERT_NO_PIPE_ROOM;

    std::array<QString, 64> names;
    const PortNameSet presetNames = other->portNames(PRESET_NAMES);
    const PortNameSet defaultNames = other->portNames(DEFAULT_NAMES);
    std::copy(presetNames.begin(), presetNames.end(), names.begin());
    std::copy(defaultNames.begin(), defaultNames.end(), names.begin() + 32);
    const std::array<bool, 2> differs = diffPortNames(names);
    if (other->isEmpty() && !differs[PRESET_NAMES]) {
        // Nothing to undo: no empty step on the stack.
        if (differs[DEFAULT_NAMES])
            setPortNames(DEFAULT_NAMES, defaultNames, false);
        return INSERT_DONE;
    }

    int result = INSERT_DONE;
    // One undo step; every operation inside brackets itself, so the version rises once for each.
    if (m_undoStack)
        m_undoStack->beginMacro(QString());
    const int base = at.isValid() ? at.row() : m_table.rowCount();
    const MidiPipelineTableModel &from = other->tableModel();
    const int rows = other->rowCount();
    int skipped = 0; // rows of the other preset left out: the later ones move up
    for (int e = 0; e < rows; ++e) {
        const int row = base + e - skipped;
        switch (from.rowKind(e)) {
        case MidiPipelineTableModel::ROW_COMMENT: {
            // A comment the blob has no room for would be cut off when the preset is saved or
            // sent to the hub; it is left out instead.
            const QString text = from.commentText(e);
            if (uint32_t(text.toUtf8().size()) <= m_table.availableCommentBytes(-1))
                addComment(index(row, 0), text, true);
            else
                ++skipped;
            break;
        }
        case MidiPipelineTableModel::ROW_PIPELINE:
            for (int i = 0; from.pipeIdAt(i, e) != 0; ++i) {
                const pipe_id_t otherId = from.pipeIdAt(i, e);
                const QModelIndex cell = addPipe(other->pipeAt(otherId), index(row, i), false);
                const pipe_id_t id = pipeIdAt(cell);
                for (const MidiPipelineTableModel::PipeMapping &mapping : from.mappingsOfPipe(otherId)) {
                    if (map(id, mapping.key, mapping_word0(&mapping.mapping), mapping_word1(&mapping.mapping)) == 0)
                        result = INSERT_MAPPINGS_LEFT_OUT;
                }
            }
            break;
        default:
            break; // the empty row after the last
        }
    }

    if (differs[PRESET_NAMES])
        setPortNames(PRESET_NAMES, presetNames, true);
    if (differs[DEFAULT_NAMES])
        setPortNames(DEFAULT_NAMES, defaultNames, false);

    if (m_undoStack) {
        m_undoStack->endMacro();
        // Every row and comment refused: no empty step stays on the stack. Outside the document's
        // own brackets the macro just closed is the stack's top command.
        const int top = m_undoStack->index() - 1;
        if (m_editNesting == 0 && top >= 0) {
            auto *step = const_cast<QUndoCommand *>(m_undoStack->command(top));
            if (step->childCount() == 0) {
                step->setObsolete(true);
                m_undoStack->undo(); // drops an obsolete command without running it
            }
        }
    }
    return result;
}

int PipelineModel::insertPresetFromStream(IModelDataProvider *provider, const QString &name, int row,
                                          QIODevice *device)
{
    if (!provider)
        return INSERT_NOTHING_LOADED;
    const bool append = row == -1 || row >= m_table.rowCount();
    QSharedPointer<PipelineModel> staging;
    provider->loadPresetData(&staging, IModelDataProvider::SOURCE_CONTEXT_MENU, append, device, name,
                             pipeHeap().freeCount(), uint16_t(m_mappings.freeCount()), nullptr, QImage());
    const int result = staging ? insertPreset(m_pipeCapacity, index(row, 0), staging.data()) : INSERT_NOTHING_LOADED;
    provider->reportInsertResult(result);
    staging.reset();
    return result;
}

bool PipelineModel::handleOnlinePresetDrop(const QMimeData *data, Qt::DropAction, int row, int column,
                                           const QModelIndex &parent)
{
    // Only the patch browser's own drag data carries the values; the same formats from another
    // process are plain bytes.
    const auto *online = qobject_cast<const LoomcrateFileMimeData *>(data);
    if (!online || !online->hasFormat(kOnlinePresetFormat) || !online->hasFormat(kOnlineResultFormat))
        return false;

    const loomcrate::result_t code = online->value(kOnlineResultFormat).toInt();
    if (code < 0) {
        reportLoomcrateDownloadFailure(nullptr, online->value(kOnlinePatchFormat).value<loomcrate::PatchExtended>(),
                                       code, online->failure());
        return false;
    }
    const QVariant patchValue = online->value(kOnlinePatchFormat);
    if (!patchValue.canConvert<loomcrate::PatchExtended>())
        return false;

    const QByteArray bytes = online->value(kOnlinePresetFormat).toByteArray();
    const loomcrate::PatchExtended patch = patchValue.value<loomcrate::PatchExtended>();
    const QImage image = online->value(kOnlineImageFormat).value<QImage>();
    const QPixmap thumbnail = online->value(kOnlineThumbnailFormat).value<QPixmap>();

    QModelIndex at = parent;
    if (row == -1 && column == -1 && parent.isValid()) {
        // Dropped onto a cell.
        row = parent.row();
        column = parent.column();
        at = parent.parent();
    }
    const loomcrate::File file = patch.files.empty() ? loomcrate::File() : patch.files.front();
    emit loomcratePresetDropped(index(row, column, at), patch, image, thumbnail, code, file, bytes);
    return true;
}
