// The built-in standard RPN list: its sixteen entries as the picker and the pipes receive them.

#include "printers.h"
#include "catalog/standardrpnlist.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Reads the bundled list and compares each entry, by position, with one row of the table below. A
// dropped, added or reordered entry therefore fails either the size check or the row it lands on.
TEST(StandardRpnList, HoldsTheSixteenRegisteredParameters)
{
    QJsonArray list;
    // readStandardRpnBindings returns false when it cannot fill the array. The ASSERT ends the
    // test there, so nothing below reads from an empty list.
    ASSERT_TRUE(readStandardRpnBindings(&list));
    // One expected entry. In this table the zentrel pair follows from the resolution: a "14" row
    // keeps its max of 16383 with zentrel resolution 2, while a "7_msb" row has zentrel resolution
    // 0 and a zentrel max of its max times 128, so 127 gives 16256 and 15 gives 1920.
    struct Entry
    {
        int msb, lsb;
        const char *name, *section, *resolution;
        int max, zentrelResolution, zentrelMax;
        const char *orientation, *resolutionSource, *valueFormat;
    };
    const Entry expected[] = {
        {0, 0, "Pitch bend sensitivity", "Standard RPN", "14", 16383, 2, 16383, "0-based", "standard", "semitones_cents"},
        {0, 1, "Channel fine tuning", "Standard RPN", "14", 16383, 2, 16383, "centered", "standard", "raw"},
        {0, 2, "Channel coarse tuning", "Standard RPN", "7_msb", 127, 0, 16256, "centered", "standard", "raw"},
        {0, 3, "Tuning program change", "Standard RPN", "7_msb", 127, 0, 16256, "0-based", "inferred", "raw"},
        {0, 4, "Tuning bank select", "Standard RPN", "7_msb", 127, 0, 16256, "0-based", "inferred", "raw"},
        {0, 5, "Modulation depth range", "Standard RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {0, 6, "MPE configuration", "Standard RPN", "7_msb", 15, 0, 1920, "0-based", "standard", "raw"},
        {61, 0, "Azimuth angle", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 1, "Elevation angle", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 2, "Gain", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 3, "Distance ratio", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 4, "Maximum distance", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 5, "Gain at maximum distance", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 6, "Reference distance ratio", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 7, "Pan spread angle", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
        {61, 8, "Roll angle", "3D sound RPN", "14", 16383, 2, 16383, "0-based", "inferred", "raw"},
    };
    // Checked before the loop so that expected[i] is never read past its end when the list holds
    // more entries than the table.
    ASSERT_EQ(list.size(), int(std::size(expected)));
    for (int i = 0; i < list.size(); ++i) {
        const Entry &e = expected[i];
        const QJsonObject b = list.at(i).toObject();
        SCOPED_TRACE(e.name);
        EXPECT_EQ(b.value("type"), "RPN");
        EXPECT_EQ(b.value("msb"), e.msb);
        EXPECT_EQ(b.value("lsb"), e.lsb);
        EXPECT_EQ(b.value("parameter_name"), e.name);
        EXPECT_EQ(b.value("section"), e.section);
        EXPECT_EQ(b.value("resolution"), e.resolution);
        EXPECT_EQ(b.value("min_value"), 0);
        EXPECT_EQ(b.value("max_value"), e.max);
        // QJsonObject::value gives Undefined for an absent key, and Undefined is not equal to
        // Null. This check therefore also requires the key to be present with a null value, and
        // the same holds for id and channel below.
        EXPECT_EQ(b.value("default_value"), QJsonValue(QJsonValue::Null));
        EXPECT_EQ(b.value("orientation"), e.orientation);
        EXPECT_EQ(b.value("resolution_source"), e.resolutionSource);
        EXPECT_EQ(b.value("value_format"), e.valueFormat);
        EXPECT_EQ(b.value("verified"), 0);
        EXPECT_TRUE(b.value("notes").isString());
        EXPECT_EQ(b.value("product_id"), 0);
        EXPECT_EQ(b.value("manufacturer_name"), "MIDI Association");
        EXPECT_EQ(b.value("product_name"), "Standard RPN");
        EXPECT_EQ(b.value("id"), QJsonValue(QJsonValue::Null));
        EXPECT_EQ(b.value("origin"), "standard_rpn");
        // The key is built from the address, so the row 61, 8 must carry "rpn:61:8".
        EXPECT_EQ(b.value("standard_key"), QStringLiteral("rpn:%1:%2").arg(e.msb).arg(e.lsb));
        EXPECT_EQ(b.value("update_on"), "any");
        EXPECT_EQ(b.value("channel"), QJsonValue(QJsonValue::Null));
        for (const char *flag : {"always_emit_select", "always_emit_both_values", "always_emit_end"})
            EXPECT_EQ(b.value(flag), 0) << flag;
        EXPECT_EQ(b.value("zentrel_resolution"), e.zentrelResolution);
        EXPECT_EQ(b.value("zentrel_min"), 0);
        EXPECT_EQ(b.value("zentrel_max"), e.zentrelMax);
        // Uses contains rather than value, because the entry must leave this key out altogether
        // rather than hold null.
        EXPECT_FALSE(b.contains("zentrel_default"));
        // Only the scheme of the source link is checked. An absent key converts to an empty string
        // and fails here.
        EXPECT_TRUE(b.value("source_url").toString().startsWith("https://"));
    }
}

// Indexes 1 and 2 are the fine and coarse tuning rows of the table above. Their display bounds are
// compared as strings, so the exact decimal text matters, not a parsed double.
TEST(StandardRpnList, TwoEntriesCarryDisplayHints)
{
    QJsonArray list;
    ASSERT_TRUE(readStandardRpnBindings(&list));
    const QJsonObject fine = list.at(1).toObject();
    EXPECT_EQ(fine.value("display_min_value"), "-100");
    EXPECT_EQ(fine.value("display_max_value"), "99.98779296875");
    EXPECT_EQ(fine.value("display_unit"), "cents");
    EXPECT_EQ(fine.value("display_precision"), 2);
    EXPECT_EQ(fine.value("display_curve"), "linear");
    const QJsonObject coarse = list.at(2).toObject();
    EXPECT_EQ(coarse.value("display_min_value"), "-64");
    EXPECT_EQ(coarse.value("display_max_value"), "63");
    EXPECT_EQ(coarse.value("display_unit"), "st");
    EXPECT_EQ(coarse.value("display_precision"), 0);
    // Counts the entries that hold display_curve at all. Coarse tuning's curve value is not
    // compared but still counts, and any third entry with a curve raises the total past 2.
    int hinted = 0;
    for (const QJsonValue &entry : list)
        hinted += entry.toObject().contains("display_curve") ? 1 : 0;
    EXPECT_EQ(hinted, 2);
}

// Opens the file behind standardRpnListPath directly, because the root fields are not part of the
// bindings that readStandardRpnBindings returns.
TEST(StandardRpnList, TheDocumentSaysWhatItIsAndLeavesOutTheNullRpn)
{
    QJsonArray list;
    ASSERT_TRUE(readStandardRpnBindings(&list));
    QFile file(standardRpnListPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Unparseable text gives a null document whose object() is empty, so every root check below
    // fails on missing keys.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value("version"), 1);
    EXPECT_EQ(root.value("notes"), "Independently authored definitions of MIDI parameter addresses. Null RPN 127:127 "
                                   "is a protocol operation, not a selectable parameter.");
    // The root source and the first entry's source_url must be the same JSON value.
    EXPECT_EQ(root.value("source"), list.first().toObject().value("source_url"));
    // No entry may carry the key of the null RPN, 127:127, which the notes above exclude.
    for (const QJsonValue &entry : list)
        EXPECT_NE(entry.toObject().value("standard_key"), "rpn:127:127");
}

} // namespace
