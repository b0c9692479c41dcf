// Preset JSON of records that the hub accepts: the export never fails as a whole; a value the JSON
// form cannot hold is written as the nearest one with one warning naming its row, pipe and
// parameter; and what goes out comes back (every kind's default byte for byte, random records value
// for value or with their one warning).

#include "storefixture.h"

#include "support/enginestress.h"
#include "support/pipefixtures.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include "pipecore/midipipeline.h"
#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_lfo.h"
#include "pipes/baseparam.h"
#include "pipes/headlesspipemodel.h"
#include "pipes/imodelpipe.h"
#include "pipes/iparam.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QMap>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetjsonroundtrip_test {

namespace {

// A document with an undo stack of its own (the import's mapping steps point into it).
struct Document
{
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> model;

    Document() { model = std::make_unique<PipelineModel>(nullptr, &stack, 256, 64, nullptr, nullptr, &sync, nullptr); }
    explicit Document(const StoreFixture &store)
    {
        model = std::make_unique<PipelineModel>(nullptr, &stack, store.pipes, store.mappings, nullptr, nullptr, &sync,
                                                nullptr);
    }
    ~Document()
    {
        stack.clear();
        model.reset();
    }
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    struct Exported
    {
        bool ok = false;
        QByteArray text;
        QString error;
        QStringList warnings;
    };

    Exported exported()
    {
        Exported result;
        QBuffer buffer(&result.text);
        buffer.open(QIODevice::WriteOnly);
        result.ok = model->exportPresetJson(&buffer, nullptr, nullptr, &result.error, &result.warnings);
        return result;
    }

    bool import(const QByteArray &text, QString *error)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return model->importPresetJson(&buffer, nullptr, nullptr, error, nullptr);
    }

    pipe_t pipeAt(int column, int row) const
    {
        return model->pipeAt(model->tableModel().pipeIdAt(column, row));
    }
};

// The record without the bytes the document owns (a source's row index and list link, a timed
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

// A value as the JSON form tells values apart: choices by option and the option standing in for a
// stored value that is none of them, numbers at the form's decimals.
QString valueText(const QVariant &value)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
        return QString::number(IntegerValue::fromVariant(value).value);
    case ValueKind::Real: {
        const RealValue real = RealValue::fromVariant(value);
        const double d = std::pow(10.0, real.decimals);
        return QString::number(std::round(real.value * d) / d, 'g', 17);
    }
    case ValueKind::Port:
        return QString::number(PortValue::fromVariant(value).port);
    case ValueKind::Bool:
        return BoolValue::fromVariant(value).value ? QStringLiteral("true") : QStringLiteral("false");
    case ValueKind::Combo: {
        const ComboValue combo = ComboValue::fromVariant(value);
        return QStringLiteral("option %1 for %2").arg(combo.selected).arg(combo.nearest);
    }
    case ValueKind::OptionalNote:
        return QString::number(OptionalNoteValue::fromVariant(value).value);
    case ValueKind::Note:
        return QString::number(NoteValue::fromVariant(value).value);
    case ValueKind::Range: {
        QString text;
        for (const RangeValue::Entry &entry : RangeValue::fromVariant(value).entries)
            text += QStringLiteral("%1-%2 ").arg(entry.first).arg(entry.second);
        return text;
    }
    case ValueKind::Button:
    case ValueKind::Unknown:
        break;
    }
    return QStringLiteral("?");
}

// The exported parameters of a record as its editor pipe reads them, by machine key; "N/A" for a
// value shown so.
QMap<QString, QString> valuesOf(IPipeDocument *document, const pipe_t &record)
{
    HeadlessPipeModel model(0, document, nullptr, nullptr);
    QMap<QString, QString> values;
    const std::shared_ptr<IModelPipe> pipe = model.editorPipe(record);
    for (const IParam *param : pipe->params()) {
        if (!param || param->isLiveOnly() || !param->isAvailable(record) || (param->flags() & BaseParam::NotExported))
            continue;
        const QVariant value = param->value(record);
        if (!value.isValid() || valueKind(value) == ValueKind::Button)
            continue;
        const bool shownNA = param->displayValue(record) == QVariant(QStringLiteral("N/A"));
        values.insert(param->key(record), shownNA ? QStringLiteral("N/A") : valueText(value));
    }
    return values;
}

