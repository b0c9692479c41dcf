#pragma once

// Helpers of controller mappings that the document's edit operations and the properties panel
// share: the builder of the hub's 8-byte mapping record, and the parameters a mapping may target
// on a record now. GUI thread only.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QSet>
#include <QString>

#include <cstdint>

// The record in the hub's layout: port (bits 4-7) and channel & 15 (bits 0-3) in byte 0, the
// target pipe in byte 1, the range low & 0x7F and high & 0x7F in bytes 2-3, byte 4 = (value mode & 3)
// << 5 | trigger source & 3 | skip << 7, the parameter in byte 5, and next & 0x7FFF in bytes 6-7
// (little-endian, busy clear).
mapping_t packMapping(uint8_t port, uint8_t channel, pipe_id_t pipeId, uint8_t low, uint8_t high, uint8_t parameter,
                      uint8_t valueMode, uint8_t triggerSource, bool skip, uint16_t next);

// The paramIndexes a mapping may target on the record now: every parameter of the record's editor
// pipe (made by a headless properties model) that is mappable, available and not inactive.
QSet<int32_t> activeMappableParams(const pipe_t &pipe);

// The value mode names of a mapping record (bits 5-6 of byte 4): "Scale", "Toggle", "Clip", "Slice".
QString mappingModeName(uint8_t mode);
// The trigger source names (bits 0-1 of byte 4): "CC", "Note On", "Note On & Off"; empty for 3.
QString mappingSourceName(uint8_t source);
