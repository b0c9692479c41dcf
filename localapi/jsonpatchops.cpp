#include "localapi/jsonpatchops.h"

#include <nlohmann/json.hpp>

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <string>

using json = nlohmann::json;

namespace {

const char kJsonExceptionPrefix[] = "[json.exception.";

// The operations whose failures at a location carry their own name.
bool isPatchOperationName(const QString &op)
{
    static const QStringList known = {QStringLiteral("add"),  QStringLiteral("remove"), QStringLiteral("replace"),
                                      QStringLiteral("move"), QStringLiteral("copy"),   QStringLiteral("test")};
    return known.contains(op);
}

// A failure of this module's own checks, reported like the library's.
struct TargetRefused
{
    QString text;
};

// Whether the parent of `path` can take a member or an element: an object or an array. A parent
// that does not exist is the library's to report (it names it), as is the root (which an "add"
// replaces). A malformed pointer throws the library's parse error.
bool parentTakesChildren(const json &document, const std::string &path)
{
    const json::json_pointer pointer(path);
    if (pointer.empty())
        return true;
    const json::json_pointer parent = pointer.parent_pointer();
    const json *value = nullptr;
    try {
        value = &document.at(parent);
    } catch (const json::exception &) {
        return true;
    }
    return value->is_object() || value->is_array();
}

const json *patchStringMember(const json &operation, const char *name)
{
    const auto it = operation.find(name);
    return it != operation.end() && it->is_string() ? &*it : nullptr;
}

TargetRefused refusedParent(const std::string &path)
{
    return {QStringLiteral("the parent of %1 is not an object or array").arg(QString::fromStdString(path))};
}

// Applies one operation (the array of one `patch`) to `working`, with the checks the library
// lacks; throws the library's exceptions or TargetRefused. The working document may be changed
// when it throws (the caller discards it then).
void applyPatchOperation(json &working, json &patch, const QString &op)
{
    const json &operation = patch.front();
    const json *path = operation.is_object() ? patchStringMember(operation, "path") : nullptr;
    if (path) {
        const std::string target = path->get<std::string>();
        if (op == QLatin1String("add") && operation.contains("value")) {
            if (!parentTakesChildren(working, target))
                throw refusedParent(target);
        } else if (op == QLatin1String("copy")) {
            if (const json *from = patchStringMember(operation, "from")) {
                // The library's order: the path read, "from" looked up, then the parent.
                const json::json_pointer checked(target);
                working.at(json::json_pointer(from->get<std::string>()));
                if (!parentTakesChildren(working, target))
                    throw refusedParent(target);
            }
        } else if (op == QLatin1String("remove")) {
            // The target must be there; under a string, number or boolean the library would remove
            // nothing and answer success.
            const json::json_pointer pointer(target);
            if (!pointer.empty())
                working.at(pointer);
        } else if (op == QLatin1String("move")) {
            if (const json *from = patchStringMember(operation, "from")) {
                // The library's own order (the value at "from", "from" removed, the value added at
                // "path"), with the parent checked once "from" is gone: removing an array element
                // shifts the elements after it.
                const json::json_pointer checked(target);
                json value = working.at(json::json_pointer(from->get<std::string>()));
                working.patch_inplace(json::array({{{"op", "remove"}, {"path", from->get<std::string>()}}}));
                if (!parentTakesChildren(working, target))
                    throw refusedParent(target);
                working.patch_inplace(json::array({{{"op", "add"}, {"path", target}, {"value", std::move(value)}}}));
                return;
            }
        }
    }
    working.patch_inplace(patch);
}

// The bytes of a string as compact JSON writes it, quotes and escapes included (a control
// character counted as its longest escape).
size_t textSize(const std::string &text)
{
    size_t size = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        size += byte < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
    }
    return size;
}

