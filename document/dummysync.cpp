/*
 * Supplies the fixed answers shared by both detached syncs: every query gives false, zero, a null
 * pointer or an empty value, and endUpdate does nothing, so a caller's beginUpdate/endUpdate
 * pairing needs no state here.
 */
#include "document/dummysync.h"

#include "pipecore/heappipes.h"

bool DetachedSync::hasCapability(uint32_t) const
{
    return false;
}

uint32_t DetachedSync::beginUpdate()
{
    // A zero change mask sets neither the preset-changed nor the pipes-changed bit.
    return 0;
}

void DetachedSync::endUpdate() {}

bool DetachedSync::isInSync() const
{
    return false;
}

uint8_t DetachedSync::currentPreset() const
{
    return 0;
}

uint32_t DetachedSync::storedPresetMask() const
{
    return 0;
}

uint32_t DetachedSync::liveValue(uint8_t, uint32_t)
{
    return 0;
}

QSharedPointer<HeapPipes> DetachedSync::readPreset(uint8_t, int32_t *)
{
    return {};
}

QString DetachedSync::presetDescription(uint8_t)
{
    return {};
}

bool DetachedSync::readPresetPortNames(QString[32], uint8_t)
{
    return false;
}

Annotations DetachedSync::readAnnotations(uint8_t)
{
    return {};
}

bool DetachedSync::setDefaultPortNames(const QString[32])
{
    return false;
}

bool DetachedSync::setPresetPortName(int, uint8_t, const QString &)
{
    return false;
}

QString DetachedSync::presetPortName(int, uint8_t) const
{
    return {};
}

QString DetachedSync::defaultPortName(int, uint8_t) const
{
    return {};
}

void DetachedSync::defaultPortNames(QString[32]) const {}

bool DetachedSync::writeAnnotations(const Annotations &)
{
    return false;
}

Annotations DetachedSync::annotations() const
{
    return {};
}

QSharedPointer<HeapPipes> ReplacePresetStagingSync::readPreset(uint8_t, int32_t *result)
{
    // The null check lets a caller pass no result pointer; otherwise any stale code it held is
    // overwritten with 0.
    if (result)
        *result = 0;
    return {};
}
