// Reading and writing the cells of the properties model: the roles, the cell flags, the controller
// value and controller number rules of the controller kinds, and the edits a commit or a preview
// write hands to the document.

#include "pipes/pipemodel.h"

#include "pipecore/records_cc.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_transform.h"
#include "pipes/baseparam.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemetatypes.h"
#include "pipes/propertiesitems.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QPalette>
#include <QTextDocument>

namespace {

// Appended to the inactive reason to form the tool tip of an inactive row.
const char kRetainedText[] = " MIDI mappings are retained. Remove all mappings to hide this parameter.";
// Tool tip of a live-only value cell disabled because no device is connected.
const char kLiveOnlyText[] = "This parameter can be set only when connected to Zentrel.";

bool isControllerType(uint8_t type)
{
    return type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN;
}

bool isDeferredType(uint8_t type)
{
    // Relies on the kinds from CC through NOTE_TO_DEGREE having consecutive type codes; applyEdit
    // refreshes these through scheduleRefresh instead of at once.
    return type >= PIPE_TYPE_CC && type <= PIPE_TYPE_NOTE_TO_DEGREE;
}

// Port, controller and parameter names come from presets, the hub and the catalog: a tool tip that
// holds one is shown as the plain text it is, never read as markup.
QVariant plainToolTip(const QVariant &tip)
{
    // Non-string tips pass through unchanged.
    if (tip.userType() != QMetaType::QString)
        return tip;
    const QString text = tip.toString();
    // Only text Qt would guess is rich gets escaped; plain text is returned as is.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

int itemRoleOf(int role)
{
    // Roles without an item role map to -1, which data() answers with an empty value.
    switch (role) {
    case Qt::DisplayRole: return IPropertiesItem::DisplayItemRole;
    case Qt::EditRole: return IPropertiesItem::ValueItemRole;
    case Qt::ToolTipRole: return IPropertiesItem::ToolTipItemRole;
    case PipeModel::LiveOnlyRole: return IPropertiesItem::LiveOnlyItemRole;
    case PipeModel::FlagsRole: return IPropertiesItem::FlagsItemRole;
    case PipeModel::DependenciesRole: return IPropertiesItem::DependenciesItemRole;
    default: return -1;
    }
}

bool isButtonLike(const QVariant &value)
{
    const ValueKind kind = valueKind(value);
    // Button and bool values paint as pressable, so their check state reports whether the cell is
    // held down.
    return kind == ValueKind::Button || kind == ValueKind::Bool;
}

} // namespace

QVariant PipeModel::controllerValue(const QModelIndex &index, const ParamItem *row, const QString &reason, int role,
                                    bool *answered) const
{
    *answered = false;
    if (index.column() != 1 || !row || !isControllerType(pipe_get_type(&m_shown)))
        return {};
    // Parameters 17-67 come in triples, one per range resolution; the one of the record's
    // resolution is the value that the catalog may name.
    const int32_t p = row->param()->paramIndex() - 17;
    const uint8_t resolution = cc_get_resolution(&m_shown);
    const int32_t part = resolution == 0 ? 0 : (resolution == 1 ? 1 : 2);
    // Only active rows shown in the window get catalog naming.
    if (p < 0 || p > 50 || p % 3 != part || !reason.isEmpty() || !isShownInWindow())
        return {};
    IParameterCatalog *catalog = m_document ? m_document->parameterCatalog() : parameterCatalog();
    const EnumDefinitionPtr definition = catalog ? catalog->enumDefinition(m_shown) : EnumDefinitionPtr();
    // Answered even when the definition is null, so the delegate is told there is none rather than
    // falling through.
    if (role == EnumDefinitionRole) {
        *answered = true;
        return QVariant::fromValue(definition);
    }
    const QVariant value = row->data(*this, 1, IPropertiesItem::ValueItemRole);
    // Without a definition or an integer value, display falls back to the item's own text.
    if (!definition || valueKind(value) != ValueKind::Integer)
        return {};
    *answered = true;
    const int32_t number = IntegerValue::fromVariant(value).value;
    // Example: a label "Pan" for 10 shows "Pan (10)"; a number without an entry shows bare.
    if (const EnumValue *entry = definition->entryFor(number))
        return QStringLiteral("%1 (%2)").arg(entry->label, QString::number(number));
    return QString::number(number);
}

bool PipeModel::isControllerNumber(const QModelIndex &index, const ParamItem *row, const QString &reason) const
{
    // Only the value column of an active parameter row can hold a controller number; mapping rows
    // have no owner ParamItem here.
    if (index.column() != 1 || !row || !reason.isEmpty())
        return false;
    const pipe_t &r = m_shown;
    const int32_t p = row->param()->paramIndex();
    switch (pipe_get_type(&r)) {
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
        return p == 1;
    case PIPE_TYPE_CC_REMAP:
        return p >= 1 && p <= 4;
    case PIPE_TYPE_LIMITER:
        return p == 4 && limiter_get_kind(&r) == 1 && !limiter_get_any_id(&r);
    case PIPE_TYPE_RESCALE:
        return p == 6 && limiter_get_kind(&r) == 1 && !limiter_get_any_id(&r);
    case PIPE_TYPE_TRANSFORM: {
        if (p == 13 || p == 14)
            return transform_get_input_type(&r) == 3;
        const bool controllerOut = transform_get_mode(&r) != 3 && transform_get_output_type(&r) == 3;
        if (p == 6)
            return controllerOut && transform_get_output_data1_source(&r) == 0;
        if (p == 7)
            return controllerOut && transform_get_output_data1_source(&r) == 1;
        return false;
    }
    case PIPE_TYPE_RANDOMIZER:
        return p == 4 && randomizer_get_parameter(&r) == 4;
    case PIPE_TYPE_EQUALIZER:
        return p == 6 && equalizer_get_kind(&r) == 2 && !equalizer_get_any_id(&r);
    case PIPE_TYPE_CC_TABLE:
        return p >= 1 && p <= 8;
    case PIPE_TYPE_CC:
        return p == 1 || p == 2;
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        // A record that takes no input never offers a controller number.
        if (!r.acceptsInput())
            return false;
        return (p == 9 && cc_nrpn_get_value_coarse_cc_enabled(&r)) || (p == 11 && cc_nrpn_get_value_fine_cc_enabled(&r));
    default:
        return false;
    }
}

QVariant PipeModel::buttonHint(const QModelIndex &index) const
{
    QAbstractItemView *view = m_delegate ? m_delegate->parentView() : nullptr;
    if (!view)
        return {};
    // The delegate reports which button of the cell is meant: 0 is learn or unmap, 1 is add or
    // edit; anything else gives no hint.
    const int button = m_delegate->buttonAt(view->visualRect(index));
    const bool mappingRow = itemOf(index)->kind() == IPropertiesItem::Mapping;
    if (button == 0) {
        if (mappingRow)
            return tr("Unmap.");
        // An enabled row whose learn is unavailable explains what is needed instead of offering
        // learn.
        if ((flags(index) & Qt::ItemIsEnabled) && !m_learnAvailable)
            return tr("Connect to Zentrel for MIDI Learn-based mapping.");
        return tr("MIDI Learn.");
    }
    if (button == 1)
        return mappingRow ? tr("Edit.") : tr("Add mapping manually.");
    return {};
}

QVariant PipeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    IPropertiesItem *item = itemOf(index);
    const auto *row = dynamic_cast<const ParamItem *>(item);
    const QString reason = reasonOf(item);
    const int column = index.column();
    // A catalog-name parameter shows the picker button in column 2 instead of mapping buttons.
    const bool selectCell = column == 2 && row && (row->param()->flags() & BaseParam::CatalogName);

