// Request bodies of the loopback interface are outside input: whatever JSON arrives, the readers
// of non-negative integers accept exactly the whole non-negative numbers within int and the
// decimal strings of them, leave their output alone otherwise and name the member that failed.
//
// Input: any bytes, parsed as JSON; every member of an object (and every element of an array) is
// read with readNonNegativeInt and through a JsonFieldReader in both widths.

#include "app/apijson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

void readValue(const QJsonValue &value)
{
    int out = -7;
    const bool ok = readNonNegativeInt(value, &out);
    if (!ok) {
        check(out == -7);
        return;
    }
    check(out >= 0);
    if (value.isDouble())
        check(double(out) == value.toDouble());
    else
        check(value.isString() && value.toString().toInt() == out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    if (document.isArray()) {
        for (const QJsonValue &value : document.array())
            readValue(value);
        return 0;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        readValue(it.value());
        JsonFieldReader reader(object);
        int wide = -7;
        const bool wideOk = reader.optionalNonNegativeInt(it.key(), &wide);
        // Qt's look-up by name does not find every key its parser accepts (keys with NUL
        // characters); such a member reads as absent.
        if (!object.contains(it.key())) {
            check(wideOk && wide == -7);
            continue;
        }
        check(wideOk ? (wide >= 0 && reader.error().isEmpty())
                     : (wide == -7 && reader.error() == it.key() + QStringLiteral(" must be a non-negative integer.")));
        JsonFieldReader narrowReader(object);
        uint16_t narrow = 7;
        const bool narrowOk = narrowReader.optionalNonNegative16(it.key(), &narrow);
        check(narrowOk == wideOk);
        check(!narrowOk || narrow == uint16_t(wide & 0xFFFF));
    }
    // An absent member changes nothing.
    JsonFieldReader reader(object);
    int absent = 42;
    check(reader.optionalNonNegativeInt(QStringLiteral("\x01absent"), &absent) && absent == 42);
    return 0;
}
