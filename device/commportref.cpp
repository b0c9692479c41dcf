/*
 * Forwards each port operation to the reference's layer with its id; an empty reference gets the
 * failure value instead: -1, false or an empty name.
 */
#include "device/commportref.h"

#include "device/icommapi.h"

int32_t CommPortRef::kind() const { return isEmpty() ? -1 : api->kind(portId); }

bool CommPortRef::isOpen() const { return !isEmpty() && api->isOpen(portId); }

bool CommPortRef::open() const { return !isEmpty() && api->open(portId); }

void CommPortRef::close() const
{
    if (!isEmpty())
        api->close(portId);
}

// The literal has static storage, so the pointer stays valid after the reference is gone.
const char *CommPortRef::portName() const { return isEmpty() ? "" : api->portName(portId); }

int32_t CommPortRef::read(uint8_t *buffer, uint32_t size) const
{
    return isEmpty() ? -1 : api->read(portId, buffer, size);
}

int32_t CommPortRef::write(const uint8_t *packet, uint32_t length) const
{
    return isEmpty() ? -1 : api->write(portId, packet, length);
}

bool CommPortRef::wait(int32_t milliseconds) const { return !isEmpty() && api->wait(portId, milliseconds); }
