// Mapping from the window: the properties panel's mapping mode answered by MIDI learn or the
// mapping dialog (run through the scripted dialog seam), the latest mapping seeding the next new
// one, and the mapping dialog on its own.

#include "windowrig.h"

#include "app/mappingdialog.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipemetatypes.h"
#include "support/scripteddialogs.h"
#include "uicommon/helpbrowser.h"
#include "uicommon/helppages.h"
#include "uicommon/sizedprogressdialog.h"

#include "device/devicetimeouts.h"
#include "simhub/simhubserialbackend.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// A window whose document holds Input -> Transpose, the Transpose shown in the properties panel.
struct MappingRig : WindowRig
{
    // The default builds on WindowRig's window; passing a serial rebuilds the window on it
    // instead.
    MappingRig(std::unique_ptr<SerialAPI> hubSerial = nullptr)
    {
        if (hubSerial) {
            // The old window is destroyed before its serial is replaced, so it never holds a
            // pointer to a serial that has been freed.
            window.reset();
            serial = std::move(hubSerial);
            window = std::make_unique<zentrel_editor>(nullptr, serial.get());
        }
        PipelineModel &doc = *window->document();
        pipe_t input = {};
        input_init(&input, 0);
        const QModelIndex first = doc.addPipe(input, QModelIndex(), false);
        pipe_t transpose = {};
        transpose_init(&transpose, 2);
        // The Transpose is placed one column right of the Input's index; its pipe id is read back
        // from the returned index and must be nonzero.
        transposeId = doc.pipeIdAt(doc.addPipe(transpose, first.sibling(first.row(), first.column() + 1), false));
        EXPECT_NE(transposeId, 0);
        // The panel shows the Transpose, limited to the document's maximum number of mappings, and
        // it must show more than one row.
        model()->setPipe(transposeId, &doc, window.get(), doc.mappings().maxMappings());
        EXPECT_GT(model()->rowCount(), 1);
    }
    PipeModel *model() const { return window->propertiesModel(); }
    // The first parameter row that takes a mapping.
    QModelIndex mappableRow() const
    {
        // Rows are matched on ParamIndexRole against the shown pipe's active mappable parameters;
        // if none matches, an invalid index comes back, which every caller ASSERTs against.
        const QSet<int32_t> mappable = activeMappableParams(model()->shownPipe());
        for (int row = 0; row < model()->rowCount(); ++row) {
            const QModelIndex index = model()->index(row, 0);
            if (mappable.contains(index.data(PipeModel::ParamIndexRole).toInt()))
                return index;
        }
        return {};
    }

    pipe_id_t transposeId = 0;
    ScriptedDialogs dialogs;
    // Warning mode makes the model tester report model faults as warnings instead of aborting the
    // test.
    QAbstractItemModelTester tester{window->propertiesModel(), QAbstractItemModelTester::FailureReportingMode::Warning};
};

// Builds a record with pipe and parameter set to 0, as the later packMapping call with the
// Transpose id shows; key is set on its own, and index keeps its default.
MidiMappings::param_info_t recordOf(uint8_t port, uint8_t channel, uint8_t low, uint8_t high, uint8_t mode,
                                    uint8_t trigger, bool drop, uint8_t key)
{
    MidiMappings::param_info_t r;
    r.mapping = packMapping(port, channel, 0, low, high, 0, mode, trigger, drop, 0);
    r.key = key;
    return r;
}

