#pragma once

// What pipe JSON holds of a parameter's value, and how the codec (pipejson.h) keeps to it:
//   - a value the form cannot hold (a clock count that is none of a list's divisions, a choice's
//     stored value outside its options, a range pair given high first) has a stand-in, the nearest
//     value the form holds; the export writes a record holding such a value as the record with its
//     stand-ins (nearestRecord), so that what it writes goes together, with one warning for each
//     value that does not come back (nearestWarnings);
//   - the import keeps a byte that already reads as the imported value (readsAs), takes the stored
//     value next to a truncating write's when that one reads as the value (readBack), and writes a
//     value again that a later write changed (settle).
// Records are staged in a store of their own (StagedRecord), so the engine checks every write and the
// caller's record stays untouched. GUI thread only.

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipe.h"
#include "pipes/imodelpipe.h"
#include "pipes/paramedit.h"
#include "pipes/valuetypes.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class HeadlessPipeModel;
class IParam;

// A record staged as the only pipe of a store of its own (`slotCount` slots, at most 256, all
// others empty), edited through a store editor of its own. It stands as a row of its own when it
// starts a pipeline and is no generator or `keepGeneratorAsSource` is set, else behind a staging
// Input on MIDI A (a generator then becomes a modifier). Kept on the stack: an import makes hundreds.
class StagedRecord
{
public:
    StagedRecord(uint16_t slotCount, const pipe_t &record, bool keepGeneratorAsSource);
    StagedRecord(const StagedRecord &) = delete;
    StagedRecord &operator=(const StagedRecord &) = delete;

    bool isStaged() const { return m_id != 0; }
    pipe_t record() const { return m_store.pipe(m_id); }
    // The edit's writes in order, through the engine; those of paramIndex -1 are skipped.
    void apply(const ParamEdit &edit);
    // The engine's value of a parameter of the record; false when the kind has no engine object.
    bool engineParam(int32_t paramIndex, int32_t *value) const;

private:
    std::array<pipe_t, 256> m_records = {};
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    pipe_id_t m_id = 0;
};

// A number rounded to `decimals` places (half away from zero), as the export writes it.
double roundedReal(double value, int32_t decimals);

// The option that stands in for a choice's stored value where that is none of its options: the
// choice's `nearest`, else for a selection outside the list the first or the last option (the
// nearest of options numbered by their stored values); -1 when the choice holds its stored value
// or its options are broken.
int32_t standInOption(const ComboValue &combo);

// The entries of a range list that its JSON form holds into *held: pairs in order and within the
// bounds (a pair given high first, which the filter matches nothing with, is left out); false when
// that is every entry.
bool heldRangeEntries(const RangeValue &range, std::vector<RangeValue::Entry> *held);

// The value that stands in for a parameter's value where the form cannot hold it (a choice's
// stand-in option, a range list without the entries it cannot hold) into *standIn; false when the
// form holds the value itself.
bool standInValue(const QVariant &value, QVariant *standIn);

// The warning of a value written as the nearest one the form holds (`written`, its JSON):
//   Parameter "<name>" (<key>) is <shown text>, which JSON cannot hold; written as the nearest
//   value <written>.
QString nearestValueWarning(const IParam *param, const pipe_t &pipe, const QVariant &value, const QJsonValue &written);

// True when `current` (a parameter's value) already reads as `imported` (the import of a JSON value
// over it) in the JSON form: the same option, the same number at the form's decimals, and so on. A
// choice whose stored value is none of its options reads as none.
bool readsAs(const QVariant &current, const QVariant &imported);

// The record with every value that the form cannot hold set to its stand-in (standInValue) through
// the kind and the engine, one at a time in list order (a choice may reshape the list or change
// other values). *changed gets the names of the parameters set, in order. A value that the kind
// does not set (an edit that changes nothing) is left as it is.
pipe_t nearestRecord(HeadlessPipeModel &model, const pipe_t &record, const IModelPipe::Mappings &infos,
                     uint16_t slotCount, QStringList *changed);

// A warning of the export with the key of its parameter.
struct KeyedWarning
{
    QString key;
    QString text;
};

// The warnings of a record written as `nearest` (nearestRecord) into *warnings: one for each
// exported value of the record that does not come back, in list order, then `kept` (the stand-ins
// the nearest record still holds, with their own warnings):
//   Parameter "<name>" (<key>) is <value>; written as <value> to go with the nearest value of
//   "<first parameter changed>".
//   Parameter "<name>" (<key>) is <shown text>; left out, as it does not go with the nearest value
//   of "<first parameter changed>".
void nearestWarnings(const IModelPipe &recordPipe, const pipe_t &record, const IModelPipe &nearestPipe,
                     const pipe_t &nearest, const QStringList &changed, const std::vector<KeyedWarning> &kept,
                     QStringList *warnings);

// After an edit of an imported value: when the record does not read as an imported number, the
// stored values next to the one written (or kept, for an edit that wrote nothing) are tried, and
// the one that reads as it is kept. A conversion that truncates may miss it (a duty cycle of 87.45%
// written as byte 222, which reads 87.06%).
void readBack(StagedRecord &staging, const IParam *param, const ParamEdit &edit, const QVariant &imported,
              pipe_t *current);

// After the import's passes: each member whose value a later write changed (the engine stops an
// LFO whose sync changes) is written again from `parameters`, in list order, once. `wanted` holds
// the imported value of each member by name.
void settle(StagedRecord &staging, const std::function<std::shared_ptr<IModelPipe>(const pipe_t &)> &editorPipeOf,
            const QJsonObject &parameters, QHash<QString, QVariant> *wanted, pipe_t *current);
