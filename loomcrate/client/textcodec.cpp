/*
 * Percent-encodes query text and converts the service's timestamps between text and seconds since
 * 1970 in UTC. Parsing walks a shared cursor through small readers that each consume digits or one
 * expected character and fail without reading further. The day count is computed arithmetically
 * and added to the time of day, so parsing needs neither the process time zone nor a C library
 * conversion.
 */
#include "loomcrate/client/textcodec.h"

#include <cstring>
#include <ctime>

namespace loomcrate {

namespace {

bool needsPercentEncoding(unsigned char byte)
{
    if (byte >= 0x80)
        return true;
    static constexpr const char kEncoded[] = " \"#$%&'+,/:;<=>?@[\\]^`{|}~";
    // Only the listed printable characters are matched; the NUL byte is copied unchanged.
    return byte != 0 && std::memchr(kEncoded, byte, sizeof kEncoded - 1) != nullptr;
}

// Reads up to `width` digits at text[pos] (at least one); false when there is none.
bool readNumber(const char *text, size_t length, size_t &pos, int width, int &value)
{
    // The value is accumulated whether or not the caller's range check later passes; the cursor
    // still advances.
    int digits = 0;
    value = 0;
    while (digits < width && pos < length && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool readChar(const char *text, size_t length, size_t &pos, char expected)
{
    if (pos >= length || text[pos] != expected)
        return false;
    ++pos;
    return true;
}

bool readRanged(const char *text, size_t length, size_t &pos, int width, int low, int high, int &value)
{
    return readNumber(text, length, pos, width, value) && value >= low && value <= high;
}

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range carry over
// as a calendar time conversion does.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Normalises the month first: month 13 of 2020 becomes month 1 of 2021.
    year += (month - 1) / 12;
    month = (month - 1) % 12 + 1;
    // Counts years from March so that a leap day falls at the end of the year. Traced for
    // 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
    // 4*146097+135080-719468 gives 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::string urlEncode(std::string_view text)
{
    static constexpr const char kHex[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (needsPercentEncoding(byte)) {
            encoded += '%';
            // 0xC3 becomes "%c3": high nibble, then low nibble.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0f];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

result_t parseTimestamp(const char *text, size_t length, int64_t &out)
{
    out = -1;
    // At least 22 characters are needed; "2021-03-04T10:20:30+02:00" has 25.
    if (!text || length <= 21)
        return -4;
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Days are checked only against 1 to 31, so February 31 carries into March; seconds up to 61
    // carry into the next minute.
    if (!readNumber(text, length, pos, 4, year) || !readChar(text, length, pos, '-')
        || !readRanged(text, length, pos, 2, 1, 12, month) || !readChar(text, length, pos, '-')
        || !readRanged(text, length, pos, 2, 1, 31, day) || !readChar(text, length, pos, 'T')
        || !readRanged(text, length, pos, 2, 0, 23, hour) || !readChar(text, length, pos, ':')
        || !readRanged(text, length, pos, 2, 0, 59, minute) || !readChar(text, length, pos, ':')
        || !readRanged(text, length, pos, 2, 0, 61, second))
        return -4;
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    if (seconds == -1)
        return -4;
    if (pos < length && (text[pos] == '+' || text[pos] == '-')) {
        const bool ahead = text[pos] == '+';
        size_t offsetPos = pos + 1;
        int offsetHours = 0, offsetMinutes = 0;
        if (readRanged(text, length, offsetPos, 2, 0, 23, offsetHours) && readChar(text, length, offsetPos, ':')
            && readRanged(text, length, offsetPos, 2, 0, 59, offsetMinutes)) {
            const int64_t offset = offsetHours * 3600 + offsetMinutes * 60;
            // An offset ahead of UTC is subtracted: 10:20:30+02:00 becomes 08:20:30 UTC.
            seconds += ahead ? -offset : offset;
        }
    }
    out = seconds;
    return 0;
}

result_t formatTimestamp(int64_t seconds, std::string &out)
{
    out.clear();
    if (seconds == 0) {
        out = "9999-12-31T:23:59:59Z";
        return 0;
    }
    const time_t time = static_cast<time_t>(seconds);
    // Rejects a value that a narrower time_t cannot hold.
    if (static_cast<int64_t>(time) != seconds)
        return -4;
    std::tm parts{};
    if (!gmtime_r(&time, &parts))
        return -4;
    char buffer[21];
    const size_t written = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // strftime returns 0 when the text does not fit in the buffer; a three-digit year gives 19
    // characters. Either way the count is not 20, and the call fails.
    if (written != 20)
        return -4;
    out.assign(buffer, written);
    return 0;
}

} // namespace loomcrate
