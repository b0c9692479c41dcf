/*
 * Exercises the event monitor window under Google Test. Each case builds a MonitorRig that ties a
 * monitor to its own event model and a manual clock, feeds events through the model's addEvents,
 * and reads the results back from the monitor's proxy, view, tempo text and signals. Timestamps
 * run at 3125 ticks to a second, so an event at tick 3125 shows as one second. File prompts and
 * dialogs go through ScriptedDialogs, which answers them with scripted results and records what
 * was shown. Many checks call QApplication::processEvents because hiding reports, tempo timeouts
 * and repaints only take effect from the event loop.
 */
#include "monitor/eventmodel.h"
#include "monitor/eventmonitor.h"
#include "monitor/eventmonitorcsv.h"
#include "monitor/eventmonitoritemdelegate.h"
#include "monitortestsupport.h"
#include "support/manualmonitorclock.h"
#include "support/modelchecker.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventmonitor_test {

namespace {

using namespace monitortest;

// A monitor over its own event model, with the monitor clock in the test's hands.
struct MonitorRig
{
    MonitorRig()
    {
        // Binds the monitor to the rig's own model. Members are destroyed in reverse order, so the
        // monitor goes before the model it points at.
        monitor.setModel(&model, nullptr);
        monitor.resize(600, 400);
    }
    // Looks a button up by object name and returns null if no child has that name; callers
    // dereference the result, so they depend on the form holding it.
    QPushButton *button(const char *name) { return monitor.findChild<QPushButton *>(QLatin1String(name)); }
    // Reads text through the view's model, which is the proxy, so filtering, raw display and the
    // time origin all show in the result.
    QString viewText(int row, int column) const { return monitor.view()->model()->index(row, column).data().toString(); }

    ManualMonitorClock clock; // before the monitor: its timers take their periods from it
    EventModel model;
    EventMonitor monitor;
};

TEST(EventMonitor, FormAndViewAsBuilt)
{
    MonitorRig rig;
    EXPECT_EQ(rig.monitor.windowTitle(), QStringLiteral("MIDI Monitor"));
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("0.0"));
    EXPECT_EQ(rig.button("clear")->text(), QStringLiteral("&Clear"));
    EXPECT_EQ(rig.button("settings")->text(), QStringLiteral("&Settings..."));
    QTableView *view = rig.monitor.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), QStringLiteral("eventView"));
    EXPECT_EQ(view->model(), &rig.monitor.proxy());
    EXPECT_EQ(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_FALSE(view->verticalHeader()->isVisible());
    EXPECT_TRUE(view->horizontalHeader()->stretchLastSection());
    EXPECT_NE(qobject_cast<EventMonitorItemDelegate *>(view->itemDelegate()), nullptr);
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Timestamp"));

    // One incoming note answered by two outgoing notes; the view shows them as one group row and
    // one child row.
    rig.model.addEvents(Events{in(3125, noteOn(60)), out(3126, noteOn(64)), out(3127, noteOn(67))});
    ASSERT_EQ(view->model()->rowCount(), 2); // the group row, then its child row
    // Worked: tick 3125 at 3125 ticks per second reads as one second, and the format begins with a
    // space.
    EXPECT_EQ(rig.viewText(0, 0), QStringLiteral(" 00:01.000"));
    // The child row's column 1 is empty; the child's text lies in other columns.
    EXPECT_EQ(rig.viewText(1, 1), QString());
}

TEST(EventMonitor, ThreeClocksReadTheirTempo)
{
    MonitorRig rig;
    rig.monitor.show();
    // Worked: two gaps over 125 ticks give 62.5 ticks, or 0.02 s, per clock; at the MIDI rate of
    // 24 clocks per beat a beat lasts 0.48 s, and 60 / 0.48 = 125.0.
    rig.model.addEvents(Events{timed(1000, clockPacket()), timed(1062, clockPacket()), timed(1125, clockPacket())});
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("125.0"));

    // Just under 2.5 s of wall-clock time without a Clock: the reading stands.
    rig.clock.advance(2499);
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("125.0"));
    // At 2.5 s it drops to zero on the next tick.
    rig.clock.advance(1);
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("0.0"));
}

