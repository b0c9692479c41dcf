// The properties tree's expansion memory on its own: a tree over a small model that, like the
// properties model, resets to show another pipe and then announces a layout change.

#include "app/propertiesexpansionmemory.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The memory reads section ids through this role, and the fake model finds its rows by the same
// role.
constexpr int kRole = PropertiesExpansionMemory::kSectionRole;

// Top-level sections with one child row each; every pipe shows the section ids given for it.
class SectionsModel : public QStandardItemModel
{
public:
    // Calling showPipe with an id missing from the map shows an empty tree, because operator[]
    // inserts an empty list for it.
    explicit SectionsModel(std::map<pipe_id_t, std::vector<int>> pipes) : m_pipes(std::move(pipes)) {}

    pipe_id_t pipeId() const { return m_pipeId; }

    // In the properties model's order: the pipe id first, then the reset, then the layout change.
    void showPipe(pipe_id_t pipe)
    {
        // The id is set before the reset, so the reset and layout handlers, which read pipeId(),
        // already see the new pipe. Only beforePipeSwitch is given the old one.
        m_pipeId = pipe;
        beginResetModel();
        // Signals are blocked while clearing and refilling, so the tree sees one reset rather than
        // separate row removals and inserts.
        blockSignals(true);
        clear();
        for (int section : m_pipes[pipe]) {
            auto *row = new QStandardItem(QString::number(section));
            row->setData(section, kRole);
            row->appendRow(new QStandardItem(QStringLiteral("value")));
            appendRow(row);
        }
        blockSignals(false);
        endResetModel();
        // The fixture sends this layout change to onLayoutChanged. It comes after endResetModel,
        // matching the properties model.
        emit layoutChanged();
    }

    // The search is linear over the top-level rows only. If no row matches, it returns an invalid
    // index.
    QModelIndex sectionIndex(int section) const
    {
        for (int r = 0; r < rowCount(); ++r) {
            if (index(r, 0).data(kRole).toInt() == section)
                return index(r, 0);
        }
        return {};
    }

private:
    std::map<pipe_id_t, std::vector<int>> m_pipes;
    pipe_id_t m_pipeId = 0;
};

struct Fixture
{
    // Pipe 0 shows no sections, pipe 1 shows 10, 11 and 12, and pipe 2 shows 20 and 21.
    SectionsModel model{{{0, {}}, {1, {10, 11, 12}}, {2, {20, 21}}}};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
    QTreeView tree;
    PropertiesExpansionMemory memory;

    Fixture()
    {
        tree.setModel(&model);
        // The tree's expand and collapse signals report to the memory under the pipe shown at that
        // moment. The model's reset and layout signals go to the memory's hooks.
        QObject::connect(&tree, &QTreeView::expanded,
                         [this](const QModelIndex &i) { memory.setSectionExpanded(model.pipeId(), i, true); });
        QObject::connect(&tree, &QTreeView::collapsed,
                         [this](const QModelIndex &i) { memory.setSectionExpanded(model.pipeId(), i, false); });
        QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset,
                         [this] { memory.onModelAboutToBeReset(tree, model.pipeId()); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged,
                         [this] { memory.onLayoutChanged(tree, model.pipeId()); });
    }

    // As the window does when the selection moves to another pipe.
    void select(pipe_id_t pipe)
    {
        // The memory is told which pipe is still shown before the model resets to the new one.
        memory.beforePipeSwitch(tree, model.pipeId());
        model.showPipe(pipe);
    }
    bool expanded(int section) const { return tree.isExpanded(model.sectionIndex(section)); }
};

TEST(PropertiesExpansionMemory, ACollapsedSectionStaysCollapsedAfterVisitingAnotherPipe)
{
    Fixture f;
    f.select(1);
    for (int section : {10, 11, 12})
        f.tree.expand(f.model.sectionIndex(section));
    f.tree.collapse(f.model.sectionIndex(11));
    // After all three are expanded and 11 is collapsed again, only 10 and 12 are remembered for
    // pipe 1.
    EXPECT_EQ(f.memory.sections(1), (QSet<int>{10, 12}));

    f.select(2);
    // Pipe 2 has nothing remembered, so both of its sections start collapsed.
    EXPECT_FALSE(f.expanded(20));
    EXPECT_FALSE(f.expanded(21));
    f.tree.expand(f.model.sectionIndex(21));

    f.select(1);
    EXPECT_TRUE(f.expanded(10));
    EXPECT_FALSE(f.expanded(11));
    EXPECT_TRUE(f.expanded(12));
    // Once the switch has finished, no suppression, pending restore or skipped save is left over.
    EXPECT_FALSE(f.memory.isTrackingSuppressed());
    EXPECT_FALSE(f.memory.isRestorePending());
    EXPECT_FALSE(f.memory.isNextSaveSkipped());

    f.select(2);
    EXPECT_FALSE(f.expanded(20));
    EXPECT_TRUE(f.expanded(21));
}

