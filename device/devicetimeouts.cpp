/*
 * Keeps one process-wide DeviceTimeouts record behind a single mutex; reads return a copy and
 * writes replace the whole record at once.
 */
#include "device/devicetimeouts.h"

#include <mutex>

namespace {

std::mutex &timeoutsMutex()
{
    static std::mutex mutex;
    return mutex;
}

DeviceTimeouts &currentTimeouts()
{
    static DeviceTimeouts timeouts;
    return timeouts;
}

} // namespace

DeviceTimeouts deviceTimeouts()
{
    std::lock_guard<std::mutex> lock(timeoutsMutex());
    return currentTimeouts();
}

void setDeviceTimeouts(const DeviceTimeouts &timeouts)
{
    std::lock_guard<std::mutex> lock(timeoutsMutex());
    currentTimeouts() = timeouts;
}

// Nested scopes restore in reverse order, each putting back the copy its own constructor took.
ScopedDeviceTimeouts::ScopedDeviceTimeouts(const DeviceTimeouts &timeouts) : m_previous(deviceTimeouts())
{
    setDeviceTimeouts(timeouts);
}

ScopedDeviceTimeouts::~ScopedDeviceTimeouts() { setDeviceTimeouts(m_previous); }
