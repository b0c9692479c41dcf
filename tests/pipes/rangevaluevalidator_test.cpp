/*
 * Tests how RangeValueValidator turns comma-separated values, ranges and note names into sorted,
 * merged entries that stay inside its bounds and byte capacity. It also checks which validator
 * state an overflowing text gets, and that normalizeRanges agrees with a stepwise reference merge
 * on random lists. Note names are read in the global naming style, which NamingStyle sets for one
 * scope and then restores.
 */
#include "printers.h"

#include "pipes/rangevaluevalidator.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_rangevaluevalidator_test {

namespace {

using Entries = std::vector<RangeValue::Entry>;

class NamingStyle
{
public:
    explicit NamingStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_previous); }

private:
    int m_previous;
};

// Turns the entries into "(a,b)" text, so a failed comparison prints readable pairs.
std::string show(const Entries &entries)
{
    std::string out;
    for (const auto &e : entries)
        out += "(" + std::to_string(e.first) + "," + std::to_string(e.second) + ")";
    return out;
}

TEST(RangeValueValidator, ParsesListsOfValuesAndRanges)
{
    struct Case { const char *name; const char *text; bool fits; Entries entries; };
    // Pairs are put low end first, then overlapping or touching pairs merge, the result is sorted
    // and repeats are dropped. A junk item is skipped, an item with any end out of bounds is
    // dropped whole, and note names are ignored when notes are not allowed.
    const Case cases[] = {
        {"a range and a value", "1-4,7", true, {{1, 4}, {7, 7}}},
        {"range given high first", "4-1", true, {{1, 4}}},
        {"overlapping ranges", "1-3,3-5", true, {{1, 5}}},
        {"overlapping, the other order", "3-5,1-3", true, {{1, 5}}},
        {"touching ranges", "1-3,4-6", true, {{1, 6}}},
        {"touching, the other order", "4-6,1-3", true, {{1, 6}}},
        {"a value inside a range", "2-9,5", true, {{2, 9}}},
        {"a value touching a range", "1-3,4", true, {{1, 4}}},
        {"repeated value", "7,7,7", true, {{7, 7}}},
        {"unsorted values", "9,2,5", true, {{2, 2}, {5, 5}, {9, 9}}},
        {"a value joining two ranges", "1-3,7-9,4-6", true, {{1, 9}}},
        {"junk between items", "1,x,3", true, {{1, 1}, {3, 3}}},
        {"blanks anywhere", " 1 - 4 , 7 ", true, {{1, 4}, {7, 7}}},
        {"a value above the bounds dropped", "5,200", true, {{5, 5}}},
        {"a range with one end out of bounds dropped", "5,100-200", true, {{5, 5}}},
        {"item glued to junk", "1x3", true, {{1, 1}}},
        {"a number too long for an int", "99999999999,2", true, {{2, 2}}},
        {"note names without notes allowed", "C3-E3,60", true, {{60, 60}}},
        {"nothing", "", true, {}},
        {"only junk", "abc", true, {}},
        {"capacity used to the end", "1-2,4-5,7-8,10-11,13", true, {{1, 2}, {4, 5}, {7, 8}, {10, 11}, {13, 13}}},
        {"one value past the capacity", "1-2,4-5,7-8,10-11,13,15", false, {}},
        {"merging brings it back in", "1-2,4-5,7-8,10-11,13,12", true, {{1, 2}, {4, 5}, {7, 8}, {10, 13}}},
    };
    // With a capacity of 9 bytes, four ranges (8 bytes) plus 13 use it exactly, and adding 15
    // needs 10 bytes and fails. Adding 12 instead merges with 10-11 into 10-13 and fits again.
    const RangeValueValidator validator(RangeValue(9, 0, 127, false, {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with unrelated settings, so the checks below show that parse
        // overwrites every field. On success it takes the validator's settings with the parsed
        // entries, and on overflow it is reset to a default RangeValue.
        RangeValue out(3, 1, 2, true, {{9, 9}});
        // Seeded with the opposite of the expected flag, so the check passes only if parse writes
        // it.
        bool overflow = c.fits;
        EXPECT_EQ(validator.parse(QString::fromLatin1(c.text), &out, &overflow), c.fits);
        EXPECT_EQ(overflow, !c.fits);
        EXPECT_EQ(show(out.entries), show(c.entries));
        if (c.fits) {
            EXPECT_EQ(out, RangeValue(9, 0, 127, false, c.entries));
        } else {
            EXPECT_EQ(out, RangeValue());
        }
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        // A text that fits is Acceptable, and one that overflows is only Intermediate rather than
        // Invalid.
        EXPECT_EQ(validator.validate(text, pos), c.fits ? QValidator::Acceptable : QValidator::Intermediate);
    }
}

TEST(RangeValueValidator, OverflowFlagIsOptional)
{
    // With a capacity of 1 byte, a range needs two bytes and fails, while a single value fits. The
    // overflow pointer may be left out either way.
    const RangeValueValidator validator(RangeValue(1, 0, 127, false, {}));
    RangeValue out;
    EXPECT_FALSE(validator.parse(QStringLiteral("1-2"), &out));
    EXPECT_EQ(out, RangeValue());
    EXPECT_TRUE(validator.parse(QStringLiteral("1"), &out));
    EXPECT_EQ(out.entries, (Entries{{1, 1}}));
}

TEST(RangeValueValidator, NotesReadInTheApplicationsStyle)
{
    struct Case { const char *name; int style; const char *text; Entries entries; };
    // The style sets the octave: C3 is 48 in style 2, 36 in style 1 and 60 in style 3, where it
    // merges with 60 into 60-64. G#9 would be 128 and is dropped. Octave 10 exists only where it
    // stays in bounds: in style 1, C10-G10 is 120-127, while in style 2 C10 is out of bounds.
    const Case cases[] = {
        {"style 2", 2, "C3-E3,60", {{48, 52}, {60, 60}}},
        {"style 1", 1, "C3-E3,60", {{36, 40}, {60, 60}}},
        {"style 3", 3, "C3-E3,60", {{60, 64}}},
        {"lower case and sharps", 2, "c#3-d#3", {{49, 51}}},
        {"negative octave", 2, "C-1-D-1", {{0, 2}}},
        {"number then note", 2, "0-C-1", {{0, 0}}},
        {"lowest and highest", 2, "C-1,G9", {{0, 0}, {127, 127}}},
        {"past the highest", 2, "G#9,1", {{1, 1}}},
        {"the top octave where middle C is C5", 1, "C10-G10,C0", {{0, 0}, {120, 127}}},
        {"octave 10 past the highest in style 2", 2, "C10,5", {{5, 5}}},
    };
    const RangeValueValidator validator(RangeValue(16, 0, 127, true, {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NamingStyle style(c.style);
        RangeValue out;
        EXPECT_TRUE(validator.parse(QString::fromLatin1(c.text), &out));
        EXPECT_EQ(show(out.entries), show(c.entries));
        // allowNotes is taken from the validator's settings.
        EXPECT_TRUE(out.allowNotes);
    }
}

TEST(RangeValueValidator, NoteTextsOfEveryStyleReadBack)
{
    // The list text of notes as the range filters write it: note names joined by ", ".
    const RangeValueValidator validator(RangeValue(256, 0, 127, true, {}));
    // The text for each value is a one-value range plus its mirror 127 - value, which is then
    // normalized. Value 64 gives 64 and 63, which touch and merge into {63, 64}, and value 0 sorts
    // to {0, 0}, {127, 127}. A capacity of 256 means overflow never decides these results.
    for (int style = 1; style <= 3; ++style) {
        NamingStyle naming(style);
        for (int value = 0; value <= 127; ++value) {
            const QString name = NoteValue(value, 0, 127).toString();
            const QString text = QStringLiteral("%1-%1, %2").arg(name, NoteValue(127 - value, 0, 127).toString());
            SCOPED_TRACE(text.toStdString());
            RangeValue out;
            ASSERT_TRUE(validator.parse(text, &out));
            Entries expected{{uint8_t(value), uint8_t(value)}, {uint8_t(127 - value), uint8_t(127 - value)}};
            normalizeRanges(expected);
            EXPECT_EQ(show(out.entries), show(expected));
        }
    }
}

TEST(RangeValueValidator, ItemsStayWithinTheBounds)
{
    struct Case { const char *item; bool notes; bool ok; int value; };
    // The bounds are 36 to 96. In style 2, C2 is 36 and C7 is 96, while B1 (35) and C#7 (97) lie
    // just outside. A note name fails when notes are off. value starts at 0, and every failing row
    // expects it to read 0 afterwards.
    const Case cases[] = {
        {"36", false, true, 36}, {"35", false, false, 0}, {"97", false, false, 0}, {"96", false, true, 96},
        {"C2", true, true, 36},  {"B1", true, false, 0},  {"C7", true, true, 96}, {"C#7", true, false, 0},
        {"C2", false, false, 0},
    };
    NamingStyle style(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const RangeValueValidator validator(RangeValue(8, 36, 96, c.notes, {}));
        uint8_t value = 0;
        EXPECT_EQ(validator.parseItem(QString::fromLatin1(c.item), &value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

// The merging procedure step by step: move the last pair out, then take the remaining pairs from
// the back, widening every output pair that overlaps or touches the taken one (and the taken one
// with it) until none does, then sort and drop repeats.
Entries referenceNormalize(Entries list)
{
    if (list.empty())
        return list;
    // Seeds the output with the last pair, which the loop below does not take again.
    Entries out{list.back()};
    list.pop_back();
    while (!list.empty()) {
        RangeValue::Entry c = list.back();
        list.pop_back();
        bool widened = true;
        while (widened) {
            widened = false;
            for (auto &q : out) {
                // After a widening, c equals the widened pair. Without this skip that pair would
                // always overlap c and widened would never turn false.
                if (q == c)
                    continue;
                // Computed as int, so a pair ending at 255 reaches 256 instead of wrapping to 0
                // and falsely touching a pair that starts at 0.
                if (int(q.second) + 1 >= int(c.first) && int(c.second) + 1 >= int(q.first)) {
                    q = {std::min(q.first, c.first), std::max(q.second, c.second)};
                    // c takes the union, and the loop repeats because the wider c may now reach
                    // pairs it already passed.
                    c = q;
                    widened = true;
                }
            }
        }
        // c is pushed even when it matches a widened output pair, so duplicates build up, and the
        // sort and unique below remove them.
        out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TEST(NormalizeRanges, MatchesTheStepwiseMerge)
{
    // A fixed seed makes the 2000 rounds the same on every run. Odd rounds draw only from 240 to
    // 255, crowding pairs at the top of the byte range.
    std::mt19937 random(18);
    for (int round = 0; round < 2000; ++round) {
        std::uniform_int_distribution<int> count(0, 12);
        std::uniform_int_distribution<int> value(round % 2 ? 240 : 0, 255);
        Entries list;
        for (int i = count(random); i > 0; --i) {
            const auto a = uint8_t(value(random));
            const auto b = uint8_t(value(random));
            // Pairs are stored low end first, because the reference merge never reorders a pair's
            // ends.
            list.emplace_back(std::min(a, b), std::max(a, b));
        }
        Entries ours = list;
        normalizeRanges(ours);
        SCOPED_TRACE(show(list));
        EXPECT_EQ(show(ours), show(referenceNormalize(list)));
    }
}

TEST(NormalizeRanges, EdgesOfTheByteRange)
{
    struct Case { const char *name; Entries in; Entries out; };
    const Case cases[] = {
        {"empty", {}, {}},
        {"top and bottom touch nothing", {{255, 255}, {0, 0}}, {{0, 0}, {255, 255}}},
        {"touching at the top", {{250, 254}, {255, 255}}, {{250, 255}}},
        {"a pair given high first", {{9, 3}}, {{3, 9}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Entries list = c.in;
        normalizeRanges(list);
        EXPECT_EQ(show(list), show(c.out));
    }
    // A single value costs one byte and a range two, so this list needs 1 + 2 + 1 = 4.
    EXPECT_EQ(rangeCapacity({{1, 1}, {2, 5}, {9, 9}}), 4);
}

} // namespace

} // namespace file_rangevaluevalidator_test
