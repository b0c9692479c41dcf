/*
 * Answers lookups on the static option tables and defines the tables. A lookup by stored value
 * goes through find, which indexes directly in indexed form and scans in valued form. A lookup by
 * token or label scans in table order, takes the first match and maps its position back to a
 * stored value through valueAt. The file also builds the token lists for microtuning slots and the
 * texts of the scale preset choice.
 */
#include "pipes/optiontable.h"

#include "pipes/ilivedeviceinfo.h"

const OptionEntry *OptionTable::find(int32_t value) const
{
    if (m_form == Indexed)
        return uint32_t(value) < uint32_t(m_size) ? &m_entries[value] : nullptr;
    // In valued form the first entry with the value wins, so a duplicated value always resolves to
    // its earlier entry.
    for (int i = 0; i < m_size; ++i) {
        if (m_entries[i].value == value)
            return &m_entries[i];
    }
    return nullptr;
}

const char *OptionTable::labelOf(int32_t value) const
{
    const OptionEntry *e = find(value);
    return e ? e->label : nullptr;
}

QString OptionTable::tokenOf(int32_t value) const
{
    const OptionEntry *e = find(value);
    // A null token gives an empty QString, the same result as an absent option.
    return e && e->token ? QString::fromLatin1(e->token) : QString();
}

QStringList OptionTable::labelList() const
{
    QStringList list;
    list.reserve(m_size);
    // In table order, so position i of the list is the option at position i, which is also its
    // stored value in indexed form.
    for (int i = 0; i < m_size; ++i)
        list.append(QString::fromLatin1(m_entries[i].label));
    return list;
}

QStringList OptionTable::tokenList() const
{
    QStringList list;
    list.reserve(m_size);
    // A null token becomes an empty string rather than being skipped, so the token list stays
    // aligned position by position with labelList when makeComboValue pairs them.
    for (int i = 0; i < m_size; ++i)
        list.append(m_entries[i].token ? QString::fromLatin1(m_entries[i].token) : QString());
    return list;
}

bool OptionTable::valueOfToken(const QString &token, int32_t *value) const
{
    for (int i = 0; i < m_size; ++i) {
        // Null and empty tokens are skipped, so searching for an empty token never matches an
        // option that has no token.
        if (m_entries[i].token && *m_entries[i].token && token == QLatin1String(m_entries[i].token)) {
            *value = valueAt(i);
            return true;
        }
    }
    return false;
}

bool OptionTable::valueOfLabel(const QString &label, int32_t *value) const
{
    for (int i = 0; i < m_size; ++i) {
        // The match is exact and case-sensitive; "up" does not match the label "Up".
        if (m_entries[i].label && label == QLatin1String(m_entries[i].label)) {
            *value = valueAt(i);
            return true;
        }
    }
    return false;
}

