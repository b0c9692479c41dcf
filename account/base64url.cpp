#include "account/base64url.h"

namespace ztaccount {

QString base64UrlEncode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray base64UrlDecodeStrict(const QString &text)
{
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return QByteArray();
    // Decoding and encoding again refuses every text but the one canonical form of the bytes.
    if (base64UrlEncode(*decoded) != text)
        return QByteArray();
    return *decoded;
}

} // namespace ztaccount
