#pragma once

// The binary preset stream: the document's own serialisation, the content of ".ztp" preset files,
// of whole-preset snapshots and of staging copies. A QDataStream with Qt's default settings
// (big-endian):
//
//   int32 magic "VNKZ" (56 4E 4B 5A), int16 version 278, QString description, 64 QString port names
//   (set 0 inputs, set 0 outputs, set 1 inputs, set 1 outputs), QByteArray comment blob,
//   int32 pipeline count, per pipeline {int8 pipeline index, int16 pipe count, per pipe {int8
//   record byte 10, int32 bytes 0-3, int32 bytes 4-7, int16 bytes 8-9}}, int32 mapping count, per
//   mapping {int8 pipe number, int8 key, int64 the 8-byte record}.
//
// Record words are the record's bytes read little-endian and written big-endian. Pipes are
// numbered 1-255 in the order they are written; byte 11 (the link) is not stored. Older streams
// (256 to 277) lack some sections and hold older record layouts; the reader upgrades them
// (presetupgrade.h). Streams are outside input: every count is checked against the store before
// anything is placed, and a failed read leaves an empty document. GUI thread only.

#include <QString>

#include <cstdint>

class MidiPipelineTableModel;
class QDataStream;

constexpr int32_t kPresetStreamMagic = 0x564E4B5A; // "VNKZ"
constexpr int kPresetStreamVersion = 278;           // written
constexpr int kOldestPresetStreamVersion = 256;     // oldest read

// Writes a whole stream: header, description, the 64 port names (`portNames` has 64), the comments
// of the row table encoded within its comment capacity, then the table's rows and mappings. False
// when the stream fails or a mapping chain names a record that cannot be read.
bool writePresetStream(QDataStream &stream, const QString &description, const QString *portNames,
                       const MidiPipelineTableModel &table);

// How reading a bounded text from a stream went.
enum class StreamTextRead
{
    Read,
    TooLong, // beyond its limit: the error says so
    Damaged, // the stream ended or its byte count is odd: the text is empty and the stream's
             // status no longer Ok, as after Qt's own reader
};

// A text as QDataStream writes a QString (a byte count, 0xFFFFFFFF for a null string, then
// UTF-16 in the stream's byte order), refused from its count alone when it announces more than
// `maxUnits` UTF-16 units: a file may announce any count, and Qt's own reader would take it (in
// 2 MB steps) as long as the file lasts. *units holds the announced count of a refused text.
StreamTextRead readBoundedText(QDataStream &stream, quint32 maxUnits, QString *text, quint32 *units);
// A preset's description, refused beyond the limit the document keeps (the one preset JSON
// enforces) before more than a few times the limit's worth of it is read, with "Description
// exceeds the UTF-8 byte limit of 1024 bytes (...)" in *error: the window would freeze showing a
// text of millions of characters.
StreamTextRead readPresetDescription(QDataStream &stream, QString *description, QString *error);
// `count` port names into names[0..count-1], each refused beyond kPortNameReadUnits
// (presetjsonimport.h) from its count alone, with "Port name <n> exceeds the limit of 1024
// characters (<announced> announced)." in *error. A damaged name leaves it and the names after it
// empty and the stream's status no longer Ok, as Qt's own reader would.
StreamTextRead readPortNameTexts(QDataStream &stream, QString *names, int count, QString *error);