namespace {

// In the order of the program; the value column is read only by the valued tables.
const OptionEntry kArpeggiatorType[] = {
    {0, "Up", "up"},
    {1, "Down", "down"},
    {2, "Up and Down", "upAndDown"},
    {3, "Down and Up", "downAndUp"},
    {4, "Up and Down Incl.", "upAndDownIncl"},
    {5, "Down and Up Incl.", "downAndUpIncl"},
    {6, "Low Up", "lowUp"},
    {7, "Low Up and Down", "lowUpAndDown"},
    {8, "High Up", "highUp"},
    {9, "High Up and Down", "highUpAndDown"},
    {10, "Chords", "chords"},
    {11, "Random", "random"},
    {12, "Entirely Up then Down", "entirelyUpThenDown"},
    {13, "Entirely Down then Up", "entirelyDownThenUp"},
};
const OptionEntry kBpmBeatDuration[] = {
    {0, "1", "1"}, {1, "2", "2"}, {2, "4", "4"}, {3, "8", "8"}, {4, "16", "16"},
};
const OptionEntry kCcBankMode[] = {
    {0, "Takeover", "takeover"},
    {1, "Immediate", "immediate"},
};
const OptionEntry kCcResolution[] = {
    {0, "7-bit MSB", "7BitMSB"},
    {1, "7-bit LSB", "7BitLSB"},
    {2, "14-bit", "14Bit"},
};
const OptionEntry kCcUpdateOn[] = {
    {0, "MSB and LSB", "MSBAndLSB"},
    {1, "MSB", "MSB"},
    {2, "LSB", "LSB"},
};
const OptionEntry kChanceGranularity[] = {
    {0, "Per Note", "perNote"},
    {1, "Per Chord", "perChord"},
};
const OptionEntry kDispatcherAlgorithm[] = {
    {0, "Round Robin", "roundRobin"}, {1, "Random", "random"},        {2, "Ping Pong", "pingPong"},
    {3, "Chord", "chord"},            {4, "Chord Asc.", "chordAsc"}, {5, "Chord Desc.", "chordDesc"},
};
const OptionEntry kEqualizerKind[] = {
    {0, "Velocity (Note #)", "velocityNoteNumber"},
    {1, "Velocity (itself)", "velocityItself"},
    {2, "Control Change", "controlChange"},
    {3, "Poly Aftertouch", "polyAftertouch"},
    {4, "Channel Pressure", "channelPressure"},
    {5, "Pitch Bend", "pitchBend"},
};
const OptionEntry kLfoMode[] = {
    {0, "Free Running", "freeRunning"},
    {1, "Active Mod.", "activeMod"},
    {2, "Passive Mod.", "passiveMod"},
};
const OptionEntry kLfoRetrigger[] = {
    {0, "None", "none"},
    {1, "On Note", "onNote"},
    {2, "On Chord", "onChord"},
};
const OptionEntry kLfoResolution[] = {
    {0, "8 Hz", "8Hz"}, {1, "16 Hz", "16Hz"}, {2, "64 Hz", "64Hz"}, {3, "128 Hz", "128Hz"},
};
const OptionEntry kLfoWaveform[] = {
    {0, "Saw Up", "sawUp"},     {1, "Saw Down", "sawDown"}, {2, "Sine", "sine"},   {3, "Square", "square"},
    {4, "PWM", "PWM"},          {5, "Triangle", "triangle"}, {6, "Noise", "noise"}, {7, "Sample & Hold", "sampleAndHold"},
};
const OptionEntry kNoteLengthTrigger[] = {
    {0, "Note On", "noteOn"},
    {1, "Note Off", "noteOff"},
};
const OptionEntry kMappingMode[] = {
    {0, "Scale", "Scale"}, {1, "Toggle", "Toggle"}, {2, "Clip", "Clip"}, {3, "Slice", "Slice"},
};
const OptionEntry kMappingSource[] = {
    {0, "CC", "CC"},
    {1, "Note On", "Note On"},
    {2, "Note On & Off", "Note On & Off"},
};
const OptionEntry kRandomizerParameter[] = {
    {0, "Velocity", "velocity"},
    {1, "Pitch (cents)", "pitchCents"},
    {2, "Pitch (semitones)", "pitchSemitones"},
    {3, "Pitch (octaves)", "pitchOctaves"},
    {4, "CC Value", "CCValue"},
};
const OptionEntry kLimiterKind[] = {
    {0, "Note Velocity", "noteVelocity"},
    {1, "Control Change", "controlChange"},
    {2, "Poly Aftertouch", "polyAftertouch"},
    {3, "Channel Pressure", "channelPressure"},
};
const OptionEntry kSustainMode[] = {
    {0, "All", "all"},
    {1, "Chord", "chord"},
    {2, "Semi Sostenuto", "semiSostenuto"},
    {3, "Sostenuto", "sostenuto"},
};
const OptionEntry kTransformMessageType[] = {
    {0, "Note On", "noteOn"},
    {1, "Note Off", "noteOff"},
    {2, "Note On & Off", "noteOnAndOff"},
    {3, "Control Change", "controlChange"},
    {4, "Program Change", "programChange"},
    {5, "Poly Aftertouch", "polyAftertouch"},
    {6, "Channel Pressure", "channelPressure"},
    {7, "Pitch Bend", "pitchBend"},
    {8, "Start", "start"},
    {9, "Continue", "continue"},
    {10, "Stop", "stop"},
    {11, "Song Pos. Pointer", "songPositionPointer"},
    {12, "Song Select", "songSelect"},
    {13, "Tune Request", "tuneRequest"},
    {14, "Clock", "clock"},
    {15, "Active Sense", "activeSense"},
    {16, "Reset", "reset"},
};
const OptionEntry kTransformMode[] = {
    {0, "Replace", "replace"},
    {1, "Insert Before", "insertBefore"},
    {2, "Insert After", "insertAfter"},
    {3, "Drop", "drop"},
};
const OptionEntry kTransformDataSource[] = {
    {0, "Arg 1", "arg1"},
    {1, "Arg 2", "arg2"},
    {2, "Ch. Arg", "channelArg"},
    {3, "Data 1", "inputData1"},
    {4, "Data 2", "inputData2"},
    {5, "Incoming Ch.", "incomingChannel"},
};

} // namespace

