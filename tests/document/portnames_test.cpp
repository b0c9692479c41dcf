/*
 * Tests the two port-name sets of PipelineModel, preset names (set 0) and device default names
 * (set 1), each holding 32 slots indexed by direction * 16 + port. The tests cover reading names
 * and what applyPortNames sends to the RecordingSync hub: one setPresetPortName per preset name
 * that differs from either copy, or one bulk setDefaultPortNames. They also cover which table
 * cells then get dataChanged, and diffPortNames over a 64-slot array. The fixture starts the hub
 * with copies equal to the document's, so any call or signal a test sees comes from its own
 * change.
 */
#include "storefixture.h"

#include "support/document/recordingsync.h"
#include "support/document/documentchecker.h"

#include "document/pipelinemodel.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Two rows on input 2: Input(2) -> Transpose -> Output(9), and Input(2) -> Output(9) -> Output(4)
// (only the first Output of a row stands for its output); a row on input 3 without an Output.
class PortNamesTest : public ::testing::Test
{
protected:
    // pipe 3 and pipe 5 are Outputs on port 9 and pipe 6 is an Output on port 4, giving the rows
    // described above. The orders 0, 1 and 2 keep the rows in that sequence.
    void SetUp() override
    {
        m_store.setOutput(3, 9);
        m_store.addRow(2, 0, {1, 2, 3});
        m_store.setOutput(5, 9);
        m_store.setOutput(6, 4);
        m_store.addRow(2, 1, {4, 5, 6});
        m_store.addRow(3, 2, {7});
        // Every slot gets a distinct name (P0..P31, D0..D31), so a wrong index shows up as a wrong
        // label.
        for (int i = 0; i < 32; ++i) {
            m_preset[size_t(i)] = QStringLiteral("P%1").arg(i);
            m_defaults[size_t(i)] = QStringLiteral("D%1").arg(i);
        }
        // The hub's copies are equal to the document's, so applying the starting sets has nothing
        // to send.
        m_hub.presetNames = m_preset;
        m_hub.defaultNames = m_defaults;
        m_document = std::make_unique<PipelineModel>(nullptr, &m_stack, m_store.pipes, m_store.mappings,
                                                     m_preset.data(), m_defaults.data(), &m_hub, nullptr);
    }

    // The cells that a dataChanged of role 259 named, as (row, column).
    static std::set<std::pair<int, int>> namedCells(const QSignalSpy &spy)
    {
        // Every emission must name a single cell with only the port-name role. Because the set
        // merges repeated cells, the tests compare the signal count as well.
        std::set<std::pair<int, int>> cells;
        for (const QList<QVariant> &args : spy) {
            const QModelIndex from = args.at(0).toModelIndex();
            const QModelIndex to = args.at(1).toModelIndex();
            EXPECT_EQ(from, to);
            EXPECT_EQ(args.at(2).value<QVector<int>>(), QVector<int>{PipelineModel::PortNameRole});
            cells.insert({from.row(), from.column()});
        }
        return cells;
    }

    StoreFixture m_store;
    QUndoStack m_stack;
    RecordingSync m_hub;
    PortNameSet m_preset;
    PortNameSet m_defaults;
    std::unique_ptr<PipelineModel> m_document;
};

TEST_F(PortNamesTest, NamesOutsideTheSetsAreEmpty)
{
    // (1, 1, 15) is slot 16 + 15 = 31 of the default set, so D31.
    EXPECT_EQ(m_document->portName(0, 0, 2), QStringLiteral("P2"));
    EXPECT_EQ(m_document->portName(1, 1, 15), QStringLiteral("D31"));
    // A set, direction or port out of range gives an empty name, and an unknown set (5) gives a
    // default-constructed set.
    EXPECT_TRUE(m_document->portName(0, 2, 0).isEmpty());
    EXPECT_TRUE(m_document->portName(0, -1, 0).isEmpty());
    EXPECT_TRUE(m_document->portName(0, 0, 16).isEmpty());
    EXPECT_TRUE(m_document->portName(2, 0, 0).isEmpty());
    EXPECT_EQ(m_document->portNames(0), m_preset);
    EXPECT_EQ(m_document->portNames(1), m_defaults);
    EXPECT_EQ(m_document->portNames(5), PortNameSet());
}

