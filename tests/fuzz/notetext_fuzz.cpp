// Typed note and range-list text: what a user types into a note editor or a range-list editor,
// and the range-list texts the editor reads back. Every text must parse or be refused without a
// read past a table, and a range list that parses must fit its capacity and bounds, with merged,
// sorted entries. Input: four bytes that pick the bounds, the capacity, the note flag, the naming
// style, the note kind and the display shift, then the text in UTF-8.

#include "pipes/notevaluevalidator.h"
#include "pipes/rangevaluevalidator.h"
#include "uicommon/displayflags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t low = data[0] & 0x7F;
    const uint8_t high = uint8_t(low + (data[1] & 0x7F)) & 0xFF;
    const int32_t capacity = data[2] & 0x1F;
    const bool allowNotes = data[2] & 0x20;
    const int style = (data[3] & 0x07) - 1; // -1 .. 6: unset, the four styles and unknown ones
    const int kind = (data[3] >> 3) & 0x07;
    const int shift = int8_t(data[1]) >> 4;
    setNoteNamingStyle((data[0] >> 7) ? 1 : 2);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 4), int(size - 4));

    const RangeValueValidator ranges(RangeValue(capacity, low, high, allowNotes, {}));
    RangeValue out;
    bool overflow = false;
    const bool fits = ranges.parse(text, &out, &overflow);
    if (fits == overflow)
        std::abort();
    if (fits) {
        if (rangeCapacity(out.entries) > capacity)
            std::abort();
        for (size_t i = 0; i < out.entries.size(); ++i) {
            const auto &e = out.entries[i];
            if (e.first > e.second || e.first < low || e.second > high)
                std::abort();
            // Merged: each entry starts past the one before it and does not touch it.
            if (i > 0 && int(out.entries[i - 1].second) + 1 >= int(e.first))
                std::abort();
        }
    } else if (!(out == RangeValue())) {
        std::abort();
    }

    const NoteValue noteTemplate(0, low, high, kind, style, shift);
    const NoteValueValidator notes(noteTemplate);
    const OptionalNoteValueValidator optionalNotes(noteTemplate);
    bool ok = false;
    const int32_t number = notes.parse(text, &ok);
    if (ok && (number < low || number > high))
        std::abort();
    bool optionalOk = false;
    (void)optionalNotes.parse(text, &optionalOk);
    QString typed = text;
    int pos = 0;
    (void)notes.validate(typed, pos);
    (void)optionalNotes.validate(typed, pos);
    notes.fixup(typed);
    optionalNotes.fixup(typed);

    // A note that parses names a value whose text reads back as the same number.
    if (ok && int64_t(number) + shift >= 0 && int64_t(number) + shift <= 127 && kind == NoteValue::NoteWithOctave
        && style >= 0 && style <= 3) {
        const NoteValue parsed(number, low, high, kind, style, shift);
        bool again = false;
        if (notes.parse(parsed.toString(), &again) != number || !again)
            std::abort();
    }
    return 0;
}
