/*
 * Classifies a typed 16-bit hex id as Acceptable at full length, Intermediate while shorter and
 * parseable, otherwise Invalid.
 */
#include "app/hexvalidator.h"

QValidator::State HexValidator::validate(QString &input, int &) const
{
    input = input.trimmed();
    if (input.isEmpty())
        return Intermediate;
    bool ok = false;
    // The parse result is taken before the length rules and decides the final state.
    input.toUShort(&ok, 16); // accepts an optional "0x"
    const int length = input.size();
    // An 'x' in second place needs a leading '0'; "0x" alone is still Intermediate.
    if (length > 1 && input[1] == QLatin1Char('x')) {
        if (input[0] != QLatin1Char('0'))
            return Invalid;
        if (length == 2)
            return Intermediate;
    }
    if (length > 6)
        return Invalid;
    int fullLength = 4;
    if (input.startsWith(QLatin1String("0x"))) {
        fullLength = 6;
    } else if (length > 5 && input[0] == QLatin1Char('0')) {
        return Invalid;
    }
    // For example "1A2B" and "0x1A2B" are Acceptable, and "1A2" is Intermediate.
    if (length == fullLength)
        return ok ? Acceptable : Invalid;
    return ok ? Intermediate : Invalid;
}
