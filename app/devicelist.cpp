/*
 * Builds the list of connectable hubs from a fresh scan. The ports of a hub being connected or
 * already connected are passed to the finder to skip, and a connected hub the scan did not list is
 * then put at the front.
 */
#include "app/devicelist.h"

#include <algorithm>

namespace {

bool sameDevice(const ZentrelFinder::Zentrel &a, const ZentrelFinder::Zentrel &b)
{
    // Only a's serial decides: with a valid serial the serials are compared, otherwise the input
    // ports.
    if (a.serialNumber.isValid())
        return a.serialNumber == b.serialNumber;
    return a.inputPort == b.inputPort;
}

} // namespace

void listAvailableDevices(ICommAPI *api, const CurrentDevice *current, std::vector<ZentrelFinder::Zentrel> *out)
{
    out->clear();
    if (!api)
        return;
    // While the current hub is merely connecting, its ports are skipped, but it is not inserted
    // afterwards.
    const bool inUse = current && (current->connected || current->connecting);
    ZentrelFinder finder(api);
    // The output port is passed separately only when it differs from the input port; otherwise
    // null, since the input port already covers it.
    finder.findHubs(true, inUse ? &current->record.inputPort : nullptr,
                    inUse && !(current->record.outputPort == current->record.inputPort) ? &current->record.outputPort
                                                                                        : nullptr);
    *out = finder.hubs();
    if (!current || !current->connected)
        return;
    const bool listed = std::any_of(out->begin(), out->end(), [current](const ZentrelFinder::Zentrel &hub) {
        return sameDevice(current->record, hub);
    });
    if (!listed)
        out->insert(out->begin(), current->record);
}
