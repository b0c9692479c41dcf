/*
 * Defines the value types that carry a parameter's value inside a QVariant and registers them with
 * Qt's meta-type system. Each fromVariant goes through extract, which registers first and falls
 * back to a default-constructed value. valueKind recognizes a type only by its exact type id.
 * registerValueTypes runs its body once, whoever calls it first. registerValueConverters is called
 * separately and adds string conversions for the integer and note types.
 */
#include "pipes/valuetypes.h"

#include "pipes/hublinkstatus.h"
#include "pipes/imodelpipe.h"
#include "pipes/iparametercatalog.h"
#include "pipes/notenames.h"
#include "pipes/paramedit.h"
#include "pipes/pipemetatypes.h"
#include "uicommon/displayflags.h"

#include <algorithm>
#include <cstring>

namespace {

// Two null texts are equal, and a null text never equals a non-null one. Otherwise the contents
// are compared, so equal texts from different literals match.
bool sameText(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// Holds the type: a copy; converts: Qt's conversion; else the type's default (the value after a
// failed conversion).
template <class T>
T extract(const QVariant &variant)
{
    registerValueTypes();
    return variant.value<T>();
}

// Nothing converts into a value type (the only converters registered lead to QString), so a
// variant converts to one exactly when it holds it: comparing the type id spares canConvert's
// look-up of the converter registry, which takes a lock.
template <class T>
bool holds(const QVariant &variant)
{
    return variant.userType() == qMetaTypeId<T>();
}

// Floored division and modulo, so that a negative number still names a table entry.
int32_t floorDiv(int32_t a, int32_t b)
{
    // C++ division truncates toward zero, so one is subtracted when there is a remainder and the
    // signs differ. Example: -13 / 12 truncates to -1 and is corrected to -2.
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t floorMod(int32_t a, int32_t b)
{
    // Example: -13 % 12 is -1, raised to 11. Only a positive b gives a result from 0 to b-1; every
    // call here passes 12, 13 or 15.
    const int32_t r = a % b;
    return r < 0 ? r + b : r;
}

// Registers when the program loads; the explicit calls in the readers still cover code that runs
// before this initializer.
[[maybe_unused]] const bool g_registered = (registerValueTypes(), true);

} // namespace

BoolValue::BoolValue(bool value, const char *trueText, const char *falseText)
    : value(value), trueText(trueText), falseText(falseText)
{
}

QString BoolValue::text() const
{
    // A null text pointer gives an empty string.
    return QString::fromLatin1(value ? trueText : falseText);
}

BoolValue BoolValue::fromVariant(const QVariant &variant)
{
    return extract<BoolValue>(variant);
}

bool BoolValue::operator==(const BoolValue &other) const
{
    // The texts compare by content, so two switches built with the same labels from different
    // literals are equal.
    return value == other.value && sameText(trueText, other.trueText) && sameText(falseText, other.falseText);
}

ButtonValue::ButtonValue(const char *caption) : caption(caption) {}

ButtonValue ButtonValue::fromVariant(const QVariant &variant)
{
    return extract<ButtonValue>(variant);
}

bool ButtonValue::operator==(const ButtonValue &other) const
{
    return sameText(caption, other.caption);
}

ComboValue::ComboValue(QStringList labels, QStringList tokens, int32_t selected)
    : labels(std::move(labels)), selected(selected < 0 ? -1 : selected), tokens(std::move(tokens))
{
}

QString ComboValue::selectedLabel() const
{
    return selected >= 0 && selected < labels.size() ? labels.at(selected) : QString();
}

QString ComboValue::selectedToken() const
{
    return selected >= 0 && selected < tokens.size() ? tokens.at(selected) : QString();
}

QString ComboValue::validate(bool checkSelected) const
{
    // Example: labels {"A","B"} with tokens {"a"} fail here. Tokens {"a","a"} fail the duplicate
    // check, because indexOf finds the first "a" at 0, which is below 1.
    if (tokens.isEmpty() || tokens.size() != labels.size())
        return QStringLiteral("Missing or mismatched machine option tokens");
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens.at(i).isEmpty() || tokens.indexOf(tokens.at(i)) < i)
            return QStringLiteral("Empty or duplicate machine option token");
    }
    // The unsigned cast turns -1 into a huge number, so "nothing selected" fails the same test as
    // an index that is too large.
    if (checkSelected && uint32_t(selected) >= uint32_t(tokens.size()))
        return QStringLiteral("Invalid selected machine option index");
    return {};
}

