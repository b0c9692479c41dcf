// The JSON control channel of the simulated hub, one command at a time.

#include "simhub/simhubcontrol.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// One hub and one control serve all cases in order, so later cases see earlier effects: key 22
// reads back 3, the firmware command changes keys 1 and 42 alike, and the preset switched to stays
// current.
TEST(SimHubControl, CommandsAndTheirAnswers)
{
    HubRig rig;
    SimHubControl control(rig.hub);
    struct Case
    {
        const char *command;
        const char *answer;
    };
    // Answers are compared as exact strings; nlohmann::json orders object keys alphabetically by
    // default, so "error" and "events" come before "ok".
    const Case cases[] = {
        {R"({"cmd":"value","key":1})", R"({"ok":true,"value":67600})"},
        {R"({"cmd":"setValue","key":22,"value":3})", R"({"ok":true})"},
        {R"({"cmd":"value","key":22})", R"({"ok":true,"value":3})"},
        {R"({"cmd":"value","key":999})", R"({"error":"no such value","ok":false})"},
        {R"({"cmd":"firmware","version":"1.16.9"})", R"({"ok":true})"},
        {R"({"cmd":"value","key":1})", R"({"ok":true,"value":67856})"},
        {R"({"cmd":"value","key":42})", R"({"ok":true,"value":67856})"},
        {R"({"cmd":"firmware","version":"1.16"})", R"({"error":"\"version\" is not a version such as 1.16.8","ok":false})"},
        {R"({"cmd":"firmware"})", R"({"error":"\"version\" is not a version such as 1.16.8","ok":false})"},
        {R"({"cmd":"firmware","version":"1.16.8"})", R"({"ok":true})"},
        {R"({"cmd":"inject","event":"0b b0 07 40"})", R"({"ok":true})"},
        {R"({"cmd":"value","key":32})", R"({"ok":true,"value":1074245643})"},
        {R"({"cmd":"inject","port":16,"midi":"903c40"})", R"({"error":"\"port\" is above 15","ok":false})"},
        {R"({"cmd":"inject","event":"0b b0 07"})", R"({"error":"\"event\" is not 4 bytes","ok":false})"},
        {R"({"cmd":"outputs"})", R"({"events":[],"ok":true})"},
        {R"({"cmd":"switchPreset","slot":2})", R"({"ok":true})"},
        {R"({"cmd":"switchPreset","slot":8})", R"({"error":"no such preset slot","ok":false})"},
        {R"({"cmd":"setPipe","id":3,"record":"000000000000000000000500"})", R"({"ok":true})"},
        {R"({"cmd":"setPipe","id":3,"record":"00"})", R"({"error":"\"record\" is not 12 bytes","ok":false})"},
        {R"({"cmd":"setParam","id":0,"param":1,"value":2})", R"({"error":"no such pipe slot","ok":false})"},
        {R"({"cmd":"fail","opcode":3,"status":7})", R"({"ok":true})"},
        {R"({"cmd":"fail","opcode":3})", R"({"error":"missing \"status\"","ok":false})"},
        {R"({"cmd":"clearFaults"})", R"({"ok":true})"},
        {R"({"cmd":"delayHandshake","ms":20})", R"({"ok":true})"},
        {R"({"cmd":"advance","ms":5})", R"({"ok":true})"},
        {R"({"cmd":"silence","ms":-1})", R"({"error":"\"ms\" is not a non-negative integer","ok":false})"},
        {R"({"cmd":"unplug"})", R"({"ok":true})"},
        {R"({"cmd":"replug","firmware":true})", R"({"ok":true,"serial":"FW_ZT-0000001"})"},
        {R"({"cmd":"replug","firmware":1})", R"({"error":"\"firmware\" is not a boolean","ok":false})"},
        {R"({"cmd":"replug"})", R"({"ok":true,"serial":"ZT-0000001"})"},
        {R"({"cmd":"load","state":{}})", R"({"error":"format: not 1","ok":false})"},
        {R"({"cmd":"nothing"})", R"({"error":"unknown command \"nothing\"","ok":false})"},
        {R"({"command":"status"})", R"({"error":"no \"cmd\"","ok":false})"},
        {R"(not json)", R"({"error":"not JSON","ok":false})"},
    };
    // handleLine takes raw text, so malformed lines and lines with no "cmd" get an error answer
    // and are not rejected before they reach it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(control.handleLine(c.command), c.answer);
    }
    // The pipe set on the hub side is reported as changed: pipe 3, bit 3 of byte 0.
    EXPECT_EQ(rig.one([](HubCom::Endpoint &e) { return e.getData(33); }), "data # 33 [08]");
    // Slot 2 was switched to and the refused switch to slot 8 left it unchanged.
    EXPECT_EQ(rig.hub.state().value(SimKey::CurrentPreset), 2u);
}

TEST(SimHubControl, ForcedFailureLogAndStatus)
{
    HubRig rig;
    SimHubControl control(rig.hub);
    // The failure is limited to two requests for key 1.
    EXPECT_EQ(control.handleLine(R"({"cmd":"fail","opcode":3,"status":5,"times":2,"key":1})"), R"({"ok":true})");
    rig.raw("03 01 00 01");
    // This request asks for key 3, so it is answered normally even though one forced failure
    // remains.
    rig.raw("03 02 00 03");
    // handle takes a JSON object directly, without the text parsing of handleLine.
    const json log = control.handle({{"cmd", "log"}});
    ASSERT_EQ(log["log"].size(), 2u);
    // "t" is the rig clock's starting time of 1000, and "id" is taken from the request's second
    // byte.
    EXPECT_EQ(log["log"][0], (json{{"t", 1000},
                                   {"op", 3},
                                   {"name", "GetValue"},
                                   {"id", 1},
                                   {"request", "03010001"},
                                   {"answer", "80010500"},
                                   {"outcome", "forced status 5"}}));
    EXPECT_EQ(log["log"][1]["outcome"], "answered");
    EXPECT_EQ(control.handle({{"cmd", "clearLog"}}), json({{"ok", true}}));
    // clearLog empties the log it returned before.
    EXPECT_TRUE(control.handle({{"cmd", "log"}})["log"].empty());

    const json status = control.handle({{"cmd", "status"}});
    EXPECT_EQ(status["plugged"], true);
    // A fresh hub reports verify 0 and is plugged.
    EXPECT_EQ(status["verify"], 0);
    EXPECT_EQ(status["serial"], "ZT-0000001");
}

TEST(SimHubControl, DumpAndLoadRoundTrip)
{
    HubRig rig;
    SimHubControl control(rig.hub);
    // The raw packet writes 2 to key 0x16, which is 22, and the other hub must read that back at
    // the end.
    rig.raw("04 01 00 16 00 00 00 02"); // hold action 2
    const json dump = control.handle({{"cmd", "dump"}});
    ASSERT_EQ(dump["ok"], true);

    HubRig other;
    SimHubControl otherControl(other.hub);
    // The dumped state is wrapped in a load command and sent as one text line, as a client of the
    // channel would send it.
    const std::string line = json({{"cmd", "load"}, {"state", dump["state"]}}).dump();
    EXPECT_EQ(otherControl.handleLine(line), R"({"ok":true})");
    EXPECT_EQ(other.hub.state(), rig.hub.state());
    // Reading through the endpoint confirms that the loaded hub answers with the copied value.
    EXPECT_EQ(other.value(22), 2);
}

} // namespace
