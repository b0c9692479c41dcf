/*
 * Checks the text helpers: version strings, the user agent, ISO timestamps and the relative age
 * text. versionString prints three numbers and leaves out the fourth field. hardwareVersionString
 * prints the major number in decimal and the minor as two lowercase hex digits. relativeTimeText
 * measures ages against an application property when that property holds a date-time, and against
 * the clock otherwise. The RelativeTimeText fixture therefore sets the property to one fixed
 * instant and clears it afterwards.
 */
#include "uicommon/uitexts.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

TEST(UiTexts, VersionTexts)
{
    EXPECT_EQ(versionString({1, 17, 0, 0}), QStringLiteral("1.17.0"));
    EXPECT_EQ(versionString({1, 17, 0, 1}), QStringLiteral("1.17.0")) << "the flag is not printed";
    EXPECT_EQ(versionString({255, 0, 9, 0}), QStringLiteral("255.0.9"));

    struct Case { uint8_t major; uint8_t minor; const char *text; };
    const Case cases[] = {{2, 255, "2.ff"}, {1, 10, "1.0a"}, {0, 0, "0.00"}, {12, 0x3c, "12.3c"}};
    for (const Case &c : cases) {
        // For example, major 1 with minor 10 gives "1.0a"; the overload taking a version_info_t
        // ignores its last two fields.
        EXPECT_EQ(hardwareVersionString(c.major, c.minor), QLatin1String(c.text));
        EXPECT_EQ(hardwareVersionString(version_info_t{c.major, c.minor, 7, 1}), QLatin1String(c.text));
    }
}

TEST(UiTexts, UserAgent)
{
    EXPECT_EQ(makeUserAgent("Zentrel Editor", "1.17.0", "Varnek"), "Zentrel Editor/1.17.0 ['Varnek'] Windows");
    // Slashes in the name become underscores, so the only slash left is the one between name and
    // version.
    EXPECT_EQ(makeUserAgent("Zentrel/Editor/x", "2.0.1", "Varnek"), "Zentrel_Editor_x/2.0.1 ['Varnek'] Windows");
    EXPECT_EQ(makeUserAgent("", "", ""), "/ [''] Windows");
}

TEST(UiTexts, IsoTimestampsAreWrittenAsTheyAreAndReadBack)
{
    const QDateTime local(QDate(2024, 3, 9), QTime(7, 5, 3, 42));
    // A time without a zone is written with its fields unchanged and a Z appended; it is not
    // converted to UTC first.
    EXPECT_EQ(isoTimestamp(local), QStringLiteral("2024-03-09T07:05:03.042Z"));

    QDateTime read;
    EXPECT_TRUE(parseIsoDateTime(read, "2024-03-09T07:05:03Z"));
    EXPECT_EQ(read, QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3), Qt::UTC));
    EXPECT_TRUE(parseIsoDateTime(read, "2024-03-09T07:05:03.042+01:00"));
    EXPECT_EQ(read.toUTC(), QDateTime(QDate(2024, 3, 9), QTime(6, 5, 3, 42), Qt::UTC));
    EXPECT_FALSE(parseIsoDateTime(read, "yesterday"));
    // A failed parse also leaves the output invalid rather than holding the earlier result.
    EXPECT_FALSE(read.isValid());
    EXPECT_FALSE(parseIsoDateTime(read, ""));
    EXPECT_FALSE(parseIsoDateTime(read, nullptr));
}

class RelativeTimeText : public ::testing::Test
{
protected:
    void SetUp() override { qApp->setProperty("editorUiFixtureNow", m_now); }
    void TearDown() override { qApp->setProperty("editorUiFixtureNow", QVariant()); }

    // Turns an age in seconds into the epoch timestamp that relativeTimeText takes, counted back
    // from the fixed now; a negative age gives a time in the future.
    uint32_t secondsAgo(qint64 seconds) const { return uint32_t(m_now.toSecsSinceEpoch() - seconds); }

    const QDateTime m_now = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
};

TEST_F(RelativeTimeText, FollowsTheTable)
{
    // The units have fixed lengths, with a month of 30 days and a year of 365. For example, 25
    // hours falls into days and reads "1 day ago", while d - 1 still reads "23 hours ago".
    constexpr qint64 h = 3600, d = 86400, w = 604800, mo = 2592000, y = 31536000;
    struct Case { qint64 age; const char *text; };
    const Case cases[] = {
        {-3600, "Moments ago"}, // in the future
        {0, "Moments ago"},
        {59, "Moments ago"},
        {60, "A few minutes ago"},
        {179, "A few minutes ago"},
        {180, "3 minutes ago"},
        {3599, "59 minutes ago"},
        {h, "1 hour ago"},
        {2 * h - 1, "1 hour ago"},
        {2 * h, "2 hours ago"},
        {25 * h, "1 day ago"},
        {48 * h, "2 days ago"},
        {d - 1, "23 hours ago"},
        {w, "1 week ago"},
        {3 * w, "3 weeks ago"},
        {mo, "1 month ago"},
        {11 * mo, "11 months ago"},
        {y, "1 year ago"},
        {2 * y, "2 years ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(relativeTimeText(secondsAgo(c.age)), QLatin1String(c.text));
    }
}

TEST_F(RelativeTimeText, TheClockServesWithoutAFixture)
{
    qApp->setProperty("editorUiFixtureNow", QVariant());
    // With the property cleared, the real clock is the reference, so a time taken just now reads
    // as moments ago.
    const uint32_t now = uint32_t(QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(relativeTimeText(now), QStringLiteral("Moments ago"));
    EXPECT_EQ(relativeTimeText(now - 3 * 86400), QStringLiteral("3 days ago"));
    // A fixture that is not a date-time does not count.
    qApp->setProperty("editorUiFixtureNow", QStringLiteral("not a time"));
    EXPECT_EQ(relativeTimeText(now - 3 * 86400), QStringLiteral("3 days ago"));
}

} // namespace