ComboValue ComboValue::fromVariant(const QVariant &variant)
{
    return extract<ComboValue>(variant);
}

IntegerValue::IntegerValue(int32_t value, int32_t minimum, int32_t maximum)
    : value(std::min(maximum, std::max(value, minimum))), minimum(std::min(minimum, maximum)),
      maximum(std::max(minimum, maximum))
{
}

IntegerValue IntegerValue::fromVariant(const QVariant &variant)
{
    return extract<IntegerValue>(variant);
}

NoteValue::NoteValue(int32_t value, int32_t minimum, int32_t maximum, int32_t noteKind, int32_t displayStyle,
                     int32_t displayShift)
    : value(std::min(maximum, std::max(value, minimum))), minimum(minimum), maximum(maximum), noteKind(noteKind),
      displayStyle(displayStyle), displayShift(displayShift)
{
}

int32_t NoteValue::effectiveStyle() const
{
    // -1 defers to noteNamingStyle(), which is read at every call.
    return displayStyle == -1 ? noteNamingStyle() : displayStyle;
}

QString NoteValue::toString() const
{
    // A sum below 0 has no defined name; the floored forms keep every table index in range.
    const int32_t v = int32_t(int64_t(value) + displayShift);
    // The 64-bit sum cannot overflow, and it wraps only when it is cast back.
    const int32_t style = effectiveStyle();
    if (style == NoteNumber) {
        switch (noteKind) {
        case PitchClass:
            return QString::number(floorMod(v, 12));
        case NoteWithOctave:
            return QString::number(v);
        case ScaleDegree:
            return QString::number(floorMod(v, 13));
        case RomanNumeral:
            return QString::number(floorMod(v, 15));
        default:
            break;
        }
    } else if (style >= MiddleC_C5 && style <= MiddleC_C3) {
        const int32_t octaveShift = noteOctaveShift(style);
        switch (noteKind) {
        case PitchClass:
            return QString::fromLatin1(kNoteNames[floorMod(v, 12)]);
        case NoteWithOctave:
            // Example: v = 61 gives name index 1 and octave 5 - octaveShift - 1; v = -1 gives
            // index 11 and octave -1 - octaveShift - 1.
            return QStringLiteral("%1%2")
                .arg(QString::fromLatin1(kNoteNames[floorMod(v, 12)]))
                .arg(floorDiv(v, 12) - octaveShift - 1);
        case ScaleDegree:
            return QString::fromLatin1(kDegreeNames[floorMod(v, 13)]);
        case RomanNumeral:
            return QString::fromLatin1(kRomanNumerals[floorMod(v, 15)]);
        default:
            break;
        }
    }
    return QStringLiteral("Unknown display type!");
}

NoteValue NoteValue::fromVariant(const QVariant &variant)
{
    return extract<NoteValue>(variant);
}

OptionalNoteValue::OptionalNoteValue()
{
    // The default reads Off (-1); the other fields keep the defaults of the NoteValue base.
    value = -1;
}

OptionalNoteValue::OptionalNoteValue(int32_t value, int32_t minimum, int32_t maximum, int32_t noteKind,
                                     int32_t displayStyle, int32_t displayShift)
    : NoteValue(value, minimum, maximum, noteKind, displayStyle, displayShift)
{
    // The base clamp moves -1 up to the minimum whenever the minimum is above -1, so the unclamped
    // parameter is checked and Off is restored.
    if (value == -1)
        this->value = -1;
}

QString OptionalNoteValue::toString() const
{
    return isOff() ? QStringLiteral("Off") : NoteValue::toString();
}

OptionalNoteValue OptionalNoteValue::fromVariant(const QVariant &variant)
{
    return extract<OptionalNoteValue>(variant);
}

PortValue PortValue::fromVariant(const QVariant &variant)
{
    return extract<PortValue>(variant);
}

RangeValue::RangeValue(int32_t maxValues, uint8_t minimum, uint8_t maximum, bool allowNotes,
                       std::vector<Entry> entries)
    : maxValues(maxValues), minimum(minimum), maximum(maximum), allowNotes(allowNotes), entries(std::move(entries))
{
}

RangeValue RangeValue::fromVariant(const QVariant &variant)
{
    return extract<RangeValue>(variant);
}

RealValue::RealValue(double value, double minimum, double maximum, double step, int32_t decimals)
    : value(value), minimum(minimum), maximum(maximum), step(step), decimals(decimals)
{
}

