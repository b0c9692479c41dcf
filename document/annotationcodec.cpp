/*
 * Turns the comment map into the annotation blob and back, and measures how much room a byte limit
 * leaves. Encoding walks the map in key order and stops at the limit or at the count byte's
 * capacity. Decoding finds each 0xFF terminator, which never occurs inside UTF-8 text, and takes
 * the two bytes after it as the key. The size helpers charge the same per-entry cost as the
 * encoder, so callers can check room before adding text and cut it to fit with utf8Truncated.
 */
#include "document/annotationcodec.h"

namespace {

constexpr char kTerminator = char(0xFF);
constexpr int64_t kEntryOverhead = 3; // terminator and two key bytes

} // namespace

QByteArray encodeAnnotations(const Annotations &annotations, int64_t limit)
{
    // The count byte is reserved here and filled in only once it is known how many entries fit.
    QByteArray blob(1, '\0');
    int64_t size = 1;
    int written = 0;
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        // A 256th entry would make the count byte wrap, and a reader would then drop entries.
        if (written == kMaxAnnotationEntries)
            break;
        const QByteArray text = it.value().toUtf8();
        // Example: limit 1024, size 1020; a 2-byte text costs 5 and 1025 > 1024, so encoding ends
        // here even if a shorter later entry would fit.
        if (size + text.size() + kEntryOverhead > limit)
            break;
        blob.append(text);
        blob.append(kTerminator);
        blob.append(char(it.key() >> 8));
        blob.append(char(it.key() & 0xFF));
        size += text.size() + kEntryOverhead;
        ++written;
    }
    blob[0] = char(written);
    return blob;
}

Annotations decodeAnnotations(const QByteArray &blob, bool *ok)
{
    Annotations result;
    if (blob.isEmpty()) {
        if (ok)
            *ok = false;
        return result;
    }
    const int count = uint8_t(blob.at(0));
    int position = 1;
    int read = 0;
    // The loop stops at the stored count even when bytes remain, and at the array end even when
    // entries are still missing; in the second case read stays below count, so *ok becomes false.
    while (read < count && position < blob.size()) {
        const int terminator = blob.indexOf(kTerminator, position);
        if (terminator < 0 || blob.size() - terminator - 1 < 2)
            break;
        const uint16_t key = uint16_t(uint8_t(blob.at(terminator + 1)) << 8 | uint8_t(blob.at(terminator + 2)));
        result.insert(key, QString::fromUtf8(blob.constData() + position, terminator - position));
        // Skips the terminator and both key bytes to reach the next entry's text.
        position = terminator + 3;
        ++read;
    }
    if (ok)
        *ok = read == count;
    return result;
}

int64_t encodedAnnotationsSize(const Annotations &annotations)
{
    int64_t size = 1;
    for (const QString &text : annotations)
        size += text.toUtf8().size() + kEntryOverhead;
    return size;
}

int64_t annotationBytesLeft(const Annotations &annotations, int64_t limit)
{
    const int64_t size = encodedAnnotationsSize(annotations);
    return size < limit ? limit - size : 0;
}

int64_t annotationBytesLeftForNew(const Annotations &annotations, int64_t limit)
{
    const int64_t size = encodedAnnotationsSize(annotations);
    // The limit > 3 test comes first, so limit - 3 is never compared for a tiny limit. Example:
    // limit 1024 and one 10-byte entry give size 14, leaving 1024 - 14 - 3 = 1007 bytes.
    return limit > kEntryOverhead && size < limit - kEntryOverhead ? limit - size - kEntryOverhead : 0;
}

QByteArray utf8Truncated(const QString &text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    int cut = maxBytes;
    // This steps back over continuation bytes (10xxxxxx) so the cut falls before a character
    // start. at(cut) is in range because size exceeds maxBytes. Example: "aé" is 61 C3 A9; with
    // maxBytes 2, A9 is a continuation byte, so the cut is 1 and the result is "a".
    while (cut > 0 && (uint8_t(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}
