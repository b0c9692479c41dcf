/*
 * Two parameters that act as their own handlers: each passes a null handler to BaseParam, then
 * installs itself with setHandler. Both refuse every edit and return no value, so they only show
 * text.
 */
#include "pipes/specialparams.h"

#include "pipes/ieditorpipeowner.h"

#include <QCoreApplication>

UnknownParam::UnknownParam() : BaseParam(1, 0, -1, nullptr)
{
    // Installs itself as the handler once both bases are constructed.
    setHandler(this);
}

QString UnknownParam::name(const pipe_t &, const IParam *) const
{
    return QStringLiteral("Unknown");
}

QString UnknownParam::key(const pipe_t &, const IParam *) const
{
    return {};
}

ParamEdit UnknownParam::setValue(const pipe_t &, const IParam *, const QVariant &) const
{
    return ParamEdit::none();
}

QVariant UnknownParam::displayValue(const pipe_t &, const IParam *) const
{
    // The value column shows the fixed text pipe beside the name Unknown.
    return QStringLiteral("pipe");
}

QVariant UnknownParam::value(const pipe_t &, const IParam *) const
{
    return {};
}

CatalogNameParam::CatalogNameParam(const IEditorPipeOwner *model)
    : BaseParam(68, NotMappable | CatalogName, -1, nullptr), m_model(model)
{
    setHandler(this);
}

QString CatalogNameParam::name(const pipe_t &, const IParam *) const
{
    // Translated in the CatalogNameParam context.
    return QCoreApplication::translate("CatalogNameParam", "Parameter");
}

QString CatalogNameParam::key(const pipe_t &, const IParam *) const
{
    return QStringLiteral("parameter");
}

ParamEdit CatalogNameParam::setValue(const pipe_t &, const IParam *, const QVariant &) const
{
    return ParamEdit::none();
}

QVariant CatalogNameParam::displayValue(const pipe_t &pipe, const IParam *) const
{
    // The owner supplies the name for this pipe; with no owner the row shows empty text.
    return m_model ? m_model->catalogParameterName(pipe) : QString();
}

QVariant CatalogNameParam::value(const pipe_t &, const IParam *) const
{
    return {};
}
