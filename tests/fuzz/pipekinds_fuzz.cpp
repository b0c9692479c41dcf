// The controller, Micro Scale and note lookup editor classes, their inactive reasons and the
// mappable parameter sets over any record bytes, any live values the hub may report and any
// microtuning slots: records and live values come from preset files and the hub, so the texts,
// limits, edits and the "Reverse" action must answer without reading past a table, and the
// live-value limit expressions must never fail.
// Input: 12 record bytes, a kind selector, then optional bytes for live values and slots.

#include "pipes/ccnrpnpipe.h"
#include "pipes/degreetonotepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/inactivereason.h"
#include "pipes/mappinghelpers.h"
#include "pipes/parameterexpression.h"
#include "pipes/textonlyparams.h"
#include "pipes/valuetypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Live : public ILiveDeviceInfo
{
public:
    std::vector<Microtuning> tunings;

    uint8_t microtuningCount() const override { return uint8_t(tunings.size()); }
    const Microtuning *microtuning(uint8_t index) const override
    {
        return index < tunings.size() ? &tunings[index] : nullptr;
    }
    int32_t liveValue(pipe_id_t, uint32_t) const override { return 0; }
};

class Owner : public IEditorPipeOwner
{
public:
    ILiveDeviceInfo *live = nullptr;

    IPipeNameProvider *pipeNameProvider() const override { return nullptr; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return live; }
    bool isShownInWindow() const override { return true; }
    QString catalogParameterName(const pipe_t &) const override { return QStringLiteral("Custom"); }
};

const uint8_t kKinds[] = {PIPE_TYPE_SCALE_REMAP, PIPE_TYPE_MICRO_SCALE, PIPE_TYPE_CC,
                          PIPE_TYPE_CC_RPN,      PIPE_TYPE_CC_NRPN,     PIPE_TYPE_NOTE_TO_DEGREE};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(pipe_t) + 1)
        return 0;
    pipe_t record;
    std::memcpy(record.bytes, data, sizeof record.bytes);
    pipe_set_type(&record, kKinds[data[sizeof(pipe_t)] % sizeof kKinds]);
    const uint8_t *rest = data + sizeof(pipe_t) + 1;
    size_t restSize = size - sizeof(pipe_t) - 1;
    registerValueConverters();

    Live live;
    for (size_t i = 0; i + 1 < restSize && live.tunings.size() < 20; i += 2) {
        Microtuning tuning;
        if (rest[i] & 1)
            tuning.description = QString::number(rest[i + 1]);
        if (rest[i] & 2)
            tuning.values.push_back(float(rest[i + 1]));
        live.tunings.push_back(tuning);
    }
    Owner owner;
    owner.live = (restSize && (rest[0] & 0x80)) ? &live : nullptr;

    const auto pipe = createEditorPipe(record, &owner);
    if (auto *shared = dynamic_cast<CCPipeShared *>(pipe.get())) {
        for (size_t c = 0; c < 16 && 4 * c + 3 < restSize; ++c) {
            int32_t value;
            std::memcpy(&value, rest + 4 * c, sizeof value);
            if (shared->channelLiveParams[c])
                shared->channelLiveParams[c]->liveValue = value;
        }
    }
    for (const IParam *param : pipe->params()) {
        (void)param->name(record);
        (void)param->key(record);
        const QVariant value = param->value(record);
        (void)param->displayValue(record).toString();
        (void)param->nameToolTip(record);
        (void)param->valueToolTip(record);
        (void)param->isAvailable(record);
        (void)inactiveReason(record, *param);
        (void)param->setValue(record, value);
        (void)param->setValue(record, true);
        (void)pipe->dependencies(record, param->paramIndex());
    }
    for (const QString &action : pipe->bulkActions())
        (void)pipe->applyBulkAction(record, action);
    (void)activeMappableParams(record);

    const ExpressionResolver resolver = [&](const QString &key) -> QJsonValue {
        return int(qHash(key) % 17);
    };
    (void)evaluateCondition(degreeToNoteNaturalCondition(), resolver);
    return 0;
}
