#pragma once

// Helpers for the tests of the editor kind classes: an owner that stands in for the properties
// model (shown in the window or headless, with or without a hub's live facts), a hub's live facts
// set by the test, and the engine's parameter write applied to a record the way the document
// applies an edit.

#include "pipecore/pipetypetable.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/imodelpipe.h"

#include <QStringList>

#include <vector>

namespace kindrig {

// Microtuning slots as the test sets them; `connected` false answers as the window does without a
// hub (8 slots, an empty placeholder for every index).
class FakeLiveDeviceInfo : public ILiveDeviceInfo
{
public:
    bool connected = true;
    std::vector<Microtuning> tunings;

    uint8_t microtuningCount() const override { return connected ? uint8_t(tunings.size()) : 8; }
    const Microtuning *microtuning(uint8_t index) const override
    {
        if (!connected)
            return &m_placeholder;
        return index < tunings.size() ? &tunings[index] : nullptr;
    }
    int32_t liveValue(pipe_id_t, uint32_t) const override { return 0; }

private:
    Microtuning m_placeholder;
};

// Names controller bindings through the current catalog, as the properties model does.
class FakeOwner : public IEditorPipeOwner
{
public:
    bool shown = false;
    ILiveDeviceInfo *live = nullptr;

    IPipeNameProvider *pipeNameProvider() const override { return nullptr; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return live; }
    bool isShownInWindow() const override { return shown; }
    QString catalogParameterName(const pipe_t &pipe) const override
    {
        const QString name = parameterCatalog()->parameterName(pipe);
        return name.isEmpty() ? QStringLiteral("Custom") : name;
    }
};

// The edit's writes applied in order through the engine's parameter write, as the editor makes
// them (no store, no state), skipping writes of -1.
inline pipe_t applied(pipe_t record, const ParamEdit &edit)
{
    initPipeTypeTable();
    for (const ParamChange &change : edit.changes) {
        if (change.paramIndex == -1)
            continue;
        const midilib::IPipe *engine = pipeImplementation(&record);
        if (!engine)
            continue;
        PipeContext context;
        context.pipe = &record;
        engine->setParam(context, change.paramIndex, change.value);
    }
    return record;
}

inline std::vector<int32_t> paramIndexes(const IModelPipe &pipe)
{
    std::vector<int32_t> indexes;
    for (const IParam *param : pipe.params())
        indexes.push_back(param->paramIndex());
    return indexes;
}

inline QStringList paramKeys(const IModelPipe &pipe, const pipe_t &record)
{
    QStringList keys;
    for (const IParam *param : pipe.params())
        keys.append(param->key(record));
    return keys;
}

// The parameter with that paramIndex; null when the pipe has none.
inline const IParam *paramAt(const IModelPipe &pipe, int32_t paramIndex)
{
    for (const IParam *param : pipe.params()) {
        if (param->paramIndex() == paramIndex)
            return param;
    }
    return nullptr;
}

} // namespace kindrig
