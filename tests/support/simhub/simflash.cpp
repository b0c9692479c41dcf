/*
 * Models the firmware update in flash as a strict order of steps: erase, begin, chunks into the
 * first section, closeSection, then page chunks each followed by commitPage. Each step checks the
 * flags the earlier steps set and returns false, changing nothing, when called out of order or out
 * of range. The section buffer grows as chunks arrive, while the page buffer is copied into the
 * image and reset to 0xFF on each commit.
 */
#include "simhub/simflash.h"

#include <algorithm>

void SimFlash::erase()
{
    *this = SimFlash();
    m_erased = true;
}

void SimFlash::resetSession()
{
    m_begun = false;
    m_page.clear();
}

bool SimFlash::begin(uint32_t byteCount, uint32_t pageSize, uint32_t pageCount)
{
    // The bootloader writes only into erased flash, whole pages, and keeps its own last page.
    if (!m_erased || m_begun || pageSize == 0 || byteCount == 0 || byteCount % pageSize != 0
        || byteCount / pageSize >= pageCount)
        return false;
    m_begun = true;
    m_sectionClosed = false;
    m_pageSize = pageSize;
    m_image.assign(byteCount, 0xFF);
    m_committed.assign(byteCount / pageSize, false);
    m_section.clear();
    m_page.assign(pageSize, 0xFF);
    return true;
}

bool SimFlash::writeChunk(uint32_t selector, uint32_t chunkSize, const uint8_t *data, size_t count)
{
    if (!m_begun || chunkSize == 0 || count != chunkSize || (count != 0 && !data))
        return false;
    // Computed in 64 bits, so a large selector times chunkSize cannot wrap before the range
    // checks.
    const uint64_t offset = uint64_t(selector) * chunkSize;
    if (!m_sectionClosed) {
        if (offset + count > MAX_SECTION_BYTES)
            return false;
        if (m_section.size() < offset + count)
            m_section.resize(size_t(offset + count), 0xFF);
        std::copy(data, data + count, m_section.begin() + ptrdiff_t(offset));
        return true;
    }
    if (offset + count > m_page.size())
        return false;
    std::copy(data, data + count, m_page.begin() + ptrdiff_t(offset));
    return true;
}

bool SimFlash::closeSection(uint32_t length)
{
    if (!m_begun || m_sectionClosed || length > m_section.size())
        return false;
    m_section.resize(length);
    m_sectionClosed = true;
    return true;
}

bool SimFlash::commitPage(uint32_t page)
{
    if (!m_sectionClosed || page >= m_committed.size())
        return false;
    // A page may be committed again; it overwrites the image and counts as another commit.
    std::copy(m_page.begin(), m_page.end(), m_image.begin() + ptrdiff_t(uint64_t(page) * m_pageSize));
    m_committed[page] = true;
    ++m_commits;
    // Clears the page buffer so bytes of this page cannot leak into the next one.
    std::fill(m_page.begin(), m_page.end(), 0xFF);
    return true;
}

bool SimFlash::isComplete() const
{
    return m_sectionClosed && !m_committed.empty()
        && std::all_of(m_committed.begin(), m_committed.end(), [](bool committed) { return committed; });
}
