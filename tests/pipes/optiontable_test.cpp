/*
 * Tests the option tables that map a stored value to a display label and a save token, and the
 * combo values and lists built from them. A table of expected sizes and forms drives one loop that
 * round-trips every entry through label and token lookups and probes values just past each table.
 * Further tests pin exact texts, by-value lookup in Valued tables, combo selection and validation,
 * slot tokens from a stub device, and the scale preset list rebuilt from the scale group table.
 */
#include "printers.h"

#include "pipecore/scaletable.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/optionlists.h"
#include "pipes/optiontable.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// One row per table under test: a trace name, the table, its expected entry count and whether the
// table is addressed by position or by stored value.
struct NamedTable
{
    const char *name;
    // A reference to the global table object, so the loop checks the same object the program
    // reads.
    const OptionTable &table;
    int size;
    OptionTable::Form form;
};

const NamedTable kTables[] = {
    {"arpeggiator type", arpeggiatorTypeOptions, 14, OptionTable::Indexed},
    {"beat duration", bpmBeatDurationOptions, 5, OptionTable::Indexed},
    {"cc table mode", ccBankModeOptions, 2, OptionTable::Indexed},
    {"cc resolution", ccResolutionOptions, 3, OptionTable::Indexed},
    {"cc update on", ccUpdateOnOptions, 3, OptionTable::Indexed},
    {"chance granularity", chanceGranularityOptions, 2, OptionTable::Indexed},
    {"dispatcher algorithm", dispatcherAlgorithmOptions, 6, OptionTable::Indexed},
    {"equalizer kind", equalizerKindOptions, 6, OptionTable::Valued},
    {"lfo mode", lfoModeOptions, 3, OptionTable::Indexed},
    {"lfo retrigger", lfoRetriggerOptions, 3, OptionTable::Indexed},
    {"lfo resolution", lfoResolutionOptions, 4, OptionTable::Indexed},
    {"lfo waveform", lfoWaveformOptions, 8, OptionTable::Indexed},
    {"note length trigger", noteLengthTriggerOptions, 2, OptionTable::Indexed},
    {"mapping mode", mappingModeOptions, 4, OptionTable::Indexed},
    {"mapping source", mappingSourceOptions, 3, OptionTable::Indexed},
    {"randomizer parameter", randomizerParameterOptions, 5, OptionTable::Indexed},
    {"limiter kind", limiterKindOptions, 4, OptionTable::Indexed},
    {"sustain mode", sustainModeOptions, 4, OptionTable::Indexed},
    {"transform message type", transformMessageTypeOptions, 17, OptionTable::Valued},
    {"transform mode", transformModeOptions, 4, OptionTable::Valued},
    {"transform data source", transformDataSourceOptions, 6, OptionTable::Valued},
};

// Indexed tables are addressed by position, so entry 3 has value 3; Valued tables are addressed by
// the value stored in the entry, and the lookups below must then be given that value.
int32_t valueAt(const OptionTable &table, int position)
{
    return table.form() == OptionTable::Indexed ? position : table.entry(position).value;
}

