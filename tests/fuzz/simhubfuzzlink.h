#pragma once

// A simulated hub (tests/support/simhub) behind a port that hands each request to the hub and
// delivers the hub's answers to the mirror's transport on the writing thread (hubfuzzharness.h),
// for the fuzz targets that run the hub mirror against it. The hub's clock stands still. The
// serial layer between them has fuzz targets of its own (serialframe, serialresync).

#include "device/zentrelsync.h"
#include "hubfuzzharness.h"
#include "simhub/simhub.h"

#include <memory>

class FuzzSimHubPort : public FuzzAnswerPort
{
public:
    explicit FuzzSimHubPort(const SimHubConfig &config) : hub(config, std::make_shared<ManualSimClock>(0))
    {
        hub.setLogging(false);
    }

    SimHub hub;

private:
    std::vector<std::vector<uint8_t>> makeAnswers(const uint8_t *packet, uint32_t length) override
    {
        hub.receive(packet, length);
        return hub.takeAnswers();
    }
    std::vector<uint8_t> makeAnswer(const uint8_t *, uint32_t) override { return {}; }
};

// Made before the mirror, which is then given to the port (port.deliverTo(&sync.transport())), so
// that the mirror, closing the port as it goes, goes first.
struct FuzzSimHubLink
{
    explicit FuzzSimHubLink(const SimHubConfig &config) : port(config) {}

    FuzzSimHubPort port;
    const CommPortRef ref{&port, 1};
};