// An upper estimate of the value's compact JSON text; the walk stops once it passes `budget` and
// answers a size above it, so a large value costs no more than the budget to measure. Values come
// from Qt's reader or the working document, so their nesting is bounded.
size_t estimatedSize(const json &value, size_t budget)
{
    switch (value.type()) {
    case json::value_t::string:
        return textSize(value.get_ref<const std::string &>());
    case json::value_t::array: {
        size_t size = 2;
        for (const json &element : value) {
            size += estimatedSize(element, budget - std::min(size, budget)) + 1;
            if (size > budget)
                break;
        }
        return size;
    }
    case json::value_t::object: {
        size_t size = 2;
        for (auto it = value.begin(); it != value.end(); ++it) {
            size += textSize(it.key()) + 1;
            size += estimatedSize(it.value(), budget - std::min(size, budget)) + 1;
            if (size > budget)
                break;
        }
        return size;
    }
    case json::value_t::boolean:
        return 5;
    case json::value_t::null:
        return 4;
    default:
        return 24; // a number's longest text
    }
}

// The value's nesting in containers (a scalar 0), counted no further than cap + 1, so that the
// walk never goes deeper than that.
int nestingDepth(const json &value, int cap)
{
    if (!value.is_structured())
        return 0;
    if (cap <= 0)
        return 1;
    int deepest = 0;
    for (const json &child : value) {
        deepest = std::max(deepest, nestingDepth(child, cap - 1));
        if (deepest >= cap)
            break;
    }
    return deepest + 1;
}

// The containers a JSON pointer text passes through: its "/"-led tokens.
int pointerDepth(const std::string &pointer)
{
    return int(std::count(pointer.begin(), pointer.end(), '/'));
}

// The working document's bounds as the operations so far left them (upper estimates).
struct PatchedBounds
{
    size_t bytes = 0;
    int depth = 0;
};

// Checks the operation against the bounds and counts it in; the failure's text otherwise (the
// bounds then stay). What it adds at most: the value of an "add" or "replace" (its text, and its
// depth below the path), the value at "from" of a "copy" (its text) and of a "copy" or "move" (as
// deep as the document below "from" can be). Operations the library will refuse (a "from" that
// names nothing, a malformed pointer) count nothing; the library reports them.
QString checkOperationBounds(const json &working, const json &operation, const QString &op, PatchedBounds *bounds)
{
    if (!operation.is_object())
        return QString();
    const json *path = patchStringMember(operation, "path");
    const int target = path ? pointerDepth(path->get_ref<const std::string &>()) : 0;
    const size_t room = kMaxPatchedDocumentBytes - std::min(bounds->bytes, kMaxPatchedDocumentBytes);
    size_t growth = 0;
    int depth = bounds->depth;
    if (op == QLatin1String("add") || op == QLatin1String("replace")) {
        const auto value = operation.find("value");
        if (value != operation.end()) {
            growth = estimatedSize(*value, room);
            depth = std::max(depth, target + nestingDepth(*value, kMaxPatchedDocumentDepth));
        }
    } else if (op == QLatin1String("copy") || op == QLatin1String("move")) {
        if (const json *from = patchStringMember(operation, "from")) {
            const std::string &source = from->get_ref<const std::string &>();
            try {
                const json &value = working.at(json::json_pointer(source));
                if (op == QLatin1String("copy"))
                    growth = estimatedSize(value, room);
                depth = std::max(depth, target + bounds->depth - pointerDepth(source));
            } catch (const json::exception &) {
            }
        }
    }
    if (growth > room)
        return QStringLiteral("the patched document would grow beyond %1 bytes").arg(kMaxPatchedDocumentBytes);
    if (depth > kMaxPatchedDocumentDepth)
        return QStringLiteral("the patched document would nest deeper than %1 levels").arg(kMaxPatchedDocumentDepth);
    bounds->bytes += growth;
    bounds->depth = depth;
    return QString();
}

} // namespace

QString exceptionMessage(const std::exception &exception)
{
    return QString::fromUtf8(exception.what());
}

