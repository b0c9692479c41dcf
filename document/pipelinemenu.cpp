// The document's side of the pipeline view: the context menu's entries and actions, the view's
// delete, comment and drag-end actions, and changing the port of every pipeline on a port.

#include "document/pipelinemodel.h"

#include "document/imodeldataprovider.h"
#include "document/pipenameprovider.h"
#include "document/portselectiondialog.h"
#include "document/presetstream.h"

#include "pipes/pipetypenames.h"

#include "uicommon/dialogs.h"
#include "uicommon/userfile.h"

#include "pipecore/heappipes.h"
#include "pipecore/records_basic.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUndoCommand>

#include <array>

namespace {

// Bits 0-7 of the hub's stored-preset mask, one per slot.
constexpr int kPresetSlots = 8;
// Room for the comments of a hub preset read for insertion, as the window gives its documents.
constexpr uint32_t kHubCommentCapacity = 1024;

// Builds one menu entry; the state defaults to plain.
PipelineMenuEntry entry(const QString &text, int action, bool enabled, int state = PipelineMenuEntry::STATE_PLAIN)
{
    PipelineMenuEntry result;
    result.text = text;
    result.action = action;
    result.enabled = enabled;
    result.state = state;
    return result;
}

// Only Input and Output carry a port, so only they get the change-port entry and action.
bool isPortPipe(const pipe_t &pipe)
{
    const uint8_t type = pipe_get_type(&pipe);
    return type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT;
}

} // namespace

// ---- the context menu ---------------------------------------------------------------------------

