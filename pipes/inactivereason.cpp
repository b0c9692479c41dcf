/*
 * Turns a parameter into the text that says why it has no effect, choosing by the pipe's type: the
 * three controller kinds compare the parameter's position with the record's resolution, and the
 * note lookup kind checks its mode, its degree count and the parameter's own availability. Each
 * helper returns an empty string when nothing makes the parameter inactive, so any other type
 * never yields a reason.
 */
#include "pipes/inactivereason.h"

#include "pipecore/records_cc.h"
#include "pipecore/records_scale.h"
#include "pipes/iparam.h"

namespace {

QString atThisResolution()
{
    return QStringLiteral("Inactive at this resolution.");
}

QString controllerReason(const pipe_t &pipe, int32_t i)
{
    const uint8_t resolution = cc_get_resolution(&pipe);
    if (i >= 17 && i <= 67) {
        // Parameters 17 to 67 come in triples. At 7-bit MSB only part 0 stays active, and at 7-bit
        // LSB only part 1, so part 2 is inactive at either one. Example: i = 20 gives part 1,
        // inactive at MSB.
        const int32_t part = (i - 17) % 3;
        if ((resolution == CC_RES_7BIT_MSB && part != 0) || (resolution == CC_RES_7BIT_LSB && part != 1))
            return atThisResolution();
    }
    if (pipe_get_type(&pipe) == PIPE_TYPE_CC) {
        // This check applies only to the plain CC type, not to RPN or NRPN.
        if ((i == 1 && resolution == CC_RES_7BIT_LSB) || (i == 2 && resolution == CC_RES_7BIT_MSB))
            return atThisResolution();
    }
    return {};
}

QString noteLookupReason(const pipe_t &pipe, const IParam &param)
{
    const int32_t i = param.paramIndex();
    const uint8_t mode = note_lookup_get_type(&pipe);
    if (i >= 1 && i <= 15) {
        if (mode == NOTE_LOOKUP_NOTE_TO_DEGREE && i >= 13)
            return QStringLiteral("Inactive in Note to Degree mode.");
        // Entry i stands for degree i - 1; when pipe_get_nibble9_plus1 returns 7, entries 8 to 15
        // are inactive.
        if (mode == NOTE_LOOKUP_DEGREE_TO_NOTE && i - 1 >= pipe_get_nibble9_plus1(&pipe))
            return QStringLiteral("Inactive at this degree count.");
    } else if (i == 21 || i == 22) {
        if (mode != NOTE_LOOKUP_DEGREE_TO_NOTE)
            return QStringLiteral("Inactive in Note to Degree mode.");
        // This is reached only in Degree to Note mode, so the Minor-scale text covers what
        // isAvailable rejects.
        if (!param.isAvailable(pipe))
            return QStringLiteral("Inactive outside the Minor scale.");
    }
    return {};
}

} // namespace

QString inactiveReason(const pipe_t &pipe, const IParam &param)
{
    switch (pipe_get_type(&pipe)) {
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        return controllerReason(pipe, param.paramIndex());
    case PIPE_TYPE_NOTE_TO_DEGREE:
        return noteLookupReason(pipe, param);
    default:
        return {};
    }
}
