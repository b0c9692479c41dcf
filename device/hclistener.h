#pragma once

// The answers of one hub probe: HCListener is the listener of one HubCom endpoint for as long as
// it lives (it installs itself when made and puts the endpoint's previous listener back when
// destroyed) and keeps the last answer of each kind the finder asks for. Status, acknowledge,
// indexed-data and tuning answers are ignored. The thread that drives the endpoint.

#include "device/hubcomendpoint.h"
#include "device/hubcomlistener.h"
#include "pipecore/pipe.h"

#include <cstdint>
#include <optional>
#include <vector>

class HCListener : public HubCom::IListener
{
public:
    struct Value
    {
        uint16_t key = 0;
        uint32_t value = 0;
    };
    struct Pipe
    {
        uint8_t pipeId = 0;
        pipe_t pipe = {};
    };
    struct PipelineHead
    {
        uint8_t port = 0;
        uint8_t pipeId = 0;
    };
    struct Data
    {
        uint16_t key = 0;
        std::vector<uint8_t> bytes;
    };
    struct KeyHead
    {
        uint8_t key = 0;
        uint16_t head = 0;
    };
    struct Mapping
    {
        uint16_t index = 0;
        uint64_t mapping = 0; // the wire value (mappingFromWire in hubcompacket.h)
    };

    explicit HCListener(HubCom::Endpoint &endpoint);
    ~HCListener() override;
    HCListener(const HCListener &) = delete;
    HCListener &operator=(const HCListener &) = delete;

    // The last answers; none before the first of their kind.
    const std::optional<Value> &lastValue() const { return m_value; }
    const std::optional<Pipe> &lastPipe() const { return m_pipe; }
    const std::optional<PipelineHead> &lastPipelineHead() const { return m_pipelineHead; }
    const std::optional<Data> &lastData() const { return m_data; }
    const std::optional<KeyHead> &lastKeyHead() const { return m_keyHead; }
    const std::optional<Mapping> &lastMapping() const { return m_mapping; }

    void onStatus(uint8_t, uint8_t) override {}
    void onAcknowledge(uint8_t) override {}
    void onValue(uint8_t requestId, uint16_t key, uint32_t value) override;
    void onPipe(uint8_t requestId, uint8_t pipeId, const pipe_t &pipe) override;
    void onPipelineHead(uint8_t requestId, uint8_t port, uint8_t pipeId) override;
    void onData(uint8_t requestId, uint16_t key, const uint8_t *data, uint8_t count) override;
    void onIndexedData(uint8_t, uint16_t, uint16_t, const uint8_t *, uint8_t) override {}
    void onKeyHead(uint8_t requestId, uint8_t key, uint16_t head) override;
    void onMapping(uint8_t requestId, uint16_t index, uint64_t mapping) override;
    void onTuningEntry(uint8_t, uint8_t, uint8_t, uint64_t, uint64_t) override {}

private:
    HubCom::Endpoint &m_endpoint;
    HubCom::IListener *m_previous;
    std::optional<Value> m_value;
    std::optional<Pipe> m_pipe;
    std::optional<PipelineHead> m_pipelineHead;
    std::optional<Data> m_data;
    std::optional<KeyHead> m_keyHead;
    std::optional<Mapping> m_mapping;
};