PipelineMenuEntries PipelineModel::menuEntries(int row, int column) const
{
    PipelineMenuEntries entries;
    // A row or column of -1 means no cell, and the menu is left empty.
    if (row == -1 || column == -1)
        return entries;
    const QModelIndex cell = index(row, column);
    // Comment rows offer only Remove, and only when the change is allowed at that cell.
    const int kind = m_table.rowKind(row);

    if (kind == MidiPipelineTableModel::ROW_COMMENT) {
        if (isEditAllowed(EDIT_CHANGE, false, cell))
            entries.push_back(entry(QStringLiteral("&Remove"), MENU_ACTION_REMOVE, true));
        return entries;
    }

    const pipe_t &pipe = m_pipes.pipe(m_table.pipeIdAt(column, row));
    // A row at or past rowCount is the append row after the last pipeline; it gets no Remove,
    // Duplicate or Bypass entry, and its insert entries say "Append".
    const bool lastRow = row >= m_table.rowCount();

    // The text warns when no comment bytes remain, but whether the entry is enabled depends only
    // on the edit check, which is made at column 0 of the row.
    entries.push_back(entry(m_table.availableCommentBytes(-1) != 0 ? QStringLiteral("Add Comment...")
                                                                   : QStringLiteral("Add Comment... (Length exceeed)"),
                            MENU_ACTION_ADD_COMMENT, isEditAllowed(EDIT_ADD_COMMENT, true, index(row, 0))));
    if (!lastRow && isEditAllowed(EDIT_CHANGE, false, cell)) {
        // On a source pipe, Remove takes the whole pipeline.
        entries.push_back(entry(pipe.isSource() ? QStringLiteral("&Remove Whole Pipeline") : QStringLiteral("&Remove"),
                                MENU_ACTION_REMOVE, true));
    }
    // Each add entry is shown when the check with false passes and is enabled only when this check
    // with true passes.
    const bool canAddPipes = isEditAllowed(EDIT_ADD_PIPE, true, {});
    if (!lastRow && isEditAllowed(EDIT_ADD_PIPE, false, {})) {
        entries.push_back(entry(QStringLiteral("&Duplicate Whole Pipeline"), MENU_ACTION_DUPLICATE, canAddPipes));
        entries.push_back(entry(QStringLiteral("Duplicate Whole Pipeline (with &Mappings)"),
                                MENU_ACTION_DUPLICATE_WITH_MAPPINGS, canAddPipes));
    }
    if (!lastRow && isEditAllowed(EDIT_PARAMETERS, false, cell)) {
        entries.push_back(entry(QStringLiteral("&Bypass"), MENU_ACTION_BYPASS, true,
                                pipe_get_bypass(&pipe) ? PipelineMenuEntry::STATE_CHECKED
                                                       : PipelineMenuEntry::STATE_UNCHECKED));
    }
    // The entry names the port through the document's name provider, or a default provider when
    // none is set.
    if (isEditAllowed(EDIT_PARAMETERS, true, cell) && isPortPipe(pipe)) {
        const bool input = pipe_get_type(&pipe) == PIPE_TYPE_INPUT;
        const BasePipeNameProvider fallback;
        const IPipeNameProvider &names = m_nameProvider ? *m_nameProvider : static_cast<const IPipeNameProvider &>(fallback);
        entries.push_back(entry(QStringLiteral("&Change %1 of all %2 pipes")
                                    .arg(input ? QStringLiteral("Source") : QStringLiteral("Destination"),
                                         portDisplayName(names, io_get_port(&pipe), input)),
                                MENU_ACTION_CHANGE_PORT, true));
    }
    const QString verb = lastRow ? QStringLiteral("Append") : QStringLiteral("Insert");
    if (isEditAllowed(EDIT_ADD_PIPE, false, {})) {
        entries.push_back(entry(QStringLiteral("%1 from &File...").arg(verb), MENU_ACTION_INSERT_FROM_FILE, canAddPipes));
        // The preset submenu is offered only while the hub is in sync.
        if (m_sync && m_sync->isInSync()) {
            PipelineMenuEntry presets = entry(QStringLiteral("%1 from &Preset...").arg(verb), MENU_ACTION_NONE, false);
            const uint8_t current = m_sync->currentPreset();
            const uint32_t stored = m_sync->storedPresetMask();
            // The slot is shown 1-based, so current preset 0 reads "(1)". The entry is enabled
            // only when the document has content.
            presets.children.push_back(entry(QStringLiteral("&Current Preset (%1)").arg(int(current) + 1),
                                             MENU_ACTION_INSERT_CURRENT_PRESET, !isEmpty()));
            presets.children.push_back(entry(QString(), MENU_ACTION_NONE, false, PipelineMenuEntry::STATE_SEPARATOR));
            for (int slot = 0; slot < kPresetSlots; ++slot) {
                // Bit `slot` of the mask decides the entry; a mask of 0b101 enables Preset 1 and
                // Preset 3.
                const bool hasPreset = (stored >> slot) & 1u;
                // "(stored)" marks only the current slot, and only when that slot holds a preset.
                const QString text = slot == current && hasPreset ? QStringLiteral("Preset &%1 (stored)")
                                                                  : QStringLiteral("Preset &%1");
                presets.children.push_back(entry(text.arg(slot + 1), MENU_ACTION_INSERT_PRESET_SLOT + slot, hasPreset));
            }
            // The parent is enabled only if some non-separator child is enabled and adding pipes
            // is allowed.
            bool anyEnabled = false;
            for (const PipelineMenuEntry &child : presets.children)
                anyEnabled = anyEnabled || (child.enabled && child.state != PipelineMenuEntry::STATE_SEPARATOR);
            presets.enabled = anyEnabled && canAddPipes;
            entries.push_back(presets);
        }
    }
    return entries;
}