TEST(EventMonitor, OutgoingClocksShadowIncomingOnes)
{
    MonitorRig rig;
    rig.monitor.show();
    // One insertion: an incoming Clock answered by a note, and three Clocks a timed pipe sent.
    rig.model.addEvents(Events{in(500, clockPacket()), out(500, noteOn(60)), timed(1000, clockPacket()),
                               timed(1062, clockPacket()), timed(1125, clockPacket())});
    // Within one insertion the timed clocks decide the reading; if the incoming clock at tick 500
    // were counted, the span would start at 500 and the tempo would differ.
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("125.0")); // tick 500 would have changed it

    // An insertion with incoming Clocks only counts them.
    rig.model.addEvents(Events{in(2000, clockPacket()), in(2100, clockPacket()), in(2200, clockPacket())});
    // The three new incoming clocks join the three timed ones, so five gaps span ticks 1000 to
    // 2200: 240 ticks, or 0.0768 s, per clock.
    QApplication::processEvents();
    // Six clocks from 1000 to 2200: 2.5 / (1200 / (5 × 3125)) = 32.55.
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("32.6"));

    // Clock child rows count with their own ticks; a window of 2 s keeps only recent ones.
    rig.model.addEvents(Events{in(20000, noteOn(1)), out(20000, clockPacket()), out(20050, clockPacket()),
                               out(20100, clockPacket())});
    // The outgoing clocks are child rows of the note group. Everything before tick 14000 lies more
    // than 6250 ticks (2 s) back and drops out, leaving two gaps of 50 ticks.
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("156.3")); // 2.5 / (100 / (2 × 3125))
}

TEST(EventMonitor, ClearEmptiesTheRowsAndTheReading)
{
    MonitorRig rig;
    rig.monitor.show();
    rig.model.addEvents(Events{timed(1000, clockPacket()), timed(1062, clockPacket()), timed(1125, clockPacket())});
    QApplication::processEvents();
    ASSERT_EQ(rig.monitor.bpmText(), QStringLiteral("125.0"));
    QSignalSpy cleared(&rig.model, &EventModel::cleared);
    QTest::mouseClick(rig.button("clear"), Qt::LeftButton);
    // The button reaches the model's clear exactly once.
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(rig.model.rowCount(), 0);
    EXPECT_EQ(rig.monitor.view()->model()->rowCount(), 0);
    // The reading resets at once, not on the next timer tick; the check after processEvents shows
    // no tick brings the old value back.
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("0.0"));
    QApplication::processEvents();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("0.0"));

    // The window clearing the model does the same.
    rig.model.addEvents(Events{timed(5000, clockPacket()), timed(5062, clockPacket())});
    QApplication::processEvents();
    ASSERT_NE(rig.monitor.bpmText(), QStringLiteral("0.0"));
    // A clear that starts from the model resets the reading with no pass through the event loop.
    rig.model.clear();
    EXPECT_EQ(rig.monitor.bpmText(), QStringLiteral("0.0"));

    // Without a model Clear does nothing.
    EventMonitor bare;
    // The bare monitor has no model, so the click must find nothing to clear, and the reading
    // keeps its initial text.
    QTest::mouseClick(bare.findChild<QPushButton *>(QStringLiteral("clear")), Qt::LeftButton);
    EXPECT_EQ(bare.bpmText(), QStringLiteral("0.0"));
}

TEST(EventMonitor, HidingIsReportedOnceFromTheEventLoopShowingAtOnce)
{
    MonitorRig rig;
    QSignalSpy visibility(&rig.monitor, &EventMonitor::visibilityChanged);
    rig.monitor.show();
    // Showing is reported synchronously, with true.
    ASSERT_EQ(visibility.size(), 1);
    EXPECT_TRUE(visibility[0][0].toBool());
    QApplication::processEvents();
    EXPECT_EQ(visibility.size(), 1); // ticks while shown report nothing

    rig.monitor.hide();
    EXPECT_EQ(visibility.size(), 1); // not yet: from the event loop
    // The hide report arrives only once the event loop runs, and later passes add nothing.
    QApplication::processEvents();
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_FALSE(visibility[1][0].toBool());
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(visibility.size(), 2); // once

    // Hidden and shown again before the loop runs: only the showing is reported.
    visibility.clear();
    rig.monitor.show();
    rig.monitor.hide();
    rig.monitor.show();
    // Both showings are reported with true, and the hide between them produces no false report.
    QApplication::processEvents();
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_TRUE(visibility[0][0].toBool());
    EXPECT_TRUE(visibility[1][0].toBool());
}

