/*
 * Implements the undo commands for controller mappings over the row table's mapping store. Each
 * redo takes an image of the store before changing it and keeps a StoreDelta of what changed. Undo
 * only reverts that delta. Commands find their pipe by cell each time they run, and MapCommand and
 * UnmapCommand share link and unlink.
 */
#include "document/mappingcommands.h"

namespace {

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

// The pipe id is read from the cell at run time, so a redo after other edits targets whatever pipe
// now sits there.
void MapCommand::link()
{
    MidiMappings *mappings = m_table->mappings();
    // Without a mapping store nothing changes, and m_recordIndex keeps its earlier value.
    if (!mappings)
        return;
    const pipe_id_t id = m_table->pipeIdAt(m_index.column(), m_index.row());
    // An equal record already chained under the key comes back as that record's index and nothing
    // changes; a full table answers 0.
    m_recordIndex = mappings->addMapping(nullptr, id, m_key, m_mapping);
}

void MapCommand::unlink()
{
    if (MidiMappings *mappings = m_table->mappings())
        mappings->removeMapping(m_key, m_recordIndex);
}

void MapCommand::undo()
{
    m_delta.revert(*m_table, nullptr);
}

void MapCommand::redo()
{
    // The image is taken before link(), so the delta covers exactly what the add changed. When an
    // equal record was already chained, nothing changed and undo touches nothing.
    const MappingAddImage before = MappingAddImage::capture(*m_table, m_key);
    link();
    m_delta = StoreDelta::betweenMappings(before, *m_table);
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
    m_delta.revert(*m_table, nullptr);
}

void UnmapCommand::redo()
{
    // Captured before unlinking, so reverting the delta puts the record back at its own index and
    // chain position.
    const StoreImage before = StoreImage::captureMappings(*m_table);
    unlink();
    m_delta = StoreDelta::betweenMappings(before, *m_table);
}

// ---- ClearAllMappings ---------------------------------------------------------------------------

ClearAllMappings::ClearAllMappings(MidiPipelineTableModel *table) : m_table(table)
{
    // The mappings of each cell holding a pipe are saved at construction. Redo and undo walk only
    // these saved cells.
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
    m_delta.revert(*m_table, nullptr);
    // Only cells that had mappings are reported, matching the cells redo reported as changed.
    for (const auto &[cell, saved] : m_saved) {
        if (!saved.empty())
            reportChanged(m_table, cell.first, cell.second);
    }
}

void ClearAllMappings::redo()
{
    MidiMappings *mappings = m_table->mappings();
    if (!mappings)
        return;
    // A single image taken before any removal lets one delta cover every cell.
    const StoreImage before = StoreImage::capture(*m_table);
    for (const auto &[cell, saved] : m_saved) {
        // The id is re-read from the cell, because the pipe there may differ from when the command
        // was built. An empty cell is skipped.
        const pipe_id_t id = m_table->pipeIdAt(cell.second, cell.first);
        if (id == 0)
            continue;
        bool removed = false;
        // The flag ensures only cells that actually lost a mapping are reported.
        for (const MidiMappings::param_info_t &info : mappings->paramInfos(id)) {
            mappings->removeMapping(info.key, info.index);
            removed = true;
        }
        if (removed)
            reportChanged(m_table, cell.first, cell.second);
    }
    m_delta = StoreDelta::between(before, *m_table);
}
