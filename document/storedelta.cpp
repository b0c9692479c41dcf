/*
 * Records a structural edit as byte-level differences between a copy of the stores taken before it
 * and the stores after it, and writes the old bytes back on undo. StoreImage copies the pipe
 * slots, list heads, mapping records, key heads and comments. MappingAddImage copies only the
 * mapping records that one add can touch. The StoreDelta builders compare such a copy with the
 * live table and keep (before, after) pairs, plus the old comments. revert restores in a fixed
 * order, then has the store editor and the rows rebuilt.
 */
#include "document/storedelta.h"

#include "document/pipelinemodel.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls found(i) for every i in [from, to) where the plain records a[i] and b[i] differ in any
// byte, in ascending order.
template <class Record, class Found>
void forEachDifferent(const Record *a, const Record *b, size_t from, size_t to, Found found)
{
    // For from = 1 and to = 70 the blocks are [1,33), [33,65) and [65,70). A block that one memcmp
    // finds equal is skipped whole.
    constexpr size_t kBlock = 32;
    for (size_t start = from; start < to; start += kBlock) {
        const size_t end = std::min(to, start + kBlock);
        if (std::memcmp(a + start, b + start, (end - start) * sizeof(Record)) == 0)
            continue;
        for (size_t i = start; i < end; ++i) {
            if (std::memcmp(a + i, b + i, sizeof(Record)) != 0)
                found(i);
        }
    }
}

bool isEmptyRecord(const pipe_t &record)
{
    return pipe_get_type(&record) == PIPE_TYPE_EMPTY;
}

} // namespace

StoreImage StoreImage::capture(const PipelineModel &model)
{
    return capture(model.tableModel());
}

StoreImage StoreImage::capture(const MidiPipelineTableModel &table)
{
    StoreImage image = captureMappings(table);
    // Without either store the image keeps only what captureMappings gave, which is then empty
    // too.
    if (!table.pipes() || !table.mappings())
        return image;
    const MidiPipes &pipes = *table.pipes();
    image.pipes.reserve(pipes.count());
    // Slot 0 is copied as well, so slot ids stay vector indexes; compare skips it.
    for (uint16_t id = 0; id < pipes.count(); ++id)
        image.pipes.push_back(pipes.pipe(pipe_id_t(id)));
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        image.heads[list] = pipes.pipelineHead(list);
    image.comments = table.comments();
    return image;
}

StoreImage StoreImage::captureMappings(const MidiPipelineTableModel &table)
{
    StoreImage image;
    if (!table.pipes() || !table.mappings())
        return image;
    // Copied whole: a mapping command takes two images, and an imported preset has hundreds.
    const MidiMappings &mappings = *table.mappings();
    // A null record or key-head array leaves the vector empty or the key heads zero.
    if (const mapping_t *records = mappings.records())
        image.mappings.assign(records, records + mappings.capacity());
    if (const uint16_t *heads = mappings.keyHeads())
        std::copy(heads, heads + MAPPING_KEY_COUNT, image.keyHeads);
    return image;
}

StoreDelta StoreDelta::between(const StoreImage &before, const PipelineModel &model)
{
    return between(before, model.tableModel());
}

StoreDelta StoreDelta::between(const StoreImage &before, const MidiPipelineTableModel &table)
{
    return compare(before, StoreImage::capture(table));
}

