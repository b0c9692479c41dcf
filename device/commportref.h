#pragma once

// One port of one port layer, copied freely. A reference with a null layer or a zero id is
// empty; every operation on an empty reference does nothing and returns its failure value.

#include <cstdint>

class ICommAPI;

struct CommPortRef
{
    ICommAPI *api = nullptr; // not owned
    int32_t portId = 0;

    CommPortRef() = default;
    CommPortRef(ICommAPI *api, int32_t portId) : api(api), portId(portId) {}

    bool isEmpty() const { return api == nullptr || portId == 0; }

    int32_t kind() const;
    bool isOpen() const;
    bool open() const;
    void close() const;
    const char *portName() const; // "" for an empty reference
    int32_t read(uint8_t *buffer, uint32_t size) const;
    int32_t write(const uint8_t *packet, uint32_t length) const;
    bool wait(int32_t milliseconds) const;

    bool operator==(const CommPortRef &other) const { return api == other.api && portId == other.portId; }
    bool operator!=(const CommPortRef &other) const { return !(*this == other); }
};
