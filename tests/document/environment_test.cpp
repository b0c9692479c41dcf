// What the program's main sets up before any document exists.

#include "pipecore/pipetypetable.h"

#include <gtest/gtest.h>

namespace {

class DocumentEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initPipeTypeTable(); }
};

const ::testing::Environment *const g_environment = ::testing::AddGlobalTestEnvironment(new DocumentEnvironment);

} // namespace
