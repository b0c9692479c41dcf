// Pipe addresses come from AI clients, as query text and inside request bodies: whatever arrives,
// parsing answers one of the fixed texts, and on a failure the address holds exactly the valid
// segments before the one that failed.
//
// Input: any bytes, taken as UTF-8 text through parsePipeAddressJson and singleSegmentAddress, and,
// when they parse as JSON, the array, the object's members and the array's elements through
// parsePipeAddressValue and singleSegmentAddressValue.

#include "localapi/shared/pipeaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

bool isWholeNonNegative(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number >= 0 && number <= 2147483647.0 && double(int(number)) == number;
}

// Checks a parse of `value` against the rules segment by segment.
void checkValueParse(const QJsonValue &value, bool ok, const PipeAddress &address, const QString &error)
{
    if (!value.isArray()) {
        check(!ok && address.isEmpty() && error == QStringLiteral("Pipe address must be an array of coordinate pairs."));
        return;
    }
    const QJsonArray segments = value.toArray();
    if (segments.isEmpty()) {
        check(!ok && address.isEmpty() && error == QStringLiteral("Pipe address must contain at least one segment."));
        return;
    }
    for (int i = 0; i < segments.size(); ++i) {
        const QJsonValue element = segments.at(i);
        QString expected;
        if (!element.isArray())
            expected = QStringLiteral("Pipe address segment %1 must be an array.").arg(i);
        else if (element.toArray().size() != 2)
            expected = QStringLiteral("Pipe address segment %1 must contain exactly two coordinates.").arg(i);
        else if (!isWholeNonNegative(element.toArray().at(0)))
            expected = QStringLiteral("Pipe address row at segment %1 must be a non-negative integer.").arg(i);
        else if (!isWholeNonNegative(element.toArray().at(1)))
            expected = QStringLiteral("Pipe address column at segment %1 must be a non-negative integer.").arg(i);
        if (!expected.isEmpty()) {
            check(!ok && error == expected && address.size() == i);
            return;
        }
        check(address.size() > i);
        check(address.at(i).row == int(element.toArray().at(0).toDouble()));
        check(address.at(i).column == int(element.toArray().at(1).toDouble()));
    }
    check(ok && address.size() == segments.size());
    check(pipeAddressToJson(address) == segments);
}

void checkValue(const QJsonValue &value)
{
    PipeAddress address{{5, 5}};
    QString error;
    const bool ok = parsePipeAddressValue(value, &address, &error);
    checkValueParse(value, ok, address, error);

    int row = 9;
    int column = 9;
    QString singleError = QStringLiteral("stale");
    const bool single = singleSegmentAddressValue(value, &row, &column, &singleError);
    check(single == (ok && address.size() == 1));
    if (single)
        check(singleError.isEmpty() && row == address.front().row && column == address.front().column
              && pipeAddressFromCell(row, column) == pipeAddressToJson(address));
    else
        check(row == -1 && column == -1
              && singleError == (ok ? QStringLiteral("Pipe address must contain exactly one segment in the current build.")
                                    : error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    PipeAddress address{{5, 5}};
    QString error;
    const bool ok = parsePipeAddressJson(text, &address, &error);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        check(!ok && address.isEmpty()
              && error == QStringLiteral("Pipe address must contain a JSON array of coordinate pairs."));
    else
        checkValueParse(document.array(), ok, address, error);

    int row = 9;
    int column = 9;
    QString singleError;
    const bool single = singleSegmentAddress(text, &row, &column, &singleError);
    check(single == (ok && address.size() == 1));
    if (single)
        check(row == address.front().row && column == address.front().column);
    else
        check(row == 9 && column == 9
              && singleError == (ok ? QStringLiteral("Pipe address must contain exactly one segment in the current build.")
                                    : error));

    if (document.isArray()) {
        checkValue(document.array());
        for (const QJsonValue &element : document.array())
            checkValue(element);
    } else if (document.isObject()) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            checkValue(it.value());
    }
    return 0;
}
