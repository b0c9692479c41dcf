#pragma once

// The state of the link to a hub, defined once for the whole editor. The hub mirror of the device
// library reports it (`ZentrelSync::Status` is this enumeration: the mirror derives from
// HubLinkStatus, so `ZentrelSync::STATUS_IN_SYNC` names the same value); the properties panel and
// the window read it.

#include <QMetaType>

struct HubLinkStatus
{
    enum Status : int {
        STATUS_DISCONNECTED = 0,     // no hub
        STATUS_CONNECTED = 1,        // regular firmware connected, document not in sync
        STATUS_SYNCING = 2,          // a preset read-back or upload is running
        STATUS_IN_SYNC = 3,          // the document mirrors the hub's active preset
        STATUS_FIRMWARE_UPGRADE = 4, // the hub runs its bootloader
    };
};

Q_DECLARE_METATYPE(HubLinkStatus::Status)
