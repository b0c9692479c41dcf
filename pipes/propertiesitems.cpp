/*
 * The rows of the properties tree. BaseItem keeps the child list and parent pointer that PipeModel
 * walks, and HeaderItem, ParamItem and MappingItem answer data by column. A child is adopted when
 * it is added, so row() finds its position by searching the parent's list. Removing a child only
 * unlinks it, while clearing or destroying deletes. ParamItem hands every text and edit to its
 * IParam, reading the record through the shown pointer. MappingItem builds its texts from its
 * stored mapping, using the model's name provider when there is one.
 */
#include "pipes/propertiesitems.h"

#include "pipes/imodelpipe.h"
#include "pipes/iparam.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipemodel.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

BaseItem::~BaseItem()
{
    // Each child deletes its own children in turn, so the whole subtree goes with its root.
    clearChildren();
}

void BaseItem::adopt(IPropertiesItem *child)
{
    // Only a BaseItem has a parent pointer to set; this makes parent() and row() of the child
    // refer to this item even when it was built with another parent or none. Any other
    // IPropertiesItem is stored as it is.
    if (auto *item = dynamic_cast<BaseItem *>(child))
        item->setParent(this);
}

void BaseItem::insertChild(int row, IPropertiesItem *child)
{
    adopt(child);
    // A row outside 0..size is clamped: -1 inserts at the front, and a row past the end appends.
    m_children.insert(qBound(0, row, int(m_children.size())), child);
}

void BaseItem::prependChild(IPropertiesItem *child)
{
    adopt(child);
    m_children.prepend(child);
}

void BaseItem::appendChild(IPropertiesItem *child)
{
    adopt(child);
    m_children.append(child);
}

bool BaseItem::removeChild(IPropertiesItem *child)
{
    // The child's parent pointer still names this item afterwards; only the list entry goes.
    return m_children.removeOne(child);
}

void BaseItem::clearChildren()
{
    // The list is emptied before any child is deleted, so a child's destructor that reaches back
    // through its parent finds no pointers to deleted items.
    const QList<IPropertiesItem *> children = std::exchange(m_children, {});
    qDeleteAll(children);
}

IPropertiesItem *BaseItem::child(int row) const
{
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

ParamEdit BaseItem::setValue(const pipe_t &, const QVariant &) const
{
    return ParamEdit::none();
}

int BaseItem::row() const
{
    const auto *parent = dynamic_cast<const BaseItem *>(m_parent);
    if (!parent)
        return 0;
    // indexOf gives -1 when the parent's list no longer holds this item, for example after
    // removeChild, which leaves the parent pointer in place.
    return int(parent->m_children.indexOf(const_cast<BaseItem *>(this)));
}

QVariant HeaderItem::data(const PipeModel &, int column, int) const
{
    // The role is ignored, so every role gets the same titles; columns past 2 give an invalid
    // variant.
    switch (column) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Value");
    case 2:
        return QStringLiteral("Map");
    default:
        return {};
    }
}

ParamItem::ParamItem(IParam *param, IModelPipe *editorPipe, const pipe_t *shown, IPropertiesItem *parent)
    : BaseItem(parent), m_param(param), m_editorPipe(editorPipe), m_shown(shown)
{
}

QVariant ParamItem::data(const PipeModel &, int column, int itemRole) const
{
    // The item keeps no copy of the record, so m_shown must point at a live record whenever the
    // model asks.
    const pipe_t &pipe = *m_shown;
    switch (itemRole) {
    case DisplayItemRole:
        if (column == 0)
            return m_param->name(pipe);
        return column == 1 ? m_param->displayValue(pipe) : QVariant();
    case ValueItemRole:
        if (column == 0)
            return m_param->name(pipe);
        return column == 1 ? m_param->value(pipe) : QVariant();
    case ToolTipItemRole:
        if (column == 0)
            return m_param->nameToolTip(pipe);
        return column == 1 ? m_param->valueToolTip(pipe) : QVariant();
    case LiveOnlyItemRole:
        // The live-only flag, flags and dependencies are the same for every column.
        return uint(m_param->isLiveOnly());
    case FlagsItemRole:
        return uint(m_param->flags());
    case DependenciesItemRole:
        return QVariant::fromValue(m_editorPipe->dependencies(pipe, m_param->paramIndex()));
    default:
        return {};
    }
}

ParamEdit ParamItem::setValue(const pipe_t &pipe, const QVariant &value) const
{
    // Edits use the record that is passed in, not the shown one.
    return m_param->setValue(pipe, value);
}

MappingItem::MappingItem(const MidiMappings::param_info_t &mapping, IPipeDocument *document, IPropertiesItem *parent)
    : BaseItem(parent), m_mapping(mapping), m_document(document)
{
}

QVariant MappingItem::data(const PipeModel &model, int column, int) const
{
    const mapping_t *m = &m_mapping.mapping;
    if (column == 0) {
        const port_t port = mapping_get_port(m);
        const IPipeNameProvider *names = model.pipeNameProvider();
        // Ports below 8, the MIDI and USB ports, are named as inputs, and the rest as outputs. The
        // channel is stored from 0, so channel 0 reads "Ch1".
        const QString portText = names ? portDisplayName(*names, port, port < 8) : portName(port);
        // One arg call: a user's port name may hold '%' sequences.
        return QStringLiteral("%1 Ch%2 %3")
            .arg(portText, QString::number(mapping_get_channel(m) + 1), mappingModeName(mapping_get_value_mode(m)));
    }
    if (column == 1) {
        const uint8_t source = mapping_get_trigger(m);
        // The key is capped at 127 to fit the 0-127 range of NoteValue; a key of 300 shows as 127.
        const int32_t key = qMin<int32_t>(m_mapping.key, 127);
        // A note-on or note-on/off trigger shows its key as a note with octave; every other
        // trigger shows a number.
        const QString keyText = source == MAPPING_TRIGGER_NOTE_ON || source == MAPPING_TRIGGER_NOTE_ON_OFF
                                    ? NoteValue(key, 0, 127, NoteValue::NoteWithOctave).toString()
                                    : QString::number(key);
        // The low and high bounds are capped at 127 in the same way, and a left-right arrow
        // separates them.
        return QStringLiteral("%1 %2 [%3 %4 %5]")
            .arg(mappingSourceName(source), keyText, QString::number(qMin<int32_t>(mapping_get_range_low(m), 127)),
                 QStringLiteral("\u2194"), QString::number(qMin<int32_t>(mapping_get_range_high(m), 127)));
    }
    return {};
}
