/*
 * Tests build a SyncRig, call connect, then drive ZentrelSync's monitor and ping passes directly
 * and read back what the hub was asked. The rig owns the manual clock, the simulated hub and its
 * port through shared pointers, and the SerialAPI and ZentrelSync through unique pointers. The
 * hub's state and request log are reached only through port->withHub. requestLine turns each
 * logged request into text that tests compare whole or count by prefix.
 */
#pragma once

// The hub mirror against an in-process simulated hub: the real SerialAPI over the simulator's
// serial back-end (no pty), the real CommTransport reader thread, shortened time-outs, and the
// hub's request log as readable lines ("GetValue 27", "SetValue 58=1", "SetIndexedData 40/8 [..]",
// "SetPipe 5 [..]", "SetKeyHead 7=12", "SetParam 5 1=3").
// The hub's clock is manual; the mirror's time-outs run on real time but only matter when the
// hub is made to fail or fall silent.

#include "device/devicetimeouts.h"
#include "device/hubcomtestsupport.h"
#include "device/serialapi.h"
#include "device/zentrelsync.h"
#include "simhub/simhubserialbackend.h"

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

// Only the request, slow-request, ping and monitor intervals are shortened; every other
// DeviceTimeouts field keeps its default.
inline DeviceTimeouts shortSyncTimeouts()
{
    DeviceTimeouts t;
    t.requestMs = 150;
    t.slowRequestMs = 300;
    t.pingMs = 30;
    t.monitorValueMs = 20;
    t.monitorDataMs = 30;
    return t;
}

// Forwards to simVersionWord, so versions in tests and in simulator configs are encoded the same
// way.
inline uint32_t versionWord(uint32_t major, uint32_t minor, uint32_t patch) { return simVersionWord(major, minor, patch); }

// A default SimHubConfig with only the firmware version changed.
inline SimHubConfig hubWithFirmware(uint32_t major, uint32_t minor, uint32_t patch)
{
    SimHubConfig config;
    config.firmwareVersion = simVersionWord(major, minor, patch);
    return config;
}

// One logged request as a line.
inline std::string requestLine(const SimBytes &r)
{
    // A request needs at least its opcode byte and the byte after it; anything shorter prints as
    // "short".
    if (r.size() < 2)
        return "short";
    // Reads two bytes big-endian, or gives 0 if the second is missing; bytes 0x00 0x1B at offset 2
    // give 27, as in "GetValue 27".
    const auto u16 = [&](size_t at) { return at + 1 < r.size() ? uint32_t(r[at] << 8 | r[at + 1]) : 0u; };
    // Reads four bytes big-endian, or gives 0 if any of them is missing.
    const auto u32 = [&](size_t at) {
        return at + 3 < r.size() ? uint32_t(r[at]) << 24 | uint32_t(r[at + 1]) << 16 | uint32_t(r[at + 2]) << 8 | r[at + 3] : 0u;
    };
    // Bit 7 is masked off, so the name and the switch below see the same seven-bit opcode.
    const std::string name = SimHub::opcodeName(r[0] & 0x7F);
    // Hex of every byte from the offset to the end; an offset past the end gives an empty string
    // rather than a wrapped length.
    const auto tail = [&](size_t from) { return from <= r.size() ? hex(r.data() + from, r.size() - from) : std::string(); };
    switch (HubCom::Opcode(r[0] & 0x7F)) {
    case HubCom::Opcode::GetValue:
    case HubCom::Opcode::GetData:
        return name + " " + std::to_string(u16(2));
    case HubCom::Opcode::SetValue:
        return name + " " + std::to_string(u16(2)) + "=" + std::to_string(u32(4));
    case HubCom::Opcode::QueryValue:
        return name + " " + std::to_string(u16(2)) + " " + std::to_string(u32(4));
    case HubCom::Opcode::Command:
        return name + " " + std::to_string(u16(2)) + " " + std::to_string(u32(4));
    case HubCom::Opcode::SetData:
        return name + " " + std::to_string(u16(2)) + " [" + tail(5) + "]";
    case HubCom::Opcode::GetIndexedData:
        return name + " " + std::to_string(u16(2)) + "/" + std::to_string(u16(4));
    case HubCom::Opcode::SetIndexedData:
        return name + " " + std::to_string(u16(2)) + "/" + std::to_string(u16(4)) + " [" + tail(7) + "]";
    case HubCom::Opcode::GetPipe:
    case HubCom::Opcode::GetPipelineHead:
    case HubCom::Opcode::ClearStore:
        // A single-byte argument at offset 2, shown as 0 when the request stops before it.
        return name + " " + std::to_string(r.size() > 2 ? r[2] : 0);
    case HubCom::Opcode::SetPipe:
        return name + " " + std::to_string(r.size() > 2 ? r[2] : 0) + " [" + tail(3) + "]";
    case HubCom::Opcode::SetPipelineHead:
    case HubCom::Opcode::SetPipelineOrder:
        // Both bytes are guarded by size > 3, so a three-byte request prints "0=0" rather than its
        // one present argument.
        return name + " " + std::to_string(r.size() > 3 ? r[2] : 0) + "=" + std::to_string(r.size() > 3 ? r[3] : 0);
    case HubCom::Opcode::GetKeyHead:
        return name + " " + std::to_string(r.size() > 2 ? r[2] : 0);
    case HubCom::Opcode::SetKeyHead:
        // One byte, then a 16-bit value: bytes 7, 0x00, 0x0C from offset 2 print "SetKeyHead
        // 7=12".
        return name + " " + std::to_string(r.size() > 2 ? r[2] : 0) + "=" + std::to_string(u16(3));
    case HubCom::Opcode::GetMapping:
        return name + " " + std::to_string(u16(2));
    case HubCom::Opcode::SetMapping:
        return name + " " + std::to_string(u16(2)) + " [" + tail(4) + "]";
    case HubCom::Opcode::SetParam:
        // Two single bytes, then a 32-bit value from offset 4, giving e.g. "SetParam 5 1=3".
        return name + " " + std::to_string(r.size() > 3 ? r[2] : 0) + " " + std::to_string(r.size() > 3 ? r[3] : 0) + "="
            + std::to_string(u32(4));
    case HubCom::Opcode::GetTuningEntry:
        return name + " " + std::to_string(r.size() > 3 ? r[2] : 0) + "/" + std::to_string(r.size() > 3 ? r[3] : 0);
    // Opcodes with no layout listed here show only their name.
    default:
        return name;
    }
}

