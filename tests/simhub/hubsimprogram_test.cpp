// zentrel-hubsim, the simulated hub on a pseudo-terminal: started as a process, reached through
// the editor's own serial layer over the POSIX tty back-end, controlled through its socket and
// standard input. Waits end on I/O (with a bound), as with any pty test.

#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "pipecore/heappipes.h"
#include "pipecore/midipipeline.h"
#include "pipecore/records_basic.h"
#include "simhub/hubsimprocess.h"
#include "simhub/hubsimprogram.h"
#include "simhub/simportlist.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using nlohmann::json;

std::string readFileText(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder
{
public:
    TempFolder()
    {
        char folder[] = "/tmp/zt-hubsim-test-XXXXXX";
        if (::mkdtemp(folder))
            m_path = folder;
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// A control connection on the program's socket.
json controlSocket(const std::string &path, const json &cmd)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    const std::string text = cmd.dump() + "\n";
    (void)::write(fd, text.data(), text.size());
    std::string buffer;
    const std::string answer = readLine(fd, buffer);
    ::close(fd);
    return json::parse(answer, nullptr, false);
}

// Sends a packet through the port layer and waits (bounded) for one packet back.
constexpr int ANSWER_BOUND_MS = 10000;

SimBytes request(SerialAPI &api, const SimBytes &packet)
{
    if (api.write(1, packet.data(), uint32_t(packet.size())) != int32_t(packet.size()))
        return {};
    // The hub is another process: on a loaded machine its answer may take a while, so the bound is
    // generous (an answer ends the wait at once).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_BOUND_MS);
    uint8_t buffer[1024];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!api.wait(1, 100))
            continue;
        const int32_t n = api.read(1, buffer, sizeof buffer);
        if (n > 0)
            return SimBytes(buffer, buffer + n);
        if (n < 0)
            return {};
    }
    return {};
}

TEST(HubSimProgram, SimulatedHubOnAPtyAnswersTheEditorsSerialLayer)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string list = folder.path() + "/ports.list";
    HubSimProcess process(ZT_HUBSIM_PROGRAM, {"--serial", "ZT-0000001", "--firmware", "1.16.8", "--port-list", list});
    const std::string path = process.line();
    const std::string control = process.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    ASSERT_EQ(control.rfind("control ", 0), 0u) << control;
    const std::string socketPath = control.substr(8);
    EXPECT_EQ(readFileText(list), path + " ZT-0000001\n");

    SerialAPI api(std::make_unique<PosixTtyBackend>(list));
    ASSERT_EQ(api.portIds().size(), 1u);
    EXPECT_STREQ(api.portName(1), "ZT-0000001");
    ASSERT_TRUE(api.open(1)) << api.lastError(1);

    EXPECT_EQ(hex(request(api, unhex("01 07"))), "81 07 07");
    EXPECT_EQ(hex(request(api, unhex("03 08 00 01"))), "83 08 00 01 00 01 08 10");
    EXPECT_EQ(hex(request(api, unhex("0B 09 00 02"))), "8B 09 00 02 0A 5A 54 2D 30 30 30 30 30 30 31");

    // A forced failure through the control socket is answered with its status.
    EXPECT_EQ(controlSocket(socketPath, {{"cmd", "fail"}, {"opcode", 3}, {"status", 5}}), json({{"ok", true}}));
    EXPECT_EQ(hex(request(api, unhex("03 0A 00 01"))), "80 0A 05 00");
    EXPECT_EQ(hex(request(api, unhex("03 0B 00 01"))), "83 0B 00 01 00 01 08 10");

    // A preset whose pipes loop: the hub's verdict is the hub model's verify code.
    pipe_t input;
    input_init(&input, 0);
    pipe_set_next(&input, 2);
    pipe_t transpose;
    transpose_init(&transpose, 1);
    pipe_set_next(&transpose, 2);
    HeapPipes model(256, 512);
    model.store().setPipe(1, input);
    model.store().setPipe(2, transpose);
    model.store().setPipelineHead(0, 1, false);
    MidiPipeline pipeline;
    const int expected = MidiPipeline::reset(pipeline, &model.store(), &model);
    ASSERT_EQ(expected, MidiPipeline::PipeLoop);
    const auto setPipe = [&](uint8_t id, uint8_t requestId, const pipe_t &record) {
        const HubCom::PacketWriter packet = HubCom::PacketWriter(HubCom::Opcode::SetPipe, requestId).u8(id).pipe(record);
        return hex(request(api, SimBytes(packet.data(), packet.data() + packet.size())));
    };
    EXPECT_EQ(hex(request(api, unhex("04 0C 00 0C 00 00 00 01"))), "82 0C");
    EXPECT_EQ(setPipe(1, 0x0D, input), "82 0D");
    EXPECT_EQ(setPipe(2, 0x0E, transpose), "82 0E");
    EXPECT_EQ(hex(request(api, unhex("08 0F 00 01"))), "82 0F");
    EXPECT_EQ(hex(request(api, unhex("04 10 00 0C 00 00 00 00"))), "82 10");
    EXPECT_EQ(hex(request(api, unhex("03 11 00 08"))), "83 11 00 08 00 00 00 08");

    // The state dump from standard input round-trips through JSON.
    const json dumped = process.command({{"cmd", "dump"}});
    ASSERT_EQ(dumped["ok"], true);
    SimHub copy;
    std::string error;
    ASSERT_TRUE(copy.loadState(json::parse(dumped["state"].dump()), &error)) << error;
    EXPECT_EQ(copy.dumpState(), dumped["state"]);
    EXPECT_EQ(copy.state().active.pipes[2], transpose);

    // Closing and reopening the port keeps the link.
    api.close(1);
    ASSERT_TRUE(api.open(1));
    EXPECT_EQ(hex(request(api, unhex("01 20"))), "81 20 20");

    // Unplugged, the port leaves the list; replugged as the bootloader shows itself, it is back.
    EXPECT_EQ(process.command({{"cmd", "unplug"}}), json({{"ok", true}}));
    EXPECT_EQ(readFileText(list), "");
    api.refreshPorts();
    EXPECT_FALSE(api.hasHandle(1));
    EXPECT_EQ(process.command({{"cmd", "replug"}, {"firmware", true}})["serial"], "FW_ZT-0000001");
    EXPECT_EQ(readFileText(list), path + " FW_ZT-0000001\n");
    api.refreshPorts();
    EXPECT_TRUE(api.hasHandle(1));
    EXPECT_STREQ(api.portName(1), "ZT-0000001");
    api.close(1);

    // The end of standard input ends the program, which takes its entry off the list.
    process.closeStdin();
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(readFileText(list), "");
}

