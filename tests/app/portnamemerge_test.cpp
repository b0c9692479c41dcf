// The port-name merge arrays built per merge mode from two documents' names, and the name-change
// statistics of the port-name telemetry events.

#include "app/portnamemerge.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

// A document with the given names ([direction * 16 + port]; unnamed ports stay empty).
struct NamedDocument
{
    // Names are placed by index direction * 16 + port into 32-slot arrays; slots not listed keep
    // empty QStrings.
    NamedDocument(std::initializer_list<std::pair<int, const char *>> preset,
                  std::initializer_list<std::pair<int, const char *>> defaults)
    {
        QString presetNames[32];
        QString defaultNames[32];
        for (const auto &[pnid, name] : preset)
            presetNames[pnid] = QString::fromUtf8(name);
        for (const auto &[pnid, name] : defaults)
            defaultNames[pnid] = QString::fromUtf8(name);
        model = std::make_unique<PipelineModel>(nullptr, &stack, 16, 16, presetNames, defaultNames, &sync, nullptr);
        // The provider reads the names through the same sync and model the document owns.
        names = std::make_unique<SyncedPipeNameProvider>(&sync, model.get());
    }
    // Members are destroyed in reverse order, so the provider and the model go before the sync and
    // the stack they were built on.
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;
    std::unique_ptr<SyncedPipeNameProvider> names;
};

// Indexes in the 0-31 scheme: 8 is an input, 21 and 31 are outputs.
constexpr int kVirtualA = 8;       // input Virtual A
constexpr int kOutVirtualH = 31;   // output Virtual H
constexpr int kOutUsbB = 16 + 5;   // output USB B

TEST(PortNameMerge, InSyncModeComparesPresetAndDefaultNames)
{
    NamedDocument current({{0, "Keys"}}, {{0, "Din In"}, {kVirtualA, "Loop"}, {kOutUsbB, "Synth"}});
    NamedDocument incoming({{0, "Pads"}, {kVirtualA, "Bus"}}, {{kOutVirtualH, "Return"}});
    // In mode 3 each 64-entry array holds preset names at 0-31 and default names at 32-63. For
    // example, current's default "Loop" at virtual input 8 shows at current[8], and current[40]
    // stays empty.
    const PortNameMergeArrays a = buildPortNameMergeArrays(3, *current.names, *incoming.names);
    EXPECT_TRUE(a.presetShown);
    EXPECT_FALSE(a.defaultsShown);
    EXPECT_EQ(a.current[0], QStringLiteral("Keys"));
    EXPECT_EQ(a.incoming[0], QStringLiteral("Pads"));
    EXPECT_EQ(a.current[32 + 0], QStringLiteral("Din In"));
    EXPECT_EQ(a.current[32 + kOutUsbB], QStringLiteral("Synth"));
    // A virtual port without a preset name shows its default name in the preset set.
    EXPECT_EQ(a.current[kVirtualA], QStringLiteral("Loop"));
    EXPECT_TRUE(a.current[32 + kVirtualA].isEmpty());
    EXPECT_EQ(a.incoming[kOutVirtualH], QStringLiteral("Return"));
    EXPECT_TRUE(a.incoming[32 + kOutVirtualH].isEmpty());
    // A virtual port with a preset name keeps both.
    EXPECT_EQ(a.incoming[kVirtualA], QStringLiteral("Bus"));
    // Built-in labels are no names.
    EXPECT_TRUE(a.current[1].isEmpty());
    EXPECT_TRUE(a.incoming[32 + 1].isEmpty());
}

// Mode 1 fills only the preset half, with each port's best name: the preset name if set, else the
// default. Current's port 1 has only the default "Din B", so it shows at current[1]; slots 32-63
// stay empty.
TEST(PortNameMerge, OfflinePresetModeComparesTheBestNamesOnly)
{
    NamedDocument current({{0, "Keys"}}, {{1, "Din B"}});
    NamedDocument incoming({}, {{0, "Default A"}});
    const PortNameMergeArrays a = buildPortNameMergeArrays(1, *current.names, *incoming.names);
    EXPECT_TRUE(a.presetShown);
    EXPECT_FALSE(a.defaultsShown);
    EXPECT_EQ(a.current[0], QStringLiteral("Keys"));
    EXPECT_EQ(a.current[1], QStringLiteral("Din B"));
    EXPECT_EQ(a.incoming[0], QStringLiteral("Default A"));
    EXPECT_TRUE(a.incoming[1].isEmpty());
    for (int i = 32; i < 64; ++i) {
        EXPECT_TRUE(a.current[i].isEmpty()) << i;
        EXPECT_TRUE(a.incoming[i].isEmpty()) << i;
    }
}