// The constructor is constexpr and takes the address of a static array, so these objects are
// constant-initialized and ready before any dynamic initializer in another file reads them.
const OptionTable arpeggiatorTypeOptions(OptionTable::Indexed, kArpeggiatorType);
const OptionTable bpmBeatDurationOptions(OptionTable::Indexed, kBpmBeatDuration);
const OptionTable ccBankModeOptions(OptionTable::Indexed, kCcBankMode);
const OptionTable ccResolutionOptions(OptionTable::Indexed, kCcResolution);
const OptionTable ccUpdateOnOptions(OptionTable::Indexed, kCcUpdateOn);
const OptionTable chanceGranularityOptions(OptionTable::Indexed, kChanceGranularity);
const OptionTable dispatcherAlgorithmOptions(OptionTable::Indexed, kDispatcherAlgorithm);
// In the four valued tables each entry's value equals its position, so both forms give the same
// numbers for them; changing an entry's value there changes what is stored and read.
const OptionTable equalizerKindOptions(OptionTable::Valued, kEqualizerKind);
const OptionTable lfoModeOptions(OptionTable::Indexed, kLfoMode);
const OptionTable lfoRetriggerOptions(OptionTable::Indexed, kLfoRetrigger);
const OptionTable lfoResolutionOptions(OptionTable::Indexed, kLfoResolution);
const OptionTable lfoWaveformOptions(OptionTable::Indexed, kLfoWaveform);
const OptionTable noteLengthTriggerOptions(OptionTable::Indexed, kNoteLengthTrigger);
const OptionTable mappingModeOptions(OptionTable::Indexed, kMappingMode);
const OptionTable mappingSourceOptions(OptionTable::Indexed, kMappingSource);
const OptionTable randomizerParameterOptions(OptionTable::Indexed, kRandomizerParameter);
const OptionTable limiterKindOptions(OptionTable::Indexed, kLimiterKind);
const OptionTable sustainModeOptions(OptionTable::Indexed, kSustainMode);
const OptionTable transformMessageTypeOptions(OptionTable::Valued, kTransformMessageType);
const OptionTable transformModeOptions(OptionTable::Valued, kTransformMode);
const OptionTable transformDataSourceOptions(OptionTable::Valued, kTransformDataSource);

QStringList slotTokens(const ILiveDeviceInfo &source)
{
    // The count is whatever the device info reports for microtuning slots.
    return slotTokens(source.microtuningCount());
}

QStringList slotTokens(int count)
{
    QStringList tokens;
    // Numbering starts at 1: a count of 3 gives slot1, slot2 and slot3; a count of zero or below
    // gives an empty list.
    for (int i = 1; i <= count; ++i)
        tokens.append(QStringLiteral("slot%1").arg(i));
    return tokens;
}

QStringList scaleRemapPresetNames()
{
    // Group headers sit in the same list as the scale names, so positions count the headers too:
    // "Chromatic" is at position 1, "Major" at position 9.
    static const char *const kNames[] = {
        "--- Utilities ---", "Chromatic", "Black Keys Only", "5 White Keys", "6 White Keys",
        "7 White Keys (Major)", "8 Chromatic Keys", "9 Chromatic Keys",
        "--- Western Diatonic ---", "Major", "Minor", "Harmonic Major", "Harmonic Minor", "Jazz/Melodic Minor",
        "Dorian", "Phrygian", "Lydian", "Mixolydian", "Locrian",
        "--- Pentatonic & Blues ---", "Major Pentatonic", "Minor Pentatonic", "Suspended Pentatonic",
        "Blues Hexatonic", "Blues Seven-Note", "Blues Nine-Note", "Boogie-Woogie",
        "--- Jazz & Bebop ---", "Altered", "Bebop Dominant", "Bebop Major", "Bebop Minor", "Bebop Dorian",
        "Diminished (H-W)", "Diminished (W-H)", "Lydian Dominant", "Whole-Tone", "Augmented",
        "--- European ---", "Enigmatic", "Gypsy", "Hungarian Major", "Hungarian Minor", "Leading Whole-Tone",
        "Mystic", "Neapolitan Dorian", "Neapolitan Major", "Neapolitan Minor", "Neapolitan Mixolydian",
        "Prometheus",
        "--- Middle East & Mediterranean ---", "Algerian", "Arabian", "Egyptian", "Egyptian Pentatonic",
        "Minor Locrian", "Oriental", "Persian", "Phrygian Dominant", "Saba", "Syrian",
        "--- East & South Asian ---", "Akebono Pentatonic", "Chinese", "Hirajoshi Pentatonic",
        "Iwato Pentatonic", "Kokinjoshi Pentatonic", "Pelog Pentatonic", "Yo", "Mela Kosalam", "Mela Ramapriya",
        "Mela Rhisabhapriya",
    };
    QStringList names;
    // Read as Latin-1, the encoding of every text literal in these tables.
    for (const char *name : kNames)
        names.append(QString::fromLatin1(name));
    return names;
}
