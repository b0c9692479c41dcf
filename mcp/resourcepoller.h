#pragma once

// Subscriptions and the resource-change poller: a client that subscribed to a resource hears
// "notifications/resources/updated" when its content changes, and only then.
//
// The poller is one thread, started by the first subscription and ended by shutdownServer. It
// keeps a change-feed session with whichever editor the discovery file advertises (registering
// it, sending it the subscribed URIs), long-polls the editor for changed URIs, re-reads each of
// those that is subscribed and compares a fingerprint of the content with the one it last saw.
// An editor that appears, vanishes or is replaced by another run (its instance key changes)
// makes it re-read every subscribed resource, so the client hears of each one whose content now
// differs, and of no other. Without subscriptions the session is deleted and the thread sleeps
// until the next subscription.
//
// After every failed session call (registration, subscription update or poll), and while no
// editor answers, it waits retryDelay before it tries again, so that an editor that refuses the
// feed is not asked again at once and the subscribed resources are not re-read (a device rescan
// for the available devices) in a loop.
//
// The shared fields of McpServerState are read and written only under its mutex, which is never
// held during an editor call or while writing a line.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace mcp_stdio_http {

// The poller's waits, from this one place. Tests shorten them before a poller starts and put them
// back after it has ended.
struct ResourcePollerTimings
{
    // The pause while no editor answers, and after a failed session call.
    std::chrono::milliseconds retryDelay{1000};
    // How long the editor holds a change poll when nothing changes.
    std::int64_t editorWaitMs = 5000;
};
const ResourcePollerTimings &resourcePollerTimings();
void setResourcePollerTimings(const ResourcePollerTimings &timings);

// The subscription steps of "resources/subscribe" and "resources/unsubscribe" and their fallback
// tools, for a URI the caller has checked. Subscribing takes the content's fingerprint (one
// read, which the caller's answer waits for), then records the URI with it and starts the poller. Unsubscribing
// forgets the URI and its fingerprint; the last one also ends the session at the editor that holds
// it, when that same editor run is still advertised and healthy. Neither is an error when nothing
// changes.
void subscribeResource(McpServerState &state, const std::string &uri);
void unsubscribeResource(McpServerState &state, const std::string &uri);

// Starts the poller thread the first time; later calls do nothing.
void startResourcePoller(McpServerState &state);
// The thread's body; returns once stopRequested is set.
void resourcePollerLoop(McpServerState &state);

// Reads the resource and stores its fingerprint.
void rememberResourceFingerprint(McpServerState &state, const std::string &uri);
// When the resource is subscribed: reads it, and when its fingerprint differs from the stored one,
// stores the new one and notifies the client. An unsubscribed resource is not read. Of two threads that see the same change, one notifies.
void notifyIfResourceChanged(McpServerState &state, const std::string &uri);
// The compact JSON of the payload; for "zentrel-mcp://status" without the hub's synchronisation
// state ("syncStatus" and "syncStatusName" of its "editor" object), which alone is no change.
std::string resourceFingerprint(const std::string &uri, const Json &payload);

} // namespace mcp_stdio_http
