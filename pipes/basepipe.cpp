/*
 * Implements the bypass parameter's handler and BasePipe's ownership of the parameter list. The
 * constructor adds bypass as ordinal 0 and paramIndex 0 before any derived kind adds its own, so
 * bypass is first in params(). Lookups by paramIndex scan that list in insertion order. The
 * pipe-level defaults report no dependency beyond a parameter's own InvalidatesLayout flag and
 * offer no bulk actions.
 */
#include "pipes/basepipe.h"

#include "pipes/valuetypes.h"

QString BypassHandler::name(const pipe_t &, const IParam *) const
{
    return QStringLiteral("Bypass");
}

QString BypassHandler::key(const pipe_t &, const IParam *) const
{
    return QStringLiteral("bypass");
}

ParamEdit BypassHandler::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const bool bypass = boolFromVariant(value);
    // Compared as bool against the stored bit, so setting a set bypass again writes nothing.
    if (bypass == pipe_get_bypass(&pipe))
        return ParamEdit::none();
    // Writes to the asking parameter's paramIndex, which the BasePipe constructor sets to 0.
    return ParamEdit(param->paramIndex(), bypass ? 1 : 0);
}

QVariant BypassHandler::displayValue(const pipe_t &pipe, const IParam *param) const
{
    return value(pipe, param);
}

QVariant BypassHandler::nameToolTip(const pipe_t &pipe, const IParam *param) const
{
    return name(pipe, param);
}

QVariant BypassHandler::valueToolTip(const pipe_t &, const IParam *) const
{
    return {};
}

QVariant BypassHandler::value(const pipe_t &pipe, const IParam *) const
{
    return QVariant::fromValue(BoolValue(pipe_get_bypass(&pipe), "Yes", "No"));
}

bool BypassHandler::isAvailable(const pipe_t &, const IParam *) const
{
    return true;
}

BasePipe::BasePipe()
{
    // The handler is the m_bypass member; it is declared before m_params, so it is destroyed after
    // the parameters that point to it.
    addParam(0, 0, 0, &m_bypass);
}

BasePipe::~BasePipe() = default;

void BasePipe::buildParams(const pipe_t &, const Mappings &) {}

// Non-owning pointers in insertion order, valid while this pipe lives.
std::vector<IParam *> BasePipe::params() const
{
    std::vector<IParam *> list;
    list.reserve(m_params.size());
    for (const auto &param : m_params)
        list.push_back(param.get());
    return list;
}

PipeParamDependencies BasePipe::dependencies(const pipe_t &pipe, int32_t paramIndex) const
{
    if (const IParam *param = findParam(paramIndex))
        return paramDependencies(pipe, param);
    return {};
}

QStringList BasePipe::bulkActions() const
{
    return {};
}

ParamEdit BasePipe::applyBulkAction(const pipe_t &, const QString &) const
{
    return ParamEdit::none();
}

PipeParamDependencies BasePipe::paramDependencies(const pipe_t &, const IParam *param) const
{
    PipeParamDependencies dependencies;
    dependencies.invalidatesLayout = param->flags() & BaseParam::InvalidatesLayout;
    return dependencies;
}

IParam *BasePipe::findParam(int32_t paramIndex) const
{
    for (const auto &param : m_params) {
        // Null entries are skipped; when several parameters share a paramIndex, the earliest added
        // wins.
        if (param && param->paramIndex() == paramIndex)
            return param.get();
    }
    return nullptr;
}

BaseParam *BasePipe::addParam(int32_t ordinal, uint32_t flags, int32_t paramIndex, const BaseParam::IHandler *handler)
{
    return addParam(std::make_unique<BaseParam>(ordinal, flags, paramIndex, handler));
}

LiveParam *BasePipe::addLiveParam(int32_t ordinal, uint32_t flags, int32_t paramIndex,
                                  const BaseParam::IHandler *handler)
{
    // LiveValue is ORed into the given flags, so callers need not pass it themselves.
    return addParam(std::make_unique<LiveParam>(ordinal, flags | BaseParam::LiveValue, paramIndex, handler));
}
