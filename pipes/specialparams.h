#pragma once

// The text-only parameters that answer for themselves: the row of a pipe of unknown type and the
// catalog name row of the controller kinds. Neither is mappable nor writable.

#include "pipes/baseparam.h"

class IEditorPipeOwner;

// "Unknown" / "pipe": the one row of a pipe whose type has no editor class.
class UnknownParam : public BaseParam, public BaseParamHandler
{
public:
    UnknownParam();

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;

    using BaseParam::displayValue;
    using BaseParam::isAvailable;
    using BaseParam::key;
    using BaseParam::name;
    using BaseParam::nameToolTip;
    using BaseParam::setValue;
    using BaseParam::value;
    using BaseParam::valueToolTip;
};

// "Parameter": the catalog's name of the controller binding, first after bypass in the CC, RPN and
// NRPN pipes of the model the window shows. Its mapping cell offers the choice of a catalog
// parameter instead of mappings.
class CatalogNameParam : public BaseParam, public BaseParamHandler
{
public:
    // `model` (not owned, may be null) names the binding.
    explicit CatalogNameParam(const IEditorPipeOwner *model);

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;

    using BaseParam::displayValue;
    using BaseParam::isAvailable;
    using BaseParam::key;
    using BaseParam::name;
    using BaseParam::nameToolTip;
    using BaseParam::setValue;
    using BaseParam::value;
    using BaseParam::valueToolTip;

private:
    const IEditorPipeOwner *m_model;
};