class SyncRig
{
public:
    // m_timeouts is declared before every other member, so the short timeouts are in force before
    // the API and the sync object are created, and they stay in force until those are destroyed.
    explicit SyncRig(const SimHubConfig &config = SimHubConfig(), const DeviceTimeouts &timeouts = shortSyncTimeouts())
        : m_timeouts(timeouts), clock(std::make_shared<ManualSimClock>(0)),
          hub(std::make_shared<SimHub>(config, clock)), port(std::make_shared<SimHubPort>("/sim/hub0", hub))
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        // The backend holds just this one port, which is why portRef uses id 1.
        backend->add(port);
        api = std::make_unique<SerialAPI>(std::move(backend));
        sync = std::make_unique<ZentrelSync>();
    }
    // The sync object goes first, while the API and the port it talks through still exist.
    ~SyncRig() { sync.reset(); }

    CommPortRef portRef() { return CommPortRef(api.get(), 1); }

    int32_t connect(uint32_t skipFirmwareCheck = 0)
    {
        // The same port serves as both input and output; the result is connectDevice's code.
        return sync->connectDevice(hardware, firmware, mode, skipFirmwareCheck, portRef(), portRef());
    }

    // The requests the hub received since the last clearLog, as lines.
    std::vector<std::string> log()
    {
        // Rebuilt from the hub's log on every call, so each line reflects the requests logged at
        // that moment.
        return port->withHub([](SimHub &h) {
            std::vector<std::string> lines;
            for (const SimLogEntry &entry : h.requestLog())
                lines.push_back(requestLine(entry.request));
            return lines;
        });
    }
    std::vector<std::string> outcomes()
    {
        // Same order as log(), so index i of both lists describes the same request.
        return port->withHub([](SimHub &h) {
            std::vector<std::string> lines;
            for (const SimLogEntry &entry : h.requestLog())
                lines.push_back(entry.outcome);
            return lines;
        });
    }
    void clearLog()
    {
        port->withHub([](SimHub &h) { h.clearLog(); });
    }
    // How many logged lines start with the text.
    int count(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &line : log())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Runs one monitor pass now, as the monitor timer would; its change mask.
    uint32_t monitorPass()
    {
        uint32_t mask = 0;
        // The method is called by name on the calling thread and returns before this line
        // continues; if the call cannot be made, mask stays 0.
        QMetaObject::invokeMethod(sync.get(), "monitor", Qt::DirectConnection, Q_RETURN_ARG(uint32_t, mask));
        return mask;
    }
    void pingNow() { QMetaObject::invokeMethod(sync.get(), "ping", Qt::DirectConnection); }

    template <class Fn>
    auto withHub(Fn fn)
    {
        // Returns whatever fn returns.
        return port->withHub(fn);
    }

private:
    // Restores the previous timeouts when the rig is destroyed.
    ScopedDeviceTimeouts m_timeouts;

public:
    std::shared_ptr<ManualSimClock> clock;
    std::shared_ptr<SimHub> hub;
    std::shared_ptr<SimHubPort> port;
    std::unique_ptr<SerialAPI> api;
    std::unique_ptr<ZentrelSync> sync;
    // Passed to connectDevice on each connect.
    version_info_t hardware;
    version_info_t firmware;
    uint32_t mode = 0;
};
