/*
 * Turns hub tick counts into clock texts, renders USB-MIDI packets as hex bytes or as decoded
 * message texts, and applies the monitor's kind and channel filters. midiEventText checks for the
 * engine's channel reset first, then dispatches on the packet's code index to the system common,
 * SysEx and real-time helpers, falling back to the hex form whenever no decoded text applies. MIDI
 * bytes are read from bytes[1] (the status byte) on, as many as midi_event_size reports.
 */
#include "monitor/eventtexts.h"

#include "pipecore/eventrecord.h"
#include "pipes/valuetypes.h"

#include <QTime>

#include <algorithm>

namespace {

// Casts to uint so the byte is formatted as a number; 0x0A gives "0a".
QString hexByte(uint8_t byte) { return QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0')); }

// "SysEx" and a blank and the hex of each MIDI byte.
QString sysExText(const midi_event_t &event)
{
    QString text = QStringLiteral("SysEx");
    const int size = midi_event_size(event);
    for (int i = 0; i < size; ++i)
        text += QLatin1Char(' ') + hexByte(event.bytes[1 + i]);
    return text;
}

QString noteName(uint8_t note)
{
    // A packet byte may exceed 127; clamping keeps the note inside the range NoteValue is given.
    return NoteValue(std::min<int32_t>(note, 127), 0, 127).toString();
}

} // namespace

// Widens before multiplying so ticks * 1000 cannot overflow 32 bits; the division truncates, so a
// partial millisecond counts as the lower one.
qint64 eventTicksToMs(uint32_t ticks) { return qint64(uint64_t(ticks) * 1000 / EVENT_TICKS_PER_SECOND); }

QString eventTimeText(uint32_t ticks)
{
    // Adding to midnight makes QTime wrap past 24 hours, and the format has no hour field.
    return QTime(0, 0, 0, 0).addMSecs(int(eventTicksToMs(ticks))).toString(QStringLiteral(" mm:ss.zzz"));
}

QString eventCsvTimeText(uint32_t ticks)
{
    return QTime(0, 0, 0, 0).addMSecs(int(eventTicksToMs(ticks))).toString(QStringLiteral("mm:ss.zzz"));
}

QString midiEventHexText(const midi_event_t &event)
{
    QString text;
    const int size = midi_event_size(event);
    for (int i = 0; i < size; ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        text += hexByte(event.bytes[1 + i]);
    }
    return text;
}

QString systemCommonText(int size, uint8_t s, uint8_t x, uint8_t y)
{
    if (size == 1 && s == 0xF6)
        return QStringLiteral("Tune Req.");
    if (size == 2 && s == 0xF1)
        return QStringLiteral("MTC %1 %2").arg((x >> 4) & 7).arg(x & 0x0F);
    if (size == 2 && s == 0xF3)
        return QStringLiteral("SongSel. %1").arg(x);
    if (size == 3 && s == 0xF2) {
        // Sixteen sixteenths make a bar and four a beat: x = 37, y = 0 gives position 37, bar (37
        // >> 4) + 1 = 3, beat ((37 >> 2) & 3) + 1 = 2.
        const uint32_t position = uint32_t(y) << 7 | x; // in sixteenth notes
        const uint32_t bar = ((uint32_t(y & 0x7F) << 7 | (x & 0x7F)) >> 4) + 1;
        const uint32_t beat = ((x >> 2) & 3) + 1;
        return QStringLiteral("SongPosPtr. %1 (%2:%3)").arg(position).arg(bar).arg(beat);
    }
    return {};
}

QString realTimeText(uint8_t status)
{
    switch (status) {
    case 0xF8: return QStringLiteral("Clock");
    case 0xFA: return QStringLiteral("Start");
    case 0xFB: return QStringLiteral("Continue");
    case 0xFC: return QStringLiteral("Stop");
    case 0xFE: return QStringLiteral("Active Sensing");
    case 0xFF: return QStringLiteral("Reset");
    default: return QStringLiteral("Unknown %1").arg(hexByte(status));
    }
}

QString midiEventText(const midi_event_t &event, bool decode)
{
    uint8_t channel = 0;
    // Checked before the decode switch so the reset reads the same with decode off; channel 255
    // stands for all channels.
    if (midi_event_channel_reset(event, &channel)) {
        if (channel == 255)
            return QStringLiteral("All notes off on all Ch.");
        return QStringLiteral("All notes off on Ch. %1").arg(channel + 1);
    }
    if (!decode)
        return midiEventHexText(event);

    const uint8_t status = event.bytes[1];
    const uint8_t data1 = event.bytes[2];
    const uint8_t data2 = event.bytes[3];
    const int ch = (status & 0x0F) + 1;
    const uint8_t cin = event.cin();
    // For code index 2 and 3 the index equals the message's length, so it is passed as the size.
    switch (cin) {
    case 2:
    case 3: {
        const QString text = systemCommonText(cin, status, data1, data2);
        return text.isEmpty() ? midiEventHexText(event) : text;
    }
    case 4:
    case 6:
    case 7:
        return sysExText(event);
    case 5:
        // Only 0xF6 yields text as a one-byte message; any other lone byte is shown in SysEx form.
        if (status >= 0xF4 && status <= 0xF6) {
            const QString text = systemCommonText(1, status, data1, data2);
            if (!text.isEmpty())
                return text;
        }
        return sysExText(event);
    case 8:
    case 9:
        return QStringLiteral("Ch. %1 Note %2 %3 %4")
            .arg(ch)
            .arg(cin == 9 ? QStringLiteral("On") : QStringLiteral("Off"), noteName(data1))
            .arg(data2);
    case 10:
        return QStringLiteral("Ch. %1 Aftertouch %2 %3").arg(ch).arg(noteName(data1)).arg(data2);
    case 11:
        return QStringLiteral("Ch. %1 CC %2 %3").arg(ch).arg(data1).arg(data2);
    case 12:
        return QStringLiteral("Ch. %1 PgmChg %2").arg(ch).arg(data1);
    case 13:
        return QStringLiteral("Ch. %1 Pressure %2").arg(ch).arg(data1);
    case 14: {
        // Fourteen bits centred on 8192: data1 0 and data2 0x40 give 0; both 0x7F give 8191.
        const int bend = (int(data2 & 0x7F) << 7 | (data1 & 0x7F)) - 8192;
        return QStringLiteral("Ch. %1 Pitch Bend %2").arg(ch).arg(bend);
    }
    case 15:
        return realTimeText(status);
    default: // 0 and 1 carry no bytes
        return midiEventHexText(event);
    }
}

bool midiEventPassesFilter(const midi_event_t &event, uint32_t typeMask, uint16_t channelMask)
{
    const int kind = midi_event_kind(event);
    // Hidden channels are checked before the kind; the channel is the status byte's low nibble.
    if (midi_event_kind_is_channel_voice(kind) && (channelMask >> (event.bytes[1] & 0x0F) & 1))
        return false;
    if (kind == MIDI_KIND_NONE)
        return true;
    if (kind == MIDI_KIND_SYSEX_END)
        return (typeMask >> MIDI_KIND_SYSEX & 1) == 0;
    // A 32-bit mask has no bit for other kinds, and shifting by them would be undefined.
    if (kind < 0 || kind >= 32)
        return true;
    return (typeMask >> kind & 1) == 0;
}
