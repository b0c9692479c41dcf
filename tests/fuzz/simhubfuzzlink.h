#pragma once

// A simulated hub (tests/support/simhub) behind port 1 of the editor's own port layer, for the
// fuzz targets that run the hub mirror against it. The hub's clock stands still.

#include "device/serialapi.h"
#include "simhub/simhubserialbackend.h"

#include <memory>

struct FuzzSimHubLink
{
    explicit FuzzSimHubLink(const SimHubConfig &config)
        : port(std::make_shared<SimHubPort>("/sim/fuzz",
                                            std::make_shared<SimHub>(config, std::make_shared<ManualSimClock>(0)))),
          api(backendWith(port))
    {
    }

    std::shared_ptr<SimHubPort> port;
    SerialAPI api;
    const CommPortRef ref{&api, 1};

private:
    static std::unique_ptr<SimHubSerialBackend> backendWith(const std::shared_ptr<SimHubPort> &port)
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        backend->add(port);
        return backend;
    }
};
