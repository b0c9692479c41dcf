#pragma once

// The rows of a preset as the document shows them: one row per pipeline (a source pipe and the
// chain behind it) and one per comment, sorted by a 16-bit key and numbered from 0. A pipeline's
// key is its source's order index (byte 1) * 256 + 0xFF, so a comment with key k * 256 + j (j below
// 0xFF) stands after the pipeline of order index k - 1 and before the one of order index k.
//
// Embedded in the document (PipelineModel), which owns the stores; the table keeps the comments
// and their byte budget, owns the engine model that verifies the store and the store editor through
// which pipes are inserted and removed, and answers which pipe sits at a (column, row) cell and
// where a pipe sits. Rows are derived: never stored, rebuilt from the store and the comments after
// every structural change. No QObject; it tells its listener (the document) of cell changes.
//
// The store may hold anything the hub or a file wrote, loops included: every walk along links
// goes through the store's bounded cursors (PipeCursor) and ends after at most the store's slot
// count steps. GUI thread only.

#include "document/annotationcodec.h"

#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipe.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QDataStream;

// One row, 12 bytes.
struct PipelineTableRow
{
    uint32_t kind = 0;      // MidiPipelineTableModel::RowKind: 0 pipeline, 1 comment
    uint16_t rowNumber = 0; // position in the sorted rows
    uint16_t pipeCount = 0; // pipes of the chain, the source included; 1 for a comment
    uint8_t port = 0;       // the store's list of the source (0-15 input ports, 16 generators); 0xFF for a comment
    pipe_id_t source = 0;   // 0 for a comment
    uint16_t key = 0;       // sort key (see above)
};
static_assert(sizeof(PipelineTableRow) == 12, "a row is 12 bytes");

class MidiPipelineTableModel
{
public:
    enum RowKind : int {
        ROW_NONE = -1, // beyond the last row
        ROW_PIPELINE = 0,
        ROW_COMMENT = 1,
    };

    // The document's side of cell notifications (row, column).
    class IListener
    {
    public:
        virtual ~IListener() = default;

        virtual void onPipeSelectionChanged(uint16_t row, uint16_t column) = 0;
        virtual void onPipeChanged(uint16_t row, uint16_t column) = 0;
        virtual void onPipeRemoved(uint16_t row, uint16_t column) = 0;
    };

    // One mapping that targets a pipe, 10 bytes: the record and its key (note or controller 0-127).
    struct PipeMapping
    {
        mapping_t mapping = {};
        uint8_t key = 0;
        uint8_t reserved = 0;

        bool operator==(const PipeMapping &other) const = default;
    };
    static_assert(sizeof(mapping_t) + 2 == 10, "a pipe mapping entry is 10 bytes");

    // No stores, an empty pipeline and store editor, no comments, comment capacity 0, no rows.
    MidiPipelineTableModel();
    MidiPipelineTableModel(const MidiPipelineTableModel &) = delete;
    MidiPipelineTableModel &operator=(const MidiPipelineTableModel &) = delete;

    // Binds the stores (not owned) and the listener, verifies the store, makes the store editor
    // (an empty one for a store without slots), gives it to the mapping store and builds the rows.
    void init(MidiPipes *pipes, MidiMappings *mappings, IListener *listener);
    // Empties the rows, the mapping store and the comments and resets the pipe store (inside one
    // change batch, slot 0 the empty pipe); false when the store has no slots.
    bool clear();
    void rebuildRows();

    MidiPipes *pipes() const { return m_pipes; }
    MidiMappings *mappings() const { return m_mappings; }
    IListener *listener() const { return m_listener; }
    MidiPipeline &pipeline() { return m_pipeline; }
    MidiPipesEditor &pipeHeap() { return m_pipeHeap; }
    const MidiPipesEditor &pipeHeap() const { return m_pipeHeap; }
    const std::vector<PipelineTableRow> &rows() const { return m_rows; }
    uint16_t widestRow() const { return m_widestRow; }

