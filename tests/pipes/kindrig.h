#pragma once

// A small store with the engine behind it, for the tests of the kind classes: a record is added
// the way the document adds it, an editor pipe answers for the stored record, and its edits are
// applied through the store editor's parameter write (MidiPipesEditor::applyParam), so what the
// engine keeps of a write is what the next editor pipe shows.

#include "printers.h"

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipes/editorpipefactory.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/valuetypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

namespace kindrig {

// The text a display value shows: a BoolValue's text, an IntegerValue's number, a button's
// caption, a choice's selected label, else the QVariant's own text.
inline QString shownText(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Bool:
        return BoolValue::fromVariant(value).text();
    case ValueKind::Integer:
        return QString::number(IntegerValue::fromVariant(value).value);
    case ValueKind::Button:
        return QString::fromLatin1(ButtonValue::fromVariant(value).caption);
    case ValueKind::Combo:
        return ComboValue::fromVariant(value).selectedLabel();
    default:
        return value.toString();
    }
}

// An editor pipe with a parameter for any index: the listed one, or (for the indexes a handler
// answers without listing them) a plain parameter over the pipe's own handler.
class KindView
{
public:
    explicit KindView(const pipe_t &record, IEditorPipeOwner *owner = nullptr)
        : m_record(record), m_pipe(createEditorPipe(record, owner))
    {
    }

    const IModelPipe &pipe() const { return *m_pipe; }
    const pipe_t &record() const { return m_record; }

    const IParam &param(int32_t index)
    {
        for (const IParam *param : m_pipe->params()) {
            if (param->paramIndex() == index)
                return *param;
        }
        const auto *handler = dynamic_cast<const BaseParam::IHandler *>(m_pipe.get());
        m_extra.push_back(std::make_unique<BaseParam>(index, 0, index, handler));
        return *m_extra.back();
    }

    QString shown(int32_t index) { return shownText(param(index).displayValue(m_record)); }
    QVariant value(int32_t index) { return param(index).value(m_record); }
    ParamEdit edit(int32_t index, const QVariant &input) { return param(index).setValue(m_record, input); }
    std::vector<int32_t> listedIndexes() const
    {
        std::vector<int32_t> indexes;
        for (const IParam *param : m_pipe->params())
            indexes.push_back(param->paramIndex());
        return indexes;
    }

private:
    pipe_t m_record;
    std::shared_ptr<IModelPipe> m_pipe;
    std::vector<std::unique_ptr<BaseParam>> m_extra;
};

// 16 slots, no runtime states (as the document's store for editing).
class EngineStore
{
public:
    EngineStore() : m_slots(16), m_store(m_slots.data(), uint16_t(m_slots.size()), nullptr, nullptr)
    {
        if (!pipeTypeTable[PIPE_TYPE_EMPTY])
            initPipeTypeTable();
        m_editor = MidiPipesEditor(&m_store);
    }

    // A record that starts a row (an Input, a generator) becomes a row of its own; any other
    // record follows an Input on MIDI A.
    pipe_id_t add(const pipe_t &record)
    {
        if (record.isSource())
            return m_editor.addPipe(0, record);
        pipe_t input;
        input_init(&input, 0);
        return m_editor.addPipe(m_editor.addPipe(0, input), record);
    }

    const pipe_t &pipe(pipe_id_t id) const { return m_store.pipe(id); }
    MidiPipesEditor &editor() { return m_editor; }

    void apply(pipe_id_t id, const ParamEdit &edit)
    {
        for (const ParamChange &change : edit.changes)
            m_editor.applyParam(id, change.paramIndex, change.value);
    }

private:
    std::vector<pipe_t> m_slots;
    MidiPipes m_store;
    MidiPipesEditor m_editor;
};

// (record, parameter, input) -> (edit, shown text): the edit the kind answers for the record, and
// the text the parameter shows once the edit went through the engine (null: not checked). Where the
// engine rewrites a dependent field with the write (a sync or quantize switch), `otherParam` names
// it and `otherShown` is its text afterwards.
struct EditCase
{
    const char *name;
    pipe_t record;
    int32_t param;
    QVariant input;
    ParamEdit edit;
    const char *shownAfter;
    int32_t otherParam = -1;
    const char *otherShown = nullptr;
};

inline void checkEditCases(std::span<const EditCase> cases)
{
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        EngineStore store;
        const pipe_id_t id = store.add(c.record);
        ASSERT_NE(id, 0);
        KindView before(store.pipe(id));
        const ParamEdit edit = before.edit(c.param, c.input);
        EXPECT_EQ(edit, c.edit);
        store.apply(id, edit);
        if (c.shownAfter) {
            KindView after(store.pipe(id));
            EXPECT_EQ(after.shown(c.param), QString::fromUtf8(c.shownAfter));
        }
        if (c.otherShown) {
            KindView after(store.pipe(id));
            EXPECT_EQ(after.shown(c.otherParam), QString::fromUtf8(c.otherShown)) << "parameter " << c.otherParam;
        }
    }
}

// (record, parameter) -> shown text.
struct ShownCase
{
    const char *name;
    pipe_t record;
    int32_t param;
    const char *shown;
};

inline void checkShownCases(std::span<const ShownCase> cases)
{
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.name);
        KindView view(c.record);
        EXPECT_EQ(view.shown(c.param), QString::fromUtf8(c.shown));
    }
}

// The name and key of every listed parameter, in list order (bypass first).
struct ParamNames
{
    int32_t index;
    const char *name;
    const char *key;
};

inline void checkParamList(const pipe_t &record, std::span<const ParamNames> expected)
{
    KindView view(record);
    const auto params = view.pipe().params();
    ASSERT_EQ(params.size(), expected.size() + 1);
    EXPECT_EQ(params[0]->key(record), QStringLiteral("bypass"));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(params[i + 1]->paramIndex(), expected[i].index);
        EXPECT_EQ(params[i + 1]->ordinal(), expected[i].index);
        EXPECT_EQ(params[i + 1]->name(record), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(params[i + 1]->key(record), QString::fromUtf8(expected[i].key));
    }
}

// The prerequisites and layout flag the pipe reports for a parameter.
inline void checkDependencies(const pipe_t &record, int32_t index, QVector<int32_t> prerequisites, bool invalidates)
{
    SCOPED_TRACE(index);
    const PipeParamDependencies d = createEditorPipe(record)->dependencies(record, index);
    EXPECT_EQ(d.prerequisites, prerequisites);
    EXPECT_EQ(d.invalidatesLayout, invalidates);
}

inline ParamEdit previewEdit(int32_t index, int32_t value)
{
    ParamEdit edit(index, value);
    edit.preview = true;
    return edit;
}

template <class T>
QVariant v(const T &value)
{
    return QVariant::fromValue(value);
}

// A choice value selecting one option (as the value editor hands it over).
inline QVariant choice(int32_t selected)
{
    ComboValue combo;
    combo.selected = selected;
    return QVariant::fromValue(combo);
}

inline QVariant integer(int32_t value)
{
    return QVariant::fromValue(IntegerValue(value, value, value));
}

inline QVariant real(double value)
{
    return QVariant::fromValue(RealValue(value, value, value, 1, 2));
}

inline QVariant flag(bool value)
{
    return QVariant::fromValue(BoolValue(value));
}

} // namespace kindrig
