#pragma once

// The base of every editor pipe class: it owns the parameter list, puts the bypass parameter first
// and answers the pipe-level operations with their defaults. A kind class derives from BasePipe
// (or one of its extensions) and from BaseParamHandler, so one object answers for the pipe and for
// its parameters. Not copyable. GUI thread only.

#include "pipes/baseparam.h"
#include "pipes/imodelpipe.h"

#include <memory>
#include <vector>

class IEditorPipeOwner;

// The handler of the bypass parameter (paramIndex 0 in every kind): "Bypass" / "bypass", a
// BoolValue "Yes" / "No" of the record's bypass bit.
class BypassHandler : public BaseParam::IHandler
{
public:
    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    // No change when the value equals the stored bit; else one write (paramIndex, 0 or 1).
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    QVariant nameToolTip(const pipe_t &pipe, const IParam *param) const override;
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
};

class BasePipe : public IModelPipe
{
public:
    BasePipe();
    ~BasePipe() override;
    BasePipe(const BasePipe &) = delete;
    BasePipe &operator=(const BasePipe &) = delete;

    // Does nothing; the kinds with record-dependent parameters add them here.
    void buildParams(const pipe_t &pipe, const Mappings &mappings) override;
    std::vector<IParam *> params() const override;
    // paramDependencies of the first parameter with that paramIndex; empty when there is none.
    PipeParamDependencies dependencies(const pipe_t &pipe, int32_t paramIndex) const override;
    // None.
    QStringList bulkActions() const override;
    ParamEdit applyBulkAction(const pipe_t &pipe, const QString &action) const override;

    // No prerequisites; invalidatesLayout = the parameter's InvalidatesLayout flag. Kinds that add
    // prerequisites call this first.
    virtual PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const;

    // The first parameter with that paramIndex, or null.
    IParam *findParam(int32_t paramIndex) const;

    // The properties model the object was made for (not owned, may be null); set by the factory.
    IEditorPipeOwner *owner() const { return m_owner; }
    void setOwner(IEditorPipeOwner *owner) { m_owner = owner; }

protected:
    // Appends a parameter (taking ownership) and returns it.
    template <class P>
    P *addParam(std::unique_ptr<P> param)
    {
        P *raw = param.get();
        m_params.push_back(std::move(param));
        return raw;
    }
    // Appends a BaseParam answered by `handler`.
    BaseParam *addParam(int32_t ordinal, uint32_t flags, int32_t paramIndex, const BaseParam::IHandler *handler);
    // Appends a LiveParam (the LiveValue flag is added) answered by `handler`.
    LiveParam *addLiveParam(int32_t ordinal, uint32_t flags, int32_t paramIndex, const BaseParam::IHandler *handler);

private:
    BypassHandler m_bypass;
    IEditorPipeOwner *m_owner = nullptr;
    std::vector<std::unique_ptr<IParam>> m_params;
};