TEST(WindowMapping, TheFirstNewMappingOffersTheWholeRangeOnPortZeroChannelOne)
{
    MappingRig rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    QString seen;
    // The script reads the dialog's initial state and then cancels; it rejects any dialog that is
    // not a MappingDialog.
    rig.dialogs.answerExec([&seen](QDialog *dialog) {
        auto *d = qobject_cast<MappingDialog *>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        seen = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(d->portBox()->currentIndex())
                   .arg(d->channelBox()->value())
                   .arg(d->typeBox()->currentText())
                   .arg(d->modeBox()->currentText())
                   .arg(d->idBox()->valueFromText().value)
                   .arg(d->lowBox()->value())
                   .arg(d->highBox()->value())
                   .arg(d->dropBox()->isChecked())
                   .arg(d->windowTitle());
        return int(QDialog::Rejected);
    });
    rig.model()->beginMapping(row, PipeModel::MappingAdd);
    // A first mapping starts on port index 0, channel 1, CC, Scale, id 0 and range 0 to 127, with
    // drop unchecked.
    EXPECT_EQ(seen, QStringLiteral("0|1|CC|Scale|0|0|127|0|Mapping"));
    EXPECT_FALSE(rig.model()->mappingIndex().isValid()) << "a cancelled dialog ends mapping mode";
    EXPECT_EQ(rig.window->document()->mappings().usedCount(), 0);
    // Beginning a mapping also points the help browser at the MIDI mappings page.
    EXPECT_EQ(rig.window->form().helpBrowser->source(), contextHelpUrl(HELP_PAGE_MIDI_MAPPINGS));
}

TEST(WindowMapping, AnAcceptedDialogMapsTheParameterAndSeedsTheNextNewMapping)
{
    MappingRig rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    // This script does not check the cast, so it assumes that only MappingDialog is executed here.
    rig.dialogs.answerExec([](QDialog *dialog) {
        auto *d = qobject_cast<MappingDialog *>(dialog);
        d->portBox()->setCurrentIndex(9);
        d->channelBox()->setValue(5);
        d->typeBox()->setCurrentIndex(1);
        d->modeBox()->setCurrentIndex(2);
        d->idBox()->setValue(NoteValue(64, 0, 127));
        d->lowBox()->setValue(10);
        d->highBox()->setValue(90);
        d->dropBox()->setChecked(true);
        return int(QDialog::Accepted);
    });
    QSignalSpy finished(rig.model(), &PipeModel::mappingFinished);
    rig.model()->beginMapping(row, PipeModel::MappingAdd);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(rig.window->mappingTargetIndex().isValid()) << "cleared when mapping mode ends";

    const auto infos = rig.window->document()->mappings().paramInfos(rig.transposeId);
    ASSERT_EQ(infos.size(), 1u);
    const mapping_t &m = infos[0].mapping;
    EXPECT_EQ(infos[0].key, 64);
    EXPECT_EQ(mapping_get_port(&m), 9);
    // The dialog's channel 5 is stored as 4, so the form counts channels from 1 and the record
    // from 0.
    EXPECT_EQ(mapping_get_channel(&m), 4);
    // Type index 1 maps to the note-on trigger and mode index 2 to clip, by these expectations.
    EXPECT_EQ(mapping_get_trigger(&m), MAPPING_TRIGGER_NOTE_ON);
    EXPECT_EQ(mapping_get_value_mode(&m), MAPPING_MODE_CLIP);
    EXPECT_EQ(mapping_get_range_low(&m), 10);
    EXPECT_EQ(mapping_get_range_high(&m), 90);
    EXPECT_TRUE(mapping_get_skip(&m));

    // The next new mapping starts from this one.
    QString seen;
    rig.dialogs.answerExec([&seen](QDialog *dialog) {
        auto *d = qobject_cast<MappingDialog *>(dialog);
        seen = QStringLiteral("%1|%2|%3|%4").arg(d->portBox()->currentIndex()).arg(d->channelBox()->value())
                   .arg(d->idBox()->valueFromText().value).arg(d->highBox()->value());
        return int(QDialog::Rejected);
    });
    rig.model()->beginMapping(row, PipeModel::MappingAdd);
    // The next dialog is seeded from the accepted mapping and shows port 9, channel 5, id 64 and
    // high 90, with the channel once more counted from 1.
    EXPECT_EQ(seen, QStringLiteral("9|5|64|90"));
}