    if (role == SelectCellRole)
        return selectCell;
    if (role == ControllerNumberRole)
        return isControllerNumber(index, row, reason);
    if (role == Qt::DisplayRole || role == EnumDefinitionRole) {
        bool answered = false;
        // answered separates a deliberate answer, even a null one, from "not handled here".
        const QVariant value = controllerValue(index, row, reason, role, &answered);
        if (answered)
            return value;
    }

    if (selectCell) {
        switch (role) {
        case Qt::DisplayRole:
            return QVariant::fromValue(ButtonValue("Select..."));
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return tr("Select parameter...");
        case Qt::CheckStateRole:
            // Reports the button as pressed while the delegate holds it down.
            return m_pressedIndex == index;
        default:
            return {};
        }
    }

    if (role == InactiveReasonRole)
        return reason;
    // Inactive rows get the reason as tool tip and grey italic text; column 2 keeps its look,
    // since mapping rows keep their unmap button there.
    if (!reason.isEmpty()) {
        QAbstractItemView *view = m_delegate ? m_delegate->parentView() : nullptr;
        if (role == Qt::ToolTipRole)
            return plainToolTip(reason + QLatin1String(kRetainedText));
        if (column != 2 && role == Qt::FontRole) {
            QFont font = view ? view->font() : QApplication::font();
            font.setItalic(true);
            return font;
        }
        if (column != 2 && role == Qt::ForegroundRole) {
            const QPalette palette = view ? view->palette() : QApplication::palette();
            return QBrush(palette.color(QPalette::Disabled, QPalette::Text));
        }
    }

