// The listing rules of the serial port layer, fed fake listings directly.

#include "device/serialapi.h"
#include "device/serialframe.h"
#include "tests/support/fakeserialbackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_serialapi_listing_test {

namespace {

// Keeps each portsChanged call as one Notice, in arrival order. A test can then count the
// refreshes that reported something and inspect each one's added and removed references. Tests
// clear notices after setup so that only the step under test counts.
struct RecordingListener : ICommAPI::IListener
{
    struct Notice
    {
        std::vector<CommPortRef> added;
        std::vector<CommPortRef> removed;
    };
    std::vector<Notice> notices;
    void portsChanged(const std::vector<CommPortRef> &added, const std::vector<CommPortRef> &removed) override
    {
        notices.push_back({added, removed});
    }
};

// A layer over a fake back-end with the listing given; the back-end stays reachable.
struct Rig
{
    // Raw pointer kept next to the api: adopt hands the backend to api as a unique_ptr, so this
    // pointer must never be deleted here. It still lets tests change ports, failures and device
    // state later.
    FakeSerialBackend *backend;
    // Declared after backend, so backend is already set when api's initializer passes it to adopt.
    // Swapping the two fields would hand adopt an uninitialized pointer.
    SerialAPI api;
    RecordingListener listener;

    // The listing is put on the backend before SerialAPI is built, because construction already
    // lists ports: tests read ids straight away without calling refreshPorts. The listener is
    // attached only afterwards, so that first listing raises no notice.
    explicit Rig(std::vector<SerialPortInfo> ports = {}) : backend(new FakeSerialBackend), api(adopt(backend, ports))
    {
        api.setListener(&listener);
    }

    // Static because it runs inside api's member initializer, before the Rig is fully built. It
    // fills the backend's ports, then gives up ownership of the backend.
    static std::unique_ptr<ISerialBackend> adopt(FakeSerialBackend *backend, std::vector<SerialPortInfo> ports)
    {
        backend->ports = std::move(ports);
        return std::unique_ptr<ISerialBackend>(backend);
    }

    // Checks that every reference points back at this api and keeps only the numeric ids, in the
    // order portIds returns them.
    std::vector<int32_t> ids()
    {
        std::vector<int32_t> out;
        for (const CommPortRef &ref : api.portIds()) {
            EXPECT_EQ(ref.api, &api);
            out.push_back(ref.portId);
        }
        return out;
    }

    // Notice lists are not checked for their api, only reduced to ids.
    std::vector<int32_t> idsOf(const std::vector<CommPortRef> &refs)
    {
        std::vector<int32_t> out;
        for (const CommPortRef &ref : refs)
            out.push_back(ref.portId);
        return out;
    }
};

SerialPortInfo usb(const char *name, const char *serial) { return FakeSerialBackend::usbPort(name, serial); }

// The accepted text is a ten-character serial such as ZT-0000001, optionally after an FW_ prefix.
// The prefix is matched in any case and stripped, and the remaining text keeps its case. Any other
// length, family or prefix form gives empty text. So does a port that is not USB, has no serial
// string or has an empty name.
TEST(SerialApiListing, HubSerialTextRules)
{
    // Built from a USB entry and then marked non-USB, so the usb flag is the only difference.
    SerialPortInfo native = usb("/dev/ttyS0", "ZT-0000001");
    native.usb = false;
    // Resetting usbSerial makes the serial string absent rather than empty.
    SerialPortInfo noSerial = usb("/dev/ttyACM0", "");
    noSerial.usbSerial.reset();
    struct Case { const char *name; SerialPortInfo info; const char *text; };
    const Case cases[] = {
        {"hub serial", usb("/dev/ttyACM0", "ZT-0000001"), "ZT-0000001"},
        {"bootloader prefix is dropped", usb("/dev/ttyACM0", "FW_ZT-0000001"), "ZT-0000001"},
        {"prefix in any case", usb("/dev/ttyACM0", "fW_ZT-00000A1"), "ZT-00000A1"},
        {"text kept as shown", usb("/dev/ttyACM0", "zt-00000a1"), "zt-00000a1"},
        {"nine characters are ignored", usb("/dev/ttyACM0", "ZT-000001"), ""},
        {"other family", usb("/dev/ttyACM0", "QV-0000001"), ""},
        {"other family behind the prefix", usb("/dev/ttyACM0", "FW_QV-0000001"), ""},
        {"prefix leaves too little", usb("/dev/ttyACM0", "FW_ZT-0001"), ""},
        {"not a serial number", usb("/dev/ttyACM0", "ABCDEFGHIJK"), ""},
        {"longer than a serial", usb("/dev/ttyACM0", "ZT-0000001XYZ"), ""},
        {"not USB", native, ""},
        {"no serial string", noSerial, ""},
        {"no name", usb("", "ZT-0000001"), ""},
        {"prefix without underscore", usb("/dev/ttyACM0", "FWXZT-0000001"), ""},
    };
    for (const auto &c : cases) {
        // Names the failing case in gtest's output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SerialAPI::hubSerialText(c.info), c.text);
    }
}

// Both device paths reduce to the same text, so only one id is listed. It is named by that text,
// not by either path.
TEST(SerialApiListing, SerialWithAndWithoutFirmwarePrefixIsOneId)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001"), usb("/dev/ttyACM1", "FW_ZT-0000001")});
    ASSERT_EQ(rig.ids(), (std::vector<int32_t>{1}));
    EXPECT_STREQ(rig.api.portName(1), "ZT-0000001");
    EXPECT_TRUE(rig.api.hasHandle(1));
    EXPECT_EQ(rig.api.kind(1), 3);
}

