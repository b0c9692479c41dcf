/*
 * Tests the parsing of the serial port list text, the backend that lists and opens ports from that
 * list file, and the choice between that backend and the libserialport one. `parseSerialPortList`
 * turns each line into a `SerialPortInfo`. `PosixTtyBackend` reads the file it was built with on
 * each `listPorts` call. `SerialAPI` wraps a backend and exposes the listed ports by handle,
 * starting at 1. The environment test puts the variable back as it found it, so the tests can run
 * in any order.
 */
#include "device/libserialportbackend.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "pipecore/hubserialnumber.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_posixttybackend_test {

namespace {

// Builds an expected entry; `usb` defaults to true because a line with no transport field, or with
// "usb", is parsed as a USB port.
SerialPortInfo entry(const char *name, std::optional<std::string> serial, bool usb = true)
{
    SerialPortInfo info;
    info.name = name;
    info.usbSerial = std::move(serial);
    info.usb = usb;
    return info;
}

TEST(PosixTtyBackend, ParsesTheListFormat)
{
    // A line is kept only with an absolute path, a serial string or "-" for none, and at most one
    // transport field; "native" and "bluetooth" give `usb` false, and any other word drops the
    // line.
    struct Case { const char *name; const char *text; std::vector<SerialPortInfo> entries; };
    const Case cases[] = {
        {"empty", "", {}},
        {"one entry", "/dev/pts/3 ZT-0000001\n", {entry("/dev/pts/3", "ZT-0000001")}},
        {"no newline at the end, tabs and CR", "\t/dev/pts/3\tZT-0000001\r", {entry("/dev/pts/3", "ZT-0000001")}},
        {"comments and blank lines", "# hubs\n\n  \n/dev/pts/4 FW_ZT-0000002\n", {entry("/dev/pts/4", "FW_ZT-0000002")}},
        {"no serial string", "/dev/pts/5 -\n", {entry("/dev/pts/5", std::nullopt)}},
        {"transports", "/dev/a S1 usb\n/dev/b S2 native\n/dev/c S3 bluetooth\n",
         {entry("/dev/a", "S1"), entry("/dev/b", "S2", false), entry("/dev/c", "S3", false)}},
        {"unknown transport is left out", "/dev/a S1 serial\n/dev/b S2\n", {entry("/dev/b", "S2")}},
        {"missing or extra fields are left out", "/dev/a\n/dev/b S2 usb extra\n/dev/c S3\n", {entry("/dev/c", "S3")}},
        {"relative path is left out", "pts/3 ZT-0000001\n/dev/pts/3 ZT-0000001\n", {entry("/dev/pts/3", "ZT-0000001")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSerialPortList(c.text), c.entries);
    }
}

TEST(PosixTtyBackend, ReadsAtMostTheEntryLimit)
{
    std::string text;
    // Ten lines past the limit: parsing keeps the first `SERIAL_PORT_LIST_MAX_ENTRIES` entries
    // rather than failing.
    for (size_t i = 0; i < SERIAL_PORT_LIST_MAX_ENTRIES + 10; ++i)
        text += "/dev/pts/" + std::to_string(i) + " ZT-0000001\n";
    EXPECT_EQ(parseSerialPortList(text).size(), SERIAL_PORT_LIST_MAX_ENTRIES);
}

TEST(PosixTtyBackend, ListsOnlyPresentCharacterDevices)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Lists the pty slave, a path that does not exist, and the list file itself, which exists but
    // is a regular file; only the first survives the listing.
    pty.writeList(pty.path() + " ZT-0000001\n/dev/pts/does-not-exist ZT-0000002\n" + pty.listFile() + " ZT-0000003\n");
    PosixTtyBackend backend(pty.listFile());
    const auto list = backend.listPorts();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->info(0), entry(pty.path().c_str(), "ZT-0000001"));
    // `copyPort` takes an index into the listing and fails past its end.
    EXPECT_TRUE(list->copyPort(0));
    EXPECT_FALSE(list->copyPort(1));
}

TEST(PosixTtyBackend, MissingFileListsNothingAndAnOversizedOneFails)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PosixTtyBackend backend(pty.listFile());
    // The folder is new, so the list file does not exist yet; that gives an empty list, not a
    // failure.
    const auto empty = backend.listPorts();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    // One byte over `SERIAL_PORT_LIST_MAX_BYTES` makes `listPorts` fail as a whole.
    pty.writeList(std::string(SERIAL_PORT_LIST_MAX_BYTES + 1, '#'));
    EXPECT_FALSE(backend.listPorts());

    // A failed listing leaves the layer's table as it was.
    pty.listAs("ZT-0000001");
    // The layer lists ports when it is built, so handle 1 names the pty entry before any refresh.
    SerialAPI api(std::make_unique<PosixTtyBackend>(pty.listFile()));
    ASSERT_TRUE(api.hasHandle(1));
    pty.writeList(std::string(SERIAL_PORT_LIST_MAX_BYTES + 1, '#'));
    api.refreshPorts();
    EXPECT_TRUE(api.hasHandle(1));
}

TEST(PosixTtyBackend, OpensOnlyTerminals)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // A character device that is not a terminal is listed but never opened or written to.
    pty.writeList("/dev/null ZT-0000001\n");
    SerialAPI api(std::make_unique<PosixTtyBackend>(pty.listFile()));
    ASSERT_TRUE(api.hasHandle(1));
    // `/dev/null` passes the listing as a character device, but `open` refuses it as no terminal,
    // leaves an error text for the handle and does not mark it open.
    EXPECT_FALSE(api.open(1));
    EXPECT_STRNE(api.lastError(1), "");
    EXPECT_FALSE(api.isOpen(1));
}

TEST(PosixTtyBackend, TheEnvironmentChoosesTheBackend)
{
    const char *previous = std::getenv(SERIAL_PORT_LIST_VARIABLE);
    // Copied into a string, because the pointer `getenv` returned may not stay valid after the
    // `setenv` calls below.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;

    ::setenv(SERIAL_PORT_LIST_VARIABLE, "/tmp/zt-ports.list", 1);
    // A non-empty variable selects `PosixTtyBackend`, reading the file the variable names.
    auto tty = makeSerialBackend();
    auto *posix = dynamic_cast<PosixTtyBackend *>(tty.get());
    ASSERT_NE(posix, nullptr);
    EXPECT_EQ(posix->listFile(), "/tmp/zt-ports.list");

    ::setenv(SERIAL_PORT_LIST_VARIABLE, "", 1);
    // Both an empty value and an unset variable fall back to `LibSerialPortBackend`.
    EXPECT_NE(dynamic_cast<LibSerialPortBackend *>(makeSerialBackend().get()), nullptr);
    ::unsetenv(SERIAL_PORT_LIST_VARIABLE);
    EXPECT_NE(dynamic_cast<LibSerialPortBackend *>(makeSerialBackend().get()), nullptr);

    if (saved)
        ::setenv(SERIAL_PORT_LIST_VARIABLE, saved->c_str(), 1);
}

TEST(LibSerialPortBackend, ListsOnlyHubPortsOfTheSystem)
{
    // This machine's system ports are whatever they are; none that is not a hub may be listed.
    SerialAPI api(std::make_unique<LibSerialPortBackend>());
    // Each listed port name must parse as a hub serial number of the ZT family.
    for (const CommPortRef &ref : api.portIds()) {
        SCOPED_TRACE(ref.portName());
        EXPECT_EQ(HubSerialNumber::fromString(ref.portName()).family(), HUB_SERIAL_PREFIX_ZT);
    }
}

} // namespace

} // namespace file_posixttybackend_test