TEST(WindowMapping, EditingARowWithoutARecordShowsNoDialogAndStaysInMappingMode)
{
    MappingRig rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    // The parameter row itself carries no mapping record.
    rig.window->startMapping(rig.model(), rig.transposeId, rig.window.get(), row, PipeModel::MappingEdit);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 0);

    // This Add has no scripted answer set, so its one dialog is counted as cancelled.
    rig.model()->beginMapping(row, PipeModel::MappingAdd); // a dialog the script cancels
    ASSERT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    QSignalSpy finished(rig.model(), &PipeModel::mappingFinished);
    rig.window->startMapping(rig.model(), rig.transposeId, rig.window.get(), row, PipeModel::MappingEdit);
    // No mappingFinished signal means the edit without a record leaves mapping mode on rather than
    // ending it.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(rig.dialogs.count(ScriptedDialogs::Kind::Exec), 1);
}

TEST(WindowMapping, ACancelledEditStillSeedsTheNextNewMappingWithItsRecord)
{
    MappingRig rig;
    PipelineModel &doc = *rig.window->document();
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    const uint8_t param = uint8_t(row.data(PipeModel::ParamIndexRole).toInt());
    // The record targets the Transpose and the chosen parameter, so it appears as the only child
    // row of that parameter.
    const mapping_t record = packMapping(3, 7, rig.transposeId, 5, 100, param, MAPPING_MODE_TOGGLE,
                                         MAPPING_TRIGGER_CC, false, 0);
    ASSERT_NE(doc.map(rig.transposeId, 21, mapping_word0(&record), mapping_word1(&record)), 0);
    ASSERT_EQ(rig.model()->rowCount(row), 1);
    const QModelIndex mappingRow = rig.model()->index(0, 0, row);
    const auto stored = mappingRow.data(PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>();

    // A plain result value rejects the edit dialog without changing any field.
    rig.dialogs.answerExec(int(QDialog::Rejected));
    QSignalSpy finished(rig.model(), &PipeModel::mappingFinished);
    rig.model()->beginMapping(mappingRow, PipeModel::MappingEdit);
    EXPECT_EQ(finished.count(), 1);
    // Even though the edit was cancelled, the record it opened becomes the window's latest
    // mapping, which seeds the next Add.
    EXPECT_EQ(rig.window->lastMapping(), stored);
    EXPECT_EQ(doc.mappings().paramInfos(rig.transposeId).size(), 1u) << "nothing changed";
}

TEST(WindowMapping, LearnWithoutAHubEndsMappingModeWithoutAMapping)
{
    MappingRig rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    QSignalSpy finished(rig.model(), &PipeModel::mappingFinished);
    rig.window->startMapping(rig.model(), rig.transposeId, rig.window.get(), row, PipeModel::MappingLearn);
    rig.model()->beginMapping(row, PipeModel::MappingLearn);
    // GE is used because learning may be ended by both calls here; at least one mappingFinished is
    // required.
    EXPECT_GE(finished.count(), 1);
    EXPECT_FALSE(rig.model()->mappingIndex().isValid());
    EXPECT_EQ(rig.window->document()->mappings().usedCount(), 0);
}

// Short request times and a 1 ms learn poll keep the hub tests quick.
DeviceTimeouts shortTimeouts()
{
    DeviceTimeouts t;
    t.requestMs = 150;
    t.slowRequestMs = 300;
    t.learnPollMs = 1;
    return t;
}

// A hub on the simulated serial layer, and the mirror connected to it.
struct LearnRig
{
    // Members are built in declaration order, so the timeouts apply, and the port exists, before
    // the rig builds its window on the simulated serial.
    ScopedDeviceTimeouts timeouts{shortTimeouts()};
    std::shared_ptr<SimHubPort> port = std::make_shared<SimHubPort>(
        "/sim/hub0", std::make_shared<SimHub>(SimHubConfig(), std::make_shared<ManualSimClock>(0)));
    MappingRig rig{simulatedSerial({port})};

    LearnRig()
    {
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        // The mirror is connected through the window's comm API, port reference 1, for both sides.
        const CommPortRef ref(rig.window->commApi(), 1);
        EXPECT_EQ(rig.window->hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref),
                  ZentrelSync::CONNECT_OK);
    }
    // The destructor body runs before the members are destroyed, so the mirror lets go of the hub
    // while the port still exists.
    ~LearnRig() { rig.window->hubMirror().disconnectDevice(); }

    // The learn progress dialog while it is shown.
    static SizedProgressDialog *progress()
    {
        // Only a visible progress dialog counts; null comes back when none is shown.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<SizedProgressDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
};

TEST(WindowMapping, CancellingMidiLearnEndsMappingModeWithoutAMapping)
{
    LearnRig learn;
    MappingRig &rig = learn.rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    QString label;
    ZentrelSync &mirror = rig.window->hubMirror();
    // A zero-delay timer fires inside the wait that beginMapping runs, so it can find the learn
    // dialog while it is open.
    QTimer::singleShot(0, [&label, &mirror] {
        SizedProgressDialog *dialog = LearnRig::progress();
        auto *cancel = dialog ? dialog->findChild<QPushButton *>() : nullptr;
        if (!cancel) {
            ADD_FAILURE() << "no learn dialog with a cancel button";
            // Cancelling the mirror ends the wait even without the button, so a missing dialog
            // cannot hang the test.
            mirror.cancel(); // the wait ends all the same
            return;
        }
        label = dialog->labelText();
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
    });
    QSignalSpy finished(rig.model(), &PipeModel::mappingFinished);
    rig.model()->beginMapping(row, PipeModel::MappingLearn);
    EXPECT_EQ(label, QStringLiteral("Mapping... Send a Note or CC message to any Zentrel input port."));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(rig.model()->mappingIndex().isValid());
    EXPECT_EQ(rig.window->document()->mappings().usedCount(), 0);
    EXPECT_EQ(LearnRig::progress(), nullptr) << "the dialog is gone";
}

TEST(WindowMapping, ALearnedControllerBecomesTheMapping)
{
    LearnRig learn;
    MappingRig &rig = learn.rig;
    const QModelIndex row = rig.mappableRow();
    ASSERT_TRUE(row.isValid());
    // Controller 74 on channel 3 of input port 5, once the hub is waiting for it.
    QTimer::singleShot(0, [&learn] {
        learn.port->withHub([](SimHub &hub) {
            // The injected bytes are expected to read back below as key 74, port 5 and zero-based
            // channel 2.
            hub.injectMidi(midi_event_t{{0x5B, 0xB2, 74, 0x40}});
            return true;
        });
    });
    // Only should the message never arrive: the wait ends instead of running on.
    ZentrelSync &mirror = rig.window->hubMirror();
    // Because the timer has the window as its context, it is dropped if the window goes first.
    QTimer::singleShot(10000, rig.window.get(), [&mirror] { mirror.cancel(); });
    rig.model()->beginMapping(row, PipeModel::MappingLearn);
    EXPECT_FALSE(rig.model()->mappingIndex().isValid());
    const auto infos = rig.window->document()->mappings().paramInfos(rig.transposeId);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].key, 74);
    EXPECT_EQ(mapping_get_port(&infos[0].mapping), 5);
    EXPECT_EQ(mapping_get_channel(&infos[0].mapping), 2);
    EXPECT_EQ(mapping_get_trigger(&infos[0].mapping), MAPPING_TRIGGER_CC);
}