void PipelineModel::onMenuAction(IModelDataProvider *provider, int row, int column, int action)
{
    if (row == -1 || column == -1)
        return;
    switch (action) {
    case MENU_ACTION_REMOVE: {
        const QModelIndex cell = index(row, column);
        const int kind = m_table.rowKind(row);
        // Pipeline rows go straight to removePipe; comment rows are checked for edit permission
        // here first.
        if (kind == MidiPipelineTableModel::ROW_PIPELINE)
            removePipe(cell);
        else if (kind == MidiPipelineTableModel::ROW_COMMENT && isEditAllowed(EDIT_CHANGE, true, cell))
            removeComment(cell);
        break;
    }
    case MENU_ACTION_DUPLICATE:
    case MENU_ACTION_DUPLICATE_WITH_MAPPINGS:
        duplicatePipeline(row, action == MENU_ACTION_DUPLICATE_WITH_MAPPINGS);
        break;
    case MENU_ACTION_BYPASS:
        toggleBypass(row, column);
        break;
    case MENU_ACTION_INSERT_FROM_FILE: {
        // Choosing a file needs the provider's dialog, so nothing happens without a provider.
        if (!provider)
            return;
        const QString path = provider->chooseOpenFileName();
        if (path.isEmpty())
            return;
        QFile file(path);
        QString reason;
        // On failure the error names the path and the reason from openUserFile.
        if (!openUserFile(file, &reason)) {
            showCritical(provider->widget(), QStringLiteral("Error"), userFileOpenErrorText(path, reason));
            return;
        }
        // The file's base name labels the inserted content.
        insertPresetFromStream(provider, QFileInfo(path).completeBaseName(), row, &file);
        break;
    }
    case MENU_ACTION_CHANGE_PORT:
        changePortOfAllPipes(row, column);
        break;
    case MENU_ACTION_INSERT_CURRENT_PRESET: {
        QByteArray bytes;
        // The current document is serialized to memory and read back, so inserting it takes the
        // same stream path as inserting a file.
        if (!snapshot(*this, bytes))
            return;
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::ReadOnly))
            return;
        insertPresetFromStream(provider, QStringLiteral("Current Preset"), row, &buffer);
        break;
    }
    case MENU_ACTION_ADD_COMMENT:
        requestAddComment(row);
        break;
    default:
        // Slot actions form one contiguous range; action base + 2 gives slot 2, labelled "Preset
        // 3".
        if (action >= MENU_ACTION_INSERT_PRESET_SLOT && action <= MENU_ACTION_LAST_PRESET_SLOT) {
            const uint8_t slot = uint8_t(action - MENU_ACTION_INSERT_PRESET_SLOT);
            // The mask is checked again here, so a slot with no stored preset is ignored even if
            // the menu offered it.
            if (!m_sync || !((m_sync->storedPresetMask() >> slot) & 1u))
                return;
            // The hub's answers arrive inside these calls; nothing is inserted before all are in.
            int32_t status = 0;
            const QSharedPointer<HeapPipes> preset = m_sync->readPreset(slot, &status);
            if (!preset)
                return;
            const QString description = m_sync->presetDescription(slot);
            // A failed name read leaves the names it did read; the preset itself is what counts.
            std::array<QString, 64> names;
            m_sync->readPresetPortNames(names.data(), slot);
            const Annotations comments = m_sync->readAnnotations(slot);
            // Names 32-63 are filled from the document's defaults; 0-31 come from the preset read.
            const PortNameSet defaults = portNames(DEFAULT_NAMES);
            std::copy(defaults.begin(), defaults.end(), names.begin() + 32);

            QByteArray bytes;
            bool written = false;
            {
                // A temporary table exists only to serialize the hub preset into the same stream
                // format as a file.
                MidiPipelineTableModel table;
                table.init(&preset->store(), preset.data(), nullptr);
                table.setCommentCapacity(kHubCommentCapacity);
                table.setComments(comments);
                QBuffer out(&bytes);
                if (out.open(QIODevice::WriteOnly)) {
                    QDataStream stream(&out);
                    written = writePresetStream(stream, description, names.data(), table);
                }
                // The read preset may outlive this table.
                preset->setEditor(nullptr);
            }
            // A failed write inserts nothing.
            if (!written)
                return;
            QBuffer buffer(&bytes);
            if (!buffer.open(QIODevice::ReadOnly))
                return;
            // The label uses the 1-based slot number.
            insertPresetFromStream(provider, QStringLiteral("Preset %1").arg(int(slot) + 1), row, &buffer);
        }
        break;
    }
}

// ---- the view's actions -------------------------------------------------------------------------

