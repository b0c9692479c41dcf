// The icon cache's numbers start at 1 in a process; this program composes no icon before its test.

#include "views/pipeiconcache.h"

#include "pipes/ipipenameprovider.h"

#include <QPixmapCache>

#include <gtest/gtest.h>

namespace {

// Name provider whose short name carries the pipe's first byte. Each of the ten pipes below
// therefore gets its own label, and the tenth icon's SVG can be found by "LABEL 9".
class NumberedLabels : public IPipeNameProvider
{
public:
    QString portLabel(int *, int, uint8_t, int) const override { return {}; }
    QString pipeShortName(const pipe_t &pipe, bool) const override
    {
        return QStringLiteral("LABEL %1").arg(pipe.bytes[0]);
    }
};

TEST(PipeIconNumbering, TenthComposedIconIsA)
{
    PipeIconCache *cache = PipeIconCache::instance();
    // Zero holds only when no icon has been composed earlier in the process. That is why this test
    // runs in a program of its own.
    ASSERT_EQ(cache->lastNumber(), 0u);
    NumberedLabels labels;

    QIcon icons[10];
    for (int i = 0; i < 10; ++i) {
        pipe_t pipe{};
        pipe_set_type(&pipe, PIPE_TYPE_TRANSPOSE);
        pipe.bytes[0] = uint8_t(i);
        icons[i] = cache->pipeIcon(pipe, false, &labels);
        EXPECT_EQ(cache->lastNumber(), unsigned(i + 1));
    }

    QPixmap cached;
    // Drawing the first icon at 64x80 is what puts its pixmap into QPixmapCache, under a key that
    // carries the icon's number 1.
    ASSERT_FALSE(icons[0].pixmap(QSize(64, 80)).isNull());
    EXPECT_TRUE(QPixmapCache::find(QStringLiteral("pie_1_64x80_4"), &cached));
    EXPECT_EQ(cached.size(), QSize(64, 80));

    // The tenth icon's key holds "a" where the first holds "1". It is absent until that icon is
    // drawn, and afterwards the cached pixmap is the very one returned, as the equal cacheKey
    // shows.
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("pie_a_64x80_4"), &cached));
    const QPixmap tenth = icons[9].pixmap(QSize(64, 80), QIcon::Normal, QIcon::Off);
    ASSERT_FALSE(tenth.isNull());
    ASSERT_TRUE(QPixmapCache::find(QStringLiteral("pie_a_64x80_4"), &cached));
    EXPECT_EQ(cached.cacheKey(), tenth.cacheKey());
    EXPECT_TRUE(cache->svgData(10).contains("LABEL 9"));
}

} // namespace
