#pragma once

// The names of a mapping's value mode (bits 5-6 of byte 4) and trigger (bits 0-1) as preset JSON
// writes them: "Scale", "Toggle", "Clip", "Slice" and "CC", "Note On", "Note On & Off". Reading
// compares exactly, letter case included; any other text is refused. Any thread.

#include <QString>

#include <cstdint>

// The mode 0-3 of a name; false, *mode untouched, for any other text.
bool parseMappingMode(const QString &text, uint8_t *mode);
// The trigger 0-2 of a name; false, *trigger untouched, for any other text (trigger 3 has none).
bool parseMappingTrigger(const QString &text, uint8_t *trigger);