    switch (role) {
    case Qt::ToolTipRole:
        // With tool tips turned off no ordinary tool tip is given; the inactive-reason tip above
        // is returned regardless.
        if (!tooltipsEnabled())
            return {};
        [[fallthrough]];
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::CheckStateRole:
    case MappingOpRole:
    case LiveOnlyRole:
    case FlagsRole:
    case DependenciesRole:
        // These roles go on to the column-specific handling below.
        break;
    case PipeRole:
        return QVariant::fromValue(m_shown);
    case MappingRecordRole:
        if (const auto *mapping = dynamic_cast<const MappingItem *>(item))
            return QVariant::fromValue(mapping->mapping());
        return {};
    case MappingRowRole:
        return m_mappingIndex.isValid() && m_mappingIndex == index;
    case LearnAvailableRole:
        return m_learnAvailable;
    case ParamIndexRole:
        return row ? QVariant(row->param()->paramIndex()) : QVariant();
    default:
        return {};
    }

    // Column 1 reports a check state only for button-like values.
    if (column == 1 && role == Qt::CheckStateRole) {
        if (isButtonLike(item->data(*this, 1, IPropertiesItem::DisplayItemRole)))
            return m_pressedIndex == index;
        return {};
    }
    if (column <= 1) {
        const int itemRole = itemRoleOf(role);
        if (itemRole < 0)
            return {};
        const QVariant value = item->data(*this, column, itemRole);
        if (role == Qt::DisplayRole && valueKind(value) == ValueKind::Combo) {
            const ComboValue combo = ComboValue::fromVariant(value);
            // The unsigned cast makes a negative index out of range as well, so -1 returns the raw
            // combo value rather than a label.
            if (uint32_t(combo.selected) < uint32_t(combo.labels.size()))
                return combo.labels.at(combo.selected);
        }
        if (role == Qt::ToolTipRole) {
            const uint32_t paramFlags = item->data(*this, column, IPropertiesItem::FlagsItemRole).toUInt();
            // A disabled live-only parameter without its own tip explains that a connection is
            // needed.
            if (!value.isValid() && row && (paramFlags & BaseParam::LiveOnly) && !(flags(index) & Qt::ItemIsEnabled))
                return QString::fromLatin1(kLiveOnlyText);
            return plainToolTip(value);
        }
        return value;
    }

    // The mapping buttons' column.
    if (!(flags(index) & Qt::ItemIsEditable))
        return {};
    switch (role) {
    case Qt::ToolTipRole:
        return buttonHint(index);
    case Qt::CheckStateRole:
        return m_pressedIndex == index;
    case MappingOpRole:
        // -1 on every cell except the one in mapping mode.
        return m_mappingIndex.isValid() && m_mappingIndex == index ? m_mappingOp : -1;
    default:
        return {};
    }
}

