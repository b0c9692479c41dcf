// The signature verifier over any key, message and signature bytes: the first two input bytes
// give the key's length, the next two the signature's; the rest is the message. Both that key and
// the process's test key check the signature; the test key's own signature of the message must
// verify.

#include "telemetry/signatureverifier.h"

#include "news/newssigner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool verifies(const std::string &key, const std::string &message, const std::string &signature)
{
    SignatureVerifier verifier;
    if (!verifier.init(reinterpret_cast<const unsigned char *>(key.data()), key.size()))
        return false;
    if (!verifier.update(reinterpret_cast<const unsigned char *>(message.data()), message.size()))
        return false;
    return verifier.verify(reinterpret_cast<const unsigned char *>(signature.data()), signature.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const zttest::NewsSigningKey &signer = zttest::processNewsKey();
    static const std::string testKey = signer.publicKey();
    if (size < 4)
        return 0;
    const size_t keyLength = (size_t(data[0]) << 8) | data[1];
    const size_t signatureLength = (size_t(data[2]) << 8) | data[3];
    std::string rest(reinterpret_cast<const char *>(data + 4), size - 4);
    const std::string key = rest.substr(0, keyLength);
    rest.erase(0, key.size());
    const std::string signature = rest.substr(0, signatureLength);
    const std::string message = rest.substr(signature.size());

    (void)verifies(key, message, signature);
    (void)verifies(testKey, message, signature);
    const std::string genuine = signer.sign(message);
    if (!verifies(testKey, message, genuine))
        abort();
    return 0;
}