TEST(OptionTables, LabelsAndTokensRoundTripInEveryTable)
{
    for (const auto &t : kTables) {
        SCOPED_TRACE(t.name);
        const OptionTable &table = t.table;
        // ASSERT returns from the whole test body, so a size mismatch ends the checks of all later
        // tables too; the per-entry loop below indexes up to t.size - 1 and relies on this.
        ASSERT_EQ(table.size(), t.size);
        EXPECT_EQ(table.form(), t.form);
        const QStringList labels = table.labelList();
        const QStringList tokens = table.tokenList();
        ASSERT_EQ(labels.size(), t.size);
        ASSERT_EQ(tokens.size(), t.size);
        // The set drops duplicates, so its size equals t.size only when every token differs; the
        // same holds for the labels on the next line.
        EXPECT_EQ(QSet<QString>(tokens.begin(), tokens.end()).size(), t.size) << "tokens are unique";
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), t.size) << "labels are unique";
        for (int i = 0; i < t.size; ++i) {
            SCOPED_TRACE(i);
            const int32_t value = valueAt(table, i);
            ASSERT_NE(table.labelOf(value), nullptr);
            // labelOf hands back a Latin-1 C string, compared here against the QString from
            // labelList at the same position.
            EXPECT_EQ(QString::fromLatin1(table.labelOf(value)), labels.at(i));
            EXPECT_EQ(table.tokenOf(value), tokens.at(i));
            EXPECT_FALSE(tokens.at(i).isEmpty());
            // The sentinel must be overwritten with the entry's value by a successful lookup,
            // which the next expectation checks.
            int32_t back = -99;
            ASSERT_TRUE(table.valueOfToken(tokens.at(i), &back));
            EXPECT_EQ(back, value);
            back = -99;
            ASSERT_TRUE(table.valueOfLabel(labels.at(i), &back));
            EXPECT_EQ(back, value);
        }
        // A choice built from the table passes the value checks with any of its options selected.
        EXPECT_TRUE(makeComboValue(table, t.size - 1).validate(true).isEmpty());
        // Past the table: no label, an empty token.
        const int32_t past = valueAt(table, t.size - 1) + 1;
        // For an Indexed table past equals the size, e.g. 14 for the arpeggiator types; for a
        // Valued table it is one above the last entry's value.
        EXPECT_EQ(table.labelOf(past), nullptr);
        EXPECT_TRUE(table.tokenOf(past).isEmpty());
        // Negative values find no entry in either form.
        EXPECT_EQ(table.labelOf(-1), nullptr);
        EXPECT_TRUE(table.tokenOf(-1).isEmpty());
        int32_t none = -99;
        EXPECT_FALSE(table.valueOfToken(QStringLiteral("no such option"), &none));
        EXPECT_FALSE(table.valueOfToken(QString(), &none));
        // Failed lookups leave the out value untouched, so the sentinel survives both the unknown
        // token and the empty one.
        EXPECT_EQ(none, -99);
    }
}

// The loop above checks only consistency; these pin the actual wording of a few tables.
TEST(OptionTables, TextsOfSomeTables)
{
    EXPECT_EQ(arpeggiatorTypeOptions.tokenList(),
              (QStringList{"up", "down", "upAndDown", "downAndUp", "upAndDownIncl", "downAndUpIncl", "lowUp",
                           "lowUpAndDown", "highUp", "highUpAndDown", "chords", "random", "entirelyUpThenDown",
                           "entirelyDownThenUp"}));
    EXPECT_EQ(lfoWaveformOptions.labelList(), (QStringList{"Saw Up", "Saw Down", "Sine", "Square", "PWM", "Triangle",
                                                           "Noise", "Sample & Hold"}));
    // Beat duration labels double as its tokens.
    EXPECT_EQ(bpmBeatDurationOptions.labelList(), bpmBeatDurationOptions.tokenList());
    EXPECT_EQ(mappingModeOptions.tokenList(), (QStringList{"Scale", "Toggle", "Clip", "Slice"}));
    EXPECT_EQ(mappingSourceOptions.tokenList(), (QStringList{"CC", "Note On", "Note On & Off"}));
    EXPECT_EQ(ccResolutionOptions.tokenList(), (QStringList{"7BitMSB", "7BitLSB", "14Bit"}));
    // transformMessageTypeOptions is Valued, so 11 here is a stored value, not a position.
    EXPECT_EQ(transformMessageTypeOptions.tokenOf(11), QStringLiteral("songPositionPointer"));
    EXPECT_STREQ(transformMessageTypeOptions.labelOf(11), "Song Pos. Pointer");
    EXPECT_STREQ(transformDataSourceOptions.labelOf(5), "Incoming Ch.");
    EXPECT_EQ(transformDataSourceOptions.tokenOf(3), QStringLiteral("inputData1"));
}

// In Valued tables labelOf and tokenOf take the stored value; transformModeOptions has four
// entries and value 4 finds none.
TEST(OptionTables, ValuedTablesAnswerByValue)
{
    EXPECT_STREQ(equalizerKindOptions.labelOf(5), "Pitch Bend");
    EXPECT_EQ(equalizerKindOptions.tokenOf(5), QStringLiteral("pitchBend"));
    EXPECT_STREQ(transformModeOptions.labelOf(3), "Drop");
    EXPECT_EQ(transformModeOptions.labelOf(4), nullptr);
}

