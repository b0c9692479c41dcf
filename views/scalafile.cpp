/*
 * Converts microtuning value lists to and from two texts: the count-prefixed microtuning text and
 * Scala files. readScala walks a stream through description, count and pitch states and passes
 * each pitch line to parseScalaPitch, which gives cents directly or through ratioToCents. Readers
 * build their result in locals and hand it over only on success, and they reserve at most
 * kReserveBound entries from a stated count.
 */
#include "views/scalafile.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Room reserved ahead for the pitches a file's count line announces. The count is outside input,
// so no more than a hub slot can hold is reserved from it; longer lists grow as lines are read.
constexpr unsigned kReserveBound = 128;

// The text up to its first character that is not an ASCII decimal digit.
QString leadingDigits(const QString &text)
{
    // For "12abc" the loop stops at index 2 and gives "12"; a text that does not start with a
    // digit gives no digits, so the caller's toUInt reports failure.
    int end = 0;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    return text.left(end);
}

} // namespace

QString formatMicrotuningValues(const std::vector<float> &values)
{
    // The count line comes first, then six fixed decimals per value, so 100.5 becomes
    // "100.500000"; an empty list gives just "0\n".
    QString text = QString::number(values.size()) + QLatin1Char('\n');
    for (float value : values)
        text += QString::number(double(value), 'f', 6) + QLatin1Char('\n');
    return text;
}

std::vector<float> parseMicrotuningValues(const QString &text)
{
    // SkipEmptyParts lets a trailing "\n" or blank lines pass without counting as values.
    const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    bool ok = false;
    const unsigned count = parts.first().toUInt(&ok, 10);
    if (!ok || count == 0)
        return {};
    // The count must match the lines that follow; checking first reserves nothing by the count.
    if (unsigned(parts.size() - 1) != count)
        return {};
    std::vector<float> values;
    values.reserve(size_t(parts.size() - 1));
    for (int i = 1; i < parts.size(); ++i) {
        const float value = parts.at(i).toFloat(&ok);
        if (!ok)
            return {};
        values.push_back(value);
    }
    return values;
}

QString microtuningToScala(const Microtuning &tuning)
{
    if (tuning.isEmpty())
        return QStringLiteral("! Empty\n\n0\n");
    return tuning.description + QLatin1Char('\n') + formatMicrotuningValues(tuning.values);
}

bool readScala(Microtuning &tuning, QTextStream &stream)
{
    // Cleared first, so the record is empty on every false return.
    tuning = Microtuning{};

    enum class State { Description, Count, Pitches };
    State state = State::Description;
    unsigned count = 0;
    QString description;
    std::vector<float> values;

    while (!stream.atEnd()) {
        QString line = stream.readLine();
        // Truncation comes before the "!" test, so a long comment line is still skipped.
        if (line.size() > kScalaMaxLineLength)
            line.truncate(kScalaMaxLineLength);
        if (line.startsWith(QLatin1Char('!')))
            continue;
        // The description line is neither trimmed nor skipped when blank, so an empty line right
        // after the comments becomes an empty description.
        if (state == State::Description) {
            description = line;
            state = State::Count;
            continue;
        }
        // From the count line on, blank lines are ignored and runs of white space collapse to
        // single spaces, which parseScalaPitch relies on when it splits on ' '.
        line = line.simplified();
        if (line.isEmpty())
            continue;
        if (state == State::Count) {
            bool ok = false;
            count = line.toUInt(&ok, 10);
            if (!ok)
                return false;
            // A stated count of 1000000 reserves only 128 entries; the vector grows beyond that
            // only as pitch lines actually arrive.
            values.reserve(std::min(count, kReserveBound));
            state = State::Pitches;
            continue;
        }
        // A pitch past the stated count fails at once, without reading the rest of the stream.
        if (values.size() >= count)
            return false;
        float cents = 0;
        if (!parseScalaPitch(line, &cents))
            return false;
        values.push_back(cents);
    }

    // Fewer pitches than the count fail here; a count of 0 with no pitch lines passes, as does a
    // stream that ends before any count line, since count is still 0.
    if (values.size() != count)
        return false;
    tuning.description = description;
    tuning.values = std::move(values);
    return true;
}

bool parseScalaPitch(const QString &line, float *cents)
{
    // Only the first word is taken as the value, so anything after it on the line, such as a
    // label, is ignored.
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;

    const int dotAt = line.indexOf(QLatin1Char('.'));
    const int slashAt = line.indexOf(QLatin1Char('/'));
    // A missing mark counts as INT_MAX, so "100.0" (dot at 3, no slash) is cents, "3/2" (slash at
    // 1, no dot) is a ratio, and "2", with neither mark, takes the ratio path as 2/1.
    const int dot = dotAt < 0 ? INT_MAX : dotAt;
    const int slash = slashAt < 0 ? INT_MAX : slashAt;

    if (dot < slash) {
        bool ok = false;
        const float value = parts.first().toFloat(&ok);
        if (ok)
            *cents = value;
        return ok;
    }

    const QString &first = parts.first();
    QString numeratorText = first;
    QString denominatorText;
    const int slashInFirst = first.indexOf(QLatin1Char('/'));
    // For "3/2" the numerator is "3" and the denominator "2"; for "3 /2" the slash lies outside
    // the first word, so the denominator comes from the text after the slash in the whole line.
    if (slashInFirst >= 0) {
        numeratorText = first.left(slashInFirst);
        denominatorText = first.mid(slashInFirst + 1);
    } else if (slashAt >= 0) {
        denominatorText = line.mid(slashAt + 1);
        const int blank = denominatorText.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            denominatorText = denominatorText.right(denominatorText.size() - blank);
    }

    bool ok = false;
    // leadingDigits drops any non-digit tail, so "3abc" reads as 3.
    const unsigned numerator = leadingDigits(numeratorText).toUInt(&ok, 10);
    if (!ok)
        return false;

    // With no denominator text a whole number n stays n/1; a zero denominator is rejected, while a
    // zero numerator passes on to ratioToCents.
    unsigned denominator = 1;
    const QStringList denominatorParts = denominatorText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!denominatorParts.isEmpty()) {
        denominator = leadingDigits(denominatorParts.first()).toUInt(&ok, 10);
        if (!ok || denominator == 0)
            return false;
    }

    *cents = ratioToCents(numerator, denominator);
    return true;
}

float ratioToCents(unsigned a, unsigned b)
{
    // 3/2 gives 1200 · ln 1.5 / ln 2 ≈ 701.955 cents, and 2/1 gives 1200.
    return float(1200.0 * std::log(double(a) / double(b)) / std::log(2.0));
}

bool microtuningValuesFinite(const std::vector<float> &values)
{
    // An empty list counts as all finite.
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}