TEST(EventMonitor, FocusGainedComesFromAClickNotFromTheKeyboard)
{
    MonitorRig rig;
    rig.monitor.show();
    // Makes the monitor active so the focus changes below land on its widgets.
    QApplication::setActiveWindow(&rig.monitor);
    ASSERT_TRUE(rig.monitor.isActiveWindow());
    QSignalSpy focus(&rig.monitor, &EventMonitor::focusGained);
    // Tab and Backtab focus reasons move focus without emitting focusGained.
    rig.monitor.view()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rig.monitor.view()->hasFocus());
    rig.button("settings")->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(focus.size(), 0);

    // A click in the viewport gives the view focus for a mouse reason, and only that emits.
    QTest::mouseClick(rig.monitor.view()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(rig.monitor.view()->hasFocus());
    EXPECT_EQ(focus.size(), 1);
}

TEST(EventMonitor, SettingsRoundTrip)
{
    // Settings go to a temporary INI file so runs share no state.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        MonitorRig rig;
        QHeaderView *header = rig.monitor.view()->horizontalHeader();
        // Each column gets a distinct width, so a swapped restore would show.
        header->resizeSection(0, 111);
        header->resizeSection(1, 122);
        header->resizeSection(2, 133);
        rig.monitor.proxy().setDecodeEvents(false);
        // 0x3FFFF sets the low 18 bits, the same value Select All produces for messages below;
        // 0x8001 sets channels 1 and 16.
        rig.monitor.proxy().setIncomingFilterMask(0x3FFFF);
        rig.monitor.proxy().setIncomingChannelMask(0x8001);
        rig.monitor.proxy().setOutgoingFilterMask(1u << 12);
        // 0x00F0 sets channels 5 to 8.
        rig.monitor.proxy().setOutgoingChannelMask(0x00F0);
        QSettings settings(path, QSettings::IniFormat);
        rig.monitor.saveSettings(&settings);
        // saveSettings ends any group it opens, so the caller is left at the root.
        EXPECT_TRUE(settings.group().isEmpty());
        const QStringList keys{"decode_events", "incoming_ch_mask", "incoming_filter_mask", "incoming_width",
                               "outgoing_ch_mask", "outgoing_filter_mask", "timestamp_width", "type_width"};
        settings.beginGroup(QStringLiteral("event_monitor"));
        // The exact key list pins what is written under event_monitor; any key added to
        // saveSettings must also be added here.
        EXPECT_EQ(settings.childKeys(), keys);
        // Decoding off is stored as 0.
        EXPECT_EQ(settings.value(QStringLiteral("decode_events")).toUInt(), 0u);
        settings.endGroup();
    }
    // A second rig reads the file back, which proves the values came from storage and not from the
    // first rig.
    MonitorRig restored;
    QSettings settings(path, QSettings::IniFormat);
    restored.monitor.restoreSettings(&settings);
    const QHeaderView *header = restored.monitor.view()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 111);
    EXPECT_EQ(header->sectionSize(1), 122);
    EXPECT_EQ(header->sectionSize(2), 133);
    const EventMonitorProxyModel &proxy = restored.monitor.proxy();
    EXPECT_FALSE(proxy.decodeEvents());
    EXPECT_EQ(proxy.incomingFilterMask(), 0x3FFFFu);
    EXPECT_EQ(proxy.incomingChannelMask(), 0x8001);
    EXPECT_EQ(proxy.outgoingFilterMask(), 1u << 12);
    EXPECT_EQ(proxy.outgoingChannelMask(), 0x00F0);

    // Nothing stored: decoding on, no filters, the widths as they are.
    MonitorRig fresh;
    const int width = fresh.monitor.view()->horizontalHeader()->sectionSize(1);
    // Decoding is turned off first, so a restore from an empty file must switch it back on, not
    // merely leave it as it was.
    fresh.monitor.proxy().setDecodeEvents(false);
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    fresh.monitor.restoreSettings(&empty);
    EXPECT_TRUE(fresh.monitor.proxy().decodeEvents());
    EXPECT_EQ(fresh.monitor.proxy().incomingFilterMask(), 0u);
    EXPECT_EQ(fresh.monitor.view()->horizontalHeader()->sectionSize(1), width);
}