TEST_F(PortNamesTest, NamesEqualToTheDocumentAndTheHubChangeNothingAndCallNothing)
{
    DocumentChecker checker(m_document.get());
    QSignalSpy changed(m_document.get(), &QAbstractItemModel::dataChanged);
    for (int set : {0, 1}) {
        // The calls are cleared for each set, so the failure message lists only that set's calls.
        m_hub.clearCalls();
        m_document->applyPortNames(set, set == 0 ? m_preset : m_defaults);
        EXPECT_TRUE(m_hub.calls.isEmpty()) << set << ": " << m_hub.calls.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PortNamesTest, PresetNamesAreSentNameByNameWhereEitherCopyDiffers)
{
    DocumentChecker checker(m_document.get());
    m_hub.presetNames[16 + 9] = QStringLiteral("STALE"); // the hub's copy of output 9 differs
    PortNameSet names = m_preset;
    names[2] = QStringLiteral("KEYS");                    // input 2 differs from both copies
    QSignalSpy changed(m_document.get(), &QAbstractItemModel::dataChanged);

    m_document->applyPortNames(0, names);

    // Output 9 (slot 16 + 9 = 25, so P25) is sent although the document already holds it, because
    // the hub's copy differs. Unchanged names are not sent, and the input is sent before the
    // output.
    EXPECT_EQ(m_hub.writes(),
              (QStringList{QStringLiteral("setPresetPortName(0,2,KEYS)"), QStringLiteral("setPresetPortName(1,9,P25)")}));
    EXPECT_EQ(m_document->portNames(0), names);
    EXPECT_EQ(m_hub.presetNames[2], QStringLiteral("KEYS"));
    EXPECT_EQ(m_document->portNames(1), m_defaults) << "the other set is untouched";

    // Every Input cell at column 0 and every row's first Output is named again, once per its port.
    const std::set<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 1}};
    EXPECT_EQ(namedCells(changed), expected);
    // Five signals for five cells means each cell is named once, although rows 0 and 1 share input
    // 2 and output 9. Row 2's input 3 is refreshed even though it was not renamed.
    EXPECT_EQ(changed.count(), 5);
}

TEST_F(PortNamesTest, DefaultNamesGoToTheHubAllAtOnce)
{
    PortNameSet names = m_defaults;
    // Slot 16 + 4 is output 4.
    names[16 + 4] = QStringLiteral("DRUMS");
    m_document->applyPortNames(1, names);
    // A single call carries the whole set rather than one call per changed name.
    EXPECT_EQ(m_hub.writes(), QStringList{QStringLiteral("setDefaultPortNames")});
    EXPECT_EQ(m_hub.defaultNames, names);
    EXPECT_EQ(m_document->portNames(1), names);
    EXPECT_EQ(m_document->portNames(0), m_preset);
}

TEST_F(PortNamesTest, DefaultNamesTheHubAlreadyHasAreOnlyStored)
{
    // The hub already holds the new name, so nothing is written to it; the same five cells are
    // still refreshed as in the preset test.
    m_hub.defaultNames[7] = QStringLiteral("NEW");
    PortNameSet names = m_defaults;
    names[7] = QStringLiteral("NEW");
    QSignalSpy changed(m_document.get(), &QAbstractItemModel::dataChanged);
    m_document->applyPortNames(1, names);
    EXPECT_TRUE(m_hub.writes().isEmpty());
    EXPECT_EQ(m_document->portName(1, 0, 7), QStringLiteral("NEW"));
    EXPECT_EQ(changed.count(), 5) << "the views hear of it all the same";
}

TEST_F(PortNamesTest, WithoutAHubOnlyTheDocumentChanges)
{
    // This model has no hub and no name arrays.
    PipelineModel alone(nullptr, &m_stack, m_store.pipes, m_store.mappings, nullptr, nullptr, nullptr, nullptr);
    PortNameSet names;
    names[0] = QStringLiteral("A");
    alone.applyPortNames(0, names);
    // An unknown set is ignored and stores nothing.
    alone.applyPortNames(7, names); // no such set
    EXPECT_EQ(alone.portName(0, 0, 0), QStringLiteral("A"));
    // No default names were passed in, so the default set stays empty.
    EXPECT_EQ(alone.portNames(1), PortNameSet());
}

TEST_F(PortNamesTest, DiffingBothSets)
{
    // Slots 0..31 hold the preset names and 32..63 the defaults; the result has one flag per set.
    std::array<QString, 64> both;
    for (int i = 0; i < 32; ++i) {
        both[size_t(i)] = m_preset[size_t(i)];
        both[size_t(32 + i)] = m_defaults[size_t(i)];
    }
    EXPECT_EQ(m_document->diffPortNames(both), (std::array<bool, 2>{false, false}));
    // Slot 31 is the last preset name (output 15), and slot 32 below is the first default (input
    // 0).
    both[31] = QStringLiteral("X");
    EXPECT_EQ(m_document->diffPortNames(both), (std::array<bool, 2>{true, false}));
    both[32] = QStringLiteral("Y");
    EXPECT_EQ(m_document->diffPortNames(both), (std::array<bool, 2>{true, true}));
    // Restoring the name clears the preset flag, because each diff compares against the document's
    // current names.
    both[31] = m_preset[31];
    EXPECT_EQ(m_document->diffPortNames(both), (std::array<bool, 2>{false, true}));
}

} // namespace