QString jsonExceptionText(const std::exception &exception)
{
    QString text = exceptionMessage(exception);
    if (text.startsWith(QLatin1String(kJsonExceptionPrefix))) {
        const int end = text.indexOf(QLatin1String("] "));
        if (end >= 0)
            text.remove(0, end + 2);
    }
    return text;
}

bool parseJsonText(const QByteArray &text, const QString &label, json *out, QString *error)
{
    try {
        *out = json::parse(text.constBegin(), text.constEnd());
        return true;
    } catch (const std::exception &exception) {
        if (error)
            *error = QStringLiteral("Failed to parse %1: %2").arg(label, exceptionMessage(exception));
        return false;
    }
}

bool jsonToQJsonObject(const json &value, QJsonObject *out, QString *error)
{
    if (error)
        error->clear();
    *out = QJsonObject();
    // Text the library parsed is valid UTF-8; the replacement only guards what it never holds.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = QStringLiteral("Failed to convert patched preset JSON back to a Qt JSON object.");
        return false;
    }
    *out = document.object();
    return true;
}

QString jsonPatchErrorCode(const std::exception &exception, const QString &op)
{
    const auto *library = dynamic_cast<const json::exception *>(&exception);
    if (!library)
        return QStringLiteral("json_patch_failed");
    const int id = library->id;
    if (id == 104 || id == 105)
        return QStringLiteral("invalid_patch");
    if (id == 501)
        return QStringLiteral("test_failed");
    if ((id >= 106 && id <= 109) || (id >= 401 && id <= 405))
        return isPatchOperationName(op) ? op + QStringLiteral("_failed") : QStringLiteral("invalid_patch");
    return QStringLiteral("json_patch_failed");
}

bool applyJsonPatchOps(const QJsonObject &document, const QJsonArray &operations, QJsonObject *patched,
                       int *failedIndex, QString *errorCode, QString *message)
{
    *patched = QJsonObject();
    *failedIndex = -1;
    errorCode->clear();
    message->clear();

    json working;
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Compact);
    if (!parseJsonText(text, QStringLiteral("current preset document"), &working, message)) {
        *errorCode = QStringLiteral("preset_parse_failed");
        return false;
    }
    PatchedBounds bounds{size_t(text.size()), nestingDepth(working, kMaxPatchedDocumentDepth)};

    for (int i = 0; i < operations.size(); ++i) {
        const QJsonObject operation = operations.at(i).toObject();
        const QByteArray wrapped = '[' + QJsonDocument(operation).toJson(QJsonDocument::Compact) + ']';
        json patch;
        if (!parseJsonText(wrapped, QStringLiteral("patch operation %1").arg(i), &patch, message)) {
            *failedIndex = i;
            *errorCode = QStringLiteral("invalid_patch");
            return false;
        }
        const QJsonValue opValue = operation.value(QLatin1String("op"));
        const QString op = opValue.isString() ? opValue.toString() : QString();
        QString failure = checkOperationBounds(working, patch.front(), op, &bounds);
        if (!failure.isEmpty()) {
            *failedIndex = i;
            *errorCode = op + QStringLiteral("_failed");
            *message = QStringLiteral("Patch operation %1 failed: %2.").arg(i).arg(failure);
            return false;
        }
        try {
            applyPatchOperation(working, patch, op);
            continue;
        } catch (const TargetRefused &refused) {
            *errorCode = op + QStringLiteral("_failed");
            failure = refused.text;
        } catch (const std::exception &exception) {
            *errorCode = jsonPatchErrorCode(exception, op);
            failure = jsonExceptionText(exception);
        }
        *failedIndex = i;
        *message = QStringLiteral("Patch operation %1 failed: %2.").arg(i).arg(failure);
        return false;
    }

    if (!jsonToQJsonObject(working, patched, message)) {
        *errorCode = QStringLiteral("patched_preset_conversion_failed");
        return false;
    }
    return true;
}
