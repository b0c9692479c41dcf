/*
 * Implements the Input and Output editor pipes as one class steered by m_isInput. The port
 * parameter reads and writes the record's port. The name parameter shows an Edit button whose edit
 * carries no write, only an action that asks the model to open the port-name editor. The texts
 * come from a per-direction table looked up by the parameter's ordinal.
 */
#include "pipes/iopipes.h"

#include "pipecore/records_basic.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/kindvalues.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

namespace {

// Each value serves as paramIndex, as ordinal and as table key alike.
enum : int32_t { kPort = 1, kName = 2 };

const KindParamText kInputTexts[] = {
    {kPort, QT_TRANSLATE_NOOP("InputPipe", "Source"), "source"},
    {kName, QT_TRANSLATE_NOOP("InputPipe", "Name"), "name"},
};
const KindParamText kOutputTexts[] = {
    {kPort, QT_TRANSLATE_NOOP("OutputPipe", "Destination"), "destination"},
    {kName, QT_TRANSLATE_NOOP("OutputPipe", "Name"), "name"},
};

} // namespace

IOPortPipe::IOPortPipe(bool isInput) : m_isInput(isInput)
{
    addParam(kPort, 0, kPort, this);
    // Editor-only: the engine has no parameter 2 for these kinds, so nothing may map onto it.
    addParam(kName, BaseParam::NotMappable, kName, this);
}

uint8_t IOPortPipe::port(const pipe_t &pipe) const
{
    // Output ids sit 16 above input ids, so port 3 is id 3 for an Input and id 19 for an Output.
    return uint8_t(io_get_port(&pipe) + (m_isInput ? 0 : 16));
}

QString IOPortPipe::name(const pipe_t &, const IParam *param) const
{
    const char *context = m_isInput ? "InputPipe" : "OutputPipe";
    return kindParamName(context, findKindParamText(m_isInput ? kInputTexts : kOutputTexts, param->ordinal()));
}

QString IOPortPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(m_isInput ? kInputTexts : kOutputTexts, param->ordinal()));
}

ParamEdit IOPortPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->ordinal()) {
    case kPort: {
        // A PortValue from the editor is unwrapped. Any other variant is read as an unsigned
        // number, and a failed conversion gives 0.
        const uint32_t port = value.canConvert<PortValue>() ? PortValue::fromVariant(value).port : value.toUInt();
        // Both an out-of-range port and the port already stored give no change.
        if (port > 15 || port == io_get_port(&pipe))
            return ParamEdit::none();
        return ParamEdit(kPort, int32_t(port));
    }
    case kName: {
        ParamEdit edit;
        const uint16_t id = port(pipe);
        // The id is captured by value, so the action opens the editor for the port the record had
        // when the edit was built.
        edit.action = [id](IPipeModelActions &actions) { actions.editPortName(id); };
        return edit;
    }
    default:
        return ParamEdit::none();
    }
}

QVariant IOPortPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != kPort)
        return value(pipe, param);
    const port_t port = io_get_port(&pipe);
    // Without an owner or a name provider, the plain port name is shown.
    const IPipeNameProvider *provider = owner() ? owner()->pipeNameProvider() : nullptr;
    return provider ? portDisplayName(*provider, port, m_isInput) : portName(port);
}

QVariant IOPortPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kPort:
        return QVariant::fromValue(PortValue(io_get_port(&pipe)));
    case kName:
        return QVariant::fromValue(ButtonValue("Edit..."));
    default:
        return {};
    }
}