TEST(HubSimProgram, ARestartLeavesThePortListAndAFlashedImageIsDumped)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string list = folder.path() + "/ports.list";
    const std::string dump = folder.path() + "/image.bin";
    HubSimProcess process(ZT_HUBSIM_PROGRAM, {"--port-list", list, "--firmware-dump", dump, "--bootloader", "1.0.3"});
    const std::string path = process.line();
    ASSERT_EQ(process.line().rfind("control ", 0), 0u);
    EXPECT_EQ(process.command({{"cmd", "delayReboot"}, {"ms", 50}}), json({{"ok", true}}));

    SerialAPI api(std::make_unique<PosixTtyBackend>(list));
    ASSERT_EQ(api.portIds().size(), 1u);
    ASSERT_TRUE(api.open(1)) << api.lastError(1);
    // Status lines until the hub is back from its restart in the wanted mode, bounded in time (not in
    // round trips: on an idle machine two thousand of them take less than the restart). The restart
    // request travels through the pty, which the kernel hands on later than the control socket's
    // line: the first status may still show the hub plugged in before the restart.
    const auto backAsFirmware = [&](bool bootloader) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_BOUND_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            const json status = process.command({{"cmd", "status"}});
            if (status["plugged"] == true && status["firmwareListing"] == bootloader)
                return true;
        }
        return false;
    };

    const SimBytes reboot = unhex("12 05 00");
    ASSERT_EQ(api.write(1, reboot.data(), uint32_t(reboot.size())), int32_t(reboot.size()));
    ASSERT_TRUE(backAsFirmware(true));
    EXPECT_EQ(readFileText(list), path + " FW_ZT-0000001\n");
    EXPECT_EQ(hex(request(api, unhex("03 06 00 01"))), "83 06 00 01 00 01 03 00") << "the bootloader's version";

    // Erase, one page of 32 chunks of 64 bytes, no first section, then into the new firmware.
    uint8_t id = 7;
    const auto send = [&](HubCom::PacketWriter packet) {
        return hex(request(api, SimBytes(packet.data(), packet.data() + packet.size())));
    };
    const auto ack = [&]() { return hex(SimBytes{0x82, id}); };
    EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::EraseFirmware, id)), ack());
    ++id;
    EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::BeginFirmware, id).u32(2048)), ack());
    ++id;
    EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::FirmwareSection, id).u16(0)), ack());
    SimBytes page(2048);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 5 + 1);
    for (uint32_t chunk = 0; chunk < 32; ++chunk) {
        ++id;
        EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::SetValue, id).u16(16).u32(chunk)), ack());
        ++id;
        EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::SetLargeData, id).u16(17).u16(64).bytes(page.data() + chunk * 64, 64)),
                  ack());
    }
    ++id;
    EXPECT_EQ(send(HubCom::PacketWriter(HubCom::Opcode::CommitPage, id).u16(0)), ack());
    const HubCom::PacketWriter toFirmware = HubCom::PacketWriter(HubCom::Opcode::Reboot, ++id).u8(2);
    ASSERT_EQ(api.write(1, toFirmware.data(), uint32_t(toFirmware.size())), int32_t(toFirmware.size()));
    ASSERT_TRUE(backAsFirmware(false));
    EXPECT_EQ(readFileText(list), path + " ZT-0000001\n");
    std::ifstream in(dump, std::ios::binary);
    const SimBytes dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dumped, page);
    api.close(1);
}

