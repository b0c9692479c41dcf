#pragma once

// The hub mirror against a simulated hub in its bootloader, for the firmware erase and flash
// tests: a SyncRig made in bootloader mode with a flash layout, short waits, and the hub's
// request log with the firmware requests' fields ("BeginFirmware 6144", "CommitPage 2",
// "FirmwareSection 300", "Reboot 2", "SetLargeData 17 128", "SetData 17 16").

#include "firmwarefixture.h"
#include "syncrig.h"

#include <string>
#include <vector>

inline SimHubConfig bootloaderHub(uint32_t pageSize = 2048, uint32_t chunkSize = 128, uint32_t pageCount = 120,
                                  uint32_t version = simVersionWord(1, 0, 1))
{
    SimHubConfig config;
    config.mode = 1;
    config.firmwareVersion = version;
    config.pageSize = pageSize;
    config.chunkSize = chunkSize;
    config.pageCount = pageCount;
    return config;
}

inline DeviceTimeouts flashTimeouts()
{
    DeviceTimeouts t = shortSyncTimeouts();
    t.eraseWaitMs = 30;
    return t;
}

// The flasher's waits: the flash waits, and a short wait for the hub's answer to a probe.
inline DeviceTimeouts flasherTimeouts()
{
    DeviceTimeouts t = flashTimeouts();
    t.probeReplyMs = 50;
    return t;
}

// A hub running its firmware (1.16.9 once flashed) over a bootloader 1.0.1, with the flash layout
// of bootloaderHub().
inline SimHubConfig regularHub()
{
    SimHubConfig config;
    config.pageSize = 2048;
    config.chunkSize = 128;
    config.pageCount = 120;
    config.bootloaderVersion = simVersionWord(1, 0, 1);
    config.flashedFirmwareVersion = simVersionWord(1, 16, 9);
    return config;
}

inline std::string firmwareRequestLine(const SimBytes &r)
{
    const auto u16 = [&](size_t at) { return at + 1 < r.size() ? uint32_t(r[at] << 8 | r[at + 1]) : 0u; };
    const auto u32 = [&](size_t at) { return at + 3 < r.size() ? u16(at) << 16 | u16(at + 2) : 0u; };
    if (r.size() < 2)
        return requestLine(r);
    switch (HubCom::Opcode(r[0] & 0x7F)) {
    case HubCom::Opcode::BeginFirmware:
        return "BeginFirmware " + std::to_string(u32(2));
    case HubCom::Opcode::CommitPage:
        return "CommitPage " + std::to_string(u16(2));
    case HubCom::Opcode::FirmwareSection:
        return "FirmwareSection " + std::to_string(u16(2));
    case HubCom::Opcode::Reboot:
        return "Reboot " + std::to_string(r.size() > 2 ? r[2] : 0);
    case HubCom::Opcode::SetLargeData:
        return "SetLargeData " + std::to_string(u16(2)) + " " + std::to_string(u16(4));
    case HubCom::Opcode::SetData:
        return "SetData " + std::to_string(u16(2)) + " " + std::to_string(r.size() > 4 ? r[4] : 0);
    default:
        return requestLine(r);
    }
}

class FlashRig : public SyncRig
{
public:
    explicit FlashRig(const SimHubConfig &config = bootloaderHub(), const DeviceTimeouts &timeouts = flashTimeouts())
        : SyncRig(config, timeouts)
    {
    }

    std::vector<std::string> flashLog()
    {
        return withHub([](SimHub &h) {
            std::vector<std::string> lines;
            for (const SimLogEntry &entry : h.requestLog())
                lines.push_back(firmwareRequestLine(entry.request));
            return lines;
        });
    }
    int flashCount(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &line : flashLog())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    SimFlash flash()
    {
        return withHub([](SimHub &h) { return h.flash(); });
    }
};

// The data area a hub rebuilds: the data of the image padded with 0xFF to whole pages.
inline std::vector<uint8_t> paddedData(uint32_t length, uint32_t pageSize)
{
    std::vector<uint8_t> data = dataBytes(length);
    data.resize((length + pageSize - 1) / pageSize * pageSize, 0xFF);
    return data;
}