Qt::ItemFlags PipeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Not the table base's flags: those say that no cell has children.
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    IPropertiesItem *item = itemOf(index);
    const auto *row = dynamic_cast<const ParamItem *>(item);
    const int column = index.column();
    // Inactive rows: the value cell is disabled and read-only, a mapping row's column 2 stays
    // editable so it can be unmapped, everything else keeps the base flags.
    if (!reasonOf(item).isEmpty()) {
        if (column == 1)
            result &= ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
        else if (column == 2 && item->kind() == IPropertiesItem::Mapping)
            result |= Qt::ItemIsEditable;
        return result;
    }
    switch (column) {
    case 0:
        if (row && !row->param()->isAvailable(m_shown))
            result &= ~Qt::ItemIsEnabled;
        break;
    case 1:
        if (!row)
            break;
        // A parameter index of -1 never makes the value cell editable.
        if (row->param()->paramIndex() != -1)
            result |= Qt::ItemIsEditable;
        if (!row->param()->isAvailable(m_shown))
            result &= ~Qt::ItemIsEnabled;
        else if (row->param()->isLiveOnly() && !(m_document && m_document->isDeviceConnected()))
            result &= ~Qt::ItemIsEnabled;
        break;
    case 2:
        // Mapping rows always keep their buttons; parameter rows get them only when mappable.
        if (!row || row->param()->isMappable())
            result |= Qt::ItemIsEditable;
        break;
    default:
        break;
    }
    return result;
}

bool PipeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    IPropertiesItem *item = itemOf(index);
    if (role == Qt::EditRole || role == PreviewValueRole) {
        // Inactive rows refuse every edit.
        if (!reasonOf(item).isEmpty())
            return false;
        const bool preview = role == PreviewValueRole;
        // A preview builds on the record now shown, which earlier previews changed; a commit
        // builds on the edit base, and both send the edit base as the record.
        ParamEdit edit = item->setValue(preview ? m_shown : m_editBase, value);
        if (preview)
            edit.preview = true;
        edit.record = m_editBase;
        return applyEdit(std::move(edit), index);
    }
    if (role == PipeRole) {
        // Anything but a pipe_t resets the base to an empty record; no cell changes, so false.
        m_editBase = value.userType() == qMetaTypeId<pipe_t>() ? value.value<pipe_t>() : pipe_t{};
        return false;
    }
    return false;
}

bool PipeModel::applyEdit(ParamEdit edit, const QModelIndex &index)
{
    // A rebuild of the rows while the edit is applied takes the item away: the cell is held as a
    // persistent index, which a rebuild makes invalid.
    const QPersistentModelIndex cell(index);
    // The delegate knows which cell is being committed for the whole apply, and is told the end in
    // both outcomes.
    if (m_delegate)
        m_delegate->setCommittingIndex(index);
    // The action runs on this model before the document is updated.
    if (edit.action)
        edit.action(*this);

    bool applied = false;
    // Empty changes, a first change with index -1 or no document skip the document, and nothing
    // below runs.
    if (!edit.changes.empty() && edit.changes.front().paramIndex != -1 && m_document) {
        QString error;
        applied = m_document->applyParameterUpdate(m_pipeId, &edit.record, edit.changes, edit.preview, false, &error);
    }
    if (applied) {
        // The shown copy is re-read from the store, with the same bounds check as setPipe.
        if (const MidiPipes *pipes = pipeStore(); pipes && m_pipeId < pipes->count())
            m_shown = pipes->pipe(m_pipeId);
        if (isDeferredType(pipe_get_type(&m_shown))) {
            scheduleRefresh(-1);
        } else if (edit.relayout) {
            // Mappings whose parameter the new list no longer offers are removed, so none is
            // left pointing at a parameter the pipe does not have.
            CollectedMappings orphans = collectMappings();
            setPipeAgain();
            if (m_editorPipe) {
                for (const IParam *param : m_editorPipe->params()) {
                    if (param && param->isMappable())
                        orphans.erase(param->paramIndex());
                }
            }
            for (const auto &entry : orphans) {
                if (m_document)
                    m_document->unmap(entry.second.key, entry.second.index);
            }
        } else if (cell.isValid()) {
            // The cell survived the apply, so only it repaints.
            emit dataChanged(cell, cell, {Qt::EditRole});
        } else {
            // No cell survived or none was given, as for bulk actions, so the whole layout is
            // refreshed.
            emit layoutChanged();
        }
        if (m_preview)
            m_preview->update();
    }
    if (m_delegate)
        m_delegate->setCommittingIndex(QModelIndex());
    return applied;
}
