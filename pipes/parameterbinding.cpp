#include "pipes/parameterbinding.h"

#include "pipecore/records_cc.h"

#include <QJsonValue>

#include <cmath>
#include <cstdint>

namespace {

// A JSON number without a fractional part in low..high. Strings, booleans and null never are.
bool readInteger(const QJsonValue &value, int low, int high, int *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < low || number > high)
        return false;
    *out = int(number);
    return true;
}

// The member as an integer, 0 when it is missing, null, not a number or not whole.
int integerOrZero(const QJsonValue &value)
{
    int result = 0;
    return readInteger(value, INT32_MIN, INT32_MAX, &result) ? result : 0;
}

} // namespace

bool isCCPipe(const pipe_t &pipe)
{
    const uint8_t type = pipe_get_type(&pipe);
    return type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN;
}

bool applyBindingToPipe(const pipe_t &pipe, const QJsonObject &binding, pipe_t *out)
{
    if (!out || !isCCPipe(pipe))
        return false;

    const QString protocol = binding.value(QLatin1String("type")).toString();
    uint8_t newType;
    if (protocol == QLatin1String("CC"))
        newType = PIPE_TYPE_CC;
    else if (protocol == QLatin1String("NRPN"))
        newType = PIPE_TYPE_CC_NRPN;
    else if (protocol == QLatin1String("RPN"))
        newType = PIPE_TYPE_CC_RPN;
    else
        return false;

    int productId, resolution, minimum, maximum;
    if (!readInteger(binding.value(QLatin1String("product_id")), 0, 2047, &productId) ||
        !readInteger(binding.value(QLatin1String("zentrel_resolution")), 0, 2, &resolution) ||
        !readInteger(binding.value(QLatin1String("zentrel_min")), 0, 16383, &minimum) ||
        !readInteger(binding.value(QLatin1String("zentrel_max")), 0, 16383, &maximum))
        return false;

    // A 7-bit CC binding addresses one controller number: the other byte is not part of it.
    const bool isCC = newType == PIPE_TYPE_CC;
    int unused;
    if (!(isCC && resolution == CC_RES_7BIT_LSB) &&
        !readInteger(binding.value(QLatin1String("msb")), 0, 127, &unused))
        return false;
    if (!(isCC && resolution == CC_RES_7BIT_MSB) &&
        !readInteger(binding.value(QLatin1String("lsb")), 0, 127, &unused))
        return false;

    const QString updateOnText = binding.value(QLatin1String("update_on")).toString();
    uint8_t updateOn;
    if (updateOnText == QLatin1String("any"))
        updateOn = 0;
    else if (updateOnText == QLatin1String("msb"))
        updateOn = 1;
    else if (updateOnText == QLatin1String("lsb"))
        updateOn = 2;
    else
        return false;

    pipe_t result = pipe;

    // A CC pipe that processes incoming events takes its value from controllers once it sends
    // RPN or NRPN; give it the value-input fields a new pipe of that kind would have. A generator
    // keeps its own.
    if (pipe_get_type(&pipe) == PIPE_TYPE_CC && !isCC && pipe.acceptsInput()) {
        pipe_t fresh;
        cc_nrpn_init(&fresh, newType == PIPE_TYPE_CC_NRPN ? 1 : 0, 1);
        cc_nrpn_set_value_coarse_cc(&result, cc_nrpn_get_value_coarse_cc(&fresh));
        cc_nrpn_set_value_coarse_cc_enabled(&result, cc_nrpn_get_value_coarse_cc_enabled(&fresh));
        cc_nrpn_set_value_fine_cc(&result, cc_nrpn_get_value_fine_cc(&fresh));
        cc_nrpn_set_value_fine_cc_enabled(&result, cc_nrpn_get_value_fine_cc_enabled(&fresh));
    }

    pipe_set_type(&result, newType);
    pipe_set_7bit0(&result, uint8_t(integerOrZero(binding.value(QLatin1String("msb")))));
    cc_set_lsb(&result, uint8_t(integerOrZero(binding.value(QLatin1String("lsb")))));
    cc_set_range(&result, {uint16_t(minimum), uint16_t(maximum), uint8_t(resolution), updateOn});
    cc_set_catalog_id(&result, uint16_t(productId));

    uint8_t alwaysEmit = 0;
    if (integerOrZero(binding.value(QLatin1String("always_emit_select"))) != 0)
        alwaysEmit |= 1;
    if (integerOrZero(binding.value(QLatin1String("always_emit_both_values"))) != 0)
        alwaysEmit |= 2;
    if (integerOrZero(binding.value(QLatin1String("always_emit_end"))) != 0)
        alwaysEmit |= 4;
    cc_nrpn_set_always_emit(&result, alwaysEmit);

    // A fixed channel (1..16 in the binding, 0..15 in the record) replaces the incoming one.
    const QJsonValue channelValue = binding.value(QLatin1String("channel"));
    if (!channelValue.isUndefined() && !channelValue.isNull()) {
        int channel;
        if (!readInteger(channelValue, 1, 16, &channel))
            return false;
        cc_set_channel(&result, uint8_t(channel - 1));
        pipe_set_bit3_7(&result, 0);
    }

    *out = result;
    return true;
}
