// The parameter expression evaluator over any JSON text: expressions and conditions come from
// parameter definitions and from the metadata a consumer evaluates. Every input must end in a value
// or in a std::runtime_error with a message; any other exception, a crash or an unbounded walk is
// a finding. The input is one JSON document, evaluated as an expression, as a condition and through
// resolveExpressions; the resolver knows a few parameters and serves the document itself as the
// named expression "self", so that references recurse.
//
// The text is read with nlohmann-json and turned into Qt JSON here: Qt 5.15's own JSON parser leaks
// on some malformed texts, which would hide the evaluator's findings.

#include "pipes/parameterexpression.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace {

// Deeper documents are skipped: the evaluator rejects nesting beyond 64 levels anyway.
constexpr int kMaxDepth = 256;

std::optional<QJsonValue> toQt(const nlohmann::json &value, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return QJsonValue(QJsonValue::Null);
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
        for (const nlohmann::json &element : value) {
            const std::optional<QJsonValue> converted = toQt(element, depth + 1);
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
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const nlohmann::json parsed = nlohmann::json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded())
        return 0;
    const std::optional<QJsonValue> converted = toQt(parsed, 0);
    if (!converted)
        return 0;
    const QJsonValue root = *converted;

    const ExpressionResolver resolver = [&root](const QString &key) -> QJsonValue {
        if (key == QLatin1String("degreeCount"))
            return 7;
        if (key == QLatin1String("type"))
            return QStringLiteral("Degree to Note");
        if (key == QLatin1String("enabled"))
            return true;
        if (key == QLatin1String("@expr/self"))
            return root;
        if (key == QLatin1String("@expr/first") && root.isArray())
            return root.toArray().first();
        return QJsonValue(QJsonValue::Undefined);
    };

    try {
        (void)evaluateExpression(root, resolver);
    } catch (const std::runtime_error &) {
    }
    if (root.isArray()) {
        for (const QJsonValue &element : root.toArray()) {
            try {
                (void)evaluateExpression(element, resolver, 60);
            } catch (const std::runtime_error &) {
            }
        }
    }
    try {
        (void)evaluateCondition(root.toObject(), resolver);
    } catch (const std::runtime_error &) {
    }
    try {
        (void)resolveExpressions(root, resolver);
    } catch (const std::runtime_error &) {
    }
    return 0;
}
