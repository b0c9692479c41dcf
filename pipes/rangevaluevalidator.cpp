#include "pipes/rangevaluevalidator.h"

#include "pipes/notevaluevalidator.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression &listPattern(bool allowNotes)
{
    // An item is a number or, with notes, a letter, an optional sharp and an octave: an optional
    // minus and one digit, or 10 (the top octave where middle C is C5, so that the list text of
    // notes 120-127 reads back). A range is two items joined by a minus; each list item starts the
    // text or follows a comma.
    static const auto make = [](const char *item) {
        return QRegularExpression(QStringLiteral("(?:^|,)(%1)-(%1)|(?:^|,)(%1)").arg(QLatin1String(item)));
    };
    static const QRegularExpression withNotes = make("\\d+|[A-Ga-g]#?(?:10|-?[0-9])");
    static const QRegularExpression numbersOnly = make("\\d+");
    return allowNotes ? withNotes : numbersOnly;
}

QString upperWithoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c.toUpper());
    }
    return out;
}

} // namespace

RangeValueValidator::RangeValueValidator(const RangeValue &value)
    : QValidator(nullptr), m_maxValues(value.maxValues), m_minimum(value.minimum), m_maximum(value.maximum),
      m_allowNotes(value.allowNotes)
{
}

bool RangeValueValidator::parseItem(const QString &item, uint8_t *value) const
{
    int32_t number = 0;
    bool ok = false;
    if (m_allowNotes) {
        const NoteValueValidator notes(NoteValue(0, m_minimum, m_maximum, NoteValue::NoteWithOctave, -1, 0));
        number = notes.parse(item, &ok);
    } else {
        number = item.toInt(&ok, 10);
        ok = ok && m_minimum <= number && number <= m_maximum;
    }
    // The bounds are bytes, so a number within them is one too.
    if (ok)
        *value = uint8_t(number);
    return ok;
}

bool RangeValueValidator::parse(const QString &text, RangeValue *out, bool *overflow) const
{
    const QString upper = upperWithoutBlanks(text);
    std::vector<RangeValue::Entry> entries;
    QRegularExpressionMatchIterator it = listPattern(m_allowNotes).globalMatch(upper);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.lastCapturedIndex() == 3) {
            uint8_t v = 0;
            if (parseItem(match.captured(3), &v))
                entries.emplace_back(v, v);
        } else {
            uint8_t a = 0;
            uint8_t b = 0;
            if (parseItem(match.captured(1), &a) && parseItem(match.captured(2), &b))
                entries.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    normalizeRanges(entries);

    const bool tooMany = rangeCapacity(entries) > m_maxValues;
    if (overflow)
        *overflow = tooMany;
    if (out)
        *out = tooMany ? RangeValue() : RangeValue(m_maxValues, m_minimum, m_maximum, m_allowNotes, std::move(entries));
    return !tooMany;
}

QValidator::State RangeValueValidator::validate(QString &input, int &) const
{
    return parse(input, nullptr) ? Acceptable : Intermediate;
}

void normalizeRanges(std::vector<RangeValue::Entry> &entries)
{
    // Merging every pair that overlaps or touches another, repeatedly, until none does, leaves
    // the disjoint, non-touching union of the pairs; sorting first gets there in one pass.
    for (RangeValue::Entry &e : entries) {
        if (e.first > e.second)
            std::swap(e.first, e.second);
    }
    std::sort(entries.begin(), entries.end());
    std::vector<RangeValue::Entry> merged;
    merged.reserve(entries.size());
    for (const RangeValue::Entry &e : entries) {
        if (!merged.empty() && int(merged.back().second) + 1 >= int(e.first))
            merged.back().second = std::max(merged.back().second, e.second);
        else
            merged.push_back(e);
    }
    entries = std::move(merged);
}

int32_t rangeCapacity(const std::vector<RangeValue::Entry> &entries)
{
    int32_t used = 0;
    for (const RangeValue::Entry &e : entries)
        used += e.first == e.second ? 1 : 2;
    return used;
}
