#pragma once

// A mapping record as the document's latestMapping signal carries it to the window: the hub's
// 8-byte record (mapping_t) as its two little-endian 32-bit words, the target pipe id written in.

#include "pipecore/midimappings.h"

#include <QMetaType>

#include <cstdint>

struct ParamMapping
{
    uint32_t word0 = 0; // bytes 0-3: port and channel, target pipe, range low and high
    uint32_t word1 = 0; // bytes 4-7: mode bits, target parameter, chain link

    static ParamMapping fromRecord(const mapping_t &record) { return {mapping_word0(&record), mapping_word1(&record)}; }
    mapping_t record() const { return mapping_from_words(word0, word1); }

    bool operator==(const ParamMapping &other) const = default;
};

Q_DECLARE_METATYPE(ParamMapping)