// Mapping source has three Indexed entries, values 0 to 2, so value 3 lies past the table and
// yields an empty token and a null label.
TEST(OptionTables, TheMappingSourceOfTheUnusedTriggerHasNoToken)
{
    EXPECT_TRUE(mappingSourceOptions.tokenOf(3).isEmpty());
    EXPECT_EQ(mappingSourceOptions.labelOf(3), nullptr);
}

TEST(OptionLists, ComboValuesFromTables)
{
    // makeComboValue copies every label and token of the table and stores the selected index as
    // given.
    const ComboValue arp = makeComboValue(arpeggiatorTypeOptions, 2);
    EXPECT_EQ(arp.labels.size(), 14);
    EXPECT_EQ(arp.tokens.size(), 14);
    EXPECT_EQ(arp.selected, 2);
    EXPECT_EQ(arp.selectedToken(), QStringLiteral("upAndDown"));
    EXPECT_EQ(arp.selectedLabel(), QStringLiteral("Up and Down"));

    // A negative selection is stored as -1, while an index past the end (4 in a four-entry table)
    // is stored unchanged and only validate reports it.
    EXPECT_EQ(makeComboValue(sustainModeOptions, -5).selected, -1);
    const ComboValue past = makeComboValue(sustainModeOptions, 4);
    EXPECT_EQ(past.selected, 4);
    EXPECT_EQ(past.validate(true), QStringLiteral("Invalid selected machine option index"));

    // The labels passed in replace the table's labels position by position while the tokens still
    // come from the table.
    const ComboValue labelled =
        makeComboValueWithLabels(transformDataSourceOptions, {"10", "20", "Ch. 3", "Note", "Velocity", "Incoming Ch."}, 3);
    EXPECT_EQ(labelled.labels.at(3), QStringLiteral("Note"));
    EXPECT_EQ(labelled.tokens, transformDataSourceOptions.tokenList());
    EXPECT_EQ(labelled.selected, 3);
}

// Stub device that reports only a microtuning slot count; it holds no tunings and every live value
// reads 0.
class SlotsOnly : public ILiveDeviceInfo
{
public:
    explicit SlotsOnly(uint8_t count) : m_count(count) {}
    uint8_t microtuningCount() const override { return m_count; }
    const Microtuning *microtuning(uint8_t) const override { return nullptr; }
    int32_t liveValue(pipe_id_t, uint32_t) const override { return 0; }

private:
    uint8_t m_count;
};

// slotTokens gives one token per slot, numbered from 1, and none for a count of 0.
TEST(OptionLists, SlotTokensFollowTheHubsSlotCount)
{
    EXPECT_EQ(slotTokens(SlotsOnly(8)),
              (QStringList{"slot1", "slot2", "slot3", "slot4", "slot5", "slot6", "slot7", "slot8"}));
    EXPECT_EQ(slotTokens(SlotsOnly(2)), (QStringList{"slot1", "slot2"}));
    EXPECT_TRUE(slotTokens(SlotsOnly(0)).isEmpty());
}

TEST(OptionLists, ScalePresetNamesMatchTheScaleTable)
{
    const QStringList names = scaleRemapPresetNames();
    // The preset names form a 72-entry list whose first element is a group header.
    ASSERT_EQ(names.size(), 72);
    EXPECT_EQ(names.front(), QStringLiteral("--- Utilities ---"));
    EXPECT_EQ(names.back(), QStringLiteral("Mela Rhisabhapriya"));

    // The literal list is the one the scale table's groups give.
    QStringList fromTable;
    // Rebuilds the list from the scale tables: for each group a "--- name ---" header, then the
    // names of its scales, found through the group's entry indices into scale_table.
    for (int g = 0; g < int(scale_groups.count); ++g) {
        const scale_group_t &group = scale_groups.groups[g];
        fromTable.append(QStringLiteral("--- %1 ---").arg(QString::fromLatin1(group.name)));
        for (int s = 0; s < int(group.count); ++s)
            fromTable.append(QString::fromLatin1(scale_table.entries[group.entries[s]].name));
    }
    EXPECT_EQ(names, fromTable);
}

} // namespace