// Modes 2, 0 and 7 all behave alike: only the default half is filled, with current's default names
// against incoming's best names. Incoming port 2 shows its preset "Seq" over its default "Unused",
// and port 3 falls back to "Din D".
TEST(PortNameMerge, DefaultsModeComparesTheDefaultsWithTheIncomingBestNames)
{
    NamedDocument current({{0, "Keys"}}, {{0, "Din In"}});
    NamedDocument incoming({{0, "Pads"}, {2, "Seq"}}, {{2, "Unused"}, {3, "Din D"}});
    for (int mode : {2, 0, 7}) {
        const PortNameMergeArrays a = buildPortNameMergeArrays(mode, *current.names, *incoming.names);
        EXPECT_FALSE(a.presetShown) << mode;
        EXPECT_TRUE(a.defaultsShown) << mode;
        EXPECT_TRUE(a.current[0].isEmpty()) << "the preset set is not compared";
        EXPECT_EQ(a.current[32 + 0], QStringLiteral("Din In"));
        EXPECT_EQ(a.incoming[32 + 0], QStringLiteral("Pads"));
        EXPECT_EQ(a.incoming[32 + 2], QStringLiteral("Seq"));
        EXPECT_EQ(a.incoming[32 + 3], QStringLiteral("Din D"));
    }
}

// Of the sixteen physical ports (0-7 and 16-23), port 1 matches the reference, port 2 changes, and
// port 0 plus thirteen empty ports come to 14 in the first count. Of the sixteen virtual ports
// (8-15 and 24-31), port 24 matches the reference, port 8 is cleared, and fourteen stay empty. The
// lengths of after's names are 4, 4, 8 and 3, so min is 3, max is 8 and the integer average is 19
// / 4 = 4.
TEST(PortNameStatistics, CountsPerPortKindAndNameLengths)
{
    QString before[32], reference[32], after[32];
    before[0] = after[0] = QStringLiteral("Keys");                           // physical, unchanged
    reference[1] = after[1] = QStringLiteral("Pads");                        // physical, taken
    before[2] = QStringLiteral("A"), after[2] = QStringLiteral("Typed in");  // physical, changed
    before[8] = QStringLiteral("Loop"), reference[8] = QStringLiteral("X"); // virtual, cleared
    reference[24] = after[24] = QStringLiteral("Bus");                       // virtual, taken
    const PortNameStatistics s = portNameStatistics(before, reference, after);
    // Ports 0-7 of both directions are physical: 16, of which 13 stay empty.
    EXPECT_EQ(s.po, 14u);
    EXPECT_EQ(s.pi, 1u);
    EXPECT_EQ(s.pc, 1u);
    EXPECT_EQ(s.vo, 14u);
    EXPECT_EQ(s.vi, 1u);
    EXPECT_EQ(s.vc, 1u);
    EXPECT_EQ(s.min, 3u);
    EXPECT_EQ(s.max, 8u);
    EXPECT_EQ(s.avg, (4u + 4u + 8u + 3u) / 4u);
}

TEST(PortNameStatistics, NoNamesGiveZeroLengths)
{
    QString empty[32];
    // With no names at all, every port of both kinds lands in the first count of its kind, and the
    // lengths are zero.
    const PortNameStatistics s = portNameStatistics(empty, empty, empty);
    EXPECT_EQ(s.po, 16u);
    EXPECT_EQ(s.vo, 16u);
    EXPECT_EQ(s.pi + s.pc + s.vi + s.vc, 0u);
    EXPECT_EQ(s.min, 0u);
    EXPECT_EQ(s.max, 0u);
    EXPECT_EQ(s.avg, 0u);
}

} // namespace
