// The empty preset zentrel-mcp serves is a preset the editor accepts: the same schema identifier
// the editor writes into its exports, and valid against the editor's preset schema.

#include "document/presetschema.h"
#include "mcp/resources.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace emptypreset_test {

TEST(EmptyPreset, CarriesTheEditorsSchemaIdAndPassesItsSchema)
{
    EXPECT_STREQ(mcp_stdio_http::kEmptyPresetSchemaUrl, kPresetSchemaId);
    const std::string text = mcp_stdio_http::compactJson(mcp_stdio_http::emptyPresetDocument());
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    ASSERT_TRUE(document.isObject());
    QString error;
    EXPECT_TRUE(validatePresetJson(document, &error)) << error.toStdString();
    EXPECT_TRUE(validatePresetJsonInFull(document, &error)) << error.toStdString();
}

} // namespace emptypreset_test