// Runs `inMenu` on the settings menu while it is open, then closes it.
void withSettingsMenu(EventMonitor &monitor, const std::function<void(QMenu *)> &inMenu)
{
    bool seen = false;
    // The zero-delay timer is armed before the menu opens, so it fires inside the event loop that
    // runs while the menu is up. It finds the menu as the active popup, runs the callback and
    // closes the menu so the call below can return.
    QTimer::singleShot(0, &monitor, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu) {
            seen = true;
            inMenu(menu);
            menu->close();
        }
    });
    monitor.showSettingsMenu();
    // Fails the test if no popup was active when the timer fired.
    EXPECT_TRUE(seen) << "the menu did not open";
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    // Compares the full text, ampersand included, and returns the first match. It returns null if
    // nothing matches, and the callers dereference the result.
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST(EventMonitor, SettingsMenuOffersRawDisplayFiltersAndExport)
{
    MonitorRig rig;
    rig.monitor.show();
    rig.model.addEvents(Events{in(1, noteOn(0x3C, 0x64))});
    // An outgoing channel mask makes the outgoing entry read as checked, while the incoming entry,
    // with no mask, stays unchecked.
    rig.monitor.proxy().setOutgoingChannelMask(1);
    withSettingsMenu(rig.monitor, [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(texts, (QStringList{"&Raw Display", "&Incoming Filters...", "&Outgoing Filters...", "-",
                                      "Export as &CSV..."}));
        EXPECT_FALSE(actionNamed(menu, QStringLiteral("&Raw Display"))->isChecked());
        EXPECT_FALSE(actionNamed(menu, QStringLiteral("&Incoming Filters..."))->isChecked());
        EXPECT_TRUE(actionNamed(menu, QStringLiteral("&Outgoing Filters..."))->isChecked());
        // Triggering Raw Display checks it, which turns decoding off.
        actionNamed(menu, QStringLiteral("&Raw Display"))->trigger();
    });
    EXPECT_FALSE(rig.monitor.proxy().decodeEvents());
    // Raw mode shows the bytes in hex: 90 is Note On on channel 1, followed by key 3c and velocity
    // 64.
    EXPECT_EQ(rig.viewText(0, 2), QStringLiteral("90 3c 64"));
    withSettingsMenu(rig.monitor, [](QMenu *menu) {
        QAction *raw = actionNamed(menu, QStringLiteral("&Raw Display"));
        EXPECT_TRUE(raw->isChecked());
        raw->trigger(); // unchecks: decoding again
    });
    EXPECT_TRUE(rig.monitor.proxy().decodeEvents());

    // The filter entries open the filter dialog for their side.
    ScriptedDialogs dialogs;
    // The dialog is answered Rejected, so no masks change; only its title is checked.
    dialogs.answerExec(QDialog::Rejected);
    withSettingsMenu(rig.monitor, [](QMenu *menu) { actionNamed(menu, QStringLiteral("&Incoming Filters..."))->trigger(); });
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Exec).dialogTitle, QStringLiteral("Filter"));
}

// Finds a checkbox by object name, or returns null.
QCheckBox *box(QDialog *dialog, const char *name) { return dialog->findChild<QCheckBox *>(QLatin1String(name)); }

