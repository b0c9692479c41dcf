#include "document/mappingnames.h"

#include "pipes/optiontable.h"

namespace {

// The option tables of pipe JSON hold the same names as tokens, compared exactly.
bool parseWith(const OptionTable &table, const QString &text, uint8_t *out)
{
    int32_t value = 0;
    if (!table.valueOfToken(text, &value) || value < 0 || value > 3)
        return false;
    if (out)
        *out = uint8_t(value);
    return true;
}

} // namespace

bool parseMappingMode(const QString &text, uint8_t *mode)
{
    return parseWith(mappingModeOptions, text, mode);
}

bool parseMappingTrigger(const QString &text, uint8_t *trigger)
{
    return parseWith(mappingSourceOptions, text, trigger);
}
