#pragma once

// A simulated hub driven through the editor's own HubCom endpoint, without a serial line: each
// request the endpoint sends is handed to the hub, and the hub's answers that are due go back
// through Endpoint::handlePacket to a recording listener ("value 5 1 67600", "status 7 5", ...).
// Time is a manual clock.

#include "device/hubcomendpoint.h"
#include "device/hubcomtestsupport.h"
#include "simhub/simhub.h"

#include <memory>
#include <string>
#include <vector>

class HubRig
{
public:
    explicit HubRig(const SimHubConfig &config = SimHubConfig())
        : clock(std::make_shared<ManualSimClock>(1000)), hub(config, clock)
    {
        endpoint.setTransport(&transport);
        endpoint.setListener(&listener);
    }

    // Runs one request operation of the endpoint and gives what the listener heard from the
    // answers due by now, each request id written as "#" ("ack #", "value # 1 67600").
    template <class Request>
    std::vector<std::string> call(Request request)
    {
        listener.calls.clear();
        request(endpoint);
        deliver();
        std::vector<std::string> lines;
        for (const std::string &line : listener.calls) {
            const size_t idStart = line.find(' ');
            const size_t idEnd = idStart == std::string::npos ? idStart : line.find(' ', idStart + 1);
            lines.push_back(idStart == std::string::npos ? line
                                                         : line.substr(0, idStart + 1) + "#"
                                    + (idEnd == std::string::npos ? "" : line.substr(idEnd)));
        }
        return lines;
    }

    // The first line heard, or "" when the hub said nothing.
    template <class Request>
    std::string one(Request request)
    {
        const std::vector<std::string> calls = call(request);
        return calls.empty() ? std::string() : calls.front();
    }

    // Hands what the endpoint sent to the hub, and the hub's due answers to the endpoint.
    void deliver()
    {
        for (const SentPacket &packet : transport.sent)
            hub.receive(packet.bytes.data(), packet.bytes.size());
        transport.sent.clear();
        for (SimBytes answer : hub.takeAnswers())
            endpoint.handlePacket(answer.data(), uint32_t(answer.size()));
    }

    // Answers for a raw packet (the endpoint is bypassed).
    std::vector<SimBytes> raw(const std::string &packetHex) { return hub.exchange(unhex(packetHex)); }

    // GetValue through the endpoint; -1 when no value came back.
    int64_t value(uint16_t key)
    {
        int64_t result = -1;
        listener.calls.clear();
        endpoint.getValue(key);
        deliver();
        for (const std::string &line : listener.calls) {
            const std::string prefix = "value " + std::to_string(endpoint.lastRequestId()) + " " + std::to_string(key) + " ";
            if (line.rfind(prefix, 0) == 0)
                result = std::stoll(line.substr(prefix.size()));
        }
        return result;
    }

    // The lines of an acknowledgement and of a Status answer, as call() gives them.
    static std::string ack() { return "ack #"; }
    static std::string statusLine(uint8_t code) { return "status # " + std::to_string(code); }

    std::shared_ptr<ManualSimClock> clock;
    SimHub hub;
    HubCom::Endpoint endpoint;
    RecordingTransport transport;
    RecordingListener listener;
};
