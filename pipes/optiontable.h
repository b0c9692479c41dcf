#pragma once

// The option tables of the enumerated parameters: each pairs a stored value with a display label
// (what the properties panel and the pipe descriptions show) and a machine token (what pipe JSON
// writes and reads and parameter metadata lists). Static, never changed at run time. Texts are
// Latin-1 literals.

#include <QString>
#include <QStringList>

#include <cstdint>

class ILiveDeviceInfo;

struct OptionEntry
{
    int32_t value;
    const char *label;
    const char *token; // may be null or empty: the option then has an empty token
};

class OptionTable
{
public:
    // Indexed form: the stored value is the entry's position (the entries' own values are not read).
    // Valued form: the stored value is the entry's `value`.
    enum Form { Indexed, Valued };

    template <int N>
    constexpr OptionTable(Form form, const OptionEntry (&entries)[N]) : m_entries(entries), m_size(N), m_form(form)
    {
    }

    int size() const { return m_size; }
    Form form() const { return m_form; }
    const OptionEntry &entry(int position) const { return m_entries[position]; }

    // Null when no option has the value (indexed: a value past the table, as an unsigned number).
    const char *labelOf(int32_t value) const;
    // Empty when no option has the value, or its token is null or empty.
    QString tokenOf(int32_t value) const;
    // All labels / tokens in table order.
    QStringList labelList() const;
    QStringList tokenList() const;
    // The value of the first option with that exact token / label; false when none has it.
    bool valueOfToken(const QString &token, int32_t *value) const;
    bool valueOfLabel(const QString &label, int32_t *value) const;

private:
    const OptionEntry *find(int32_t value) const;
    int32_t valueAt(int position) const { return m_form == Indexed ? position : m_entries[position].value; }

    const OptionEntry *m_entries;
    int m_size;
    Form m_form;
};

// The tables, by the class that uses them.
extern const OptionTable arpeggiatorTypeOptions;      // ArpeggiatorPipe: pattern
extern const OptionTable bpmBeatDurationOptions;      // BPMPipe: beat duration
extern const OptionTable ccBankModeOptions;           // CCBankPipe: takeover or immediate
extern const OptionTable ccResolutionOptions;         // CCNRPNPipe: resolution
extern const OptionTable ccUpdateOnOptions;           // CCNRPNPipe: update on
extern const OptionTable chanceGranularityOptions;    // ChancePipe
extern const OptionTable dispatcherAlgorithmOptions;  // DispatcherPipe
extern const OptionTable equalizerKindOptions;        // EqualizerPipe (valued)
extern const OptionTable lfoModeOptions;              // LFOModifierPipe
extern const OptionTable lfoRetriggerOptions;         // LFOModifierPipe
extern const OptionTable lfoResolutionOptions;        // LFOSourcePipe
extern const OptionTable lfoWaveformOptions;          // LFOSourcePipe
extern const OptionTable noteLengthTriggerOptions;    // NoteLengthPipe
extern const OptionTable mappingModeOptions;          // a mapping's "mode" in pipe JSON
extern const OptionTable mappingSourceOptions;        // a mapping's "source" in pipe JSON
extern const OptionTable randomizerParameterOptions;  // RandomizerPipe
extern const OptionTable limiterKindOptions;          // LimiterPipe, RescalePipe
extern const OptionTable sustainModeOptions;          // SustainPipe
extern const OptionTable transformMessageTypeOptions; // TransformPipe: input and output type (valued)
extern const OptionTable transformModeOptions;        // TransformPipe (valued)
extern const OptionTable transformDataSourceOptions;  // TransformPipe: output data sources (valued;
                                                      // the kind supplies labels per message type)

// "slot1" up to "slot<count>", with the count the hub's microtuning slot count (8 without a hub):
// the tokens of Micro Scale's slot choice.
QStringList slotTokens(const ILiveDeviceInfo &source);
QStringList slotTokens(int count);

// The 72 texts of the scale choice: group headers ("--- Utilities ---") and scale names, the
// tokens of the Scale Remap and Note to Degree scale preset choice.
QStringList scaleRemapPresetNames();
