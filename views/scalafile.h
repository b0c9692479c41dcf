#pragma once

// Scala scale files (.scl) and the microtuning text of memory backup files, both over the hub's
// Microtuning record. Pure functions of texts and streams: no device, no file system. Files and
// backups are outside input: readers report failure by their result, never allocate by a count
// a file states, and leave the record empty on failure.
//
// The Scala file: comment lines start with "!"; the first other line is the description (taken as
// it stands, even empty), the next the number of pitches, then one pitch per line, in cents when
// the text has a "." before any "/", else as a ratio (a whole number n is n/1).
//
// The microtuning text: the count in decimal, then one value per line with six decimals, every
// line ending in "\n"; no values is the single line "0".

#include "pipes/microtuning.h"

#include <QString>
#include <QTextStream>

#include <vector>

// Lines of a Scala file longer than this many characters are cut to it.
constexpr int kScalaMaxLineLength = 500;

// The microtuning text of a value list ("2\n0.000000\n100.500000\n" for 0 and 100.5).
QString formatMicrotuningValues(const std::vector<float> &values);
// The values of a microtuning text; empty when the text is not one, states a count of 0, or holds
// a number of values other than its count.
std::vector<float> parseMicrotuningValues(const QString &text);

// The Scala file text of a record; an empty record gives "! Empty\n\n0\n". Values are written in
// cents with six decimals, so a reader takes them as cents.
QString microtuningToScala(const Microtuning &tuning);
// Replaces `tuning` with the Scala file read from the stream; false, with `tuning` left empty, when
// a count or pitch line is not valid or the number of pitches differs from the count. Non-finite
// values that a pitch may give (a ratio of 0, "inf" in cents) are kept; writers to the hub check.
bool readScala(Microtuning &tuning, QTextStream &stream);

// A pitch line as the reader gives it (trimmed, inner white space simplified) in cents.
bool parseScalaPitch(const QString &line, float *cents);
// The interval of the ratio a/b in cents, 1200 log2(a / b), computed in double precision.
float ratioToCents(unsigned a, unsigned b);

// True when every value is a finite number (what a hub slot may hold).
bool microtuningValuesFinite(const std::vector<float> &values);
