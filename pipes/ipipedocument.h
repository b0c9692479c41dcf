#pragma once

// The preset document as the pipe model uses it: the stores the properties panel reads, the
// parameter and mapping edits it hands over, and the signals it follows. The document library's
// PipelineModel derives from it (and so is the QAbstractItemModel the views show); this library
// never sees that class. Every operation and signal runs on the GUI thread.

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipe.h"
#include "pipes/paramedit.h"

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

class IParameterCatalog;

class IPipeDocument : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Item data roles of a pipe cell that the pipe model reads.
    enum PipeCellRole : int {
        PipeRecordRole = 258, // the cell's pipe_t as a QVariant
        PipeIdRole = 260,     // the cell's pipe id (int; 0 = none)
    };

    using QAbstractItemModel::QAbstractItemModel;
    ~IPipeDocument() override;

    // The document's pipe store, owned by the document.
    virtual const MidiPipes &pipes() const = 0;
    // The document's mapping store, owned by the document.
    virtual const MidiMappings &mappings() const = 0;
    // A copy of the stored record of a pipe id.
    virtual pipe_t pipeAt(pipe_id_t id) const = 0;
    // The document's store editor (the allowed ports of Input and Output pipes).
    virtual const MidiPipesEditor &pipeHeap() const = 0;
    // The cell (row, column) of a placed pipe; invalid when the pipe is in no row.
    virtual QModelIndex indexOfPipe(pipe_id_t id) const = 0;
    // Changes with every edit and goes back on undo.
    virtual size_t version() const = 0;
    // A hub is connected and the document mirrors it (live-only parameters are editable only then).
    virtual bool isDeviceConnected() const = 0;
    // The catalog the document uses, else the process-wide one (parameterCatalog()). Never null.
    virtual IParameterCatalog *parameterCatalog() const = 0;
    // The stored mapping record of an index; false when the index is not below the capacity.
    virtual bool mappingAt(uint16_t index, mapping_t *out) const = 0;

    // Applies the ordered writes to a pipe. `pipe` is the record the writes were computed from.
    // direct: written straight into the store (no undo step, no version change) and the cell
    // reports dataChanged. Otherwise pushed as one undoable step, tried first on a copy of the
    // stores and verified when strict or when the hub reported changed pipes; strict refuses a
    // result that would leave the pipe broken or the store unverifiable (with the error text
    // "Requested parameter update would create a broken pipe state." or the form with the
    // verification text in parentheses), lenient marks it broken. False when parameter edits are
    // not allowed, the hub's preset changed meanwhile, or the pipe is in no row. *error (may be
    // null) is cleared first.
    virtual bool applyParameterUpdate(pipe_id_t id, const pipe_t *pipe, const ParamEdit::Changes &changes, bool direct,
                                      bool strict, QString *error) = 0;
    // Adds a mapping of key (note or controller number) to the pipe as one undoable edit; the
    // record is given as its two little-endian words, the target pipe is written in by the
    // document. The new record's index; 0 when refused (edits not allowed, pipe not placed, an
    // equal mapping of the pipe exists, table full).
    virtual uint16_t map(pipe_id_t id, uint8_t key, uint32_t word0, uint32_t word1) = 0;
    // Replaces a mapping as one undoable edit: 0 nothing done, 1 the old one removed (the new one
    // existed already), 2 the old one removed and the new one added.
    virtual int remap(const MidiMappings::param_info_t &oldMapping, const MidiMappings::param_info_t &newMapping) = 0;
    // Removes a mapping as one undoable edit; nothing when edits are not allowed or the record is free.
    virtual void unmap(uint8_t key, uint16_t index) = 0;
    // Applies a binding chosen in the parameter picker to a CC, RPN or NRPN pipe as one undoable
    // edit, removing the pipe's mappings whose parameter the new configuration no longer offers.
    // `expected` (may be null) is the record the picker was opened for. False with an error text
    // when the hub's preset or the pipe changed meanwhile, the pipe is gone or the binding does not
    // fit; false without a text when edits are not allowed.
    virtual bool applyParameterBinding(pipe_id_t id, const QJsonObject &binding, QString *error,
                                       const pipe_t *expected) = 0;

signals:
    // After every version change (also when set to the same value).
    void versionChanged(size_t version);
    // After an edit of the pipe at that cell, on redo and on undo.
    void pipeChanged(const QModelIndex &index);
    // After a parameter of the pipe at that cell changed.
    void paramChanged(const QModelIndex &index, ParamIndex idx);
};
