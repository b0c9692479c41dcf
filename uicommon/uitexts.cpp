/*
 * Formats and parses the texts the windows show: ISO time stamps, dotted version numbers, the
 * User-Agent string and an age in words. The age is measured against relativeTimeNow, which a test
 * can pin through an application property, and unitsAgo chooses the unit's wording.
 */
#include "uicommon/uitexts.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>

QString isoTimestamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

bool parseIsoDateTime(QDateTime &time, const char *text)
{
    // A null pointer sets `time` to a null QDateTime, which is invalid, so the result is false and
    // nothing is parsed.
    time = text ? QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate) : QDateTime();
    return time.isValid();
}

QString versionString(const version_info_t &version)
{
    return QStringLiteral("%1.%2.%3").arg(int(version.major)).arg(int(version.minor)).arg(int(version.patch));
}

QString hardwareVersionString(uint8_t major, uint8_t minor)
{
    return QStringLiteral("%1.%2").arg(int(major)).arg(int(minor), 2, 16, QLatin1Char('0'));
}

std::string makeUserAgent(const std::string &name, const std::string &version, const std::string &organisation)
{
    std::string product = name;
    // A slash separates product from version in a User-Agent, so any slash in the name becomes an
    // underscore: name "A/B" with version "1.0" gives "A_B/1.0".
    std::replace(product.begin(), product.end(), '/', '_');
    return product + "/" + version + " ['" + organisation + "'] Windows";
}

namespace {

QDateTime relativeTimeNow()
{
    if (const QCoreApplication *app = QCoreApplication::instance()) {
        // A property that holds no date-time converts to an invalid QDateTime, so the clock is
        // used.
        const QVariant fixture = app->property("editorUiFixtureNow");
        if (fixture.isValid()) {
            const QDateTime now = fixture.toDateTime();
            if (now.isValid())
                return now;
        }
    }
    return QDateTime::currentDateTime();
}

// "%1 <unit>%2 ago" with n = seconds / unit and no plural "s" for exactly one unit.
QString unitsAgo(qint64 seconds, qint64 unit, const char *word)
{
    const qint64 count = seconds / unit;
    // Only a count of exactly one drops the "s": 5400 seconds in hours gives count 1 and "1 hour
    // ago", while 7200 gives "2 hours ago".
    const bool single = seconds >= unit && seconds < 2 * unit;
    return QStringLiteral("%1 %2%3 ago")
        .arg(count)
        .arg(QLatin1String(word))
        .arg(single ? QString() : QStringLiteral("s"));
}

} // namespace

QString relativeTimeText(uint32_t time)
{
    constexpr qint64 kHour = 3600;
    constexpr qint64 kDay = 86400;
    constexpr qint64 kWeek = 604800;
    // A month is taken as 30 days and a year as 365 days.
    constexpr qint64 kMonth = 2592000;
    constexpr qint64 kYear = 31536000;

    // A time later than now gives a negative difference, which lands in the first branch as
    // "Moments ago".
    const qint64 seconds = QDateTime::fromSecsSinceEpoch(qint64(time), Qt::UTC).secsTo(relativeTimeNow());
    if (seconds < 60)
        return QStringLiteral("Moments ago");
    if (seconds < 180)
        return QStringLiteral("A few minutes ago");
    if (seconds < kHour)
        return QStringLiteral("%1 minutes ago").arg(seconds / 60);
    if (seconds < kDay)
        return unitsAgo(seconds, kHour, "hour");
    if (seconds < kWeek)
        return unitsAgo(seconds, kDay, "day");
    if (seconds < kMonth)
        return unitsAgo(seconds, kWeek, "week");
    if (seconds < kYear)
        return unitsAgo(seconds, kMonth, "month");
    return unitsAgo(seconds, kYear, "year");
}
