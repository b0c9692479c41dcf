#pragma once

// The flash memory of a simulated hub and the firmware update its bootloader runs, as the editor
// drives it: EraseFirmware, BeginFirmware with the padded size, the first section in chunks
// (chunk selector key 16, data key 17), FirmwareSection, then each page in chunks followed by
// CommitPage with its number. The hub rebuilds the firmware data from the committed pages; once
// erased, a restart into firmware (Reboot 2) succeeds only when every page of the begun size was
// committed (before an erase the installed firmware is still there and starts).
//
//   image     the firmware data area: BeginFirmware's size, 0xFF where nothing was committed
//   section   the first section as FirmwareSection closed it
//
// Plain data with the checks of each step; the SimHub feeds it (simhubfirmware.cpp). One thread.

#include <cstddef>
#include <cstdint>
#include <vector>

class SimFlash
{
public:
    // The bytes of the first section the hub takes, chunk padding included.
    static constexpr size_t MAX_SECTION_BYTES = 0x10000 + 1024;

    // Everything goes: the old image is erased and a new update may begin.
    void erase();
    // Ends an update in progress (a restart): nothing more is taken until the next begin, and what
    // was written stays as it is.
    void resetSession();

    // Each step: true when taken, false when out of order or out of range (nothing changes).
    bool begin(uint32_t byteCount, uint32_t pageSize, uint32_t pageCount);
    // A chunk of `count` bytes at chunk index `selector` of chunkSize-byte chunks: into the first
    // section before FirmwareSection, into the page being written after it.
    bool writeChunk(uint32_t selector, uint32_t chunkSize, const uint8_t *data, size_t count);
    bool closeSection(uint32_t length);
    bool commitPage(uint32_t page);

    bool isErased() const { return m_erased; }
    bool isBegun() const { return m_begun; }
    bool isSectionClosed() const { return m_sectionClosed; }
    // The first section was closed and every page of the begun size was committed.
    bool isComplete() const;
    uint32_t pageSize() const { return m_pageSize; }
    const std::vector<uint8_t> &image() const { return m_image; }
    const std::vector<uint8_t> &section() const { return m_section; }
    const std::vector<bool> &committedPages() const { return m_committed; }
    uint32_t commits() const { return m_commits; } // CommitPage requests taken, rewrites included

private:
    bool m_erased = false;
    bool m_begun = false;
    bool m_sectionClosed = false;
    uint32_t m_pageSize = 0;
    uint32_t m_commits = 0;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_section;
    std::vector<uint8_t> m_page;
    std::vector<bool> m_committed;
};