void PipelineModel::onPipesDraggedOut(const QMimeData *data, Qt::KeyboardModifiers modifiers, bool droppedOnOwnView,
                                      Qt::DropAction result)
{
    // Only a move that another program's window accepted takes the pipes away; with Ctrl or Alt the
    // drag was a copy whatever the target answered.
    if (result != Qt::MoveAction || droppedOnOwnView || (modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        return;
    // Taking pipes away requires both move and add rights.
    if (!isEditAllowed(EDIT_MOVE | EDIT_ADD_PIPE, true, {}))
        return;
    bool foreign = true;
    int row = -1;
    int column = -1;
    // `foreign` starts true, so the pipes stay unless the payload says it came from this
    // document's own cells.
    decodePipesPayload(data, nullptr, &foreign, &row, &column);
    // Another document's drag names cells of that document.
    if (foreign || row < 0 || column < 0)
        return;
    // The removal is wrapped in layout signals so attached views re-read the table.
    emit layoutAboutToBeChanged();
    removePipe(index(row, column));
    emit layoutChanged();
}

void PipelineModel::deleteIndexes(const QList<QModelIndex> &indexes, QUndoCommand *extra)
{
    // `extra` is taken over in every case: it is deleted when the edit is refused and pushed
    // otherwise.
    if (!isEditAllowed(EDIT_CHANGE, true, {})) {
        delete extra;
        return;
    }
    // All removals and the extra command happen inside one beginEdit and endEdit pair.
    beginEdit({});
    for (const QModelIndex &cell : indexes) {
        // Cells of other row kinds, such as the append row, are skipped.
        switch (m_table.rowKind(cell.row())) {
        case MidiPipelineTableModel::ROW_PIPELINE:
            removePipe(cell);
            break;
        case MidiPipelineTableModel::ROW_COMMENT:
            removeComment(cell);
            break;
        default:
            break;
        }
    }
    if (extra)
        pushCommand(extra);
    endEdit({});
}

void PipelineModel::addCommentAt(const QModelIndex &index)
{
    requestAddComment(index.row());
}

void PipelineModel::copyComment(const QModelIndex &index)
{
    // Only comment rows are copied, and the text is taken through EditRole.
    if (data(index, RowKindRole).toInt() != MidiPipelineTableModel::ROW_COMMENT)
        return;
    // The clipboard pointer is checked, since no text is set when it is null.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(data(index, Qt::EditRole).toString(), QClipboard::Clipboard);
}

void PipelineModel::requestAddComment(int row)
{
    // Comments are requested at column 0 of the row, after the edit check.
    const QModelIndex at = index(row, 0);
    if (isEditAllowed(EDIT_ADD_COMMENT, true, at))
        emit addCommentRequested(at, *this);
}

// ---- ports --------------------------------------------------------------------------------------

void PipelineModel::changePortOfAllPipes(int row, int column)
{
    // Id 0 or a pipe without a port ends the action before any dialog is shown.
    const pipe_id_t id = m_table.pipeIdAt(column, row);
    const pipe_t pipe = m_pipes.pipe(id);
    if (id == 0 || !isPortPipe(pipe))
        return;
    const bool input = pipe_get_type(&pipe) == PIPE_TYPE_INPUT;
    const port_t current = io_get_port(&pipe);
    // The heap marks which of the 16 ports this pipe may take, by direction and with the pipe's
    // id.
    bool allowed[16] = {};
    if (input)
        pipeHeap().allowedInputPorts(allowed, id);
    else
        pipeHeap().allowedOutputPorts(allowed, id);
    const BasePipeNameProvider fallback;
    const IPipeNameProvider &provider = m_nameProvider ? *m_nameProvider : static_cast<const IPipeNameProvider &>(fallback);
    QString names[16];
    for (port_t port = 0; port < 16; ++port)
        names[port] = portDisplayName(provider, port, input);

    uint8_t chosen = 0;
    // Only an accepted dialog changes anything; its result goes to every pipeline on the current
    // port.
    if (runPortSelectionDialog(chosen, current, allowed, names))
        changePortEverywhere(index(row, column), current, chosen);
}

void PipelineModel::changePortEverywhere(const QModelIndex &cell, uint8_t oldPort, uint8_t newPort)
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, cell))
        return;
    // The pipe at the cell decides the kind searched for, Input or Output.
    const pipe_t &pipe = m_pipes.pipe(pipeIdAt(cell));
    if (!isPortPipe(pipe))
        return;
    const uint8_t type = pipe_get_type(&pipe);

    beginEdit(cell);
    // Taken first: an Input that moves to another port moves to another list, and the rows are
    // rebuilt in another order.
    std::vector<pipe_id_t> onPort;
    // Each pipeline row is searched for its first pipe of the same kind, and only that pipe's port
    // is compared.
    for (int row = 0; row < m_table.rowCount(); ++row) {
        uint16_t column = 0;
        if (m_table.rowKind(row) != MidiPipelineTableModel::ROW_PIPELINE || !m_table.findPipeOfType(row, type, &column))
            continue;
        const pipe_id_t id = m_table.pipeIdAt(column, row);
        const pipe_t &first = m_pipes.pipe(id);
        if (io_get_port(&first) == oldPort)
            onPort.push_back(id);
    }
    for (pipe_id_t id : onPort) {
        const pipe_t record = m_pipes.pipe(id);
        // A copy of the record is passed, because the update writes into the store that a
        // reference would point into.
        applyParameterUpdate(id, &record, 1, newPort, false, nullptr);
    }
    // Closes the edit opened above with the same cell, after all collected pipes are updated.
    endEdit(cell);
}
