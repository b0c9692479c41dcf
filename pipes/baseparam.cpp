/*
 * Gives BaseParam its behaviour by forwarding every per-pipe question to its handler, with an
 * empty text, an invalid QVariant or no change when the handler is null. It also gives
 * BaseParamHandler the defaults a kind inherits: the display value is the value, the name tooltip
 * is the name, and the value tooltip shows a note number.
 */
#include "pipes/baseparam.h"

#include "pipes/valuetypes.h"

BaseParam::BaseParam(int32_t ordinal, uint32_t flags, int32_t paramIndex, const IHandler *handler)
    : m_ordinal(ordinal), m_flags(flags), m_paramIndex(paramIndex), m_handler(handler)
{
}

QString BaseParam::name(const pipe_t &pipe) const
{
    return m_handler ? m_handler->name(pipe, this) : QString();
}

QString BaseParam::key(const pipe_t &pipe) const
{
    return m_handler ? m_handler->key(pipe, this) : QString();
}

QVariant BaseParam::value(const pipe_t &pipe) const
{
    return m_handler ? m_handler->value(pipe, this) : QVariant();
}

ParamEdit BaseParam::setValue(const pipe_t &pipe, const QVariant &value) const
{
    return m_handler ? m_handler->setValue(pipe, this, value) : ParamEdit::none();
}

QVariant BaseParam::displayValue(const pipe_t &pipe) const
{
    return m_handler ? m_handler->displayValue(pipe, this) : QVariant();
}

QVariant BaseParam::nameToolTip(const pipe_t &pipe) const
{
    return m_handler ? m_handler->nameToolTip(pipe, this) : QVariant();
}

QVariant BaseParam::valueToolTip(const pipe_t &pipe) const
{
    return m_handler ? m_handler->valueToolTip(pipe, this) : QVariant();
}

bool BaseParam::isAvailable(const pipe_t &pipe) const
{
    // The handler is consulted first, so it is called even for a NeverAvailable parameter; the
    // flag then forces false.
    return m_handler && m_handler->isAvailable(pipe, this) && !(m_flags & NeverAvailable);
}

QVariant BaseParamHandler::displayValue(const pipe_t &pipe, const IParam *param) const
{
    return value(pipe, param);
}

QVariant BaseParamHandler::nameToolTip(const pipe_t &pipe, const IParam *param) const
{
    return name(pipe, param);
}

QVariant BaseParamHandler::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    // The tooltip is built from the displayed value, so a kind whose displayValue returns text
    // instead of a NoteValue gets no tooltip.
    const QVariant shown = displayValue(pipe, param);
    registerValueTypes();
    if (!shown.canConvert<NoteValue>())
        return {};
    const NoteValue note = NoteValue::fromVariant(shown);
    const int32_t style = note.effectiveStyle();
    // Only styles numerically from MiddleC_C5 through MiddleC_C3 get the note number, so this
    // relies on those styles being consecutive in that order.
    if (style < NoteValue::MiddleC_C5 || style > NoteValue::MiddleC_C3)
        return {};
    return QStringLiteral("Note Number: %1").arg(note.value);
}

bool BaseParamHandler::isAvailable(const pipe_t &, const IParam *) const
{
    return true;
}
