#pragma once

// Probe traffic of a busy preset for the event monitor's benchmarks: every incoming event answered
// by 0 to 3 outgoing ones (1.4 on average: mostly transposed or remapped single events, some
// chords, some filtered away), with a clock tick every eighth group that a timed pipe answers.
// About 2.5 events a group; 3 ticks (~1 ms) between groups.

#include "pipecore/eventrecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class ProbeTraffic
{
public:
    // The next `count` events of the stream.
    std::vector<event_t> next(size_t count)
    {
        std::vector<event_t> events;
        events.reserve(count + 4);
        while (events.size() < count)
            appendGroup(events);
        m_carry.assign(events.begin() + long(count), events.end());
        events.resize(count);
        return events;
    }

private:
    void appendGroup(std::vector<event_t> &events)
    {
        if (!m_carry.empty()) {
            events.insert(events.end(), m_carry.begin(), m_carry.end());
            m_carry.clear();
            return;
        }
        static const int outputsPerInput[] = {1, 1, 2, 3, 0};
        m_ticks += 3;
        const uint8_t key = uint8_t(36 + m_group % 48);
        if (m_group % 8 == 7) {
            events.push_back(event_make_midi(m_ticks, EVENT_TYPE_TIMED, EVENT_DIRECTION_OUTPUT,
                                             midi_event_make(0, 0xF, 0xF8, 0, 0)));
        } else {
            events.push_back(event_make_midi(m_ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT,
                                             midi_event_make(0, 0x9, 0x90, key, 100)));
            for (int i = 0; i < outputsPerInput[m_group % 5]; ++i)
                events.push_back(event_make_midi(m_ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT,
                                                 midi_event_make(1, 0x9, 0x91, uint8_t(key + 4 * i), 100)));
        }
        ++m_group;
    }

    uint32_t m_ticks = 0;
    uint64_t m_group = 0;
    std::vector<event_t> m_carry; // the part of a group beyond the last batch
};
