#pragma once

// Every kind's record: initialisers and field accessors.

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_dispatcher.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_microscale.h"
#include "pipecore/records_notelength.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_scale.h"
#include "pipecore/records_tempo.h"
#include "pipecore/records_transform.h"
