#include "document/mappingcommands.h"

namespace {

// The record addMapping would take for a new entry: the lowest free one (index 0 is never used).
uint16_t firstFreeRecord(const MidiMappings &mappings)
{
    mapping_t record = {};
    for (uint16_t index = 1; index < mappings.capacity(); ++index) {
        if (mappings.mapping(index, &record) && mapping_get_pipe(&record) == 0)
            return index;
    }
    return 0;
}

void reportChanged(MidiPipelineTableModel *table, uint16_t row, uint16_t column)
{
    if (table->listener())
        table->listener()->onPipeChanged(row, column);
}

} // namespace

// ---- MapCommand ---------------------------------------------------------------------------------

MapCommand::MapCommand(MidiPipelineTableModel *table, const QModelIndex &index, uint8_t key, const mapping_t &mapping,
                       uint16_t recordIndex)
    : m_table(table), m_index(index), m_recordIndex(recordIndex), m_key(key), m_mapping(mapping)
{
}

MapCommand::~MapCommand() = default;

bool MapCommand::link()
{
    MidiMappings *mappings = m_table->mappings();
    if (!mappings)
        return false;
    const pipe_id_t id = m_table->pipeIdAt(m_index.column(), m_index.row());
    // An equal record already chained under the key comes back as that record's index, which is
    // never the free record a new entry takes.
    const uint16_t free = firstFreeRecord(*mappings);
    m_recordIndex = mappings->addMapping(nullptr, id, m_key, m_mapping);
    return m_recordIndex != 0 && m_recordIndex == free;
}

void MapCommand::unlink()
{
    if (MidiMappings *mappings = m_table->mappings())
        mappings->removeMapping(m_key, m_recordIndex);
}

void MapCommand::undo()
{
    if (m_linked)
        unlink();
    m_linked = false;
}

void MapCommand::redo()
{
    m_linked = link();
}

// ---- UnmapCommand -------------------------------------------------------------------------------

UnmapCommand::UnmapCommand(MidiPipelineTableModel *table, const QModelIndex &index, uint8_t key,
                           const mapping_t &mapping, uint16_t recordIndex)
    : MapCommand(table, index, key, mapping, recordIndex)
{
}

UnmapCommand::~UnmapCommand() = default;

void UnmapCommand::undo()
{
    m_linked = link();
    m_undone = true;
}

void UnmapCommand::redo()
{
    // After an undo that found an equal record chained already, that record is another mapping's
    // and stays.
    if (!m_undone || m_linked)
        unlink();
}

// ---- ClearAllMappings ---------------------------------------------------------------------------

ClearAllMappings::ClearAllMappings(MidiPipelineTableModel *table) : m_table(table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->rowPipeCount(row); ++column) {
            const pipe_id_t id = table->pipeIdAt(column, row);
            if (id != 0)
                m_saved[{uint16_t(row), uint16_t(column)}] = table->mappingsOfPipe(id);
        }
    }
}

ClearAllMappings::~ClearAllMappings() = default;

void ClearAllMappings::undo()
{
    MidiMappings *mappings = m_table->mappings();
    if (!mappings)
        return;
    for (const auto &[cell, saved] : m_saved) {
        const pipe_id_t id = m_table->pipeIdAt(cell.second, cell.first);
        for (const MidiPipelineTableModel::PipeMapping &entry : saved)
            mappings->addMapping(nullptr, id, entry.key, entry.mapping);
        if (!saved.empty())
            reportChanged(m_table, cell.first, cell.second);
    }
}

void ClearAllMappings::redo()
{
    MidiMappings *mappings = m_table->mappings();
    if (!mappings)
        return;
    for (const auto &[cell, saved] : m_saved) {
        const pipe_id_t id = m_table->pipeIdAt(cell.second, cell.first);
        if (id == 0)
            continue;
        bool removed = false;
        for (const MidiMappings::param_info_t &info : mappings->paramInfos(id)) {
            mappings->removeMapping(info.key, info.index);
            removed = true;
        }
        if (removed)
            reportChanged(m_table, cell.first, cell.second);
    }
}