RealValue RealValue::fromVariant(const QVariant &variant)
{
    RealValue result = extract<RealValue>(variant);
    // Swapped bounds are reordered when the value is read; the value itself is not clamped.
    if (result.minimum > result.maximum)
        std::swap(result.minimum, result.maximum);
    return result;
}

ValueKind valueKind(const QVariant &value)
{
    // Only exact type ids match, so a variant holding a plain int or bool reads as Unknown.
    registerValueTypes();
    if (holds<IntegerValue>(value))
        return ValueKind::Integer;
    if (holds<RealValue>(value))
        return ValueKind::Real;
    if (holds<PortValue>(value))
        return ValueKind::Port;
    if (holds<BoolValue>(value))
        return ValueKind::Bool;
    if (holds<ButtonValue>(value))
        return ValueKind::Button;
    if (holds<ComboValue>(value))
        return ValueKind::Combo;
    if (holds<OptionalNoteValue>(value))
        return ValueKind::OptionalNote;
    if (holds<NoteValue>(value))
        return ValueKind::Note;
    if (holds<RangeValue>(value))
        return ValueKind::Range;
    return ValueKind::Unknown;
}

QString valueKindName(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Integer:
        return QStringLiteral("integer");
    case ValueKind::Real:
        return QStringLiteral("real");
    case ValueKind::Port:
        return QStringLiteral("port");
    case ValueKind::Bool:
        return QStringLiteral("boolean");
    case ValueKind::Button:
        return QStringLiteral("button");
    case ValueKind::Combo:
        return QStringLiteral("choice");
    case ValueKind::OptionalNote:
        return QStringLiteral("optional-note");
    case ValueKind::Note:
        return QStringLiteral("note");
    case ValueKind::Range:
        return QStringLiteral("range-list");
    case ValueKind::Unknown:
        // Unknown leaves the switch and shares the fallback text with any value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("unknown");
}

QString valueKindName(const QVariant &value)
{
    return valueKindName(valueKind(value));
}

bool boolFromVariant(const QVariant &variant)
{
    registerValueTypes();
    // A BoolValue gives its flag. Any other variant goes through QVariant::toBool, so plain bools
    // and numbers also work.
    if (variant.userType() == qMetaTypeId<BoolValue>())
        return variant.value<BoolValue>().value;
    return variant.toBool();
}

namespace {

template <class T>
void registerWithEquality(const char *name)
{
    qRegisterMetaType<T>(name);
    // Lets QVariant's == compare two variants of the type through the type's operator==.
    QMetaType::registerEqualsComparator<T>();
}

} // namespace

void registerValueTypes()
{
    // The function-local static runs the lambda once, and concurrent first callers wait for it, so
    // every reader may call this on each use.
    static const bool done = [] {
        registerWithEquality<BoolValue>("BoolValue");
        registerWithEquality<ButtonValue>("ButtonValue");
        registerWithEquality<ComboValue>("ComboValue");
        registerWithEquality<IntegerValue>("IntegerValue");
        registerWithEquality<NoteValue>("NoteValue");
        registerWithEquality<OptionalNoteValue>("OptionalNoteValue");
        registerWithEquality<PortValue>("PortValue");
        registerWithEquality<RangeValue>("RangeValue");
        registerWithEquality<RealValue>("RealValue");
        registerWithEquality<PipeParamDependencies>("PipeParamDependencies");
        registerWithEquality<pipe_t>("pipe_t");
        registerWithEquality<MidiMappings::param_info_t>("MidiMappings::param_info_t");
        // These types are registered by name only, without an equality comparator.
        qRegisterMetaType<EnumDefinitionPtr>("EnumDefinitionPtr");
        qRegisterMetaType<HubLinkStatus::Status>("HubLinkStatus::Status");
        qRegisterMetaType<ParamIndex>("ParamIndex");
        qRegisterMetaType<pipe_id_t>("pipe_id_t");
        qRegisterMetaType<size_t>("size_t");
        return true;
    }();
    (void)done;
}

void registerValueConverters()
{
    static const bool done = [] {
        // The types are registered before converters are attached to them.
        registerValueTypes();
        // Each converter gives the text for a value: the plain number for an integer, the note
        // text for a note, and "Off" for an unset optional note.
        QMetaType::registerConverter<IntegerValue, QString>([](const IntegerValue &v) { return QString::number(v.value); });
        QMetaType::registerConverter<NoteValue, QString>([](const NoteValue &v) { return v.toString(); });
        QMetaType::registerConverter<OptionalNoteValue, QString>([](const OptionalNoteValue &v) { return v.toString(); });
        return true;
    }();
    (void)done;
}
