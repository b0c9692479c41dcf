/*
 * Builds one default pipe record for each kind by running its init function on a zeroed record,
 * and provides an in-memory document that tests fill directly. FakePipeDocument owns the pipe
 * slots, the mapping records and their heads; it builds a MidiPipes store over the slots, an
 * editor over that store and a mapping table over all three. Tests place pipes and mappings
 * through add, addMapping, editor() and mutableMappings(). Every edit that comes in through the
 * IPipeDocument interface is refused, and the item-model side has no rows.
 */
#pragma once

// Fixtures of the pipe JSON tests, benchmarks and fuzz targets: the default record of every pipe
// kind (as the document makes a pipe from its type name) and a small document that stands in for
// PipelineModel: 256 pipe slots with their store editor, a mapping table, and the edits refused.

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_dispatcher.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_microscale.h"
#include "pipecore/records_notelength.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_scale.h"
#include "pipecore/records_tempo.h"
#include "pipecore/records_transform.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"

#include <array>
#include <functional>
#include <vector>

namespace pipefixtures {

struct DefaultPipe
{
    const char *name;
    // A pipe_t held by value, so each entry is a record of its own.
    pipe_t record;
};

inline pipe_t made(const std::function<void(pipe_t *)> &init)
{
    // Zeroed first, so any field an init function leaves alone reads as 0.
    pipe_t p = {};
    init(&p);
    return p;
}

// Every kind's default record, one per type id 1-38 and Degree to Note (type 38 in its second
// lookup type); generator kinds in their generator form.
inline std::vector<DefaultPipe> defaultPipes()
{
    // Kinds that share an init function differ only in how they are built afterwards: "CC LFO
    // modifier" is lfo_init with the modifier flag set, and "CC RPN" and "CC NRPN" pass 0 and 1 as
    // the second argument of cc_nrpn_init.
    return {
        {"Input", made([](pipe_t *p) { input_init(p, 0); })},
        {"Output", made([](pipe_t *p) { output_init(p, 0); })},
        {"Note Remap", made([](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); })},
        {"Filter", made([](pipe_t *p) { filter_type_init(p, 0); })},
        {"Transpose", made([](pipe_t *p) { transpose_init(p, 0); })},
        {"Velocity Amp", made([](pipe_t *p) { velocity_amp_init(p, 384); })},
        {"Channel Remap", made([](pipe_t *p) { channel_remap_init(p, 0, 15, 0, 15); })},
        {"Tempo Divider", made([](pipe_t *p) { tempo_divider_init(p, 1); })},
        {"Sync Delay", made([](pipe_t *p) { tempo_delay_init(p, 0); })},
        {"Harmonizer", made([](pipe_t *p) { harmonizer_init(p, nullptr, 0); })},
        {"Scale Remap", made([](pipe_t *p) { scale_remap_init(p, 0); })},
        {"Micro Scale", made([](pipe_t *p) { micro_scale_init(p, 0, 2, 0xFFFF); })},
        {"Clock", made([](pipe_t *p) { bpm_init(p, 0); })},
        {"CC LFO", made([](pipe_t *p) { lfo_init(p); })},
        {"CC LFO modifier", made([](pipe_t *p) { lfo_init(p); pipe_set_modifier_flag(p, 1); })},
        {"Sustain", made([](pipe_t *p) { sustain_init(p); })},
        {"Channel Filter", made([](pipe_t *p) { filter_channel_init(p, 0); })},
        {"CC Remap", made([](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); })},
        {"Limiter", made([](pipe_t *p) { limiter_init(p); })},
        {"Transform", made([](pipe_t *p) { transform_init(p); })},
        {"Dispatcher", made([](pipe_t *p) { dispatcher_init(p); })},
        {"Chance", made([](pipe_t *p) { chance_init(p); })},
        {"Randomizer", made([](pipe_t *p) { randomizer_init(p); })},
        {"Equalizer", made([](pipe_t *p) { equalizer_init(p); })},
        {"Rescale", made([](pipe_t *p) { rescale_init(p); })},
        {"Note Range Filter", made([](pipe_t *p) { filter_range_notes_init(p); })},
        {"CC Range Filter", made([](pipe_t *p) { filter_range_cc_init(p); })},
        {"Channel Range Filter", made([](pipe_t *p) { filter_range_channels_init(p, 0); })},
        {"Note Repeater", made([](pipe_t *p) { note_repeater_init(p); })},
        {"Arpeggiator", made([](pipe_t *p) { arpeggiator_init(p); })},
        {"Delay", made([](pipe_t *p) { delay_init(p); })},
        {"Note Length", made([](pipe_t *p) { note_length_init(p); })},
        {"Sync Delay Ms", made([](pipe_t *p) { sync_shift_ms_init(p); })},
        {"CC Table", made([](pipe_t *p) { cc_bank_init(p, 0); })},
        {"CC", made([](pipe_t *p) { cc_init(p, 0); })},
        {"CC RPN", made([](pipe_t *p) { cc_nrpn_init(p, 0, 0); })},
        {"CC NRPN", made([](pipe_t *p) { cc_nrpn_init(p, 1, 0); })},
        {"Note to Degree", made([](pipe_t *p) { note_to_degree_init(p); })},
        {"Degree to Note", made([](pipe_t *p) { degree_to_note_init(p); })},
    };
}

