// Edits of the editor pipes from any value: the pipe JSON import and the loopback interface hand
// values read from outside to setValue, and records come from presets and the hub, so every kind's
// edit of any value of any value kind, over any record bytes, must answer without undefined
// behaviour, and its writes must go through the engine's parameter write, after which every
// parameter still answers.
// Input: 12 record bytes, a parameter index, a value kind, then up to 8 payload bytes.

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipes/basepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/valuetypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class NullActions : public IPipeModelActions
{
public:
    void editPortName(uint16_t) override {}
    void resetPreview() override {}
};

QVariant makeValue(uint8_t kind, const uint8_t payload[8])
{
    int32_t i = 0;
    double d = 0;
    std::memcpy(&i, payload, sizeof i);
    std::memcpy(&d, payload, sizeof d);
    switch (kind % 9) {
    case 0:
        return QVariant::fromValue(IntegerValue(i, i, i));
    case 1:
        return QVariant::fromValue(RealValue(d, d, d, 1, 2));
    case 2:
        return QVariant::fromValue(BoolValue(payload[0] & 1));
    case 3: {
        ComboValue combo;
        combo.selected = i;
        return QVariant::fromValue(combo);
    }
    case 4:
        return QVariant::fromValue(PortValue(payload[0]));
    case 5:
        return QVariant(uint32_t(i));
    case 6:
        return QVariant(payload[0] & 1);
    case 7:
        return QVariant::fromValue(ButtonValue("Edit..."));
    default:
        return {};
    }
}

void readAll(const IModelPipe &pipe, const pipe_t &record)
{
    for (const IParam *param : pipe.params()) {
        (void)param->name(record);
        (void)param->key(record);
        (void)param->value(record);
        (void)param->displayValue(record).toString();
        (void)param->isAvailable(record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(pipe_t) + 2)
        return 0;
    if (!pipeTypeTable[PIPE_TYPE_EMPTY])
        initPipeTypeTable();
    registerValueConverters();

    pipe_t records[4] = {};
    std::memcpy(records[1].bytes, data, sizeof(pipe_t));
    const int32_t index = data[sizeof(pipe_t)] % 32;
    uint8_t payload[8] = {};
    std::memcpy(payload, data + sizeof(pipe_t) + 2, std::min<size_t>(8, size - sizeof(pipe_t) - 2));
    const QVariant value = makeValue(data[sizeof(pipe_t) + 1], payload);

    const pipe_t record = records[1];
    const auto pipe = createEditorPipe(record);
    const IParam *param = nullptr;
    for (const IParam *listed : pipe->params()) {
        if (listed->paramIndex() == index)
            param = listed;
    }
    // Indexes a handler answers without listing them (the Clock's followed ports and the like).
    std::unique_ptr<BaseParam> extra;
    if (!param) {
        extra = std::make_unique<BaseParam>(index, 0, index, dynamic_cast<const BaseParam::IHandler *>(pipe.get()));
        param = extra.get();
    }
    const ParamEdit edit = param->setValue(record, value);
    if (edit.action) {
        NullActions actions;
        edit.action(actions);
    }
    (void)pipe->dependencies(record, index);

    MidiPipes store(records, 4, nullptr, nullptr);
    MidiPipesEditor editor(&store);
    for (const ParamChange &change : edit.changes)
        editor.applyParam(1, change.paramIndex, change.value);
    const pipe_t after = store.pipe(1);
    readAll(*createEditorPipe(after), after);
    return 0;
}