// Only the third entry passes the text rules, yet it takes id 1: rejected entries use up no ids.
TEST(SerialApiListing, ShortSerialsAndOtherFamiliesAreNeverListed)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-000001"), usb("/dev/ttyACM1", "QV-0000001"), usb("/dev/ttyACM2", "ZT-0000002")});
    ASSERT_EQ(rig.ids(), (std::vector<int32_t>{1}));
    EXPECT_STREQ(rig.api.portName(1), "ZT-0000002");
}

// Ids follow the sorted text, not the backend's order: ttyACM1, holding ZT-0000001, gets id 1.
TEST(SerialApiListing, NewPortsTakeIdsInTextOrder)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000003"), usb("/dev/ttyACM1", "ZT-0000001"), usb("/dev/ttyACM2", "ZT-0000002")});
    ASSERT_EQ(rig.ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_STREQ(rig.api.portName(1), "ZT-0000001");
    EXPECT_STREQ(rig.api.portName(2), "ZT-0000002");
    EXPECT_STREQ(rig.api.portName(3), "ZT-0000003");
}

TEST(SerialApiListing, UnplugThenReplugKeepsTheId)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001"), usb("/dev/ttyACM1", "ZT-0000002")});
    // The port is opened first so that the unplug can be seen closing it.
    ASSERT_TRUE(rig.api.open(2));
    rig.listener.notices.clear();

    rig.backend->ports = {usb("/dev/ttyACM0", "ZT-0000001")};
    rig.api.refreshPorts();
    ASSERT_EQ(rig.listener.notices.size(), 1u);
    EXPECT_TRUE(rig.listener.notices[0].added.empty());
    EXPECT_EQ(rig.idsOf(rig.listener.notices[0].removed), (std::vector<int32_t>{2}));
    // The notice removes id 2, but the id stays listed; only its handle goes.
    EXPECT_EQ(rig.ids(), (std::vector<int32_t>{1, 2})) << "an absent device keeps its id in the table";
    EXPECT_FALSE(rig.api.hasHandle(2));
    EXPECT_FALSE(rig.api.isOpen(2));
    EXPECT_FALSE(rig.backend->device("/dev/ttyACM1")->open);

    // The device returns under another path, ttyACM5, and still gets id 2 because it is matched by
    // its text.
    rig.backend->ports = {usb("/dev/ttyACM0", "ZT-0000001"), usb("/dev/ttyACM5", "ZT-0000002")};
    rig.api.refreshPorts();
    ASSERT_EQ(rig.listener.notices.size(), 2u);
    EXPECT_EQ(rig.idsOf(rig.listener.notices[1].added), (std::vector<int32_t>{2}));
    EXPECT_TRUE(rig.listener.notices[1].removed.empty());
    EXPECT_TRUE(rig.api.hasHandle(2));
    EXPECT_FALSE(rig.api.isOpen(2)) << "a replugged device comes back closed";
    EXPECT_EQ(rig.ids(), (std::vector<int32_t>{1, 2}));
}

