#pragma once

// Sealed blobs: every secret record of the account database is AES-256-GCM under a 32-byte key
// from the keyring, with associated data that binds it to its place (row, kind, generation,
// installation), so a blob copied elsewhere fails to open. Layout: a fresh 12-byte nonce, the
// 16-byte tag, then the ciphertext (as long as the plaintext). Pure functions apart from the random
// generator; any thread; bad input never throws.

#include <QByteArray>

namespace ztaccount {

struct SeerixContext;

inline constexpr int kSealNonceBytes = 12;
inline constexpr int kSealTagBytes = 16;
inline constexpr int kSealOverheadBytes = kSealNonceBytes + kSealTagBytes;

// The blob, or empty when the key is not 32 bytes or any step fails.
QByteArray sealAesGcm(const QByteArray &plaintext, const QByteArray &key, const QByteArray &associatedData);
// Clears `plaintext`; true with the plaintext only when the blob was sealed under this key and
// associated data and not changed since.
bool openAesGcm(const QByteArray &blob, const QByteArray &key, const QByteArray &associatedData,
    QByteArray &plaintext);

// "seerix/" + installation + "/" + generation in decimal + "/" + keyRef, UTF-8.
QByteArray seerixAad(const SeerixContext &context);

} // namespace ztaccount