// A document of 256 pipe slots and a mapping table of `mappingCapacity` records. Pipes and
// mappings are placed by the test; every edit through the document interface is refused.
class FakePipeDocument : public IPipeDocument
{
public:
    // Members are built in declaration order, so m_slots exists before m_store is given its data
    // pointer and its size of 256. m_records holds mappingCapacity free records.
    explicit FakePipeDocument(uint16_t mappingCapacity = 64)
        : m_records(mappingCapacity, mapping_free()), m_store(m_slots.data(), uint16_t(m_slots.size()), nullptr, nullptr)
    {
        // Builds the type table once per process; later documents find the empty type's entry
        // already set and skip it.
        if (!pipeTypeTable[PIPE_TYPE_EMPTY])
            initPipeTypeTable();
        // Assigned here rather than in the initializer list; the editor works on m_store.
        m_editor = MidiPipesEditor(&m_store);
        m_heads.fill(0);
        // The table works in place on m_records and m_heads, which is why their capacity must
        // match mappingCapacity.
        m_mappings.init(&m_store, m_records.data(), mappingCapacity, m_heads.data(), nullptr);
        m_mappings.setEditor(&m_editor);
    }

    // Places a record: a source as a row of its own, anything else behind a new Input on MIDI A.
    pipe_id_t add(const pipe_t &record)
    {
        // A source goes under parent 0 and so starts a row of its own.
        if (record.isSource())
            return m_editor.addPipe(0, record);
        pipe_t input;
        input_init(&input, 0);
        const pipe_id_t inputId = m_editor.addPipe(0, input);
        // Returns the id of the record, not of the Input. If the Input is refused, the record is
        // not placed and 0 is returned.
        return inputId ? m_editor.addPipe(inputId, record) : 0;
    }

    // Chains a mapping record of the pipe under key; its index (0 when refused).
    uint16_t addMapping(pipe_id_t id, uint8_t key, const mapping_t &record)
    {
        // Starts at 0; whatever addMapping writes back into it is discarded.
        uint16_t predecessor = 0;
        return m_mappings.addMapping(&predecessor, id, key, record);
    }

    MidiPipesEditor &editor() { return m_editor; }
    MidiMappings &mutableMappings() { return m_mappings; }

    // The model side is empty: no index, no rows, no columns and no data.
    QModelIndex index(int, int, const QModelIndex & = QModelIndex()) const override { return {}; }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int = Qt::DisplayRole) const override { return {}; }

    const MidiPipes &pipes() const override { return m_store; }
    const MidiMappings &mappings() const override { return m_mappings; }
    // Returns a copy, so changing it does not touch the store.
    pipe_t pipeAt(pipe_id_t id) const override { return m_store.pipe(id); }
    const MidiPipesEditor &pipeHeap() const override { return m_editor; }
    QModelIndex indexOfPipe(pipe_id_t) const override { return {}; }
    // Stays 0 even after a test changes the pipes through editor() or mutableMappings().
    size_t version() const override { return 0; }
    bool isDeviceConnected() const override { return false; }
    IParameterCatalog *parameterCatalog() const override { return ::parameterCatalog(); }
    bool mappingAt(uint16_t index, mapping_t *out) const override { return m_mappings.mapping(index, out); }
    // Clears the error and returns false, so callers see a refusal with an empty message.
    bool applyParameterUpdate(pipe_id_t, const pipe_t *, const ParamEdit::Changes &, bool, bool, QString *error) override
    {
        if (error)
            error->clear();
        return false;
    }
    // Refuses as well: map returns 0, remap changes 0 records, and unmap does nothing.
    uint16_t map(pipe_id_t, uint8_t, uint32_t, uint32_t) override { return 0; }
    int remap(const MidiMappings::param_info_t &, const MidiMappings::param_info_t &) override { return 0; }
    void unmap(uint8_t, uint16_t) override {}
    // Refused like applyParameterUpdate: the error is cleared and the call returns false.
    bool applyParameterBinding(pipe_id_t, const QJsonObject &, QString *error, const pipe_t *) override
    {
        if (error)
            error->clear();
        return false;
    }

private:
    // The slots that m_store works on; they start zeroed.
    std::array<pipe_t, 256> m_slots = {};
    std::vector<mapping_t> m_records;
    // The 128 mapping heads handed to m_mappings; they start at 0.
    std::array<uint16_t, 128> m_heads = {};
    // Must stay declared after m_slots, because it is built over them.
    MidiPipes m_store;
    MidiPipesEditor m_editor;
    MidiMappings m_mappings;
};

} // namespace pipefixtures
