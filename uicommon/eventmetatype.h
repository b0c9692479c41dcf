#pragma once

// The Qt meta-types of the MIDI packet and the probe event record, declared once for every
// library that carries them in QVariants or queued signals (the hub link, the event monitor, the
// loopback interface). The records themselves live in pipecore, which has no Qt.

#include "pipecore/eventrecord.h"
#include "pipecore/midievent.h"

#include <QMetaType>

#include <vector>

Q_DECLARE_METATYPE(midi_event_t)
Q_DECLARE_METATYPE(event_t)
// std::vector<event_t> is a meta-type through Qt's own declaration for std::vector.

// Registers "midi_event_t", "event_t" and "std::vector<event_t>" (for queued connections), with
// equality comparators so that QVariants holding them compare by value. Safe to call repeatedly
// and from any thread; call it before the first QVariant or queued signal of these types.
void registerEventMetaTypes();
