#pragma once

// The blob in which the document's structural pipe commands keep a pipe's expanded property
// sections across an undo: a QDataStream (big-endian) of qint32 format version 1, qint32 count n,
// then n qint32 section ids. Blobs only travel inside one process, but a decoder never trusts a
// count: it stops at the end of the data.

#include <QByteArray>
#include <QSet>

QByteArray encodeExpansionState(const QSet<int> &sections);
// False for another version, a blob that ends early or a negative count; *sections (may be null)
// then holds nothing.
bool decodeExpansionState(const QByteArray &blob, QSet<int> *sections);
