// The document's mapping edits: adding, removing and replacing one controller mapping and clearing
// them all, each one undo step of the mapping commands (mappingcommands.h). The hub hears of them
// through the mapping store's listener.

#include "document/pipelinemodel.h"

#include "document/editbracketcommands.h"
#include "document/mappingcommands.h"

#include <cstring>
#include <memory>

namespace {

// Two mappings are the same when their first six bytes are: source, target, range, mode bits and
// parameter; the chain link and the busy flag do not count.
bool sameMapping(const mapping_t &a, const mapping_t &b)
{
    return std::memcmp(a.bytes, b.bytes, 6) == 0;
}

// Whether the pipe has a mapping under the key that is the same as `record`; its index in *index
// (the last such record along the key's chain). Only the key's chain is walked, as the store walks
// it: from the head, at most capacity() records, ending at index 0 or one past the table.
bool findMapping(const MidiMappings &mappings, pipe_id_t id, uint8_t key, const mapping_t &record,
                 uint16_t *index = nullptr)
{
    uint16_t current = 0;
    if (!mappings.keyHead(key, &current))
        return false;
    bool found = false;
    const uint16_t capacity = mappings.capacity();
    for (uint16_t steps = 0; current != 0 && current < capacity && steps < capacity; ++steps) {
        mapping_t chained = {};
        mappings.mapping(current, &chained);
        if (mapping_get_pipe(&chained) == id && sameMapping(chained, record)) {
            found = true;
            if (index)
                *index = current;
        }
        current = mapping_get_link(&chained);
    }
    return found;
}

} // namespace

uint16_t PipelineModel::map(pipe_id_t id, uint8_t key, uint32_t word0, uint32_t word1)
{
    return mapAtCell(indexOfPipe(id), id, key, word0, word1);
}

uint16_t PipelineModel::mapAtCell(const QModelIndex &cell, pipe_id_t id, uint8_t key, uint32_t word0, uint32_t word1)
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return 0;
    if (!cell.isValid())
        return 0;
    mapping_t record = mapping_from_words(word0, word1);
    mapping_set_pipe(&record, id);
    if (findMapping(m_mappings, id, key, record))
        return 0; // no duplicates

    if (m_bracketsAsOneCommand && m_undoStack && m_editNesting == 0) {
        // The same step as the bracket below, in one command.
        ++m_editNesting;
        m_undoStack->push(new BracketedCommand(this, cell, std::make_unique<MapCommand>(&m_table, cell, key, record, 0)));
        --m_editNesting;
        ++m_importedSteps;
    } else {
        beginEdit(cell);
        pushCommand(new MapCommand(&m_table, cell, key, record, 0));
        endEdit(cell);
    }
    emit latestMapping(key, ParamMapping::fromRecord(record));

    // The record the command chained, found again (the command may be gone already without an
    // undo stack); none when the table was full.
    uint16_t index = 0;
    findMapping(m_mappings, id, key, record, &index);
    return index;
}

void PipelineModel::unmap(uint8_t key, uint16_t index)
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return;
    mapping_t record = {};
    if (!m_mappings.mapping(index, &record) || mapping_get_pipe(&record) == 0)
        return;
    const QModelIndex cell = indexOfPipe(mapping_get_pipe(&record));
    if (!cell.isValid())
        return;
    beginEdit(cell);
    pushCommand(new UnmapCommand(&m_table, cell, key, record, index));
    endEdit(cell);
}

int PipelineModel::remap(const MidiMappings::param_info_t &oldMapping, const MidiMappings::param_info_t &newMapping)
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}))
        return 0;
    mapping_t stored = {};
    if (!m_mappings.mapping(oldMapping.index, &stored) || mapping_get_pipe(&stored) == 0)
        return 0;
    if (oldMapping.key == newMapping.key && sameMapping(oldMapping.mapping, newMapping.mapping))
        return 0; // nothing changes
    const pipe_id_t id = mapping_get_pipe(&stored);
    const QModelIndex cell = indexOfPipe(id);
    if (!cell.isValid())
        return 0;
    // The new mapping as handed in, target byte included: a caller naming another pipe finds none.
    const bool exists = findMapping(m_mappings, id, newMapping.key, newMapping.mapping);

    beginEdit(cell);
    pushCommand(new UnmapCommand(&m_table, cell, oldMapping.key, stored, oldMapping.index));
    if (!exists)
        pushCommand(new MapCommand(&m_table, cell, newMapping.key, newMapping.mapping, 0));
    endEdit(cell);
    emit latestMapping(newMapping.key, ParamMapping::fromRecord(newMapping.mapping));
    return exists ? 1 : 2;
}

void PipelineModel::clearAllMappings()
{
    if (!isEditAllowed(EDIT_PARAMETERS, true, {}) || m_mappings.isEmpty())
        return;
    beginEdit({});
    pushCommand(new ClearAllMappings(&m_table));
    endEdit({});
}
