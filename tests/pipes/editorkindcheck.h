#pragma once

// What the tests of the editor kind classes share: applying an edit to a record through the
// engine's parameter write in a small store, as the document does (the store's listener records
// the writes in the order the engine gets them); the parameter of a paramIndex; the text a value
// column shows; and a scoped note naming style.

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipes/editorpipefactory.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QString>

#include <array>
#include <vector>

namespace kindcheck {

// Sets the application's note naming style for a scope.
class NamingStyle
{
public:
    explicit NamingStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_previous); }
    NamingStyle(const NamingStyle &) = delete;
    NamingStyle &operator=(const NamingStyle &) = delete;

private:
    int m_previous;
};

class WriteRecorder : public MidiPipes::IListener
{
public:
    void pipeChanged(pipe_id_t, pipe_t, pipe_t) override {}
    void paramChanged(pipe_id_t, int param, int value) override { writes.push_back({param, value}); }
    void pipelineHeadChanged(uint8_t, pipe_id_t) override {}
    void pipelineOrderChanged(pipe_id_t, uint8_t) override {}
    void cleared() override {}
    void beginChanges() override {}
    void endChanges() override {}

    std::vector<ParamChange> writes;
};

struct EngineResult
{
    pipe_t record;                   // the record after the writes
    std::vector<ParamChange> writes; // what the store was asked to write, in order
};

// The edit's writes (those of paramIndex -1 skipped) applied to `record` in slot 1 of a store.
inline EngineResult applyThroughEngine(const pipe_t &record, const ParamEdit &edit)
{
    static const bool tableFilled = (initPipeTypeTable(), true);
    (void)tableFilled;
    std::array<pipe_t, 4> records = {};
    records[1] = record;
    MidiPipes store(records.data(), uint16_t(records.size()), nullptr, nullptr);
    WriteRecorder recorder;
    store.setListener(&recorder);
    MidiPipesEditor editor(&store);
    for (const ParamChange &c : edit.changes) {
        if (c.paramIndex != -1)
            editor.applyParam(1, c.paramIndex, c.value);
    }
    store.setListener(nullptr);
    return {store.pipe(1), recorder.writes};
}

// The first parameter of the editor pipe with that paramIndex; null when there is none.
inline IParam *paramOf(const IModelPipe &pipe, int32_t paramIndex)
{
    for (IParam *param : pipe.params()) {
        if (param->paramIndex() == paramIndex)
            return param;
    }
    return nullptr;
}

// The text of a value as the value column shows it.
inline QString textOf(const QVariant &value)
{
    registerValueTypes();
    switch (valueKind(value)) {
    case ValueKind::Integer:
        return QString::number(IntegerValue::fromVariant(value).value);
    case ValueKind::Real:
        return QString::number(RealValue::fromVariant(value).value);
    case ValueKind::Bool:
        return BoolValue::fromVariant(value).text();
    case ValueKind::Combo:
        return ComboValue::fromVariant(value).selectedLabel();
    case ValueKind::OptionalNote:
        return OptionalNoteValue::fromVariant(value).toString();
    case ValueKind::Note:
        return NoteValue::fromVariant(value).toString();
    default:
        return value.toString();
    }
}

// The shown text of paramIndex for a record, through a fresh editor pipe.
inline QString shownText(const pipe_t &record, int32_t paramIndex)
{
    const auto pipe = createEditorPipe(record);
    const IParam *param = paramOf(*pipe, paramIndex);
    return param ? textOf(param->displayValue(record)) : QStringLiteral("<no parameter>");
}

} // namespace kindcheck
