#pragma once

// A preset's comments (annotations) and their byte form, the annotation blob: one count byte, then
// per entry the text as UTF-8, the terminator 0xFF and the 16-bit key high byte first. The hub keeps
// the blob as a data item of at most 1024 bytes, preset files embed it and hub backups carry it, so
// the layout never changes. Pure functions; any thread.
//
//   {0x0102: "ab"}  ->  01 61 62 FF 01 02        {}  ->  00
//
// Blobs come from the hub and from files: the decoder reads only inside the array and allocates
// nothing by the stored count.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>

// Comment key -> text, keys ascending. A key's high byte places the comment between pipelines (a
// comment k * 256 + j, j below 0xFF, stands after the pipeline of order index k - 1).
using Annotations = QMap<uint16_t, QString>;

// The count byte holds at most this many entries.
constexpr int kMaxAnnotationEntries = 255;

// The blob of the entries, in key order, that fit within `limit` bytes together with the count
// byte; the first entry that does not fit ends the blob, and so does the 255th entry (the count is
// one byte). The count byte is always written, so the result is never empty.
QByteArray encodeAnnotations(const Annotations &annotations, int64_t limit);
// The entries of a blob. *ok (may be null) is false for an empty array and for a damaged or cut
// blob, whose entries before the damage are still returned; true when every counted entry was read.
// A later entry with a key already read replaces the earlier one; bytes after the counted entries
// are ignored.
Annotations decodeAnnotations(const QByteArray &blob, bool *ok = nullptr);
// 1 + for every entry its UTF-8 length + 3, without any limit.
int64_t encodedAnnotationsSize(const Annotations &annotations);
// limit - size while the size is below the limit, else 0.
int64_t annotationBytesLeft(const Annotations &annotations, int64_t limit);
// The room for the text of one more entry: limit - size - 3 while that is above 0, else 0. Bytes
// only: whether the count byte can say one more entry is the caller's question.
int64_t annotationBytesLeftForNew(const Annotations &annotations, int64_t limit);
// The text as UTF-8, cut to at most maxBytes without splitting a character; empty for maxBytes 0 or
// less.
QByteArray utf8Truncated(const QString &text, int maxBytes);