// Every value of `before` comes back in `after`, or differs with exactly one of the warnings naming
// it (after `prefix`). A value shown "N/A" on either side has no effect, and its kind takes no write
// of it (an LFO's duty cycle next to a sine): it is not asked to come back. Every warning names a
// parameter of `before`.
void expectValuesBack(const QMap<QString, QString> &before, const QMap<QString, QString> &after,
                      const QStringList &warnings, const QString &prefix, int *warned)
{
    const QString mark = prefix + QStringLiteral("Parameter \"");
    QStringList own;
    for (const QString &warning : warnings) {
        if (warning.startsWith(mark))
            own.append(warning);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString key = QStringLiteral("(%1)").arg(it.key());
        const int naming = int(std::count_if(own.begin(), own.end(),
                                             [&key](const QString &warning) { return warning.contains(key); }));
        own.erase(std::remove_if(own.begin(), own.end(), [&key](const QString &w) { return w.contains(key); }),
                  own.end());
        const QString back = after.value(it.key(), QStringLiteral("(none)"));
        if (it.value() == QLatin1String("N/A") || back == QLatin1String("N/A")) {
            EXPECT_LE(naming, 1) << it.key().toStdString();
        } else if (back == it.value()) {
            EXPECT_EQ(naming, 0) << it.key().toStdString() << ": " << it.value().toStdString();
        } else {
            EXPECT_EQ(naming, 1) << it.key().toStdString() << ": " << it.value().toStdString() << " came back as "
                                 << back.toStdString();
            *warned += 1;
        }
    }
    EXPECT_TRUE(own.isEmpty()) << own.join(QLatin1Char('\n')).toStdString();
}

class PresetJsonRoundTripTest : public ::testing::Test
{
protected:
    void SetUp() override { registerValueTypes(); }
};

TEST_F(PresetJsonRoundTripTest, EveryKindsDefaultComesBackByteForByte)
{
    // Each kind in a row of its own: a generator as the row's source, anything else behind an
    // Input. Micro Scale is not preset JSON (the schema refuses it); its pipe JSON is checked with
    // the codec's.
    StoreFixture store;
    std::vector<std::pair<int, pipe_t>> placed; // column, record; one per row
    pipe_id_t next = 1;
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        if (pipe_get_type(&kind.record) == PIPE_TYPE_MICRO_SCALE)
            continue;
        const uint8_t row = uint8_t(placed.size());
        if (kind.record.isSource()) {
            const uint8_t list = pipe_get_type(&kind.record) == PIPE_TYPE_INPUT ? 0 : PIPE_TICK_LIST;
            store.addSource(next++, list, kind.record, row);
            placed.emplace_back(0, kind.record);
        } else {
            store.pipeRecords[next + 1] = kind.record;
            store.addRow(0, row, {next, pipe_id_t(next + 1)});
            next += 2;
            placed.emplace_back(1, kind.record);
        }
    }
    Document original(store);
    const Document::Exported first = original.exported();
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_TRUE(first.warnings.isEmpty());

    Document back;
    QString error;
    ASSERT_TRUE(back.import(first.text, &error)) << error.toStdString();
    ASSERT_EQ(back.model->tableModel().rowCount(), int(placed.size()));
    for (size_t row = 0; row < placed.size(); ++row) {
        const auto &[column, record] = placed[row];
        SCOPED_TRACE(row);
        EXPECT_EQ(withoutLinks(back.pipeAt(column, int(row))), withoutLinks(record));
    }
    EXPECT_EQ(back.exported().text.toStdString(), first.text.toStdString());
}

