#include "pipecore/heappipes.h"

HeapPipes::HeapPipes(uint16_t pipeCount, uint16_t mappingCount)
    : m_pipes(pipeCount ? new pipe_t[pipeCount]() : nullptr), m_pipeCount(pipeCount),
      m_mappings(mappingCount ? new mapping_t[mappingCount] : nullptr), m_mappingCount(mappingCount)
{
    for (uint16_t i = 0; i < m_mappingCount; ++i)
        m_mappings[i] = mapping_free();
    m_store.setStorage(m_pipes, m_pipeCount, nullptr, nullptr);
    init(&m_store, m_mappings, m_mappingCount, m_keyHeads, nullptr);
}

HeapPipes::~HeapPipes()
{
    m_store.setStorage(nullptr, 0, nullptr, nullptr);
    init(nullptr, nullptr, 0, nullptr, nullptr);
    delete[] m_pipes;
    delete[] m_mappings;
}