TEST(HubSimProgram, Options)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *error; // "" when accepted
    };
    const Case cases[] = {
        {"defaults", {}, ""},
        {"identity", {"--serial", "ZT-00000A1", "--firmware", "1.12.1", "--hardware", "1.2.3", "--model", "2"}, ""},
        {"a bad version", {"--firmware", "1.16"}, "--firmware takes a version such as 1.16.8"},
        {"a serial with a space", {"--serial", "ZT 1"}, "--serial takes a serial number without spaces"},
        {"no presets", {"--presets", "0"}, "--presets takes 1 to 128"},
        {"a missing value", {"--state"}, "unknown option or missing value: --state"},
        {"an unknown option", {"--fast", "1"}, "unknown option: --fast"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HubSimOptions options;
        std::string error;
        EXPECT_EQ(parseHubSimOptions(c.args, &options, &error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
    }
    HubSimOptions options;
    std::string error;
    ASSERT_TRUE(parseHubSimOptions({"--firmware", "1.12.1", "--model", "2", "--no-stdin", "--name", "Left", "--bootloader",
                                    "1.0.4", "--firmware-dump", "/tmp/x.bin"},
                                   &options, &error));
    EXPECT_EQ(options.config.bootloaderVersion, simVersionWord(1, 0, 4));
    EXPECT_EQ(options.config.firmwareDumpPath, "/tmp/x.bin");
    EXPECT_EQ(options.config.firmwareVersion, simVersionWord(1, 12, 1));
    EXPECT_EQ(options.config.model, 2u);
    EXPECT_FALSE(options.readStdin);
    EXPECT_EQ(options.config.deviceName, "Left");
}

TEST(HubSimProgram, PortListEntriesOfSeveralHubsShareOneFile)
{
    TempFolder folder;
    const std::string list = folder.path() + "/ports.list";
    std::string error;
    {
        std::ofstream out(list);
        out << "# a comment\n/dev/ttyACM0 ZT-0000009\n";
    }
    ASSERT_TRUE(setSimPortListEntry(list, "/dev/pts/7", std::string("ZT-0000001"), &error)) << error;
    ASSERT_TRUE(setSimPortListEntry(list, "/dev/pts/8", std::string("ZT-0000002"), &error)) << error;
    ASSERT_TRUE(setSimPortListEntry(list, "/dev/pts/7", std::string("FW_ZT-0000001"), &error)) << error;
    EXPECT_EQ(readFileText(list), "# a comment\n/dev/ttyACM0 ZT-0000009\n/dev/pts/8 ZT-0000002\n/dev/pts/7 FW_ZT-0000001\n");
    ASSERT_TRUE(setSimPortListEntry(list, "/dev/pts/7", std::nullopt, &error)) << error;
    EXPECT_EQ(readFileText(list), "# a comment\n/dev/ttyACM0 ZT-0000009\n/dev/pts/8 ZT-0000002\n");
    // A list the back-end would not read is not rewritten.
    {
        std::ofstream out(list);
        out << std::string(SERIAL_PORT_LIST_MAX_BYTES + 1, '#');
    }
    EXPECT_FALSE(setSimPortListEntry(list, "/dev/pts/7", std::string("ZT-0000001"), &error));
    EXPECT_EQ(error, list + " is larger than a port list may be");
}

} // namespace
