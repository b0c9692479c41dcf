/*
 * Turns typed text into a number for a NoteValue template. Roman kinds accept Roman numerals; the
 * other kinds accept note or degree names, decimal numbers, or a note with an octave. The
 * template's displayShift is subtracted, and ok is set only when the result lies within the
 * template's bounds. validate maps parse onto Qt's three states, and the optional subclass adds
 * "off" as −1.
 */
#include "pipes/notevaluevalidator.h"

#include "pipes/notenames.h"

#include <QRegularExpression>

#include <iterator>

namespace {

// Removing every blank lets "C #" match "C#".
QString withoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

// The comparison is exact, so callers upper-case the text first.
template <size_t N>
int indexIn(const char *const (&table)[N], const QString &text)
{
    for (size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(table[i]))
            return int(i);
    }
    return -1;
}

} // namespace

NoteValueValidator::NoteValueValidator(const NoteValue &noteTemplate) : QValidator(nullptr), m_template(noteTemplate)
{
}

int32_t NoteValueValidator::parse(const QString &text, bool *ok) const
{
    const int64_t shift = m_template.displayShift;
    bool named = false;
    int64_t number = 0;
    // The text is compacted and upper-cased so "iv" or "c#" match the tables.
    const QString upper = withoutBlanks(text).toUpper();

    if (m_template.noteKind == NoteValue::RomanNumeral) {
        const int i = indexIn(kRomanNumerals, upper);
        named = i >= 0;
        // A missing numeral gives −1, but named stays false, so the number is ignored.
        number = i - shift;
    } else {
        // A bare note or degree name gives its index whatever the kind shows.
        for (int i = 0; i <= 12 && !named; ++i) {
            // Degree names are tested before note names at each index: "IV" gives 5, "D" gives 2
            // and "I^" gives 12, each minus the shift.
            if (upper == QLatin1String(kDegreeNames[i]) || (i < 12 && upper == QLatin1String(kNoteNames[i]))) {
                named = true;
                number = i - shift;
            }
        }
        if (!named) {
            bool isNumber = false;
            // The original text is parsed here, not the compacted copy; "12" gives 12 − shift.
            const int n = text.toInt(&isNumber, 10);
            if (isNumber) {
                named = true;
                number = n - shift;
            }
        }
        if (!named) {
            // Octave 10 is the top octave's number where middle C is C5 (120-127 are C10-G10).
            static const QRegularExpression noteWithOctave(QStringLiteral("\\A([A-Ga-g]#?)(10|-?[0-9])\\z"));
            // The regex runs on the original text, so blanks inside make it fail.
            const QRegularExpressionMatch match = noteWithOctave.match(text);
            if (match.hasMatch()) {
                const int pitch = indexIn(kNoteNames, match.captured(1).toUpper());
                const int octave = match.captured(2).toInt();
                const int s = noteOctaveShift(m_template.effectiveStyle());
                named = pitch >= 0;
                // "C4" with style shift 0 gives (4 + 0 + 1) × 12 = 60; with style 1 (shift −1),
                // "C5" gives (5 − 1 + 1) × 12 = 60. Names such as "E#" are not in kNoteNames,
                // leaving named false.
                number = int64_t(octave + s + 1) * 12 + pitch - shift;
            }
        }
    }

    // A shift near the int range could carry the number outside it; such a number is never
    // within bounds.
    const bool inRange = number >= INT32_MIN && number <= INT32_MAX;
    // A null ok is allowed; the number is still returned.
    if (ok)
        *ok = named && inRange && m_template.minimum <= number && number <= m_template.maximum;
    return named && inRange ? int32_t(number) : 0;
}

QValidator::State NoteValueValidator::validate(QString &input, int &) const
{
    bool ok = false;
    parse(input, &ok);
    if (ok)
        return Acceptable;
    // Failing text shorter than four characters stays Intermediate so the user can keep typing,
    // while anything longer is rejected.
    return input.size() < 4 ? Intermediate : Invalid;
}

void NoteValueValidator::fixup(QString &input) const
{
    // Normalizes to the compact upper-case form that parse reads first.
    input = withoutBlanks(input).toUpper();
}

OptionalNoteValueValidator::OptionalNoteValueValidator(const NoteValue &noteTemplate)
    : NoteValueValidator(noteTemplate)
{
}

int32_t OptionalNoteValueValidator::parse(const QString &text, bool *ok) const
{
    // "off" in any case, with surrounding blanks, gives −1 and ok regardless of the bounds.
    if (text.trimmed().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        if (ok)
            *ok = true;
        return -1;
    }
    return NoteValueValidator::parse(text, ok);
}

QValidator::State OptionalNoteValueValidator::validate(QString &input, int &pos) const
{
    bool ok = false;
    parse(input, &ok);
    if (ok)
        return Acceptable;
    // Any prefix of "off", including empty text, is Intermediate: "o" or "of" can still complete.
    if (QStringLiteral("off").startsWith(input.trimmed().toLower()))
        return Intermediate;
    return NoteValueValidator::validate(input, pos);
}

void OptionalNoteValueValidator::fixup(QString &input) const
{
    input = input.trimmed();
    // Empty text and "off" are kept as trimmed rather than upper-cased.
    if (input.isEmpty() || input.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return;
    NoteValueValidator::fixup(input);
}
