#pragma once

// The types in which parameter values travel between the editor pipes, the properties panel and
// the JSON code. Each is a Qt meta-type carried in a QVariant; a consumer recognises a value by
// the type it holds (valueKind). No conversions exist between these types, so a QVariant converts
// only to the type it holds; extracting another type gives that type's default, which is also the
// value after a failed conversion. All compare by value, also inside QVariants (the comparisons
// are registered with Qt; without that Qt 5 would compare their bytes). Texts held as
// `const char *` are Latin-1 literals of the program, never freed. GUI thread only.

#include "pipecore/pipe.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <utility>
#include <vector>

struct BoolValue
{
    bool value = false;
    const char *trueText = "Yes";
    const char *falseText = "No";

    BoolValue() = default;
    BoolValue(bool value, const char *trueText = "Yes", const char *falseText = "No");

    // The text of the value.
    QString text() const;

    static BoolValue fromVariant(const QVariant &variant);
    // Texts compare by content.
    bool operator==(const BoolValue &other) const;
};

struct ButtonValue
{
    const char *caption = "Uninitialized";

    ButtonValue() = default;
    explicit ButtonValue(const char *caption);

    static ButtonValue fromVariant(const QVariant &variant);
    bool operator==(const ButtonValue &other) const;
};

// A choice among options: display labels and machine tokens, one token per label.
struct ComboValue
{
    QStringList labels;
    int32_t selected = 0; // option index; -1 none
    QStringList tokens;
    QSet<int32_t> disabled; // option indexes shown but not choosable
    QSet<int32_t> hidden;   // option indexes not shown
    // When the stored value is none of the options (a clock count between or beyond a list's
    // entries): the option nearest to it, which stands in for it where only an option can be
    // written (pipe JSON, with a warning). -1 when the stored value is the selected option itself.
    int32_t nearest = -1;

    ComboValue() = default;
    // A negative `selected` becomes -1.
    ComboValue(QStringList labels, QStringList tokens, int32_t selected);

    bool isVisible(int32_t index) const { return !hidden.contains(index); }
    bool isEnabled(int32_t index) const { return !disabled.contains(index); }
    // The label and token of the selected option; empty when none is selected.
    QString selectedLabel() const;
    QString selectedToken() const;
    // Empty when valid, else "Missing or mismatched machine option tokens", "Empty or duplicate
    // machine option token" or, with checkSelected, "Invalid selected machine option index".
    QString validate(bool checkSelected) const;

    static ComboValue fromVariant(const QVariant &variant);
    bool operator==(const ComboValue &other) const = default;
};

struct IntegerValue
{
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;

    IntegerValue() = default;
    // The value is min(maximum, max(value, minimum)) with the arguments as given; the stored bounds
    // are the two bound arguments sorted. So (200, 127, 0) holds 0 within 0-127.
    IntegerValue(int32_t value, int32_t minimum, int32_t maximum);

    static IntegerValue fromVariant(const QVariant &variant);
    bool operator==(const IntegerValue &other) const = default;
};

// A note or degree number and how it is named.
struct NoteValue
{
    // What the number is named as.
    enum NoteKind : int32_t {
        PitchClass = 0,
        NoteWithOctave = 1,
        ScaleDegree = 2,
        RomanNumeral = 3,
    };
    // Note naming styles; -1 in displayStyle means the application's style (noteNamingStyle).
    enum DisplayStyle : int32_t {
        NoteNumber = 0,
        MiddleC_C5 = 1,
        MiddleC_C4 = 2,
        MiddleC_C3 = 3,
    };

    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t noteKind = NoteWithOctave;
    int32_t displayStyle = -1;
    int32_t displayShift = 0; // added to the value before it is named

    NoteValue() = default;
    // The value is clamped as IntegerValue does; the bounds are kept as given.
    NoteValue(int32_t value, int32_t minimum, int32_t maximum, int32_t noteKind = NoteWithOctave,
              int32_t displayStyle = -1, int32_t displayShift = 0);

