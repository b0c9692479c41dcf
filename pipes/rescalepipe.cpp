/*
 * Passes the four bound texts, then the Id and Any Id? indexes 6 and 7, to LimiterPipeBase.
 */
#include "pipes/rescalepipe.h"

RescalePipe::RescalePipe()
    : LimiterPipeBase({{"In Low", "inLow"}, {"In High", "inHigh"}, {"Out Low", "outLow"}, {"Out High", "outHigh"}},
                      6, 7)
{
}
