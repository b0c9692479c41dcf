#pragma once

// The text-only parameters that answer for themselves: the row of a pipe of unknown type and the
// catalog name row of the controller kinds. Neither is mappable (no paramIndex) nor writable.

#include "pipes/baseparam.h"

class IEditorPipeOwner;

// A parameter that is its own handler and shows a text without a value.
class TextOnlyParam : public BaseParam, public BaseParamHandler
{
public:
    TextOnlyParam(int32_t ordinal, uint32_t flags);

    using BaseParam::displayValue;
    using BaseParam::isAvailable;
    using BaseParam::key;
    using BaseParam::name;
    using BaseParam::nameToolTip;
    using BaseParam::setValue;
    using BaseParam::value;
    using BaseParam::valueToolTip;

protected:
    virtual QString rowName() const = 0;
    virtual QString rowKey() const = 0;
    virtual QString rowText(const pipe_t &pipe) const = 0;

private:
    QString name(const pipe_t &pipe, const IParam *param) const final;
    QString key(const pipe_t &pipe, const IParam *param) const final;
    // No change.
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const final;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const final;
    // None.
    QVariant value(const pipe_t &pipe, const IParam *param) const final;
};

// "Unknown" / "pipe": the one row of a pipe whose type has no editor class. Ordinal 1, no flags.
class UnknownParam : public TextOnlyParam
{
public:
    UnknownParam();

protected:
    QString rowName() const override;
    QString rowKey() const override;
    QString rowText(const pipe_t &pipe) const override;
};

// "Parameter" / "parameter": the catalog's name of the controller binding, first after bypass in
// the CC, RPN and NRPN pipes of the model the window shows. Ordinal 68, flags NotMappable and
// CatalogName: its mapping cell offers the choice of a catalog parameter instead of mappings.
class CatalogNameParam : public TextOnlyParam
{
public:
    // `model` (not owned, may be null) names the binding.
    explicit CatalogNameParam(const IEditorPipeOwner *model);

protected:
    QString rowName() const override;
    QString rowKey() const override;
    QString rowText(const pipe_t &pipe) const override;

private:
    const IEditorPipeOwner *m_model;
};