    // displayStyle, or the application's style when it is -1.
    int32_t effectiveStyle() const;
    // The note text: a number in style 0; a note name (with octave for kind 1), degree name or
    // Roman numeral in the name styles; "Unknown display type!" for another kind or style.
    QString toString() const;

    static NoteValue fromVariant(const QVariant &variant);
    bool operator==(const NoteValue &other) const = default;
};

// A note value that may be off (value -1).
struct OptionalNoteValue : NoteValue
{
    OptionalNoteValue();
    // As NoteValue, except that -1 stays -1.
    OptionalNoteValue(int32_t value, int32_t minimum, int32_t maximum, int32_t noteKind = NoteWithOctave,
                      int32_t displayStyle = -1, int32_t displayShift = 0);

    bool isOff() const { return value == -1; }
    // "Off" when off, else the note text.
    QString toString() const;

    static OptionalNoteValue fromVariant(const QVariant &variant);
    bool operator==(const OptionalNoteValue &other) const = default;
};

struct PortValue
{
    port_t port = 0; // 0-15

    PortValue() = default;
    explicit PortValue(port_t port) : port(port) {}

    static PortValue fromVariant(const QVariant &variant);
    bool operator==(const PortValue &other) const = default;
};

// A list of single values and ranges (a pair with low equal to high is a single value).
struct RangeValue
{
    using Entry = std::pair<uint8_t, uint8_t>; // low, high

    int32_t maxValues = 0; // storage limit in packed bytes: a single value takes one, a range two
    uint8_t minimum = 0;
    uint8_t maximum = 0;
    bool allowNotes = false; // values may be written as note names
    std::vector<Entry> entries;

    RangeValue() = default;
    RangeValue(int32_t maxValues, uint8_t minimum, uint8_t maximum, bool allowNotes, std::vector<Entry> entries);

    static RangeValue fromVariant(const QVariant &variant);
    bool operator==(const RangeValue &other) const = default;
};

struct RealValue
{
    double value = 0;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    int32_t decimals = 1;

    RealValue() = default;
    RealValue(double value, double minimum, double maximum, double step, int32_t decimals);

    // The bounds come back sorted.
    static RealValue fromVariant(const QVariant &variant);
    bool operator==(const RealValue &other) const = default;
};

// The kinds of value, in the order in which a QVariant is tested against them.
enum class ValueKind {
    Integer,
    Real,
    Port,
    Bool,
    Button,
    Combo,
    OptionalNote,
    Note,
    Range,
    Unknown,
};

ValueKind valueKind(const QVariant &value);
// "integer", "real", "port", "boolean", "button", "choice", "optional-note", "note", "range-list",
// "unknown": the names used in messages about values.
QString valueKindName(ValueKind kind);
QString valueKindName(const QVariant &value);

// The boolean an edit carries: a BoolValue's value, else Qt's own conversion of the variant.
bool boolFromVariant(const QVariant &variant);

// Registers the value types, their comparisons and the other meta-types of the pipe model under
// their names: the dependency record, pipe_t, MidiMappings::param_info_t, EnumDefinitionPtr, and
// the argument types of the document's and the hub mirror's signals (HubLinkStatus::Status,
// ParamIndex, pipe_id_t, size_t). Idempotent; it also runs when this unit's static objects are set
// up.
void registerValueTypes();

// Registers the conversions to QString that make a value readable anywhere in Qt: IntegerValue in
// decimal, NoteValue and OptionalNoteValue as their note text. Called once at start-up, before any
// window exists; later calls do nothing.
void registerValueConverters();

Q_DECLARE_METATYPE(BoolValue)
Q_DECLARE_METATYPE(ButtonValue)
Q_DECLARE_METATYPE(ComboValue)
Q_DECLARE_METATYPE(IntegerValue)
Q_DECLARE_METATYPE(NoteValue)
Q_DECLARE_METATYPE(OptionalNoteValue)
Q_DECLARE_METATYPE(PortValue)
Q_DECLARE_METATYPE(RangeValue)
Q_DECLARE_METATYPE(RealValue)
