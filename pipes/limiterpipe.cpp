/*
 * Gives the Limiter two range parameters, its id at 4 and anyId at 5.
 */
#include "pipes/limiterpipe.h"

LimiterPipe::LimiterPipe() : LimiterPipeBase({{"Minimum", "minimum"}, {"Maximum", "maximum"}}, 4, 5) {}
