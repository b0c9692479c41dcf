#pragma once

// What one structural edit changed in a document, byte for byte, so that its undo puts the stores
// back exactly: the same slots, links, list order, order indexes, mapping records and chains, and
// the same comment keys. Inserting a pipe again would take the lowest free slot, the head of its
// list and a fresh mapping record, which is a different store whenever an earlier edit left a
// hole; the delta has none of that freedom.
//
// A command takes a StoreImage before its redo changes anything and keeps the StoreDelta between
// that image and the document after the redo. Undo writes the old values back through the stores'
// notifying writes, so the hub synchroniser hears every byte it must send, inside the batch the
// edit bracket holds open. GUI thread only.

#include "document/annotationcodec.h"

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/pipe.h"

#include <cstdint>
#include <utility>
#include <vector>

class ISync;
class MidiPipelineTableModel;
class PipelineModel;

// A copy of the document's pipe slots and list heads, mapping records and key heads, and comments.
struct StoreImage
{
    std::vector<pipe_t> pipes;
    pipe_id_t heads[PIPE_LIST_COUNT] = {};
    std::vector<mapping_t> mappings;
    uint16_t keyHeads[MAPPING_KEY_COUNT] = {};
    Annotations comments;

    static StoreImage capture(const PipelineModel &model);
    // The same from the row table's stores and comments (the commands that hold only the table).
    static StoreImage capture(const MidiPipelineTableModel &table);
    // Only the mapping records and key heads (no pipes, no list heads, no comments): for the
    // mapping commands, which change nothing else, and cheap enough for one per mapping of an
    // imported preset.
    static StoreImage captureMappings(const MidiPipelineTableModel &table);
};

// What adding one mapping under a key can change, read before the add: every key head, the
// records along the key's chain (the last one gets the link) and the first free record (the one
// the store hands out). A few records instead of a captureMappings image of the whole table, for
// the mapping command's redo, which an imported preset runs once per mapping.
struct MappingAddImage
{
    std::vector<std::pair<uint16_t, mapping_t>> records; // ascending index, each once
    uint16_t keyHeads[MAPPING_KEY_COUNT] = {};
    bool bound = false; // the table had both stores

    static MappingAddImage capture(const MidiPipelineTableModel &table, uint8_t key);
};

class StoreDelta
{
public:
    // The differences between `before` and the document as it is now.
    static StoreDelta between(const StoreImage &before, const PipelineModel &model);
    static StoreDelta between(const StoreImage &before, const MidiPipelineTableModel &table);
    // The differences in the mapping records and key heads between a captureMappings image and
    // the table now.
    static StoreDelta betweenMappings(const StoreImage &before, const MidiPipelineTableModel &table);
    // The same for an add of one mapping, from its MappingAddImage: the records read then and the
    // key heads as they differ now.
    static StoreDelta betweenMappings(const MappingAddImage &before, const MidiPipelineTableModel &table);

    bool isEmpty() const;
    bool commentsChanged() const { return m_commentsChanged; }

    // Writes the old values back: first the pipes that exist again or changed, then the list heads,
    // then the mapping records and key heads, then the slots that become free again. A pipe that
    // still exists keeps the bytes that this edit did not touch (the hub may have changed a
    // parameter meanwhile). The store editor recounts and reroutes, the rows are rebuilt, and old
    // comments go back to the hub when they differ. A delta of mapping records only leaves the
    // store editor and the rows alone.
    void revert(PipelineModel &model) const;
    // The same on the row table's stores; old comments go to `sync` (may be null).
    void revert(MidiPipelineTableModel &table, ISync *sync) const;

private:
    struct SlotChange
    {
        pipe_id_t id = 0;
        pipe_t before = {};
        pipe_t after = {};
    };
    struct HeadChange
    {
        uint8_t list = 0;
        pipe_id_t before = 0;
        pipe_id_t after = 0;
    };
    struct MappingChange
    {
        uint16_t index = 0;
        mapping_t before = {};
        mapping_t after = {};
    };
    struct KeyHeadChange
    {
        uint8_t key = 0;
        uint16_t before = 0;
        uint16_t after = 0;
    };

    static StoreDelta compare(const StoreImage &before, const StoreImage &now);
    void writeMappings(MidiMappings &mappings) const;

    std::vector<SlotChange> m_slots;
    std::vector<HeadChange> m_heads;
    std::vector<MappingChange> m_mappings;
    std::vector<KeyHeadChange> m_keyHeads;
    bool m_commentsChanged = false;
    Annotations m_commentsBefore;
};