TEST(PropertiesExpansionMemory, AResetOfTheSamePipeKeepsItsSections)
{
    Fixture f;
    f.select(1);
    f.tree.expand(f.model.sectionIndex(12));
    // This is a reset without beforePipeSwitch, yet section 12 comes back expanded and the
    // remembered set is unchanged.
    f.model.showPipe(1); // a rebuild of the shown pipe, no switch
    EXPECT_TRUE(f.expanded(12));
    EXPECT_FALSE(f.expanded(10));
    EXPECT_EQ(f.memory.sections(1), (QSet<int>{12}));
}

TEST(PropertiesExpansionMemory, ChangesThatAreNotTheUsersAreIgnored)
{
    Fixture f;
    f.select(1);
    const QModelIndex section = f.model.sectionIndex(10);

    struct Case
    {
        const char *name;
        pipe_id_t pipe;
        QModelIndex index;
    };
    // Pipe 0, a child row and an invalid index are each ignored, so no pipe gains an entry.
    const Case cases[] = {
        {"pipe 0", 0, section},
        {"child row", 1, f.model.index(0, 0, section)},
        {"invalid index", 1, QModelIndex()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.memory.setSectionExpanded(c.pipe, c.index, true);
        EXPECT_EQ(f.memory.pipeCount(), 0);
    }

    // A row without a section value.
    auto *plain = new QStandardItem(QStringLiteral("plain"));
    // This top-level row has no value in kRole, so it is ignored in the same way.
    f.model.appendRow(plain);
    f.memory.setSectionExpanded(1, plain->index(), true);
    EXPECT_EQ(f.memory.pipeCount(), 0);

    // While a reset is under way the tree's own collapsing is not tracked.
    f.tree.expand(section);
    // The reset is started here but never finished, so tracking stays suppressed and the collapse
    // reported next is dropped.
    f.memory.onModelAboutToBeReset(f.tree, 1);
    EXPECT_TRUE(f.memory.isTrackingSuppressed());
    f.memory.setSectionExpanded(1, section, false);
    EXPECT_EQ(f.memory.sections(1), (QSet<int>{10}));
}

TEST(PropertiesExpansionMemory, AnEmptiedSetIsForgotten)
{
    Fixture f;
    f.select(1);
    f.tree.expand(f.model.sectionIndex(10));
    EXPECT_EQ(f.memory.pipeCount(), 1);
    f.tree.collapse(f.model.sectionIndex(10));
    EXPECT_EQ(f.memory.pipeCount(), 0);

    // The set given for pipe 0 is ignored, so only pipe 2 is counted. Setting pipe 2 to an empty
    // set then removes it.
    f.memory.setSections(2, {20});
    f.memory.setSections(0, {1});
    EXPECT_EQ(f.memory.pipeCount(), 1);
    f.memory.setSections(2, {});
    EXPECT_EQ(f.memory.pipeCount(), 0);
}

TEST(PropertiesExpansionMemory, RestoreExpandsExactlyTheRememberedSections)
{
    Fixture f;
    f.select(1);
    // Everything is expanded first, so the restore must also collapse 10 and 12.
    f.tree.expandAll();
    f.memory.setSections(1, {11});
    f.memory.restoreExpansionState(f.tree, 1);
    EXPECT_FALSE(f.expanded(10));
    EXPECT_TRUE(f.expanded(11));
    EXPECT_FALSE(f.expanded(12));

    // After clear nothing is remembered, so the restore collapses 11 as well.
    f.memory.clear();
    f.memory.restoreExpansionState(f.tree, 1);
    EXPECT_FALSE(f.expanded(11));
}

} // namespace
