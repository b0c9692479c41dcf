/*
 * Checks that pipeHelpUrl turns a pipe record into a local file URL for its help page inside the
 * documentation directory. The fixture points that directory at the built help pages before each
 * test and clears it afterwards, because the setting is global. A record whose type key is empty
 * falls back to quick-links.html, and every other page is named after the record's type key plus
 * ".html".
 */
#include "pipes/pipehelpurl.h"

#include "pipecore/records_basic.h"
#include "pipecore/records_scale.h"
#include "pipes/pipetypenames.h"
#include "uicommon/helppages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

class PipeHelpUrl : public ::testing::Test
{
protected:
    void SetUp() override { setDocumentationDirectory(QStringLiteral(ZT_HELP_PAGES_DIR)); }
    void TearDown() override { setDocumentationDirectory(QString()); }

    // Zeroes every byte before setting the type, so the page depends on the type alone.
    static pipe_t record(uint8_t type)
    {
        pipe_t pipe;
        std::memset(&pipe, 0, sizeof pipe);
        pipe_set_type(&pipe, type);
        return pipe;
    }
};

TEST_F(PipeHelpUrl, ARecordWithoutAKeyShowsTheQuickLinks)
{
    pipe_t empty;
    std::memset(&empty, 0, sizeof empty);
    const QUrl url = pipeHelpUrl(empty);
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), QStringLiteral("quick-links.html"));
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));

    const pipe_t unknown = record(45); // ids 39-63 name no kind
    EXPECT_EQ(QFileInfo(pipeHelpUrl(unknown).toLocalFile()).fileName(), QStringLiteral("quick-links.html"));
}

TEST_F(PipeHelpUrl, EveryTypeKeyHasItsPage)
{
    int keyed = 0;
    // Inputs and outputs are tried with ports 0 to 16, and Note to Degree with lookup types 0 to
    // 2, because their keys depend on those fields. Every other type is tried once: the break
    // leaves the inner loop after variant 0.
    for (int type = 0; type < 64; ++type) {
        for (int variant = 0; variant < 17; ++variant) {
            pipe_t pipe = record(uint8_t(type));
            if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT)
                io_set_port(&pipe, port_t(variant));
            else if (type == PIPE_TYPE_NOTE_TO_DEGREE && variant < 3)
                note_lookup_set_type(&pipe, uint8_t(variant));
            else if (variant > 0)
                break;
            const QString key = pipeTypeKey(pipe);
            const QFileInfo page(pipeHelpUrl(pipe).toLocalFile());
            SCOPED_TRACE(testing::Message() << "type " << type << " variant " << variant << " key " << key.toStdString());
            EXPECT_TRUE(page.isFile());
            // The page must exist as a file and be named after the key, or "quick-links" when the
            // key is empty.
            EXPECT_EQ(page.fileName(), (key.isEmpty() ? QStringLiteral("quick-links") : key) + QStringLiteral(".html"));
            keyed += key.isEmpty() ? 0 : 1;
        }
    }
    // Guards against a key function that returns empty for nearly every type, which would
    // otherwise pass the loop on quick links alone.
    EXPECT_GT(keyed, 40);
}

TEST_F(PipeHelpUrl, AFolderWithSpaces)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A nested folder with spaces in its name checks that the local path comes back unchanged
    // after the trip through a URL.
    const QString folder = root.filePath(QStringLiteral("My Documents/Zentrel help"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_HELP_PAGES_DIR "/transpose.html"), folder + QStringLiteral("/transpose.html")));
    setDocumentationDirectory(folder);
    pipe_t transpose = record(PIPE_TYPE_TRANSPOSE);
    const QUrl url = pipeHelpUrl(transpose);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.toLocalFile(), folder + QStringLiteral("/transpose.html"));
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

} // namespace
