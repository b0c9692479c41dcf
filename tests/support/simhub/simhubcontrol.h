#pragma once

// The control channel of a simulated hub: one JSON object per command, one JSON object per
// answer. The pty program reads them as lines from its control socket and standard input; tests
// of the in-process hub may use it too. Every answer has "ok"; a failure has "error" instead of
// the results.
//
//   {"cmd": "inject", "event": "09903c64"}            one USB-MIDI packet (hex, 4 bytes)
//   {"cmd": "inject", "port": 0, "midi": "903c64"}    MIDI bytes arriving on a port 0-15
//   {"cmd": "outputs"}                                -> "events": [hex packets sent on ports 0-7]
//   {"cmd": "switchPreset", "slot": 2}                the hub's own preset switch
//   {"cmd": "setPipe", "id": 5, "record": hex}        a pipe changed on the hub (12 record bytes)
//   {"cmd": "setParam", "id": 5, "param": 1, "value": 3}
//   {"cmd": "setValue", "key": 22, "value": 1}        a stored value, unchecked
//   {"cmd": "firmware", "version": "1.16.9"}          other firmware: keys 1 and 42
//   {"cmd": "value", "key": 8}                        -> "value": as GetValue answers it
//   {"cmd": "fail", "opcode": 3, "status": 5, "times": 3, "key": 27}   key optional
//   {"cmd": "clearFaults"}                            also a silence still to come and the damage
//   {"cmd": "silence", "ms": 500}
//   {"cmd": "silence", "ms": 500, "after": 40}        silent once 40 more requests are answered
//   {"cmd": "damage", "kind": "insert", "bytes": "0040"}   the next answer's frame on the wire:
//   {"cmd": "damage", "kind": "drop", "at": 3, "count": 1}  noise before it, bytes lost, sent
//   {"cmd": "damage", "kind": "double"}                     twice, cut after "at" bytes; "opcode"
//   {"cmd": "damage", "kind": "cut", "at": 3, "every": 10}  limits it to answers of that opcode,
//                                                           "every" damages each n-th answer,
//                                                           "skip" passes over n answers first
//   {"cmd": "delayHandshake", "ms": 20}
//   {"cmd": "unplug"}
//   {"cmd": "replug", "firmware": true}               firmware optional: listed as "FW_" + serial
//   {"cmd": "dump"}                                   -> "state": the state JSON (simhubstate.h)
//   {"cmd": "load", "state": {...}}
//   {"cmd": "log"}                                    -> "log": [{"t", "op", "name", "id",
//                                                        "request", "answer", "outcome"}]
//   {"cmd": "clearLog"}
//   {"cmd": "status"}                                 -> plugged, firmwareListing, silent,
//                                                        verify, activePreset, probeBytes, serial,
//                                                        damaged (frames damaged so far)
//   {"cmd": "advance", "ms": 10}                      only when the hub runs on a ManualSimClock
//   {"cmd": "delayErase", "ms": 3000}                 the EraseFirmware answer comes this late
//   {"cmd": "delayReboot", "ms": 1000}                a restarted hub is back after this long
//   {"cmd": "flash"}                                  -> erased, begun, sectionClosed, complete,
//                                                        pageSize, commits, committedPages,
//                                                        installedFirmware, restarting, section
//                                                        and image (hex; simflash.h)
//
// One thread, the hub's.

#include "simhub/simhub.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

class SimHubControl
{
public:
    explicit SimHubControl(SimHub &hub) : m_hub(hub) {}

    nlohmann::json handle(const nlohmann::json &command);
    // One line of text: parsed, handled, answered as one line (without the line end).
    std::string handleLine(const std::string &line);

private:
    // The firmware update commands (simhubcontrolfirmware.cpp); none for another command.
    std::optional<nlohmann::json> handleFirmwareCommand(const std::string &cmd, const nlohmann::json &command);

    SimHub &m_hub;
};
