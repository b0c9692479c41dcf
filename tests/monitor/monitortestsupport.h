#pragma once

// Small builders shared by the monitor's tests: probe events of every kind, the note naming style
// fixed for a test, and readable failure messages for texts.

#include "pipecore/eventrecord.h"
#include "uicommon/displayflags.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "[\n";
    for (const QString &line : list)
        *os << "  " << line.toStdString() << "\n";
    *os << ']';
}

namespace monitortest {

using Events = std::vector<event_t>;

inline midi_event_t packet(uint8_t cin, uint8_t b1, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t cable = 0)
{
    return midi_event_make(cable, cin, b1, b2, b3);
}

inline midi_event_t noteOn(uint8_t key, uint8_t velocity = 100, uint8_t channel = 0)
{
    return packet(9, uint8_t(0x90 | channel), key, velocity);
}

inline midi_event_t clockPacket() { return packet(15, 0xF8); }

inline event_t in(uint32_t ticks, midi_event_t midi)
{
    return event_make_midi(ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT, midi);
}

inline event_t out(uint32_t ticks, midi_event_t midi)
{
    return event_make_midi(ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT, midi);
}

inline event_t timed(uint32_t ticks, midi_event_t midi)
{
    return event_make_midi(ticks, EVENT_TYPE_TIMED, EVENT_DIRECTION_OUTPUT, midi);
}

// Note names follow the application's style; a test fixes it and puts it back.
class NoteStyle
{
public:
    explicit NoteStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NoteStyle() { setNoteNamingStyle(m_previous); }
    NoteStyle(const NoteStyle &) = delete;
    NoteStyle &operator=(const NoteStyle &) = delete;

private:
    int m_previous;
};

} // namespace monitortest