MappingAddImage MappingAddImage::capture(const MidiPipelineTableModel &table, uint8_t key)
{
    MappingAddImage image;
    // A table without pipes counts as unbound even when it has mappings, as in captureMappings.
    const MidiMappings *mappings = table.pipes() ? table.mappings() : nullptr;
    const mapping_t *records = mappings ? mappings->records() : nullptr;
    const uint16_t *heads = mappings ? mappings->keyHeads() : nullptr;
    if (!records || !heads)
        return image;
    image.bound = true;
    std::copy(heads, heads + MAPPING_KEY_COUNT, image.keyHeads);
    const uint16_t capacity = mappings->capacity();
    // The chain as the store walks it: from the head, at most capacity() records, ending at index
    // 0 or at one past the table.
    uint16_t current = key < MAPPING_KEY_COUNT ? heads[key] : 0;
    // The step cap ends a looping chain after capacity() records, and an out-of-range key starts
    // at 0, so no chain is walked.
    for (uint16_t steps = 0; current != 0 && current < capacity && steps < capacity; ++steps) {
        image.records.push_back({current, records[current]});
        current = mapping_get_link(&records[current]);
    }
    // The store hands out the first record without a pipe (mapping_get_pipe, whose byte is read in
    // place here: the scan passes every record in use).
    for (uint16_t index = 1; index < capacity; ++index) {
        if (records[index].bytes[1] == 0) {
            image.records.push_back({index, records[index]});
            break;
        }
    }
    // The chain and the free record may be the same index. Sorting and dropping repeats keeps each
    // index once, in ascending order.
    std::sort(image.records.begin(), image.records.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    image.records.erase(std::unique(image.records.begin(), image.records.end(),
                                    [](const auto &a, const auto &b) { return a.first == b.first; }),
                        image.records.end());
    return image;
}

StoreDelta StoreDelta::betweenMappings(const MappingAddImage &before, const MidiPipelineTableModel &table)
{
    StoreDelta delta;
    const MidiMappings *mappings = table.pipes() ? table.mappings() : nullptr;
    const mapping_t *records = mappings ? mappings->records() : nullptr;
    const uint16_t *keyHeads = mappings ? mappings->keyHeads() : nullptr;
    // An unbound image, or a table without stores, gives an empty delta.
    if (!before.bound || !records || !keyHeads)
        return delta;
    // Only the records read at capture are compared, so a change elsewhere in the table is not
    // recorded.
    for (const auto &[index, record] : before.records) {
        if (index < mappings->capacity() && std::memcmp(&record, &records[index], sizeof record) != 0)
            delta.m_mappings.push_back({index, record, records[index]});
    }
    forEachDifferent(before.keyHeads, keyHeads, 0, MAPPING_KEY_COUNT, [&](size_t key) {
        delta.m_keyHeads.push_back({uint8_t(key), before.keyHeads[key], keyHeads[key]});
    });
    return delta;
}

StoreDelta StoreDelta::betweenMappings(const StoreImage &before, const MidiPipelineTableModel &table)
{
    // As compare() with a captureMappings image of the table, read in place instead of copied.
    const MidiMappings *mappings = table.pipes() ? table.mappings() : nullptr;
    const mapping_t *records = mappings ? mappings->records() : nullptr;
    const uint16_t *keyHeads = mappings ? mappings->keyHeads() : nullptr;
    // Falls back to the copying compare when a store is missing or the image holds pipes or
    // comments, since then it is not a captureMappings image.
    if (!records || !keyHeads || !before.pipes.empty() || !before.comments.isEmpty())
        return compare(before, StoreImage::captureMappings(table));
    StoreDelta delta;
    // Records beyond the shorter of image and table are not compared.
    const size_t count = std::min<size_t>(before.mappings.size(), mappings->capacity());
    forEachDifferent(before.mappings.data(), records, 0, count, [&](size_t index) {
        delta.m_mappings.push_back({uint16_t(index), before.mappings[index], records[index]});
    });
    forEachDifferent(before.keyHeads, keyHeads, 0, MAPPING_KEY_COUNT, [&](size_t key) {
        delta.m_keyHeads.push_back({uint8_t(key), before.keyHeads[key], keyHeads[key]});
    });
    // compare() against a captureMappings image, whose heads are all 0, would record any nonzero
    // head of `before` as going to 0. This does the same.
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (before.heads[list] != 0)
            delta.m_heads.push_back({list, before.heads[list], 0});
    }
    return delta;
}

StoreDelta StoreDelta::compare(const StoreImage &before, const StoreImage &now)
{
    StoreDelta delta;

    // An edit changes a record or two of hundreds: the stores are compared a block at a time,
    // record by record only inside a block that differs.
    const size_t slotCount = std::min(before.pipes.size(), now.pipes.size());
    // Only the common prefix from slot 1 on is compared, so slots present in only one image give
    // no change.
    forEachDifferent(before.pipes.data(), now.pipes.data(), 1, slotCount, [&](size_t id) {
        delta.m_slots.push_back({pipe_id_t(id), before.pipes[id], now.pipes[id]});
    });
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (before.heads[list] != now.heads[list])
            delta.m_heads.push_back({list, before.heads[list], now.heads[list]});
    }
    const size_t records = std::min(before.mappings.size(), now.mappings.size());
    forEachDifferent(before.mappings.data(), now.mappings.data(), 0, records, [&](size_t index) {
        delta.m_mappings.push_back({uint16_t(index), before.mappings[index], now.mappings[index]});
    });
    forEachDifferent(before.keyHeads, now.keyHeads, 0, MAPPING_KEY_COUNT, [&](size_t key) {
        delta.m_keyHeads.push_back({uint8_t(key), before.keyHeads[key], now.keyHeads[key]});
    });
    // Only the old comments are kept: revert never needs the new ones.
    delta.m_commentsChanged = before.comments != now.comments;
    if (delta.m_commentsChanged)
        delta.m_commentsBefore = before.comments;
    return delta;
}

