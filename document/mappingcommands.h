#pragma once

// The undo commands of controller mappings. They change the mapping store only; the hub hears of
// it through the store's listener. Each holds a non-owning pointer to the document's row table
// and finds its target pipe by cell when it runs. Undo writes back exactly the record bytes and key
// heads the last redo changed (StoreDelta), so a mapping comes back in its own record at its own
// place in the key's chain. GUI thread only.

#include "document/midipipelinetablemodel.h"
#include "document/storedelta.h"

#include "pipecore/midimappings.h"

#include <QModelIndex>
#include <QUndoCommand>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// Chains a mapping of `key` to the pipe at the cell. The record index it got is kept; a record
// equal (first six bytes) to one already chained is not added again, and then undo leaves that
// other record alone.
class MapCommand : public QUndoCommand
{
public:
    MapCommand(MidiPipelineTableModel *table, const QModelIndex &index, uint8_t key, const mapping_t &mapping,
               uint16_t recordIndex);
    ~MapCommand() override;

    void undo() override;
    void redo() override;

    uint16_t recordIndex() const { return m_recordIndex; }

protected:
    // Adds the record to the pipe at the cell (recordIndex := what the store answered).
    void link();
    // Removes the record at recordIndex from the key's chain.
    void unlink();

    MidiPipelineTableModel *m_table;
    QModelIndex m_index;
    uint16_t m_recordIndex;
    uint8_t m_key;
    mapping_t m_mapping;
    StoreDelta m_delta; // what the last redo changed
};

// Removes the mapping record `recordIndex` of `key`; undo puts the record back where it was.
class UnmapCommand : public MapCommand
{
public:
    UnmapCommand(MidiPipelineTableModel *table, const QModelIndex &index, uint8_t key, const mapping_t &mapping,
                 uint16_t recordIndex);
    ~UnmapCommand() override;

    void undo() override;
    void redo() override;
};

// Removes every mapping of every pipe, remembering them by cell; undo puts every record back where
// it was and reports each cell that had some.
class ClearAllMappings : public QUndoCommand
{
public:
    explicit ClearAllMappings(MidiPipelineTableModel *table);
    ~ClearAllMappings() override;

    void undo() override;
    void redo() override;

private:
    MidiPipelineTableModel *m_table;
    std::map<std::pair<uint16_t, uint16_t>, std::vector<MidiPipelineTableModel::PipeMapping>> m_saved;
    StoreDelta m_delta;
};
