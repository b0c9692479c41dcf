// Service answers, tokens and the account's own records after decryption are read by the strict
// JSON reader. Whatever the bytes, it never crashes, and an object it accepts is written by
// compactJson in a form that it accepts again as the same object, written the same way.
//
// Input: any bytes.

#include "account/strictjson.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QJsonObject first;
    if (!ztaccount::parseStrictJsonObject(bytes, first)) {
        if (!first.isEmpty())
            abort(); // a refusal hands nothing out
        return 0;
    }
    const QByteArray written = ztaccount::compactJson(first);
    QJsonObject second;
    if (!ztaccount::parseStrictJsonObject(written, second) || second != first
        || ztaccount::compactJson(second) != written)
        abort();
    return 0;
}
