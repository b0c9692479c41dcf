// The preset file rules: which names are JSON, the extension a save gets, reading and writing both
// forms, and a save that fails leaving the old file as it was.

#include "app/presetfiles.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetfiles_test {

namespace {

// Value types are registered before the model is built; the comment capacity is set so saves can
// carry the description.
struct Document
{
    Document()
    {
        registerValueTypes();
        model = std::make_unique<PipelineModel>(nullptr, &stack, 256, 64, nullptr, nullptr, &sync, nullptr);
        model->setCommentCapacity(1024);
    }
    // The undo stack is cleared while the model still exists, and only then is the model released.
    ~Document()
    {
        stack.clear();
        model.reset();
    }

    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Succeeds only if the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Both checks agree on every case. The ".json" must be the last suffix, with a dot before it and
// in any case; a folder named .json does not count, and neither does a name that merely ends in
// "json".
TEST(PresetFileNames, JsonSuffixIgnoresCase)
{
    struct Case
    {
        const char *path;
        bool suffix;
        bool fileName;
    } cases[] = {
        {"p.json", true, true},          {"/a/b/p.JSON", true, true}, {"p.Json", true, true},
        {"p.ztp", false, false},         {"p", false, false},         {"p.json.ztp", false, false},
        {"/dir.json/p.ztp", false, false}, {"pjson", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hasJsonSuffix(QString::fromUtf8(c.path)), c.suffix) << c.path;
        EXPECT_EQ(hasJsonFileName(QString::fromUtf8(c.path)), c.fileName) << c.path;
    }
}

TEST(PresetFileNames, SaveExtensionFollowsFilterThenName)
{
    const QString pipelines = QString::fromLatin1(kPresetSaveSelectedFilter);
    const QString jsonFilter = QStringLiteral("JSON Presets (*.json)");
    struct Case
    {
        QString filter;
        const char *chosen;
        const char *saved;
    } cases[] = {
        {jsonFilter, "/d/p", "/d/p.json"},
        {jsonFilter, "/d/p.json", "/d/p.json"},
        {jsonFilter, "/d/p.ztp", "/d/p.ztp.json"},
        {pipelines, "/d/p", "/d/p.ztp"},
        {pipelines, "/d/p.ztp", "/d/p.ztp"},
        {pipelines, "/d/p.ZTP", "/d/p.ZTP"},
        {pipelines, "/d/p.JSON", "/d/p.JSON"},
        {QStringLiteral("Other (*.json)"), "/d/p", "/d/p.json"},
        {QStringLiteral("Both (*.ztp *.json)"), "/d/p", "/d/p.ztp"},
        {QString(), "/d/p", "/d/p.ztp"},
    };
    for (const Case &c : cases) {
        const QString chosen = QString::fromUtf8(c.chosen);
        EXPECT_EQ(withExtension(chosen, presetSaveExtension(c.filter, chosen)), QString::fromUtf8(c.saved))
            << c.chosen << " / " << c.filter.toStdString();
    }
}

// Each name is saved, then read back into a fresh document. The file starts with '{' exactly when
// the name ends in .json in any case, and the non-ASCII description must survive either form.
TEST(PresetFiles, BinaryAndJsonSavesReadBackToTheSameDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"p.ztp", "p.json", "p.JSON"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        Document written;
        written.model->setDescription(QStringLiteral("A preset \u00e9"));
        QString error;
        ASSERT_EQ(savePresetFile(*written.model, path, nullptr, nullptr, &error, nullptr), PresetSaveResult::Saved)
            << name << ": " << error.toStdString();
        const QByteArray bytes = fileBytes(path);
        EXPECT_EQ(bytes.startsWith('{'), hasJsonFileName(path)) << name;

        Document read;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The reader is told the format by the name's suffix, not by looking at the bytes.
        EXPECT_TRUE(readPresetData(*read.model, file, hasJsonSuffix(path), nullptr, nullptr, &error, nullptr))
            << name << ": " << error.toStdString();
        EXPECT_EQ(read.model->description(), QStringLiteral("A preset \u00e9")) << name;
    }
}

TEST(PresetFiles, DamagedFilesAnswerFalseWithTheirReason)
{
    Document document;
    document.model->setDescription(QStringLiteral("kept"));

    QBuffer binary;
    binary.setData(QByteArray("not a preset stream"));
    binary.open(QIODevice::ReadOnly);
    // Starting from "stale" shows that the reader overwrites the error with its own reason.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(readPresetData(*document.model, binary, false, nullptr, nullptr, &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("The file is not a Zentrel preset."));

    Document json;
    json.model->setDescription(QStringLiteral("kept"));
    QBuffer text;
    text.setData(QByteArray("{ not json"));
    text.open(QIODevice::ReadOnly);
    error.clear();
    EXPECT_FALSE(readPresetData(*json.model, text, true, nullptr, nullptr, &error, nullptr));
    EXPECT_FALSE(error.isEmpty());
    // A JSON parse failure leaves the document's existing description untouched.
    EXPECT_EQ(json.model->description(), QStringLiteral("kept"));
}

// The writer writes part of the data and then fails. The result is WriteFailed with the writer's
// own message, the old bytes stay unchanged, and the folder holds only the original file; Hidden
// is included so that dot-files count too.
TEST(PresetFiles, AWriterFailingHalfwayLeavesThePreviousFileByteIdentical)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.ztp"));
    const QByteArray previous("the user's previous preset");
    ASSERT_TRUE(writeBytes(path, previous));

    QString error;
    const PresetSaveResult result = saveFileAtomically(
        path,
        [](QFileDevice &device, QString *writeError) {
            device.write("half of a new pre");
            *writeError = QStringLiteral("Error when saving preset data.");
            return false;
        },
        &error);
    EXPECT_EQ(result, PresetSaveResult::WriteFailed);
    EXPECT_EQ(error, QStringLiteral("Error when saving preset data."));
    EXPECT_EQ(fileBytes(path), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("p.ztp")});
}

// A folder that does not exist cannot be opened for writing, so the save reports OpenFailed and no
// file appears.
TEST(PresetFiles, ASaveThatCannotOpenChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Document document;
    QString error;
    EXPECT_EQ(savePresetFile(*document.model, dir.filePath(QStringLiteral("missing/p.ztp")), nullptr, nullptr, &error,
                             nullptr),
              PresetSaveResult::OpenFailed);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/p.ztp"))));
}

} // namespace file_presetfiles_test