// When the text stays the same but the serial string or port name changes, the device is treated
// as new on the same id. The result is one notice with the id only in added, and a closed port. An
// identical listing raises no notice and leaves the port open.
TEST(SerialApiListing, ChangedSerialStringOrNameReplacesTheHandle)
{
    struct Case { const char *name; SerialPortInfo next; bool added; };
    const Case cases[] = {
        {"same device", usb("/dev/ttyACM0", "ZT-0000001"), false},
        {"bootloader serial string", usb("/dev/ttyACM0", "FW_ZT-0000001"), true},
        {"new port name", usb("/dev/ttyACM3", "ZT-0000001"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
        ASSERT_TRUE(rig.api.open(1));
        rig.listener.notices.clear();
        rig.backend->ports = {c.next};
        rig.api.refreshPorts();
        EXPECT_EQ(rig.listener.notices.size(), c.added ? 1u : 0u);
        if (c.added) {
            EXPECT_EQ(rig.idsOf(rig.listener.notices[0].added), (std::vector<int32_t>{1}));
            EXPECT_TRUE(rig.listener.notices[0].removed.empty());
        }
        EXPECT_EQ(rig.api.isOpen(1), !c.added);
        EXPECT_TRUE(rig.api.hasHandle(1));
        EXPECT_EQ(rig.ids(), (std::vector<int32_t>{1}));
    }
}

// The ports are emptied as well, to show that a failed listing is not read as an unplug: handles
// and notices stay as they were.
TEST(SerialApiListing, ListingFailureChangesNothing)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    rig.backend->listingFails = true;
    rig.backend->ports.clear();
    rig.api.refreshPorts();
    EXPECT_TRUE(rig.listener.notices.empty());
    EXPECT_TRUE(rig.api.hasHandle(1));
}

TEST(SerialApiListing, PortThatCannotBeCopiedIsTriedAgainNextTime)
{
    Rig rig;
    rig.backend->ports = {usb("/dev/ttyACM0", "ZT-0000001")};
    // A port whose path is in copyFails gets no id and no notice on this refresh. The next refresh
    // without the failure lists it as new.
    rig.backend->copyFails = {"/dev/ttyACM0"};
    rig.api.refreshPorts();
    EXPECT_TRUE(rig.ids().empty());
    EXPECT_TRUE(rig.listener.notices.empty());

    rig.backend->copyFails.clear();
    rig.api.refreshPorts();
    EXPECT_EQ(rig.ids(), (std::vector<int32_t>{1}));
    ASSERT_EQ(rig.listener.notices.size(), 1u);
    EXPECT_EQ(rig.idsOf(rig.listener.notices[0].added), (std::vector<int32_t>{1}));
}

TEST(SerialApiListing, NoNoticeWhenNothingChanged)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    rig.api.refreshPorts();
    rig.api.refreshPorts();
    EXPECT_TRUE(rig.listener.notices.empty());
}

// Each new serial on the same path takes a fresh id. The earlier ids stay in the table without a
// handle.
TEST(SerialApiListing, IdsAreNeverReused)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    rig.backend->ports = {usb("/dev/ttyACM0", "ZT-0000002")};
    rig.api.refreshPorts();
    rig.backend->ports = {usb("/dev/ttyACM0", "ZT-0000003")};
    rig.api.refreshPorts();
    EXPECT_EQ(rig.ids(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_FALSE(rig.api.hasHandle(1));
    EXPECT_FALSE(rig.api.hasHandle(2));
    EXPECT_TRUE(rig.api.hasHandle(3));
}

TEST(SerialApiListing, OpenFailureTextLastsUntilResyncOrUnplug)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    auto device = rig.backend->device("/dev/ttyACM0");
    device->openFails = true;
    device->failText = "Permission denied";
    EXPECT_FALSE(rig.api.open(1));
    EXPECT_FALSE(rig.api.isOpen(1));
    // The text is the device's failText. Closing a port that never opened does not clear it.
    EXPECT_STREQ(rig.api.lastError(1), "Permission denied");
    rig.api.close(1);
    EXPECT_STREQ(rig.api.lastError(1), "Permission denied") << "closing a port that is not open keeps the text";

    // A successful open ends with a resync, which empties the text.
    device->openFails = false;
    EXPECT_TRUE(rig.api.open(1));
    EXPECT_STREQ(rig.api.lastError(1), "");
    EXPECT_TRUE(rig.api.open(1)) << "true at once when already open";
    // The second open found the port open and did not open the device again.
    EXPECT_EQ(device->opens, 1);

    // The text also goes when the device disappears.
    rig.api.close(1);
    device->openFails = true;
    EXPECT_FALSE(rig.api.open(1));
    EXPECT_STRNE(rig.api.lastError(1), "");
    rig.backend->ports.clear();
    rig.api.refreshPorts();
    // Emptying the listing removes the device, and its error text goes with it.
    EXPECT_STREQ(rig.api.lastError(1), "");
}