TEST(EventMonitor, TheFilterDialogShowsAndSetsOneSidesMasks)
{
    MonitorRig rig;
    EventMonitorProxyModel &proxy = rig.monitor.proxy();
    // The incoming side holds Clock and Reset on channels 2 and 16 (0x8002). SysEx is set only on
    // the outgoing side, so the dialog must show one side's masks.
    proxy.setIncomingFilterMask((1u << MIDI_KIND_CLOCK) | (1u << MIDI_KIND_RESET));
    proxy.setIncomingChannelMask(0x8002);
    proxy.setOutgoingFilterMask(1u << MIDI_KIND_SYSEX);

    ScriptedDialogs dialogs;
    dialogs.answerExec([](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Filter"));
        EXPECT_TRUE(dialog->isModal());
        EXPECT_TRUE(box(dialog, "cbClock")->isChecked());
        EXPECT_TRUE(box(dialog, "cbReset")->isChecked());
        EXPECT_FALSE(box(dialog, "cbSysEx")->isChecked()); // the outgoing side's
        EXPECT_TRUE(box(dialog, "cbCh2")->isChecked());
        EXPECT_TRUE(box(dialog, "cbCh16")->isChecked());
        EXPECT_FALSE(box(dialog, "cbCh1")->isChecked());
        EXPECT_EQ(box(dialog, "cbCh10")->text(), QStringLiteral("Ch 1&0"));
        EXPECT_EQ(box(dialog, "cbSPP")->text(), QStringLiteral("Son&g Position Pointer"));
        // Select None on the messages, then Note Off and Pitch Bend; Select All on the channels.
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSelectNoMsg")), Qt::LeftButton);
        EXPECT_FALSE(box(dialog, "cbClock")->isChecked());
        box(dialog, "cbNoteOff")->setChecked(true);
        box(dialog, "cbPitchBend")->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSelectAllCh")), Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    // promptFilters is called through the meta-object system, with true selecting the incoming
    // side; the scripted exec runs the checks above and accepts.
    QMetaObject::invokeMethod(&rig.monitor, "promptFilters", Q_ARG(bool, true));
    // Accepting writes back only the boxes then checked: Note Off and Pitch Bend, plus all 16
    // channels as 0xFFFF. The outgoing masks stay as they were.
    EXPECT_EQ(proxy.incomingFilterMask(), (1u << MIDI_KIND_NOTE_OFF) | (1u << MIDI_KIND_PITCH_BEND));
    EXPECT_EQ(proxy.incomingChannelMask(), 0xFFFF);
    EXPECT_EQ(proxy.outgoingFilterMask(), 1u << MIDI_KIND_SYSEX);

    // Outgoing side: every message box, no channel; then a cancelled dialog changes nothing.
    dialogs.answerExec([](QDialog *dialog) {
        EXPECT_TRUE(box(dialog, "cbSysEx")->isChecked());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSelectAllMsg")), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSelectNoCh")), Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    QMetaObject::invokeMethod(&rig.monitor, "promptFilters", Q_ARG(bool, false));
    // Select All on messages gives 0x3FFFF and Select None on channels gives 0.
    EXPECT_EQ(proxy.outgoingFilterMask(), 0x3FFFFu);
    EXPECT_EQ(proxy.outgoingChannelMask(), 0);
    dialogs.answerExec([](QDialog *dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSelectNoMsg")), Qt::LeftButton);
        return int(QDialog::Rejected);
    });
    QMetaObject::invokeMethod(&rig.monitor, "promptFilters", Q_ARG(bool, false));
    // A rejected dialog discards the changes made inside it.
    EXPECT_EQ(proxy.outgoingFilterMask(), 0x3FFFFu);
}

TEST(EventMonitor, FilteredRowsLeaveTheViewAndTheirChildRowsWithThem)
{
    MonitorRig rig;
    // The checker stays in scope for the whole test, over the proxy.
    ModelChecker checker(&rig.monitor.proxy());
    // Worked: the incoming note with its two outgoing notes makes a group and a child row. The
    // Clock and the Note Off (status 0x80) each make one row, so four rows in all.
    rig.model.addEvents(Events{in(1, noteOn(60)), out(2, noteOn(61)), out(3, noteOn(62)), in(4, clockPacket()),
                               in(5, packet(8, 0x80, 60, 0))});
    ASSERT_EQ(rig.monitor.view()->model()->rowCount(), 4);
    // Hiding Note On on the incoming side removes the group and its child, leaving the Clock row
    // and then the Note Off row.
    rig.monitor.proxy().setIncomingFilterMask(1u << MIDI_KIND_NOTE_ON);
    ASSERT_EQ(rig.monitor.view()->model()->rowCount(), 2); // the group and its child row are gone
    EXPECT_EQ(rig.viewText(0, 2), QStringLiteral("Clock"));
    // Rows that arrive later are filtered as they come, child rows by their group.
    rig.model.addEvents(Events{in(6, noteOn(63)), out(7, noteOn(64)), out(8, noteOn(65)), in(9, clockPacket()),
                               out(10, clockPacket()), out(11, clockPacket())});
    // The hidden note group adds nothing, and the incoming clock with its outgoing clocks adds a
    // group and a child row. Row 3, column 3 is that child's Outgoing cell.
    EXPECT_EQ(rig.monitor.view()->model()->rowCount(), 4);
    EXPECT_EQ(rig.viewText(3, 3), QStringLiteral("Clock"));
    rig.monitor.proxy().setIncomingFilterMask(0);
    // A mask of 0 shows everything: the four earlier rows and the four new ones.
    EXPECT_EQ(rig.monitor.view()->model()->rowCount(), 8);
}

TEST(EventMonitor, ExportWritesTheShownRowsThroughTheDialogSeam)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MonitorRig rig;
    // Worked: the note at 3125 and its outgoing answers make a group and a child row. The Control
    // Change (status 0xB1, channel 2) makes its own row.
    rig.model.addEvents(Events{in(3125, noteOn(60)), out(3126, noteOn(64)), out(3127, clockPacket()),
                               in(6250, packet(11, 0xB1, 7, 100))});
    // The view is switched to raw, so the export's decoded text shows that it does not follow this
    // setting.
    rig.monitor.proxy().setDecodeEvents(false);
    rig.monitor.proxy().setIncomingChannelMask(2); // channel 2 in: the control change goes
    // Added after the mask is set, the clock at 9375 (three seconds in) still appears as a row, as
    // the line checks below confirm.
    rig.model.addEvents(Events{in(9375, clockPacket())});

    ScriptedDialogs dialogs;
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    dialogs.answerFile(path);
    // exportCsv asks for a path through the scripted save dialog, which answers with the file
    // above.
    rig.monitor.exportCsv();
    const ScriptedDialogs::Shown shown = dialogs.last(ScriptedDialogs::Kind::SaveFile);
    EXPECT_EQ(shown.caption, QStringLiteral("Export as CSV..."));
    EXPECT_EQ(shown.filter, QStringLiteral("CSV files (*.csv)"));
    // No starting directory is suggested.
    EXPECT_TRUE(shown.directory.isEmpty());
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    // The expected bytes come from writeEventCsv over the same proxy, so the file must match the
    // shown rows byte for byte.
    ASSERT_TRUE(writeEventCsv(expected, rig.monitor.proxy()));
    EXPECT_EQ(written, expected.data());
    const QList<QByteArray> lines = written.split('\n');
    ASSERT_EQ(lines.size(), 5); // header, group, child, clock group, and the end of the last line
    EXPECT_TRUE(lines[0].startsWith("Timestamp,\"Event Type\","));
    EXPECT_TRUE(lines[1].contains("\"Ch. 1 Note On")); // decoded although the view shows hex
    EXPECT_TRUE(lines[3].startsWith("00:03.000,Event,Clock,"));

    // Cancelled: nothing. Not writable: the error box, with the path in native separators.
    rig.monitor.exportCsv();
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
    // The missing subfolder makes opening fail.
    const QString bad = dir.filePath(QStringLiteral("missing/events.csv"));
    dialogs.answerFile(bad);
    rig.monitor.exportCsv();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(bad)));

    // A file that opens but takes nothing (a full disk) is not reported as written.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // /dev/full opens, but every write to it fails for lack of space, so the export must check
        // the write and not only the open.
        dialogs.answerFile(QStringLiteral("/dev/full"));
        rig.monitor.exportCsv();
        ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 2);
        const MessageBoxRequest full = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(full.title, QStringLiteral("Error"));
        EXPECT_EQ(full.text, QStringLiteral("File /dev/full couldn't be written!"));
    }
}

