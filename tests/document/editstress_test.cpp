#include "support/document/documentchecker.h"
#include "support/editstress/editstress.h"

#include "document/pipelinemodel.h"

#include <gtest/gtest.h>

namespace {

// Random edits, undos and redos under Qt's item-model tester: every undo gives the stores back
// byte for byte, and the document stays consistent throughout (see editstress.h for the checks).
// The runs reach every kind of edit.
TEST(EditStress, RandomEditsUndoAndRedoKeepTheDocumentExact)
{
    editstress::EditStats total;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        enginestress::SeededChoices choices(seed);
        editstress::EditStress stress(choices);
        DocumentChecker checker(&stress.document());
        std::string trace;
        const std::string failure = stress.run(400, &trace);
        EXPECT_EQ(failure, "");
        if (!failure.empty())
            ADD_FAILURE() << "steps of the run:\n" << trace;
        const editstress::EditStats &stats = stress.stats();
        total.undos += stats.undos;
        total.redos += stats.redos;
        total.pipesAdded += stats.pipesAdded;
        total.moves += stats.moves;
        total.undoneWithComments += stats.undoneWithComments;
        total.mappingsAdded += stats.mappingsAdded;
        total.mappingsRemoved += stats.mappingsRemoved;
        total.remaps += stats.remaps;
        total.parameterUpdates += stats.parameterUpdates;
        total.bypassToggles += stats.bypassToggles;
        total.duplicates += stats.duplicates;
        total.bindings += stats.bindings;
        total.drops += stats.drops;
        total.presetsInserted += stats.presetsInserted;
    }
    // The runs did reach what they are meant to check.
    EXPECT_GT(total.undos, 200u);
    EXPECT_GT(total.redos, 100u);
    EXPECT_GT(total.moves, 200u);
    EXPECT_GT(total.undoneWithComments, 20u);
    EXPECT_GT(total.mappingsAdded, 50u);
    EXPECT_GT(total.mappingsRemoved, 20u);
    EXPECT_GT(total.remaps, 20u);
    EXPECT_GT(total.parameterUpdates, 100u);
    EXPECT_GT(total.bypassToggles, 50u);
    EXPECT_GT(total.duplicates, 50u);
    EXPECT_GT(total.bindings, 0u);
    EXPECT_GT(total.drops, 50u);
    EXPECT_GT(total.presetsInserted, 20u);
}

} // namespace