// The two bytes fed before opening are discarded by a single flush. The output then holds exactly
// 1024 zero bytes and nothing after them.
TEST(SerialApiListing, OpenFlushesAndSendsTheResyncZeros)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    auto device = rig.backend->device("/dev/ttyACM0");
    device->feed({0xAA, 0xBB});
    ASSERT_TRUE(rig.api.open(1));
    EXPECT_EQ(device->flushes, 1);
    EXPECT_EQ(device->pending(), 0u);
    EXPECT_EQ(device->output, std::vector<uint8_t>(1024, 0));
}

// Id 0 and negative ids are never handed out, and 2 is not assigned here. Every call returns its
// failure value, and close on them does nothing.
TEST(SerialApiListing, UnknownIdsAndClosedPortsGiveFailureValues)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    uint8_t buffer[8];
    const uint8_t packet[2] = {1, 1};
    for (int32_t id : {0, 2, -1}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(rig.api.open(id));
        EXPECT_FALSE(rig.api.isOpen(id));
        EXPECT_FALSE(rig.api.hasHandle(id));
        EXPECT_EQ(rig.api.kind(id), -1);
        EXPECT_STREQ(rig.api.portName(id), "");
        EXPECT_STREQ(rig.api.lastError(id), "");
        EXPECT_EQ(rig.api.read(id, buffer, sizeof buffer), -1);
        EXPECT_EQ(rig.api.write(id, packet, 2), -1);
        EXPECT_FALSE(rig.api.wait(id, 0));
        EXPECT_FALSE(rig.api.resync(id));
        rig.api.close(id);
    }
    // Known but not open.
    EXPECT_EQ(rig.api.read(1, buffer, sizeof buffer), -1);
    EXPECT_EQ(rig.api.write(1, packet, 2), -1);
    EXPECT_FALSE(rig.api.wait(1, 0));
    ASSERT_TRUE(rig.api.open(1));
    // Even on an open port, a null buffer gives -1 for both read and write.
    EXPECT_EQ(rig.api.read(1, nullptr, 8), -1);
    EXPECT_EQ(rig.api.write(1, nullptr, 2), -1);
}

TEST(SerialApiListing, EmptyReferenceDoesNothing)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    uint8_t buffer[4];
    // A default reference, id 0 and a null api all count as empty; none of the calls reach port 1.
    const CommPortRef refs[] = {CommPortRef(), CommPortRef(&rig.api, 0), CommPortRef(nullptr, 1)};
    for (const CommPortRef &ref : refs) {
        EXPECT_TRUE(ref.isEmpty());
        EXPECT_FALSE(ref.open());
        EXPECT_FALSE(ref.isOpen());
        EXPECT_STREQ(ref.portName(), "");
        EXPECT_EQ(ref.read(buffer, sizeof buffer), -1);
        EXPECT_EQ(ref.write(buffer, 1), -1);
        EXPECT_FALSE(ref.wait(0));
        ref.close();
    }
    EXPECT_FALSE(rig.api.isOpen(1));

    const CommPortRef port(&rig.api, 1);
    // Equality compares both the api and the id.
    EXPECT_EQ(port, CommPortRef(&rig.api, 1));
    EXPECT_NE(port, CommPortRef(&rig.api, 2));
    EXPECT_TRUE(port.open());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.kind(), 3);
    EXPECT_STREQ(port.portName(), "ZT-0000001");
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialApiListing, FramesThroughTheFakeDevice)
{
    Rig rig({usb("/dev/ttyACM0", "ZT-0000001")});
    auto device = rig.backend->device("/dev/ttyACM0");
    ASSERT_TRUE(rig.api.open(1));
    // Drops the resync zeros so that only the written frame remains in the output.
    device->output.clear();

    const uint8_t packet[2] = {0x01, 0x01};
    EXPECT_EQ(rig.api.write(1, packet, 2), 2);
    // The frame holds two big-endian length bytes, the payload, then two check bytes.
    EXPECT_EQ(device->output, (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x01, 0xFA, 0x03}));

    std::vector<uint8_t> frame;
    const uint8_t reply[3] = {0x81, 0x01, 0x07};
    appendSerialFrame(frame, reply, 3);
    device->feed(frame);
    uint8_t buffer[16];
    // A size of zero returns 0 without reading: the pending count stays the whole frame.
    EXPECT_EQ(rig.api.read(1, buffer, 0), 0) << "size 0 leaves the port alone";
    EXPECT_EQ(device->pending(), frame.size());
    // The read removes the frame and returns only its payload length.
    EXPECT_EQ(rig.api.read(1, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), std::vector<uint8_t>(reply, reply + 3));
}

} // namespace

} // namespace file_serialapi_listing_test