// A division of 7000 clocks (from a hub or a binary preset) no longer fails the whole export.
TEST_F(PresetJsonRoundTripTest, AValueTheFormCannotHoldIsWarnedWithItsRowAndPipe)
{
    StoreFixture store;
    pipe_t repeater;
    note_repeater_init(&repeater);
    store.pipeRecords[2] = transposeRecord(1);
    store.addRow(0, 0, {1, 2});
    store.pipeRecords[4] = repeater;
    pipe_set_word0(&store.pipeRecords[4], 7000);
    store.addRow(1, 1, {3, 4});
    Document original(store);

    const Document::Exported exported = original.exported();
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_EQ(exported.warnings,
              QStringList{QStringLiteral("Row 2 pipe 2: Parameter \"Time Division\" (timeDivision) is 1 / 7000 clocks, "
                                         "which JSON cannot hold; written as the nearest value \"16 bars\".")});
    EXPECT_EQ(original.model->lastWarnings(), exported.warnings);
    EXPECT_TRUE(exported.text.contains("\"timeDivision\":\"16 bars\""));

    Document back;
    QString error;
    ASSERT_TRUE(back.import(exported.text, &error)) << error.toStdString();
    const pipe_t division = back.pipeAt(1, 1);
    EXPECT_EQ(pipe_get_word0(&division), 1536);
}

// A CC table whose 1st and 3rd slots share a controller keeps a mapping on the 3rd slot's live
// value on that slot through export and import.
TEST_F(PresetJsonRoundTripTest, AMappingOnASlotSharingItsControllerStaysOnThatSlot)
{
    StoreFixture store;
    pipe_t table;
    cc_bank_init(&table, 0);
    cc_bank_set_cc(&table, 0, 74);
    cc_bank_set_cc(&table, 2, 74);
    store.addSource(1, PIPE_TICK_LIST, table, 0);
    ASSERT_NE(store.mappings.addMapping(nullptr, 1, 20, packMapping(0, 0, 1, 0, 127, 11, 0, 0, false, 0)), 0);
    Document original(store);
    const Document::Exported exported = original.exported();
    ASSERT_TRUE(exported.ok) << exported.error.toStdString();
    EXPECT_TRUE(exported.text.contains("\"parameter\":\"CC74Value3rd\"")) << exported.text.toStdString();

    Document back;
    QString error;
    ASSERT_TRUE(back.import(exported.text, &error)) << error.toStdString();
    const MidiPipelineTableModel &rows = back.model->tableModel();
    const std::vector<MidiPipelineTableModel::PipeMapping> mappings = rows.mappingsOfPipe(rows.pipeIdAt(0, 0));
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].key, 20);
    EXPECT_EQ(mapping_get_param(&mappings[0].mapping), 11);
}

