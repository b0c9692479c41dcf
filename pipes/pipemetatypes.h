#pragma once

// Meta-type declarations of the hub model's records, so that they travel in QVariants and in
// queued signals ("pipe_t", "MidiMappings::param_info_t"). registerValueTypes() registers them
// under these names together with the parameter value types.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QMetaType>

Q_DECLARE_METATYPE(pipe_t)
Q_DECLARE_METATYPE(MidiMappings::param_info_t)
