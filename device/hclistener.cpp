/*
 * Records the latest answer of each kind by overwriting its optional, so only the last one of a
 * kind survives. The destructor restores the previous listener only while the endpoint still
 * points at this object, so a listener installed later is left in place.
 */
#include "device/hclistener.h"

HCListener::HCListener(HubCom::Endpoint &endpoint) : m_endpoint(endpoint), m_previous(endpoint.listener())
{
    m_endpoint.setListener(this);
}

HCListener::~HCListener()
{
    if (m_endpoint.listener() == this)
        m_endpoint.setListener(m_previous);
}

void HCListener::onValue(uint8_t, uint16_t key, uint32_t value) { m_value = Value{key, value}; }

void HCListener::onPipe(uint8_t, uint8_t pipeId, const pipe_t &pipe) { m_pipe = Pipe{pipeId, pipe}; }

void HCListener::onPipelineHead(uint8_t, uint8_t port, uint8_t pipeId) { m_pipelineHead = PipelineHead{port, pipeId}; }

// A null pointer with a nonzero count still yields an empty vector.
void HCListener::onData(uint8_t, uint16_t key, const uint8_t *data, uint8_t count)
{
    // data points into the received packet, valid during this call only.
    m_data = Data{key, data ? std::vector<uint8_t>(data, data + count) : std::vector<uint8_t>()};
}

void HCListener::onKeyHead(uint8_t, uint8_t key, uint16_t head) { m_keyHead = KeyHead{key, head}; }

void HCListener::onMapping(uint8_t, uint16_t index, uint64_t mapping) { m_mapping = Mapping{index, mapping}; }
