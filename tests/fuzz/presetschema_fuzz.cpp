// Preset JSON from outside: preset files, the loopback interface and AI clients. Any bytes are
// parsed into the validator's own JSON value and checked against the preset schema as they are
// (numbers beyond a double, duplicate members, deep nesting), and again as the Qt JSON document
// the import hands over (written out and parsed once more for the validator). Either way the
// check must end with true or with one message, without undefined behaviour, and the quick check
// must accept no document that the full validator refuses; the answer and message must be those
// of the full validator over the whole document.
//
// The Qt document is made from the parsed value here, not by Qt's own parser: Qt 5.15's JSON
// parser leaks on some malformed texts, which would hide findings of the code under test.

#include "document/presetschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Deeper documents are not converted (Qt's own parser refuses nesting beyond 1024 levels too).
constexpr int kMaxDepth = 256;

std::optional<QJsonValue> toQt(const nlohmann::json &value, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return QJsonValue(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return QJsonValue(value.get<double>());
    case nlohmann::json::value_t::string:
        return QJsonValue(QString::fromStdString(value.get<std::string>()));
    case nlohmann::json::value_t::array: {
        QJsonArray array;
        for (const nlohmann::json &item : value) {
            const std::optional<QJsonValue> converted = toQt(item, depth + 1);
            if (!converted)
                return std::nullopt;
            array.append(*converted);
        }
        return QJsonValue(array);
    }
    case nlohmann::json::value_t::object: {
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::optional<QJsonValue> converted = toQt(it.value(), depth + 1);
            if (!converted)
                return std::nullopt;
            object.insert(QString::fromStdString(it.key()), *converted);
        }
        return QJsonValue(object);
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!presetSchemaAvailable())
        std::abort(); // the embedded schema must compile

    nlohmann::json value;
    QString error;
    if (!parseJsonForSchema(QByteArray(reinterpret_cast<const char *>(data), int(size)), QStringLiteral("fuzz input"),
                            &value, &error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (!compiledPresetSchema().validate(value, &error) && error.isEmpty())
        std::abort();

    const std::optional<QJsonValue> converted = toQt(value, 0);
    if (!converted || !(converted->isObject() || converted->isArray()))
        return 0;
    const QJsonDocument document =
        converted->isObject() ? QJsonDocument(converted->toObject()) : QJsonDocument(converted->toArray());
    error.clear();
    const bool valid = validatePresetJson(document, &error);
    if (!valid && error.isEmpty())
        std::abort();
    // The quick check accepts only what the full validator accepts, and the answer and message are
    // the full validator's over the whole document (also where the rows the quick check accepted
    // were left out of its walk).
    QString whole;
    const bool wholeValid = validatePresetJsonInFull(document, &whole);
    if (compiledPresetSchema().acceptsQuickly(document) && !wholeValid)
        std::abort();
    if (valid != wholeValid || (!valid && error != whole))
        std::abort();
    return 0;
}