bool StoreDelta::isEmpty() const
{
    return m_slots.empty() && m_heads.empty() && m_mappings.empty() && m_keyHeads.empty() && !m_commentsChanged;
}

void StoreDelta::revert(PipelineModel &model) const
{
    revert(model.tableModel(), model.sync());
}

void StoreDelta::revert(MidiPipelineTableModel &table, ISync *sync) const
{
    if (!table.pipes() || !table.mappings())
        return;
    MidiPipes &pipes = *table.pipes();

    // The record to write back: a slot that was free, or was freed, gets its old record whole;
    // a pipe that lived on keeps what this edit left alone.
    auto restored = [&](const SlotChange &change) {
        // A slot that the edit filled or freed gets its old record whole. A pipe present on both
        // sides reverts only the bytes the edit changed: if byte 3 went from 5 to 9 and the hub
        // later set byte 6, the result has byte 3 = 5 and keeps the hub's byte 6.
        if (isEmptyRecord(change.before) || isEmptyRecord(change.after))
            return change.before;
        pipe_t record = pipes.pipe(change.id);
        for (size_t byte = 0; byte < sizeof record.bytes; ++byte) {
            if (change.before.bytes[byte] != change.after.bytes[byte])
                record.bytes[byte] = change.before.bytes[byte];
        }
        return record;
    };
    auto writeSlots = [&](bool freed) {
        for (const SlotChange &change : m_slots) {
            // A pass takes only the slots whose old record was empty (freed) or held a pipe (not
            // freed).
            if (isEmptyRecord(change.before) != freed)
                continue;
            const pipe_t record = restored(change);
            // Slots already equal are skipped, so no notifying write is made for them.
            if (!(pipes.pipe(change.id) == record))
                pipes.setPipe(change.id, record);
        }
    };

    // Pipes that lived before come back first and freed slots go last, so the heads and mapping
    // chains are restored while every slot they may name still holds its record.
    writeSlots(false);
    for (const HeadChange &change : m_heads) {
        if (pipes.pipelineHead(change.list) != change.before)
            pipes.setPipelineHead(change.list, change.before, true);
    }
    writeMappings(*table.mappings());
    writeSlots(true);

    // The editor counts used slots and keeps the routing; both follow the restored bytes. Mapping
    // records alone change neither, nor the rows.
    const bool pipesChanged = !m_slots.empty() || !m_heads.empty();
    // The editor is rebuilt over the heap and the restored pipes whenever a slot or head changed.
    if (pipesChanged)
        makePipesEditor(&table.pipeHeap(), &pipes);
    // The old comments are set and sent only when they differ from the table's now. The rows are
    // rebuilt here only when the comments stay and a pipe or head changed.
    if (m_commentsChanged && table.comments() != m_commentsBefore) {
        table.setComments(m_commentsBefore);
        if (sync)
            sync->writeAnnotations(m_commentsBefore);
    } else if (pipesChanged) {
        table.rebuildRows();
    }
}

void StoreDelta::writeMappings(MidiMappings &mappings) const
{
    // With nothing to write, the listener gets no begin/end pair.
    if (m_mappings.empty() && m_keyHeads.empty())
        return;
    // The same notices the mapping store gives for its own writes, each before the write.
    MidiMappings::IParamListener *listener = mappings.paramListener();
    if (listener)
        listener->beginChanges();
    for (const MappingChange &change : m_mappings) {
        mapping_t current = {};
        // An index the store rejects, or a record already back to its old value, is skipped
        // without a notice.
        if (!mappings.mapping(change.index, &current) || current == change.before)
            continue;
        if (listener) {
            // The listener hears the current and the old words before the raw write replaces them.
            listener->mappingChanged(change.index, mapping_word0(&current), mapping_word1(&current),
                                     mapping_word0(&change.before), mapping_word1(&change.before));
        }
        mappings.setMappingRaw(change.index, mapping_word0(&change.before), mapping_word1(&change.before));
    }
    for (const KeyHeadChange &change : m_keyHeads) {
        uint16_t current = 0;
        // Key heads follow the same rule: skip what is rejected or already back, and notify before
        // writing.
        if (!mappings.keyHead(change.key, &current) || current == change.before)
            continue;
        if (listener)
            listener->keyHeadChanged(change.key, current, change.before);
        mappings.setKeyHeadRaw(change.key, change.before);
    }
    if (listener)
        listener->endChanges();
}
