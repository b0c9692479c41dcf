// The patch examples zentrel-mcp hands to AI models, applied in turn to the shipped example
// "Transpose Up an Octave" as the editor's preset patch applies them, each take less than a
// sixty-thousandth of the patch's work budget.

#include "localapi/jsonpatchops.h"
#include "localapi/presetpatch.h"
#include "mcp/resources.h"
#include "support/localapi/patchdocument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace patchexampleswork_test {

TEST(PatchExamples, EachTakesATinyPartOfTheWorkBudget)
{
    QFile file(QDir(QStringLiteral(ZT_EXAMPLES_DIR)).filePath(QStringLiteral("transpose-octave.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    localapi_fakes::PatchDocument rig(file.readAll());
    ASSERT_TRUE(rig.importError.isEmpty()) << rig.importError.toStdString();

    const nlohmann::json examples = mcp_stdio_http::patchExamplesDocument().at("examples");
    ASSERT_EQ(examples.size(), 15u);
    for (const nlohmann::json &entry : examples) {
        SCOPED_TRACE(entry.at("title").get<std::string>());
        const QJsonArray operations =
            QJsonDocument::fromJson(QByteArray::fromStdString(entry.at("patch").dump())).array();
        QJsonObject patched;
        int failedIndex = -1;
        QString errorCode;
        QString message;
        size_t work = 0;
        ASSERT_TRUE(applyJsonPatchOps(rig.exported(), operations, &patched, &failedIndex, &errorCode, &message, &work))
            << message.toStdString();
        EXPECT_GT(work, 0u);
        EXPECT_LT(work, kMaxPatchWorkBytes / 65536); // 1 KiB; the largest, a row moved, some 300 bytes

        // Applied as the route applies it, so that the next example meets the preset this one left.
        int status = 0;
        const QJsonObject answer = applyPresetPatch(
            *rig.document, nullptr, nullptr,
            QJsonObject{{"expectedRevision", qint64(rig.document->revision())}, {"patch", operations}}, &status);
        ASSERT_EQ(status, 200) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_EQ(answer.value("wouldChange"), QJsonValue(true));
    }
}

} // namespace patchexampleswork_test
