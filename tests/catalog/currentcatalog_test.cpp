// The process-wide current catalog as the catalog library sets it up.

#include "printers.h"
#include "catalogfixture.h"

#include "catalog/currentcatalog.h"
#include "catalog/parametercatalog.h"

#include "pipecore/records_cc.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class CurrentCatalogTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setParameterCatalogBuilder(nullptr);
        setParameterCatalog(nullptr);
    }
};

TEST_F(CurrentCatalogTest, TheDefaultFileSitsBesideTheProgram)
{
    EXPECT_EQ(defaultCatalogPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/ccnrpn.db"));
    EXPECT_EQ(parameterCatalogPath(), defaultCatalogPath());
}

TEST_F(CurrentCatalogTest, TheInstalledBuilderOpensTheFileInUseOnFirstUse)
{
    setParameterCatalog(nullptr);
    installParameterCatalogBuilder();
    EXPECT_FALSE(hasParameterCatalog());
    IParameterCatalog *current = parameterCatalog();
    EXPECT_TRUE(hasParameterCatalog());
    const auto *catalog = dynamic_cast<ParameterCatalog *>(current);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->path(), parameterCatalogPath());
    EXPECT_EQ(parameterCatalog(), current) << "built once";

    // No catalog file ships beside the test program: the catalog is current all the same, says
    // why it is empty, and still names registered parameters.
    EXPECT_EQ(current->errorString(), QStringLiteral("Parameter catalog is unavailable."));
    pipe_t rpn;
    cc_nrpn_init(&rpn, 0, 1);
    EXPECT_EQ(current->parameterName(rpn), QStringLiteral("Pitch bend sensitivity"));
}

TEST_F(CurrentCatalogTest, ACatalogMadeCurrentAnswersForTheProcess)
{
    CatalogFixture fixture;
    setParameterCatalog(std::make_unique<ParameterCatalog>(fixture.writeSample(QStringLiteral("ccnrpn.db"))));
    CatalogProduct product;
    ASSERT_TRUE(parameterCatalog()->productName(12, &product));
    EXPECT_EQ(product.name, QStringLiteral("Pulse"));
}

} // namespace
