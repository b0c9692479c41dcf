#pragma once

// The event monitor's CSV export: one header line, then for every group row the view shows (the
// filters apply) a line of the group and a line for each of its shown child rows. MIDI texts are
// always decoded, whatever the view shows; times count from the view's origin. Fields are joined
// by commas; a field that holds a blank, a double quote, a comma, a carriage return or a line
// feed is quoted (double quotes inside doubled), any other is written as it is. Lines end with
// "\n" (a file opened in text mode writes the platform's line ending). Text is UTF-8.

#include <QString>
#include <QStringList>
#include <QVariant>

class EventMonitorProxyModel;
class QIODevice;

// "Timestamp", "Event Type", ... : the twelve column names of the first line.
QStringList eventCsvHeader();
// One field as written.
QString csvField(const QString &field);
// The fields as one line, with its "\n".
QString csvLine(const QStringList &fields);
// The four fields of a cell's raw value: for a MIDI packet the channel (channel-voice messages
// only) and its MIDI bytes in hex, padded with empty fields; four empty fields for anything else.
QStringList csvMidiFields(const QVariant &raw);

// Writes the header and the rows of `proxy` (over the event model or over its flat rows) to `out`,
// which is open for writing. False when a write failed.
bool writeEventCsv(QIODevice &out, const EventMonitorProxyModel &proxy);
