/*
 * Builds the palette data afresh on each call: five titled sections in a fixed order. Each section
 * holds pipe_t records, each made by zeroing a record and passing it to one kind's initialiser
 * with fixed arguments. A tile's place within its section is the order of its call here. Section
 * titles go through Qt translation under one shared context.
 */
#include "app/pipepalette.h"

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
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

#include <QCoreApplication>

#include <functional>

namespace {

// Value-initialises the record so fields the initialiser leaves alone stay zero, lets init fill it
// and returns it by value. Both plain initialiser functions and capture-free lambdas fit the
// std::function.
pipe_t made(const std::function<void(pipe_t *)> &init)
{
    pipe_t pipe = {};
    init(&pipe);
    return pipe;
}

// Every title is translated under one fixed context instead of a class context.
QString tr(const char *text)
{
    return QCoreApplication::translate("zentrel_editor", text);
}

} // namespace

std::vector<PaletteSection> pipePaletteSections()
{
    std::vector<PaletteSection> sections;
    // Inputs and outputs come in pairs for the port arguments 0, 4 and 8, input before output,
    // giving six tiles.
    sections.push_back({tr("Inputs and Outputs"),
                        {
                            made([](pipe_t *p) { input_init(p, 0); }),
                            made([](pipe_t *p) { output_init(p, 0); }),
                            made([](pipe_t *p) { input_init(p, 4); }),
                            made([](pipe_t *p) { output_init(p, 4); }),
                            made([](pipe_t *p) { input_init(p, 8); }),
                            made([](pipe_t *p) { output_init(p, 8); }),
                        }});
    // cc_nrpn_init appears twice, differing only in its second argument (0, then 1), so the
    // section has two tiles of that kind.
    sections.push_back({tr("Generators"),
                        {
                            made(lfo_init),
                            made([](pipe_t *p) { bpm_init(p, 0); }),
                            made([](pipe_t *p) { cc_bank_init(p, 0); }),
                            made([](pipe_t *p) { cc_init(p, 0); }),
                            made([](pipe_t *p) { cc_nrpn_init(p, 0, 0); }),
                            made([](pipe_t *p) { cc_nrpn_init(p, 1, 0); }),
                        }});
    sections.push_back({tr("Filters"),
                        {
                            made([](pipe_t *p) { filter_type_init(p, 0); }),
                            made([](pipe_t *p) { filter_channel_init(p, 0); }),
                            made([](pipe_t *p) { filter_range_channels_init(p, 0); }),
                            made(filter_range_cc_init),
                            made(filter_range_notes_init),
                        }});
    // The remap tiles pass the same bounds as both ranges: 0 and 127 for notes and CCs, 0 and 15
    // for channels. Harmonizer and scale remap get a null pointer argument.
    sections.push_back({tr("Modifiers"),
                        {
                            made(note_length_init),
                            made(note_repeater_init),
                            made(arpeggiator_init),
                            made(delay_init),
                            made([](pipe_t *p) { transpose_init(p, 0); }),
                            made([](pipe_t *p) { harmonizer_init(p, nullptr, 0); }),
                            made(dispatcher_init),
                            made([](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); }),
                            made([](pipe_t *p) { channel_remap_init(p, 0, 15, 0, 15); }),
                            made([](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); }),
                            made([](pipe_t *p) { scale_remap_init(p, 0, nullptr); }),
                            made(note_to_degree_init),
                            made([](pipe_t *p) { micro_scale_init(p, 0, 2, 65535); }),
                            made([](pipe_t *p) { velocity_amp_init(p, 384); }),
                            made(equalizer_init),
                            made(sustain_init),
                            made(limiter_init),
                            made(rescale_init),
                            made(transform_init),
                            made(chance_init),
                            made(randomizer_init),
                        }});
    sections.push_back({tr("Tempo"),
                        {
                            made([](pipe_t *p) { tempo_divider_init(p, 1); }),
                            made([](pipe_t *p) { tempo_delay_init(p, 0); }),
                            made(sync_shift_ms_init),
                        }});
    // Returned by value, so each caller owns its own copy of every record.
    return sections;
}
