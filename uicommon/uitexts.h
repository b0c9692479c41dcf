#pragma once

// Texts the windows share: time stamps, version texts, the HTTP User-Agent and relative ages.
// Pure functions except relativeTimeText, which reads the clock. GUI thread (relativeTimeText reads
// a property of the application object).

#include "pipecore/versioninfo.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

// "yyyy-MM-ddTHH:mm:ss.zzzZ" of the time as it is (not converted to UTC; T and Z are literal).
QString isoTimestamp(const QDateTime &time);
// Reads an ISO 8601 date-time into `time`; whether it is valid. A null text gives false.
bool parseIsoDateTime(QDateTime &time, const char *text);

// "major.minor.patch" in decimal without padding ("1.17.0"); the flag byte is not printed.
QString versionString(const version_info_t &version);
// "major.minor" with the minor byte as two lower-case hexadecimal digits (1 and 10: "1.0a").
QString hardwareVersionString(uint8_t major, uint8_t minor);
inline QString hardwareVersionString(const version_info_t &version)
{
    return hardwareVersionString(version.major, version.minor);
}

// "<name>/<version> ['<organisation>'] Windows", every "/" of the name replaced by "_".
std::string makeUserAgent(const std::string &name, const std::string &version, const std::string &organisation);

// The age of a time (seconds since 1970, UTC) in words: "Moments ago", "A few minutes ago",
// "%1 minutes ago", "%1 hour%2 ago", ... "%1 year%2 ago". Now is the application object's property
// "editorUiFixtureNow" when it holds a valid date-time (tests and screenshots), else the clock.
QString relativeTimeText(uint32_t time);
