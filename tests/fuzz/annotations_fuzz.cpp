// Annotation blobs are outside input: the hub sends them, preset files and hub backups carry them.
// Whatever the bytes, decoding reads only inside them and ends; what it keeps re-encodes within its
// own size into a blob that decodes back to the same comments; the size helpers agree with the
// encoder; and cutting any decoded text to any byte limit gives a prefix that is whole UTF-8.
//
// Input: the blob itself.

#include "document/annotationcodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray blob(reinterpret_cast<const char *>(data), int(size));
    bool ok = false;
    const Annotations decoded = decodeAnnotations(blob, &ok);
    check(!blob.isEmpty() || (!ok && decoded.isEmpty()));
    check(decoded.size() <= kMaxAnnotationEntries);
    check(decoded.size() <= (size > 0 ? int(uint8_t(data[0])) : 0));

    const int64_t encodedSize = encodedAnnotationsSize(decoded);
    const QByteArray again = encodeAnnotations(decoded, encodedSize);
    check(again.size() == encodedSize);
    check(annotationBytesLeft(decoded, encodedSize) == 0);
    bool okAgain = false;
    check(decodeAnnotations(again, &okAgain) == decoded);
    check(okAgain);

    // One byte less drops the last entry (or writes only the count byte).
    if (!decoded.isEmpty()) {
        const QByteArray shorter = encodeAnnotations(decoded, encodedSize - 1);
        check(shorter.size() < again.size());
        check(decodeAnnotations(shorter).size() == decoded.size() - 1);
    }

    for (const QString &text : decoded) {
        const QByteArray whole = text.toUtf8();
        for (int limit : {0, 1, 2, 3, 31, 32, int(whole.size()) - 1}) {
            const QByteArray cut = utf8Truncated(text, limit);
            check(cut.size() <= std::max(limit, 0));
            check(whole.startsWith(cut));
            check(QString::fromUtf8(cut.constData(), cut.size()).toUtf8() == cut);
        }
    }
    return 0;
}
