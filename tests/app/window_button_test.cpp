// The window's Button settings command against a simulated hub: only what the user changed is
// written, a new device name rewrites the device information as a whole, and the custom message
// comes back as the dialog shows it.

#include "hubwindowrig.h"

#include "scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

namespace app_test {
namespace {

// Looks up a child widget of the open dialog by its object name. A missing widget records a
// non-fatal failure that names it, and the null pointer is still returned to the caller.
template <typename W> W *field(QDialog *dialog, const char *name)
{
    W *widget = dialog->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// These are the request prefixes of every setting the dialog can write. Each case counts all of
// them, so a write the case does not list must show a count of zero.
const char *const kSettingWrites[] = {"SetValue 22=", "SetValue 23=", "SetData 25", "SetValue 29=", "SetValue 46="};

// All cases run in order on one connection. The device name and program-change state left by
// earlier cases carry into later cases and into the checks after the loop.
TEST(WindowButton, WritesOnlyWhatChanged)
{
    HubWindowRig rig;
    // Program changes from MIDI D, channel 6, so that an untouched dialog reads back the same byte.
    rig.port->withHub([](SimHub &h) { h.setValue(29, 0x35); });
    // Connecting first reads the hub's settings into the mirror. The dialog is filled from those
    // values, and a write counts as a change only against them.
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);

    // Describes one scripted answer: the edit made to the open dialog, the result code exec
    // returns, the exact prefixes expected once each, whether the device information is rewritten,
    // and whether the commit command follows.
    struct Case
    {
        const char *name;
        std::function<void(QDialog *)> edit;
        int result;
        std::vector<std::string> written; // prefixes expected once each
        bool deviceInfo;
        bool commit;
    };
    const Case cases[] = {
        {"cancelled", [](QDialog *d) { field<QLineEdit>(d, "deviceName")->setText(QStringLiteral("x")); },
         QDialog::Rejected, {}, false, false},
        {"nothing changed", [](QDialog *) {}, QDialog::Accepted, {}, false, false},
        {"custom message",
         [](QDialog *d) {
             field<QRadioButton>(d, "modeCustomMsg")->setChecked(true);
             field<QLineEdit>(d, "HexData")->setText(QStringLiteral("F07E7F0601F7"));
         },
         QDialog::Accepted, {"SetValue 22=3", "SetData 25"}, false, true},
        {"device name", [](QDialog *d) { field<QLineEdit>(d, "deviceName")->setText(QStringLiteral("Rack two")); },
         QDialog::Accepted, {}, true, true},
        {"program change disabled",
         [](QDialog *d) { field<QComboBox>(d, "inputPort")->setCurrentIndex(0); }, QDialog::Accepted,
         {"SetValue 29="}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogs boxes;
        // The scripted exec answer applies the case's edit to the live dialog and returns the
        // case's result, as if the user had closed the dialog that way.
        boxes.answerExec([&c](QDialog *d) {
            c.edit(d);
            return c.result;
        });
        // The hub's log is cleared before the dialog opens, so every count below belongs to this
        // case alone.
        rig.clearLog();
        rig.window->configureTheButton();
        EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::Exec), 1);
        EXPECT_EQ(boxes.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("TheButtonConfigDialog"));
        for (const char *prefix : kSettingWrites) {
            // A setting prefix is expected when one of the case's written entries starts with it
            // or is the start of it. For example, "SetValue 22=3" matches "SetValue 22=", and
            // "SetData 25" matches itself.
            const bool expected = std::any_of(c.written.begin(), c.written.end(), [&](const std::string &w) {
                return w.rfind(prefix, 0) == 0 || std::string(prefix).rfind(w, 0) == 0;
            });
            EXPECT_EQ(rig.countRequests(prefix), expected ? 1 : 0) << prefix;
        }
        for (const std::string &w : c.written)
            EXPECT_EQ(rig.countRequests(w), 1) << w;
        // A new name rewrites the whole device information: index 0 of 51 once, value 55 once, and
        // 32 indexed writes under 53.
        EXPECT_EQ(rig.countRequests("SetIndexedData 51/0"), c.deviceInfo ? 1 : 0);
        EXPECT_EQ(rig.countRequests("SetValue 55="), c.deviceInfo ? 1 : 0);
        EXPECT_EQ(rig.countRequests("SetIndexedData 53/"), c.deviceInfo ? 32 : 0);
        EXPECT_EQ(rig.countRequests("Command 3"), c.commit ? 1 : 0);
    }
    // The "device name" case is the only one that set a name. The "program change disabled" case
    // was the last one to touch the input port, so the mirror now holds both results.
    EXPECT_EQ(rig.sync().deviceName(), QStringLiteral("Rack two"));
    EXPECT_EQ(rig.sync().programChangeInput(), 0xF5) << "disabled, with the channel's bits";

    // Opened again, the message shows as lower-case pairs and "Disabled" with channel 1.
    ScriptedDialogs boxes;
    QString shownMessage;
    QString shownPort;
    int shownChannel = 0;
    boxes.answerExec([&](QDialog *d) {
        shownMessage = field<QLineEdit>(d, "HexData")->text();
        shownPort = field<QComboBox>(d, "inputPort")->currentText();
        shownChannel = field<QSpinBox>(d, "inputChannel")->value();
        return int(QDialog::Rejected);
    });
    // This pass only reads the dialog's fields and then rejects, so nothing is written.
    rig.window->configureTheButton();
    EXPECT_EQ(shownMessage, QStringLiteral("f0 7e 7f 06 01 f7"));
    EXPECT_EQ(shownPort, QStringLiteral("Disabled"));
    EXPECT_EQ(shownChannel, 1);
    rig.sync().disconnectDevice();
}

} // namespace
} // namespace app_test