// Random records of every kind that the verifier accepts, each in a row of its own: the export never
// fails, and every value comes back (through preset JSON; a Micro Scale, which preset JSON does not
// take, through pipe JSON, the form the loopback interface edits it in) or has exactly one warning.
TEST_F(PresetJsonRoundTripTest, RandomRecordsComeBackOrAreWarnedOnce)
{
    enginestress::SeededChoices random(0x60D1CE5EEDULL);
    const std::vector<pipefixtures::DefaultPipe> kinds = pipefixtures::defaultPipes();
    int warned = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        struct Drawn
        {
            const char *name;
            pipe_t record;
            pipe_t start; // the kind's default, which an import starts from
            port_t port;  // of the Input in front of a pipe that is no source
        };
        std::vector<Drawn> drawn;
        for (const pipefixtures::DefaultPipe &kind : kinds) {
            pipe_t record = kind.record;
            for (int byte = 0; byte < 10; ++byte)
                record.bytes[byte] = random.byte();
            if (random.percent(50))
                record.bytes[10] |= 0x80; // bypassed
            if (!record.isSource() && record.hasSourceLink())
                record.bytes[2] = 0; // a timed pipe's list link
            if (pipe_get_type(&record) == PIPE_TYPE_LFO_SOURCE) {
                // A generator LFO has no "syncToBPM" in pipe JSON (nor a row for it): it runs free.
                lfo_set_sync_to_bpm(&record, 0);
            }
            if (pipe_get_type(&record) == PIPE_TYPE_NOTE_TO_DEGREE) {
                // The lookup type stays the kind's: type 3 is no kind the hub runs, and has no name
                // in preset JSON.
                record.bytes[8] = uint8_t((record.bytes[8] & ~0x30) | (kind.record.bytes[8] & 0x30));
            }
            drawn.push_back({kind.name, record, kind.record, port_t(random.below(8))});
        }
        // Each record as the only pipe of its row, or behind an Input; the column it took, by row.
        auto place = [&drawn](StoreFixture &store, bool withMicroScale, std::vector<const Drawn *> *rows) {
            pipe_id_t next = 1;
            for (const Drawn &pipe : drawn) {
                if (!withMicroScale && pipe_get_type(&pipe.record) == PIPE_TYPE_MICRO_SCALE)
                    continue;
                const uint8_t row = uint8_t(rows->size());
                if (pipe.record.isSource()) {
                    const bool input = pipe_get_type(&pipe.record) == PIPE_TYPE_INPUT;
                    store.addSource(next++, input ? io_get_port(&pipe.record) : PIPE_TICK_LIST, pipe.record, row);
                } else {
                    store.pipeRecords[next + 1] = pipe.record;
                    store.addRow(pipe.port, row, {next, pipe_id_t(next + 1)});
                    next += 2;
                }
                rows->push_back(&pipe);
            }
        };

        StoreFixture whole;
        std::vector<const Drawn *> wholeRows;
        place(whole, true, &wholeRows);
        ASSERT_EQ(MidiPipeline(&whole.pipes, &whole.mappings).verifyResult(), MidiPipeline::Ok);
        Document complete(whole);
        const Document::Exported all = complete.exported();
        ASSERT_TRUE(all.ok) << all.error.toStdString();

        StoreFixture store;
        std::vector<const Drawn *> rows;
        place(store, false, &rows);
        Document original(store);
        const Document::Exported exported = original.exported();
        ASSERT_TRUE(exported.ok) << exported.error.toStdString();
        Document back;
        QString error;
        ASSERT_TRUE(back.import(exported.text, &error)) << error.toStdString();
        ASSERT_EQ(back.model->tableModel().rowCount(), int(rows.size()));
        for (size_t row = 0; row < rows.size(); ++row) {
            const Drawn &pipe = *rows[row];
            SCOPED_TRACE(pipe.name);
            const int column = pipe.record.isSource() ? 0 : 1;
            const pipe_t stored = original.pipeAt(column, int(row));
            ASSERT_EQ(withoutLinks(stored), withoutLinks(pipe.record));
            const QString prefix = QStringLiteral("Row %1 pipe %2: ").arg(row + 1).arg(column + 1);
            expectValuesBack(valuesOf(original.model.get(), stored),
                             valuesOf(back.model.get(), back.pipeAt(column, int(row))), exported.warnings, prefix,
                             &warned);
        }

        for (const Drawn &pipe : drawn) {
            if (pipe_get_type(&pipe.record) != PIPE_TYPE_MICRO_SCALE)
                continue;
            SCOPED_TRACE(pipe.name);
            QJsonObject parameters;
            QStringList warnings;
            ASSERT_TRUE(exportPipeJson(0, back.model.get(), nullptr, nullptr, pipe.record, &parameters, nullptr,
                                       nullptr, &error, nullptr, &warnings))
                << error.toStdString();
            pipe_t imported;
            ASSERT_TRUE(importPipeJson(0, back.model.get(), nullptr, nullptr, pipe.start, parameters, &imported,
                                       nullptr, &error, false))
                << error.toStdString();
            expectValuesBack(valuesOf(back.model.get(), pipe.record), valuesOf(back.model.get(), imported), warnings,
                             QString(), &warned);
        }
    }
    EXPECT_GT(warned, 0); // the clock lists are met, not only stepped round
}

} // namespace

} // namespace file_presetjsonroundtrip_test
