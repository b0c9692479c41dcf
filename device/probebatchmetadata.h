#pragma once

// What the hub mirror tells with every batch of probe events: the sequence numbers of its first
// and last event (continuous from 1 after a stream reset), its probe slot and that slot's mode
// (0 for a slot number of 4 or more).

#include <QMetaType>

#include <cstdint>

struct ProbeBatchMetadata
{
    uint64_t firstSequence = 0;
    uint64_t lastSequence = 0;
    uint8_t slot = 0;
    uint8_t slotMode = 0;

    bool operator==(const ProbeBatchMetadata &other) const = default;
};

Q_DECLARE_METATYPE(ProbeBatchMetadata)
