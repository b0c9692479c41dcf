/*
 * Implements the text-only rows. TextOnlyParam answers as its own handler and routes name, key and
 * display text to the subclass's rowName, rowKey and rowText. Its setValue and value give nothing,
 * so such a row can be read but never edited or sent.
 */
#include "pipes/textonlyparams.h"

#include "pipes/ieditorpipeowner.h"

#include <QCoreApplication>

TextOnlyParam::TextOnlyParam(int32_t ordinal, uint32_t flags) : BaseParam(ordinal, flags, -1, nullptr)
{
    // Passing itself as handler is what makes the final overrides below answer for this row.
    setHandler(this);
}

QString TextOnlyParam::name(const pipe_t &, const IParam *) const
{
    return rowName();
}

QString TextOnlyParam::key(const pipe_t &, const IParam *) const
{
    return rowKey();
}

ParamEdit TextOnlyParam::setValue(const pipe_t &, const IParam *, const QVariant &) const
{
    return ParamEdit::none();
}

QVariant TextOnlyParam::displayValue(const pipe_t &pipe, const IParam *) const
{
    return rowText(pipe);
}

QVariant TextOnlyParam::value(const pipe_t &, const IParam *) const
{
    return {};
}

UnknownParam::UnknownParam() : TextOnlyParam(1, 0) {}

QString UnknownParam::rowName() const
{
    return QStringLiteral("Unknown");
}

QString UnknownParam::rowKey() const
{
    return {};
}

QString UnknownParam::rowText(const pipe_t &) const
{
    return QStringLiteral("pipe");
}

CatalogNameParam::CatalogNameParam(const IEditorPipeOwner *model)
    : TextOnlyParam(68, NotMappable | CatalogName), m_model(model)
{
}

QString CatalogNameParam::rowName() const
{
    return QCoreApplication::translate("CatalogNameParam", "Parameter");
}

QString CatalogNameParam::rowKey() const
{
    return QStringLiteral("parameter");
}

QString CatalogNameParam::rowText(const pipe_t &pipe) const
{
    // A null model gives an empty text instead of a catalog lookup.
    return m_model ? m_model->catalogParameterName(pipe) : QString();
}
