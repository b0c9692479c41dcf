// What the program's main sets up before any document exists: the pipe kinds' table, which the
// document's parameter edits (a bypass toggled from the view) go through.

#include "pipecore/pipetypetable.h"

#include <gtest/gtest.h>

namespace {

class ViewsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initPipeTypeTable(); }
};

const ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(new ViewsEnvironment);

} // namespace
