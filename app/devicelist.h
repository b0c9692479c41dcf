#pragma once

// The hubs the loopback interface offers to connect to: a fresh scan of the port layer on every
// call, leaving out the port of the hub in use (a probe would disturb its link), with the hub in
// use listed first when the scan did not find it. GUI thread only; the scan is synchronous.

#include "device/zentrelfinder.h"

#include <vector>

class ICommAPI;

// The hub in use as the window knows it.
struct CurrentDevice
{
    ZentrelFinder::Zentrel record;
    bool connected = false;  // the mirror syncs or is in sync with it
    bool connecting = false; // a connection to it is being made
};

// Clears `out` and fills it with the scan's hubs in the finder's order. While the current device
// is connected or being connected its port is not probed; while it is connected it comes first
// unless the scan listed it (the same valid serial number, or the same port when its serial
// number is not valid). Nothing without a port layer.
void listAvailableDevices(ICommAPI *api, const CurrentDevice *current, std::vector<ZentrelFinder::Zentrel> *out);
