// Sealed blobs are read back from the account database, which another process or a damaged disk may
// have changed. Under a fixed key and associated data, a blob opens only when this process sealed
// it, and then to its plaintext; any change to a sealed blob makes it fail.
//
// Input: the first byte chooses the step. Even: the rest is a plaintext, which is sealed (and
// remembered), opened, and opened again with the bit that the second byte names flipped. Odd: the
// rest is a blob, which is opened.

#include "account/sealedstate.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray kKey(32, '\x5a');
const QByteArray kAad("vault-fuzz/pendingLogin");

void check(bool ok)
{
    if (!ok)
        abort();
}

QSet<QByteArray> &sealedBlobs()
{
    static QSet<QByteArray> blobs;
    return blobs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    QByteArray opened("leftover");
    if (data[0] % 2 == 0) {
        const QByteArray blob = ztaccount::sealAesGcm(rest, kKey, kAad);
        check(blob.size() == rest.size() + ztaccount::kSealOverheadBytes);
        if (sealedBlobs().size() < 4096)
            sealedBlobs().insert(blob);
        check(ztaccount::openAesGcm(blob, kKey, kAad, opened) && opened == rest);
        QByteArray flipped = blob;
        const int bit = size > 1 ? data[1] % (blob.size() * 8) : 0;
        flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        check(!ztaccount::openAesGcm(flipped, kKey, kAad, opened) && opened.isEmpty());
        check(!ztaccount::openAesGcm(blob, kKey, kAad + "x", opened) && opened.isEmpty());
        return 0;
    }
    if (ztaccount::openAesGcm(rest, kKey, kAad, opened)) {
        check(sealedBlobs().contains(rest));
        check(opened.size() == rest.size() - ztaccount::kSealOverheadBytes);
    } else {
        check(opened.isEmpty());
    }
    return 0;
}
