/*
 * Names clock counts as note divisions, both for display and as keys. Both functions look the
 * count up in one table; an unlisted count gets a generic clocks text or an empty key.
 */
#include "pipes/tempodivision.h"

namespace {

struct Division
{
    uint16_t clocks;
    const char16_t *text;
};

// 24 clocks is 1/4, 16 its triplet and 36 its dotted value (the bullet marks dotted); 96 is one
// bar.
constexpr Division kDivisions[] = {
    {1, u"1/64"},       {2, u"1/32T"},     {3, u"1/32"},      {4, u"1/16T"},     {6, u"1/16"},
    {8, u"1/8T"},       {9, u"1/16\u2022"}, {12, u"1/8"},     {16, u"1/4T"},     {18, u"1/8\u2022"},
    {24, u"1/4"},       {32, u"1/2T"},     {36, u"1/4\u2022"}, {48, u"1/2"},     {64, u"1T"},
    {72, u"1/2\u2022"}, {96, u"1 bar"},    {144, u"1.5 bars"}, {192, u"2 bars"}, {288, u"3 bars"},
    {384, u"4 bars"},   {576, u"6 bars"},  {768, u"8 bars"},  {1536, u"16 bars"}, {3072, u"32 bars"},
    {6144, u"64 bars"},
};

const char16_t *divisionText(uint16_t clocks)
{
    // Linear search over the 26 entries; the counts are distinct, so at most one matches.
    for (const Division &d : kDivisions) {
        if (d.clocks == clocks)
            return d.text;
    }
    return nullptr;
}

} // namespace

QString tempoDivisionText(uint16_t clocks)
{
    if (const char16_t *text = divisionText(clocks))
        return QString::fromUtf16(text);
    // For example, 5 clocks gives 1 / 5 clocks.
    return QStringLiteral("1 / %1 clocks").arg(clocks);
}

QString tempoDivisionKey(uint16_t clocks)
{
    if (const char16_t *text = divisionText(clocks))
        return QString::fromUtf16(text);
    // Unlisted counts have no key.
    return {};
}