TEST(EventMonitor, TheSelectedPipeSetsTheOriginOfTimes)
{
    MonitorRig rig;
    // Worked: with the origin at 15000, the event at 20000 comes 5000 ticks later, or 1.6 s, and
    // the event at 10000, which comes before the origin, reads as zero. With no origin, 20000 /
    // 3125 = 6.4 s.
    rig.model.addEvents(Events{in(10000, noteOn(60)), in(20000, noteOn(61))});
    QSignalSpy changed(&rig.monitor.proxy(), &QAbstractItemModel::dataChanged);
    rig.monitor.setSelectedPipe(15000);
    // Each change of origin emits a single dataChanged.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(rig.viewText(0, 0), QStringLiteral(" 00:00.000"));
    EXPECT_EQ(rig.viewText(1, 0), QStringLiteral(" 00:01.600"));
    rig.monitor.clearSelectedPipe();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(rig.monitor.proxy().hasOrigin());
    EXPECT_EQ(rig.viewText(1, 0), QStringLiteral(" 00:06.400"));
    // refreshData emits one more dataChanged even though nothing else changed.
    rig.monitor.refreshData();
    EXPECT_EQ(changed.size(), 3);
}

// Whether any pixel of `area` differs from the colour at its top-left corner.
bool hasInk(const QImage &image, const QRect &area)
{
    // Shrinks the area by 2 pixels on each side so cell borders and grid lines count as no ink; an
    // area that shrinks to nothing has none.
    const QRect r = area.intersected(image.rect()).adjusted(2, 2, -2, -2);
    if (r.isEmpty())
        return false;
    // The background is sampled from the corner of the shrunk rectangle, not of the original area.
    const QRgb background = image.pixel(r.topLeft());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

TEST(EventMonitor, OverflowRowsReadAsOneSentenceAcrossTheirCells)
{
    MonitorRig rig;
    // A behind marker, a caught-up marker carrying counts of 3 input and 4 output events, and then
    // a note row.
    rig.model.addEvents(Events{event_make_behind(1), event_make_caught_up(2, 3, 4), in(3, noteOn(60))});
    const QAbstractItemModel *shown = rig.monitor.view()->model();
    // Cells in different columns are queried, and each returns its row's sentence.
    EXPECT_EQ(EventMonitorItemDelegate::overflowText(shown->index(0, 2)), QStringLiteral("Monitor behind..."));
    EXPECT_EQ(EventMonitorItemDelegate::overflowText(shown->index(1, 3)),
              QStringLiteral("Monitor caught up, 3 input and 4 output events not shown."));
    EXPECT_TRUE(EventMonitorItemDelegate::isOverflowRow(shown->index(1, 0)));
    EXPECT_FALSE(EventMonitorItemDelegate::isOverflowRow(shown->index(2, 1)));
    // An ordinary row has no overflow text.
    EXPECT_TRUE(EventMonitorItemDelegate::overflowText(shown->index(2, 1)).isEmpty());

    // Painted: the sentence of the caught-up row reaches into its Outgoing cell, which holds no
    // text of its own; the note row's empty Outgoing cell stays blank.
    QTableView *view = rig.monitor.view();
    // Narrow first columns push the caught-up sentence past them into column 3.
    view->horizontalHeader()->resizeSection(0, 60);
    view->horizontalHeader()->resizeSection(1, 40);
    view->horizontalHeader()->resizeSection(2, 40);
    rig.monitor.show();
    QApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    EXPECT_TRUE(hasInk(image, view->visualRect(shown->index(1, 3))));
    EXPECT_TRUE(hasInk(image, view->visualRect(shown->index(0, 2))));
    // The note row's Outgoing cell has no ink.
    EXPECT_FALSE(hasInk(image, view->visualRect(shown->index(2, 3))));
}

TEST(EventMonitor, TheViewFollowsTheBoundOnKeptEvents)
{
    MonitorRig rig;
    // The limit is 32 events, and each batch adds 12 (four incoming notes, each with two outgoing
    // notes), so trimming starts with the third batch.
    rig.model.setEventLimit(32);
    ModelChecker checker(&rig.monitor.proxy());
    for (uint32_t batch = 0; batch < 20; ++batch) {
        Events events;
        for (uint32_t i = 0; i < 4; ++i)
            events.insert(events.end(), {in(batch * 100 + i * 10, noteOn(60)), out(batch * 100 + i * 10 + 1, noteOn(61)),
                                         out(batch * 100 + i * 10 + 2, noteOn(62))});
        rig.model.addEvents(events);
        ASSERT_LE(rig.model.eventCount(), 32u);
        // Each kept group shows as a group row and one child row, so the view has twice the
        // model's rows after every trim.
        ASSERT_EQ(rig.monitor.view()->model()->rowCount(), 2 * rig.model.rowCount());
    }
    // After trimming, the view's first row carries the same RawRole data as the model's first row,
    // so the proxy dropped the same oldest rows.
    EXPECT_EQ(rig.monitor.view()->model()->index(0, 0).data(EventMonitorProxyModel::RawRole).toUInt(),
              rig.model.index(0, 0).data().toUInt());
}

} // namespace

} // namespace file_eventmonitor_test