    // Look-ups; a row outside the table answers as noted.
    int rowCount() const { return int(m_rows.size()); }
    int pipelineCount() const;
    int rowKind(int row) const;          // ROW_NONE
    uint16_t rowPipeCount(int row) const; // 0
    uint16_t rowKey(int row) const;       // 0xFFFF
    // The store's record of an id (id 0: the empty slot 0; an id beyond the store: an empty record).
    const pipe_t *pipe(pipe_id_t id) const;
    // The pipe `column` links behind the row's source; 0 for a comment row, a column beyond the
    // row's pipe count, a negative cell or a chain that ends first.
    pipe_id_t pipeIdAt(int column, int row) const;
    // The first (row, column) of a pipeline row whose chain holds the pipe; false with both 0 when
    // none does, and always for id 0.
    bool findPipe(pipe_id_t id, uint16_t *row, uint16_t *column) const;
    // What findPipe answers for every pipe id at once, in one walk: *cells[id] is {row, column},
    // {-1, -1} for an id findPipe does not find.
    void findPipes(std::array<std::pair<int, int>, 256> *cells) const;
    // The column of the first pipe of the row's chain of that type id; false for a comment row.
    bool findPipeOfType(int row, uint8_t type, uint16_t *column) const;
    bool hasPipelines() const;
    // A pipeline row on this list, or a row of more than one pipe that ends in an Output on the port.
    bool isPortInUse(port_t port) const;
    // The mappings that target the pipe, in the mapping store's paramInfos order.
    std::vector<PipeMapping> mappingsOfPipe(pipe_id_t id) const;
    // Per output port whether the row may end on it (physical ports always; virtual ports while the
    // routing stays free of loops). A comment row or a row beyond the table asks for source 0.
    void allowedOutputPorts(int row, bool out[16]) const;
    // A physical port (0-7) as it is; for a virtual port (8-15) the first allowed virtual port
    // from it, cyclically (after 15 comes 8). False with *chosen 16 when none is allowed, and for
    // a port above 15.
    bool chooseOutputPort(port_t port, int row, port_t *chosen) const;
    // 256 while a pipe from the palette is dragged, else the widest row + 32.
    int columnCount() const;

    // Comments. Adding and changing go through here; writing them to the hub is the document's.
    const Annotations &comments() const { return m_comments; }
    uint32_t commentCapacity() const { return m_commentCapacity; }
    void setCommentCapacity(uint32_t bytes) { m_commentCapacity = bytes; }
    // The text of a comment row; empty for any other row.
    QString commentText(int row) const;
    QString commentByKey(uint16_t key) const;
    // The room, in UTF-8 bytes, for the text of the comment at that row (its own length counts as
    // room), or of one new comment for any other row; 0 for a new comment when the blob's count
    // byte cannot say one more entry.
    uint32_t availableCommentBytes(int row) const;
    // Stores a non-empty text under the key (replacing any) or erases the key for an empty one, then
    // rebuilds the rows. Always true.
    bool setComment(uint16_t key, const QString &text);
    void setComments(const Annotations &comments);

    // Insertion helpers of the edit commands. The rows are not rebuilt by insertPipeAt.
    // The row's pipe count + 1, and the widest row at least that.
    void growRow(int row);
    // Inserts a pipe into the first pipeline row from `row` on, behind the pipe reached by at most
    // column - 1 links from the source (stopping early at the chain's end). The new id, or 0 for
    // column 0, no pipeline row from there or a refused insertion. With notify the listener hears
    // onPipeChanged(row used, column).
    pipe_id_t insertPipeAt(int row, int column, const pipe_t &record, bool notify);
    // Inserts a record made of bytes 0-9, the type byte (bit 7 := bypass) and no next link behind
    // `after` (0: as a new pipeline), then rebuilds the rows. The new id or 0.
    pipe_id_t insertPipeline(pipe_id_t after, uint8_t type, bool bypass, const uint8_t bytes[10]);