TEST(WindowMapping, TheDocumentsLatestMappingSeedsTheNextNewMapping)
{
    MappingRig rig;
    const MidiMappings::param_info_t latest = recordOf(2, 3, 1, 2, 3, 2, true, 77);
    // Feeding the document's latest-mapping callback must store that record and key as the
    // window's last mapping, with index 0.
    rig.window->onLatestMapping(77, ParamMapping::fromRecord(latest.mapping));
    EXPECT_EQ(rig.window->lastMapping().mapping, latest.mapping);
    EXPECT_EQ(rig.window->lastMapping().key, 77);
    EXPECT_EQ(rig.window->lastMapping().index, 0);
}

TEST(MappingDialog, KeysAreShownWithinTheControllerRange)
{
    const struct
    {
        uint8_t key;
        int shown;
    } cases[] = {{0, 0}, {127, 127}, {128, 127}, {200, 127}, {255, 127}};
    for (const auto &c : cases) {
        MappingDialog dialog(nullptr, recordOf(0, 0, 0, 127, 0, MAPPING_TRIGGER_CC, false, c.key), nullptr, nullptr);
        EXPECT_EQ(dialog.idBox()->valueFromText().value, c.shown) << int(c.key);
    }
}

TEST(MappingDialog, TheFormShowsTheRecordAndThePickerOnlyForControllers)
{
    // Record port 13 and zero-based channel 9 are shown as port index 13 and channel 10.
    MappingDialog dialog(nullptr, recordOf(13, 9, 4, 99, MAPPING_MODE_SLICE, MAPPING_TRIGGER_NOTE_ON_OFF, true, 60),
                         nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mapping"));
    EXPECT_EQ(dialog.portBox()->count(), 16);
    EXPECT_EQ(dialog.portBox()->itemText(0), QStringLiteral("MIDI A"));
    EXPECT_EQ(dialog.portBox()->itemText(15), QStringLiteral("Virtual H"));
    EXPECT_EQ(dialog.portBox()->currentIndex(), 13);
    EXPECT_EQ(dialog.channelBox()->value(), 10);
    EXPECT_EQ(dialog.typeBox()->currentText(), QStringLiteral("Note On & Note Off"));
    EXPECT_EQ(dialog.modeBox()->currentText(), QStringLiteral("Slice"));
    EXPECT_EQ(dialog.lowBox()->value(), 4);
    EXPECT_EQ(dialog.highBox()->value(), 99);
    EXPECT_TRUE(dialog.dropBox()->isChecked());
    // For note triggers the picker button is hidden and the key is shown as a note name rather
    // than "60".
    EXPECT_TRUE(dialog.idBox()->chooseButton()->isHidden());
    EXPECT_NE(dialog.idBox()->text(), QStringLiteral("60")) << "a note name for notes";

    // Switching to type index 0, the controller type, shows the picker and the plain number.
    dialog.typeBox()->setCurrentIndex(0);
    EXPECT_FALSE(dialog.idBox()->chooseButton()->isHidden());
    EXPECT_EQ(dialog.idBox()->text(), QStringLiteral("60"));
    EXPECT_EQ(dialog.idBox()->valueFromText().value, 60);
}

TEST(MappingDialog, AcceptingPacksTheFormAndKeepsTheCarriedBytes)
{
    MidiMappings::param_info_t initial;
    initial.mapping.bytes[0] = 0x21;
    initial.mapping.bytes[1] = 0x33; // the target pipe
    initial.mapping.bytes[2] = 1;
    initial.mapping.bytes[3] = 2;
    // A zero byte 4 is expected after accepting.
    initial.mapping.bytes[4] = 0x1C; // bits the form does not show
    initial.mapping.bytes[5] = 0x07; // the target parameter
    initial.mapping.bytes[6] = 0x34;
    initial.mapping.bytes[7] = 0x92; // busy bit and a link
    initial.index = 41;
    initial.key = 5;

    ScriptedDialogs dialogs;
    // Setting low to 50 and then rejecting must leave the record equal to the initial one.
    MappingDialog rejected(nullptr, initial, nullptr, nullptr);
    dialogs.answerExec([](QDialog *d) {
        static_cast<MappingDialog *>(d)->lowBox()->setValue(50);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(rejected.exec(), QDialog::Rejected);
    EXPECT_EQ(rejected.record(), initial) << "a cancelled dialog keeps its record";

    MappingDialog accepted(nullptr, initial, nullptr, nullptr);
    dialogs.answerExec([](QDialog *d) {
        auto *m = static_cast<MappingDialog *>(d);
        m->lowBox()->setValue(50);
        m->highBox()->setValue(60);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(accepted.exec(), QDialog::Accepted);
    const MidiMappings::param_info_t &r = accepted.record();
    EXPECT_EQ(r.index, 41);
    EXPECT_EQ(r.key, 5);
    // Low and high land in bytes 2 and 3. Bytes 0, 1, 5 and 6 come back unchanged, byte 4 comes
    // back 0, and 0x92 becomes 0x12, losing only its top bit.
    const uint8_t expected[8] = {0x21, 0x33, 50, 60, 0x00, 0x07, 0x34, 0x12};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.mapping.bytes[i], expected[i]) << "byte " << i;
}

} // namespace
} // namespace app_test
