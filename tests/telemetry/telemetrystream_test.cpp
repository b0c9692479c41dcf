// The upload body: key headers before the first packed event of their key, the 65,536-byte bound
// with rows left for a later batch, empty rows, and length fields read back as the collector does.

#include "telemetry/telemetrystream.h"

#include "telemetrycollector/telemetrystreamreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row
{
    int64_t id;
    char key;  // 0: an empty key
    int size;  // event bytes (0: empty)
};

QByteArray keyBytes(char key)
{
    return key ? QByteArray(256, key) : QByteArray();
}

// Each body item as "k<key>" or "e<size>", in order.
std::vector<std::string> layout(const QByteArray &body)
{
    const zttest::TelemetryStreamContent content =
        zttest::readTelemetryStream(std::string_view(body.constData(), size_t(body.size())));
    EXPECT_TRUE(content.ok) << content.error;
    std::vector<std::string> items;
    for (const zttest::TelemetryStreamItem &item : content.items)
        items.push_back(item.isKey ? "k" + std::string(1, item.bytes.at(0)) : "e" + std::to_string(item.bytes.size()));
    return items;
}

TEST(TelemetryStream, KeyHeadersAndTheBodyBound)
{
    // The largest event that fits alone after a header of a 256-byte key.
    const int alone = TelemetryStreamPacker::maxEventBytes(256);
    ASSERT_EQ(alone, 65536 - 1 - 4 - 256 - 4);
    struct Case
    {
        const char *name;
        std::vector<Row> rows;
        std::vector<int64_t> packed;
        std::vector<std::string> layout;
    };
    const Case cases[] = {
        {"two keys, a header before each key's first event",
         {{1, 'A', 48}, {2, 'A', 32}, {3, 'B', 64}, {4, 'B', 16}},
         {1, 2, 3, 4},
         {"kA", "e48", "e32", "kB", "e64", "e16"}},
        {"the first event of a new key does not fit: its header goes before the next one that does",
         {{1, 'A', 60000}, {2, 'B', 6000}, {3, 'B', 32}},
         {1, 3},
         {"kA", "e60000", "kB", "e32"}},
        {"a row that does not fit is left and later rows of the same key are taken",
         {{1, 'A', 40000}, {2, 'A', 30000}, {3, 'A', 64}},
         {1, 3},
         {"kA", "e40000", "e64"}},
        {"rows with an empty key or event are skipped",
         {{1, 0, 32}, {2, 'A', 0}, {3, 'A', 16}},
         {3},
         {"kA", "e16"}},
        {"an event that fits alone exactly",
         {{1, 'A', alone}},
         {1},
         {"kA", "e" + std::to_string(alone)}},
        {"one byte more never fits",
         {{1, 'A', alone + 1}, {2, 'A', 16}},
         {2},
         {"kA", "e16"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryStreamPacker packer;
        for (const Row &row : c.rows)
            packer.add(row.id, keyBytes(row.key), QByteArray(row.size, 'x'));
        EXPECT_EQ(packer.packedIds(), c.packed);
        EXPECT_LT(packer.size(), 65536);
        EXPECT_EQ(layout(packer.body()), c.layout);
    }
}

TEST(TelemetryStream, LengthFieldsAreBigEndianWithTheKeyFlag)
{
    TelemetryStreamPacker packer;
    ASSERT_TRUE(packer.add(7, QByteArray(256, 'K'), QByteArray(0x1234, 'e')));
    const QByteArray body = packer.body();
    ASSERT_EQ(body.size(), 4 + 256 + 4 + 0x1234);
    EXPECT_EQ(body.left(4), QByteArray::fromHex("80000100"));
    EXPECT_EQ(body.mid(260, 4), QByteArray::fromHex("00001234"));
    // A second event of the same key has no header of its own.
    ASSERT_TRUE(packer.add(8, QByteArray(256, 'K'), QByteArray(16, 'f')));
    EXPECT_EQ(packer.size(), body.size() + 4 + 16);
}

TEST(TelemetryStream, RowBytesAreLentForTheCallOnly)
{
    // As a statement lends its columns until its next step: one buffer, overwritten row by row.
    QByteArray column(256, 'A');
    TelemetryStreamPacker packer;
    ASSERT_TRUE(packer.add(1, QByteArray::fromRawData(column.constData(), column.size()), QByteArray(16, 'x')));
    column.fill('B');
    ASSERT_TRUE(packer.add(2, QByteArray::fromRawData(column.constData(), column.size()), QByteArray(16, 'y')));
    EXPECT_EQ(layout(packer.body()), (std::vector<std::string>{"kA", "e16", "kB", "e16"}));
}

TEST(TelemetryStream, NothingPackedLeavesAnEmptyBody)
{
    TelemetryStreamPacker packer;
    EXPECT_FALSE(packer.add(1, QByteArray(), QByteArray(16, 'x')));
    EXPECT_FALSE(packer.add(2, QByteArray(256, 'K'), QByteArray(70000, 'x')));
    EXPECT_EQ(packer.size(), 0);
    EXPECT_TRUE(packer.packedIds().empty());
}

} // namespace
