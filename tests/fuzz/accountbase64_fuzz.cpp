// base64url texts come from tokens, key sets and service answers. Strict decoding of any text gives
// nothing or bytes that encode to exactly that text.
//
// Input: the text, as UTF-8 (invalid sequences become replacement characters) and as Latin-1.

#include "account/base64url.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkText(const QString &text)
{
    const QByteArray decoded = ztaccount::base64UrlDecodeStrict(text);
    if (!decoded.isEmpty() && ztaccount::base64UrlEncode(decoded) != text)
        abort();
    if (decoded.isEmpty() && !text.isEmpty() && ztaccount::base64UrlEncode(QByteArray::fromBase64(text.toLatin1(),
                                                      QByteArray::Base64UrlEncoding))
            == text)
        abort(); // a canonical text was refused
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    checkText(QString::fromUtf8(text, int(size)));
    checkText(QString::fromLatin1(text, int(size)));
    return 0;
}
