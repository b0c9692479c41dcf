#pragma once

// The parameter class of every editor pipe: identity and flags of its own, everything it shows
// asked of a handler (the pipe object that owns it, or the parameter itself for the text-only
// rows). GUI thread only.

#include "pipes/iparam.h"

#include <cstdint>

class BaseParam : public IParam
{
public:
    enum Flag : uint32_t {
        // No controller mapping may target the parameter.
        NotMappable = 0x01,
        // Settable only while a hub is connected; the JSON import leaves it out, its metadata has
        // no default.
        LiveOnly = 0x02,
        // After each change of the shown pipe the properties model reads the parameter's value
        // from the hub into LiveParam::liveValue. Set only on LiveParam objects.
        LiveValue = 0x04,
        // The value editor writes only when it closes (no preview writes).
        CommitOnClose = 0x08,
        // Changing the value changes which parameters the pipe has or how they read.
        InvalidatesLayout = 0x10,
        // Never available, whatever the handler says.
        NeverAvailable = 0x20,
        // Left out of pipe JSON; metadata says "jsonExportable": false.
        NotExported = 0x40,
        // The catalog name row of a CC, RPN or NRPN pipe (with NotMappable).
        CatalogName = 0x80,
    };

    // Answers for the parameters of one pipe. Every operation gets the record and the asking
    // parameter; an unknown parameter gets an empty text, an invalid QVariant or no change.
    class IHandler
    {
    public:
        virtual ~IHandler() = default;

        virtual QString name(const pipe_t &pipe, const IParam *param) const = 0;
        virtual QString key(const pipe_t &pipe, const IParam *param) const = 0;
        virtual ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const = 0;
        virtual QVariant displayValue(const pipe_t &pipe, const IParam *param) const = 0;
        virtual QVariant nameToolTip(const pipe_t &pipe, const IParam *param) const = 0;
        virtual QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const = 0;
        virtual QVariant value(const pipe_t &pipe, const IParam *param) const = 0;
        virtual bool isAvailable(const pipe_t &pipe, const IParam *param) const = 0;
    };

    // `handler` is not owned.
    BaseParam(int32_t ordinal, uint32_t flags, int32_t paramIndex, const IHandler *handler);

    QString name(const pipe_t &pipe) const override;
    QString key(const pipe_t &pipe) const override;
    uint32_t flags() const override { return m_flags; }
    int32_t ordinal() const override { return m_ordinal; }
    int32_t paramIndex() const override { return m_paramIndex; }
    QVariant value(const pipe_t &pipe) const override;
    ParamEdit setValue(const pipe_t &pipe, const QVariant &value) const override;
    QVariant displayValue(const pipe_t &pipe) const override;
    QVariant nameToolTip(const pipe_t &pipe) const override;
    QVariant valueToolTip(const pipe_t &pipe) const override;
    bool isLiveOnly() const override { return m_flags & LiveOnly; }
    bool hasLiveValue() const override { return m_flags & LiveValue; }
    bool isMappable() const override { return m_paramIndex != -1 && !(m_flags & NotMappable); }
    bool isAvailable(const pipe_t &pipe) const override;

protected:
    // For the parameters that are their own handler.
    void setHandler(const IHandler *handler) { m_handler = handler; }

private:
    int32_t m_ordinal;
    uint32_t m_flags;
    int32_t m_paramIndex;
    const IHandler *m_handler;
};

// The handler base of every kind class. Name, key, setValue and value stay to the kind.
class BaseParamHandler : public BaseParam::IHandler
{
public:
    // The value itself.
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    // The name.
    QVariant nameToolTip(const pipe_t &pipe, const IParam *param) const override;
    // "Note Number: %1" when the display value is a NoteValue shown in a note-name style; else none.
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;
};

// A parameter whose value the properties model reads from the connected hub (flag LiveValue).
class LiveParam : public BaseParam
{
public:
    using BaseParam::BaseParam;

    // Written by the properties model, read by the owning kind's handler.
    int32_t liveValue = 0;
};
