#pragma once

// Whether this process's session bus has a Secret Service, as `make bench` gives the keyring's
// benchmarks under tests/account/keyring/run-with-keyring.sh: false outside that run (no
// ZT_TEST_KEYRING_ROOT), or when no owner of the service's name appears within 30 s of polling.
// GLib's headers come before any Qt header (Qt's "signals" keyword macro).

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <thread>

inline bool secretServiceReady()
{
    const char *root = std::getenv("ZT_TEST_KEYRING_ROOT");
    if (!root || !*root)
        return false;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool owned = false;
    for (int i = 0; i < 3000 && !owned; ++i) {
        GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            gboolean answer = FALSE;
            g_variant_get(reply, "(b)", &answer);
            g_variant_unref(reply);
            owned = answer;
        }
        if (!owned)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g_object_unref(bus);
    return owned;
}
