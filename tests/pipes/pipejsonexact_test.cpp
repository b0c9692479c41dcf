// Records the hub accepts through pipe JSON: what the JSON form cannot hold is written as the nearest
// value it holds with one warning, a stored Micro Scale slot goes through whatever hub is connected,
// the CC table's live values keep one mapping key each, a fraction is no integer, and a byte the
// record already reads as the imported value stays as it is.

#include "support/pipefixtures.h"

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_cctable.h"
#include "pipecore/floatbits.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_microscale.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipejsonexact_test {

namespace {

using pipefixtures::FakePipeDocument;

pipe_t recordOf(const std::function<void(pipe_t *)> &init, const std::function<void(pipe_t *)> &change = {})
{
    pipe_t record = pipefixtures::made(init);
    if (change)
        change(&record);
    return record;
}

// The record without the bytes the staging store owns (a source's row index and list link, a timed
// pipe's list link, the next pipe).
pipe_t withoutLinks(pipe_t p)
{
    if (p.isSource())
        p.bytes[1] = 0;
    if (p.hasSourceLink())
        p.bytes[2] = 0;
    p.bytes[11] = 0;
    return p;
}

std::string text(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

TEST(PipeJsonExact, RecordsTheHubAcceptsGoThroughPipeJson)
{
    registerValueTypes();
    const auto noteRepeater = [](pipe_t *p) { note_repeater_init(p); };
    const auto delay = [](pipe_t *p) { delay_init(p); };
    const auto lfo = [](pipe_t *p) { lfo_init(p); };
    const auto microScale = [](pipe_t *p) { micro_scale_init(p, 0, 2, 0xFFFF); };
    const auto transpose = [](pipe_t *p) { transpose_init(p, 0); };
    struct Case
    {
        const char *name;
        std::function<void(pipe_t *)> init;   // the kind's default, which the import starts from
        std::function<void(pipe_t *)> change; // the stored record's difference from it
        const char *key;                      // the member the case is about
        QJsonValue written;                   // its value in the export (undefined: no check)
        const char *warning;                  // the export's one warning ("": none)
        QJsonObject given;                    // imported instead of the export when not empty
        const char *error;                    // the import's error ("": it succeeds)
        std::function<void(pipe_t *)> back;   // the imported record's difference from the default (none:
                                              // the stored record comes back)
    };
    const Case cases[] = {
        {"a division above the list is written as the last one, with a warning", noteRepeater,
         [](pipe_t *p) { pipe_set_word0(p, 7000); }, "timeDivision", QStringLiteral("16 bars"),
         "Parameter \"Time Division\" (timeDivision) is 1 / 7000 clocks, which JSON cannot hold; written as the "
         "nearest value \"16 bars\".",
         {}, "", [](pipe_t *p) { pipe_set_word0(p, 1536); }},
        {"a division between two is written as the nearer one, with a warning", noteRepeater,
         [](pipe_t *p) { pipe_set_word0(p, 10); }, "timeDivision", QStringLiteral("1/16\u2022"),
         "Parameter \"Time Division\" (timeDivision) is 1 / 10 clocks, which JSON cannot hold; written as the nearest "
         "value \"1/16\u2022\".",
         {}, "", [](pipe_t *p) { pipe_set_word0(p, 9); }},
        {"a chance period above its list", [](pipe_t *p) { chance_init(p); },
         [](pipe_t *p) { chance_set_period(p, 7000); }, "period", QStringLiteral("64 bars"),
         "Parameter \"Period\" (period) is 1 / 7000 clocks, which JSON cannot hold; written as the nearest value "
         "\"64 bars\".",
         {}, "", [](pipe_t *p) { chance_set_period(p, 6144); }},
        {"a delay time between two", delay, [](pipe_t *p) { pipe_set_word0(p, 1000); }, "delayTime",
         QStringLiteral("8 bars"),
         "Parameter \"Delay Time\" (delayTime) is 1 / 1000 clocks, which JSON cannot hold; written as the nearest "
         "value \"8 bars\".",
         {}, "", [](pipe_t *p) { pipe_set_word0(p, 768); }},
        {"a Micro Scale slot beyond the slots listed without a hub", microScale,
         [](pipe_t *p) { pipe_set_byte2(p, 200); }, "scale", QStringLiteral("slot201"), "", {}, "",
         [](pipe_t *p) { pipe_set_byte2(p, 200); }},
        {"a Micro Scale slot imports whatever the record can hold", microScale,
         {}, "scale", QJsonValue::Undefined, "", {{"scale", QStringLiteral("slot256")}}, "",
         [](pipe_t *p) { pipe_set_byte2(p, 255); }},
        {"a fraction is no integer", transpose, {}, "semitones", QJsonValue::Undefined, "",
         {{"semitones", 2.5}}, "Parameter \"Semitones\" expects an integer.", {}},
        {"a fraction is no note", [](pipe_t *p) { note_to_degree_init(p); }, {}, "C", QJsonValue::Undefined, "",
         {{"C", 60.5}}, "Parameter \"C\" expects a note integer.", {}},
        {"a fraction is no range item", [](pipe_t *p) { filter_range_notes_init(p); }, {}, "ranges",
         QJsonValue::Undefined, "", {{"ranges", QJsonArray{QJsonValue(QJsonArray{60, 64.5})}}},
         "Parameter \"Ranges\" expects range items as integers or [low, high] pairs.", {}},
        {"a Note Repeater's accent byte that 100% does not write back", noteRepeater, {}, "accent", 100, "", {}, "",
         {}},
        {"an Arpeggiator's accent byte likewise", [](pipe_t *p) { arpeggiator_init(p); }, {}, "accent", 100, "", {}, "",
         {}},
        {"a Delay's dry/wet byte that 50% does not write back", delay, {}, "dryWet", 50, "", {}, "", {}},
        {"a percentage that reads otherwise is written", delay, {}, "dryWet", QJsonValue::Undefined, "",
         {{"dryWet", 100}}, "", [](pipe_t *p) { pipe_set_byte7(p, 255); }},
        {"an option past its list is written as the last one", [](pipe_t *p) { arpeggiator_init(p); },
         [](pipe_t *p) { arpeggiator_set_type(p, 40); }, "type", QStringLiteral("entirelyDownThenUp"),
         "Parameter \"Type\" (type) is option 40, which JSON cannot hold; written as the nearest value "
         "\"entirelyDownThenUp\".",
         {}, "", [](pipe_t *p) { arpeggiator_set_type(p, 13); }},
        {"a duty cycle byte that the truncating write misses", lfo,
         [](pipe_t *p) {
             lfo_set_waveform(p, LFO_WAVE_PWM);
             pipe_set_byte7(p, 223);
         },
         "dutyCycle", 87.45, "", {}, "", {}},
        {"the lowest base frequency as written", microScale,
         [](pipe_t *p) { pipe_set_dword4(p, 0); }, "baseFrequency", 0.1, "", {}, "",
         [](pipe_t *p) { pipe_set_dword4(p, float_to_bits(0.1f)); }},
        {"a running LFO synced to the tempo, whose sync write stops it",
         [](pipe_t *p) {
             lfo_init(p);
             pipe_set_modifier_flag(p, 1);
         },
         [](pipe_t *p) {
             lfo_set_sync_to_bpm(p, 1);
             lfo_set_rate(p, LFO_RATE_SYNCED_DEFAULT);
         },
         "started", true, "", {}, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pipe_t start = recordOf(c.init);
        const pipe_t stored = recordOf(c.init, c.change);

        QJsonObject parameters;
        QString error;
        QStringList warnings;
        ASSERT_TRUE(exportPipeJson(0, nullptr, nullptr, nullptr, stored, &parameters, nullptr, nullptr, &error, nullptr,
                                   &warnings))
            << error.toStdString();
        if (!c.written.isUndefined()) {
            EXPECT_EQ(text(parameters.value(QLatin1String(c.key))), text(c.written));
        }
        EXPECT_EQ(warnings, *c.warning ? QStringList{QString::fromUtf8(c.warning)} : QStringList());

        FakePipeDocument document;
        pipe_t back;
        const bool ok = importPipeJson(0, &document, nullptr, nullptr, start, c.given.isEmpty() ? parameters : c.given,
                                       &back, nullptr, &error, start.isSource());
        EXPECT_EQ(ok, !*c.error);
        if (!ok) {
            EXPECT_EQ(error.toStdString(), c.error);
            continue;
        }
        EXPECT_EQ(withoutLinks(back), withoutLinks(c.back ? recordOf(c.init, c.back) : stored));
    }
}

// Two slots of a CC table with one controller: each live value keeps a mapping key of its own, the
// first the plain one, the later one with its ordinal word, and the import's keys lead back to it.
TEST(PipeJsonExact, TableSlotsSharingAControllerKeepOneMappingKeyEach)
{
    registerValueTypes();
    pipe_t table;
    cc_bank_init(&table, 0);
    cc_bank_set_cc(&table, 0, 74);
    cc_bank_set_cc(&table, 2, 74);
    cc_bank_set_cc(&table, 5, 74);
    FakePipeDocument document;
    const pipe_id_t id = document.add(table);
    ASSERT_NE(id, 0);
    // The live values of the 1st, 3rd, 6th and 2nd slots (paramIndex 9, 11, 14, 10).
    const uint8_t targets[] = {9, 11, 14, 10};
    uint8_t slot = 0;
    for (const uint8_t target : targets)
        ASSERT_NE(document.addMapping(id, slot++, packMapping(0, 0, id, 0, 127, target, 0, 0, false, 0)), 0);

    QJsonObject parameters;
    QJsonArray mappings;
    MappableKeys keys;
    QString error;
    ASSERT_TRUE(exportPipeJson(id, &document, nullptr, nullptr, document.pipeAt(id), &parameters, &mappings, &keys,
                               &error))
        << error.toStdString();
    QStringList written;
    for (const QJsonValue mapping : mappings)
        written.append(mapping.toObject().value(QLatin1String("parameter")).toString());
    EXPECT_EQ(written, QStringList({"CC74Value", "CC74Value3rd", "CC74Value6th", "CC1Value"}));

    pipe_t start;
    cc_bank_init(&start, 0);
    pipe_t back;
    ASSERT_TRUE(importPipeJson(0, &document, nullptr, nullptr, start, parameters, &back, &keys, &error, true))
        << error.toStdString();
    for (size_t i = 0; i < std::size(targets); ++i) {
        SCOPED_TRACE(written.at(int(i)).toStdString());
        EXPECT_EQ(keys.value(written.at(int(i)), -1), targets[i]);
    }
}

} // namespace

} // namespace file_pipejsonexact_test