    // Structural primitives of the undo commands (midipipelinetableedits.cpp). None of them
    // announces anything to views; the commands do.
    //
    // Removes the pipe at the cell with its mappings, bypassed first so the hub stops running it
    // before it is unlinked. A head goes with its whole row: the row leaves the pipeline order and
    // the comments are re-keyed as if it were gone (not written to the hub here). The listener
    // hears onPipeRemoved. False for a cell that holds no pipe or a refused removal.
    bool removePipeAt(int row, int column);
    // Moves a row to position `to` of the row order (a negative `to` takes it out of the order);
    // false without change for equal positions, `from` outside the rows or `to` at or past the
    // row count. Whether the comment keys changed (then the caller writes them to the hub).
    bool moveRow(int from, int to);
    // The move itself for a row whose head pipe is `head` (0 for a comment row): re-keys every
    // comment for the new order and gives the pipeline its new order index. Whether the comment
    // map changed.
    bool moveRowTo(pipe_id_t head, int from, int to);
    // Gives a source a new pipeline order index (the store renumbers the others) and rebuilds.
    void setPipelineOrder(pipe_id_t id, uint8_t order);
    // The row's pipe count - 1; the widest row is recomputed.
    void shrinkRow(int row);

    // Comment keys. A key k * 256 + j belongs to the gap in front of the pipeline of order index k;
    // j runs from 0 to 0xFE (0xFF is the pipeline's own key).
    //
    // A free key for a comment added at `row`: from the row's own key (a comment row) or the first
    // key of the gap in front of the row (any other row; past the last row the gap after every
    // pipeline), stepping up (after) or down within that gap, then the other way. False when the
    // gap holds no free key.
    bool freeCommentKey(int row, bool after, uint16_t *key) const;
    // The row a comment under `key` shows at, or would show at once stored.
    int commentRowForKey(uint16_t key) const;

    // Forwarders to the store editor for the parameter commands.
    void setInputPort(pipe_id_t id, port_t port); // then rebuilds the rows
    void setPipe(pipe_id_t id, const pipe_t &record);
    void applyParam(pipe_id_t id, int param, int value);
    pipe_id_t previousPipe(pipe_id_t id) const;

    // The rows and mappings of the binary preset stream (presetstream.cpp). A stream numbers its
    // pipes 1, 2, 3, ... in the order it holds them; mappings name their pipe by that number.
    // Pipe number -> the id of the (first) record it became.
    using PipeNumberMap = std::map<int, pipe_id_t>;
    // (pipe number, old parameter index) -> (id of the record carrying it now, new index).
    using ParameterRemap = std::map<std::pair<int, int>, std::pair<pipe_id_t, int>>;
    // Writes the pipeline rows and the mappings; false when a mapping chain names a record that
    // cannot be read or the stream fails.
    bool write(QDataStream &stream) const;
    // Replaces the pipes with the stream's pipeline rows (of a stream of `version`, upgraded to
    // today's records), inside one change batch of the pipe store. On any failure the pipes,
    // mappings and pipeline rows are emptied.
    bool read(PipeNumberMap &numbers, ParameterRemap &remap, QDataStream &stream, int version);
    // Adds the stream's mappings to the pipes `read` placed, with the same failure rule.
    bool readMappings(QDataStream &stream, int version, const PipeNumberMap &numbers, const ParameterRemap &remap);

private:
    const PipelineTableRow *rowAt(int row) const;

    MidiPipes *m_pipes = nullptr;
    MidiMappings *m_mappings = nullptr;
    IListener *m_listener = nullptr;
    MidiPipeline m_pipeline;
    MidiPipesEditor m_pipeHeap;
    uint16_t m_widestRow = 0;
    Annotations m_comments;
    uint32_t m_commentCapacity = 0;
    std::vector<PipelineTableRow> m_rows;
};
