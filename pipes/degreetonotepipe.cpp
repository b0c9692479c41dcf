/*
 * Adapts the Note to Degree editor to the Degree to Note lookup: it reads the degree count from
 * the record and adds two natural-degree options. Those options are available only while
 * matchesMinor holds, so their availability and tool tips follow from it, and they list the preset
 * as a prerequisite. degreeToNoteNaturalCondition states the same rule as a JSON condition over
 * the pipe JSON keys.
 */
#include "pipes/degreetonotepipe.h"

#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/notenames.h"

#include <QJsonArray>

namespace {

enum : int32_t {
    kPreset = 20,
    kNatural6th = 21,
    kNatural7th = 22,
};

bool isNatural(int32_t i)
{
    return i == kNatural6th || i == kNatural7th;
}

// Inclusive range; it is empty when first is greater than last.
QJsonArray countsFrom(int32_t first, int32_t last)
{
    QJsonArray counts;
    for (int32_t count = first; count <= last; ++count)
        counts.append(count);
    return counts;
}

QJsonObject paramIs(const QString &key, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("eq"), QJsonObject{{QStringLiteral("param"), key}, {QStringLiteral("value"), value}}}};
}

QJsonObject paramIn(const QString &key, const QJsonArray &values)
{
    return QJsonObject{{QStringLiteral("in"), QJsonObject{{QStringLiteral("param"), key}, {QStringLiteral("values"), values}}}};
}

} // namespace

int32_t DegreeToNotePipe::degreeCount(const pipe_t &pipe) const
{
    return pipe_get_nibble9_plus1(&pipe);
}

int32_t DegreeToNotePipe::lookupMode() const
{
    return NOTE_LOOKUP_DEGREE_TO_NOTE;
}

int32_t DegreeToNotePipe::maxDegree(const pipe_t &) const
{
    return 11;
}

PipeParamDependencies DegreeToNotePipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = NoteToDegreePipe::paramDependencies(pipe, param);
    if (isNatural(param->paramIndex()))
        dependencies.addPrerequisite(kPreset);
    return dependencies;
}

QVariant DegreeToNotePipe::nameToolTip(const pipe_t &pipe, const IParam *param) const
{
    if (isNatural(param->paramIndex()))
        return valueToolTip(pipe, param);
    return NoteToDegreePipe::nameToolTip(pipe, param);
}

QVariant DegreeToNotePipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (!isNatural(i))
        return NoteToDegreePipe::valueToolTip(pipe, param);
    if (!matchesMinor(pipe))
        return QStringLiteral("Only available in Minor scale.");
    return QStringLiteral("Override %1th degree as natural.").arg(i == kNatural6th ? 6 : 7);
}

bool DegreeToNotePipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    if (isNatural(param->paramIndex()))
        return matchesMinor(pipe);
    return NoteToDegreePipe::isAvailable(pipe, param);
}

QJsonObject degreeToNoteNaturalCondition()
{
    const int32_t minorCount = int32_t(scale_minor->degreeCount);
    const QString degreeCount = QStringLiteral("degreeCount");
    QJsonArray all;
    all.append(paramIs(QStringLiteral("type"), QStringLiteral("Degree to Note")));
    // A degree count below the Minor scale's count cannot hold all its degrees, so only counts
    // from minorCount to 15 qualify.
    all.append(paramIn(degreeCount, countsFrom(minorCount, 15)));
    for (int32_t p = 0; p < 15; ++p) {
        // Only the first 12 entries of degreeToNote are read; entries 12-14 are compared with 0.
        const int32_t degree = p < 12 ? scale_minor->degreeToNote[p] : 0;
        const QJsonObject test = paramIs(QLatin1String(kRomanNumerals[p]), degree);
        // An entry below the Minor count must always match. A later entry passes when it matches,
        // or when the degree count is at most p, which leaves entry p unused. For example, with a
        // Minor count of 7 and p = 9, degree counts 7-9 pass whatever entry 9 holds.
        if (p < minorCount) {
            all.append(test);
        } else {
            // Entries past the degree count are not in use.
            all.append(QJsonObject{{QStringLiteral("anyOf"), QJsonArray{paramIn(degreeCount, countsFrom(minorCount, p)), test}}});
        }
    }
    return QJsonObject{{QStringLiteral("allOf"), all}};
}
