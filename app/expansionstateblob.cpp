/*
 * Writes and reads the versioned QDataStream blob of expanded section ids.
 */
#include "app/expansionstateblob.h"

#include <QDataStream>

#include <algorithm>
#include <vector>

namespace {

constexpr qint32 kFormatVersion = 1;

} // namespace

QByteArray encodeExpansionState(const QSet<int> &sections)
{
    // Sorted, so that equal sets give equal blobs.
    std::vector<int> ids(sections.begin(), sections.end());
    std::sort(ids.begin(), ids.end());
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out << kFormatVersion << qint32(ids.size());
    for (int id : ids)
        out << qint32(id);
    return blob;
}

bool decodeExpansionState(const QByteArray &blob, QSet<int> *sections)
{
    // Cleared first, so every failed decode leaves *sections empty.
    if (sections)
        sections->clear();
    QDataStream in(blob);
    qint32 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != kFormatVersion)
        return false;
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || count < 0)
        return false;
    // Ids are collected locally and handed over only after all are read, so a truncated blob
    // leaves nothing; duplicate ids collapse into one.
    QSet<int> read;
    for (qint32 i = 0; i < count; ++i) {
        qint32 id = 0;
        in >> id;
        // A count larger than the data ends here at the first failed read, so a huge count costs
        // no more than the blob's length.
        if (in.status() != QDataStream::Ok)
            return false;
        read.insert(id);
    }
    if (sections)
        *sections = std::move(read);
    return true;
}
