#include "localapi/jsonpatchops.h"

#include <nlohmann/json.hpp>

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstdint>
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

// Adds `value` at `path` as the library's "add" does, with its checks and errors, but without its
// two copies of the value: the library adds a null, and the value is moved into the place it took.
void addMoved(json &working, const std::string &path, json &&value)
{
    working.patch_inplace(json::array({{{"op", "add"}, {"path", path}, {"value", nullptr}}}));
    const json::json_pointer pointer(path);
    if (pointer.empty()) {
        working = std::move(value);
        return;
    }
    json &parent = working.at(pointer.parent_pointer());
    json &slot = parent.is_array() && pointer.back() == "-" ? parent.back() : working.at(pointer);
    slot = std::move(value);
}

// Applies one operation (the array of one `patch`) to `working`, with the checks the library
// lacks; throws the library's exceptions or TargetRefused. The working document may be changed
// when it throws (the caller discards it then), and so may `patch` (a value may move out of it).
// An "add", "replace", "copy" or "move" gives the library's result and errors without its copies.
void applyPatchOperation(json &working, json &patch, const QString &op)
{
    json &operation = patch.front();
    const json *path = operation.is_object() ? patchStringMember(operation, "path") : nullptr;
    if (path) {
        const std::string target = path->get<std::string>();
        if (op == QLatin1String("add") && operation.contains("value")) {
            if (!parentTakesChildren(working, target))
                throw refusedParent(target);
            // The value moves out of the operation, which the library would copy twice.
            addMoved(working, target, std::move(operation["value"]));
            return;
        } else if (op == QLatin1String("replace") && operation.contains("value")) {
            // The library's "replace": an assignment to the value at the path, which must be there;
            // the value moves in where the library would copy it.
            working.at(json::json_pointer(target)) = std::move(operation["value"]);
            return;
        } else if (op == QLatin1String("copy")) {
            if (const json *from = patchStringMember(operation, "from")) {
                // The library's order: the path read, "from" looked up, then the parent. One copy
                // where the library makes three.
                const json::json_pointer checked(target);
                json value = working.at(json::json_pointer(from->get<std::string>()));
                if (!parentTakesChildren(working, target))
                    throw refusedParent(target);
                addMoved(working, target, std::move(value));
                return;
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
                // shifts the elements after it. The value is moved, not copied as the library
                // would: what "from" holds while it is removed is a null.
                const json::json_pointer checked(target);
                json value = std::move(working.at(json::json_pointer(from->get<std::string>())));
                working.patch_inplace(json::array({{{"op", "remove"}, {"path", from->get<std::string>()}}}));
                if (!parentTakesChildren(working, target))
                    throw refusedParent(target);
                addMoved(working, target, std::move(value));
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
    size_t size = 2 + text.size();
    // Over the bytes themselves, which the compiler can vectorise; long texts are common.
    const auto *byte = reinterpret_cast<const unsigned char *>(text.data());
    for (const auto *end = byte + text.size(); byte != end; ++byte)
        size += *byte < 0x20 ? 5 : (*byte == '"' || *byte == '\\') ? 1 : 0;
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
    // The containers themselves, not the library's iterators: measuring goes several times faster.
    case json::value_t::array: {
        size_t size = 2;
        for (const json &element : value.get_ref<const json::array_t &>()) {
            size += estimatedSize(element, budget - std::min(size, budget)) + 1;
            if (size > budget)
                break;
        }
        return size;
    }
    case json::value_t::object: {
        size_t size = 2;
        for (const auto &[key, member] : value.get_ref<const json::object_t &>()) {
            size += textSize(key) + 1;
            size += estimatedSize(member, budget - std::min(size, budget)) + 1;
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

// The working document's bounds and the patch's work as the operations so far left them (upper
// estimates).
struct PatchedBounds
{
    size_t bytes = 0;
    int depth = 0;
    size_t work = 0;
};

// The index an array reference token names as the library reads it (digits without a leading
// zero), or SIZE_MAX; an index of ten digits or more is past the end of any array a document of
// kMaxPatchedDocumentBytes holds.
size_t arrayIndex(const std::string &token)
{
    if (token.empty() || token.size() > 9 || (token.size() > 1 && token.front() == '0'))
        return SIZE_MAX;
    size_t index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return SIZE_MAX;
        index = index * 10 + size_t(c - '0');
    }
    return index;
}

// Where a JSON pointer text leads in a document: the value it names and the container that holds
// it, each null when there is none. Found without the library's lookup, which throws at every
// miss, and most additions name a member that is not there yet. A malformed pointer leads nowhere
// (the library refuses it).
struct Location
{
    const json *value = nullptr;
    const json *parent = nullptr;
    std::string last; // the last reference token, unescaped
};

Location locate(const json &document, const std::string &pointer)
{
    Location location;
    if (pointer.empty()) {
        location.value = &document;
        return location;
    }
    if (pointer.front() != '/')
        return location;
    const json *value = &document;
    const json *parent = nullptr;
    std::string token;
    for (size_t i = 1; i <= pointer.size(); ++i) {
        if (i < pointer.size() && pointer[i] != '/') {
            if (pointer[i] != '~') {
                token += pointer[i];
            } else if (i + 1 < pointer.size() && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                token += pointer[++i] == '0' ? '~' : '/';
            } else {
                return Location();
            }
            continue;
        }
        // A token is complete: step into it, unless nothing is there to step from.
        parent = value;
        value = nullptr;
        if (parent && parent->is_object()) {
            const auto it = parent->find(token);
            if (it != parent->end())
                value = &*it;
        } else if (parent && parent->is_array()) {
            const size_t index = arrayIndex(token);
            if (index < parent->size())
                value = &(*parent)[index];
        } else {
            parent = nullptr;
        }
        if (i < pointer.size())
            token.clear();
    }
    location.value = value;
    location.parent = parent;
    location.last = std::move(token);
    return location;
}

// The elements that move along in an array when one is inserted at `location` (those from its
// index on) or taken out of it (those after it); none outside an array or at its end ("-").
size_t shiftedElements(const Location &location, bool inserting)
{
    if (!location.parent || !location.parent->is_array())
        return 0;
    const size_t size = location.parent->size();
    const size_t index = arrayIndex(location.last);
    if (inserting)
        return index <= size ? size - index : 0;
    return index < size ? size - index - 1 : 0;
}

// The value an "add", "copy" or "move" to `location` puts its own in place of: a member of an
// object, or the whole document; an array takes an element in beside the others.
const json *replacedValue(const Location &location)
{
    if (!location.parent)
        return location.value;
    return location.parent->is_object() ? location.value : nullptr;
}

// Checks the operation against the bounds and counts it in; the failure's text otherwise (the
// bounds then stay). What it adds at most: the value of an "add" or "replace" (its text, and its
// depth below the path), the value at "from" of a "copy" (its text) and of a "copy" or "move" (as
// deep as the document below "from" can be). Its work: what it copies, moves, compares or removes
// (kMaxPatchWorkBytes), each value measured no further than the work's room left, so that
// measuring never costs more than the budget. Operations the library will refuse (a "from" that
// names nothing, a malformed pointer) count nothing; the library reports them.
QString checkOperationBounds(const json &working, const json &operation, const QString &op, PatchedBounds *bounds)
{
    if (!operation.is_object())
        return QString();
    const json *path = patchStringMember(operation, "path");
    const std::string *target = path ? &path->get_ref<const std::string &>() : nullptr;
    const json *from = patchStringMember(operation, "from");
    const std::string *source = from ? &from->get_ref<const std::string &>() : nullptr;
    const int targetDepth = target ? pointerDepth(*target) : 0;
    const size_t room = kMaxPatchedDocumentBytes - std::min(bounds->bytes, kMaxPatchedDocumentBytes);
    const size_t workRoom = kMaxPatchWorkBytes - std::min(bounds->work, kMaxPatchWorkBytes);
    size_t growth = 0;
    int depth = bounds->depth;
    size_t work = 0;
    // The growth bound and the work budget measure the same values: one walk, as far as either
    // needs it.
    const auto measure = [&](const json &value) {
        return estimatedSize(value, std::max(room, workRoom - std::min(work, workRoom)));
    };
    const auto count = [&](const json *value) {
        if (value && work <= workRoom)
            work += estimatedSize(*value, workRoom - work);
    };
    const auto countShifted = [&](size_t elements) { work += elements * kPatchWorkBytesPerShiftedElement; };

    const auto value = operation.find("value");
    const json *written = value != operation.end() ? &*value : nullptr;
    if (op == QLatin1String("add") || op == QLatin1String("replace")) {
        if (written) {
            growth = measure(*written);
            work += growth;
            depth = std::max(depth, targetDepth + nestingDepth(*written, kMaxPatchedDocumentDepth));
            if (target) {
                const Location at = locate(working, *target);
                if (op == QLatin1String("add")) {
                    count(replacedValue(at));
                    countShifted(shiftedElements(at, true));
                } else {
                    count(at.value);
                }
            }
        }
    } else if (op == QLatin1String("remove")) {
        if (target) {
            const Location at = locate(working, *target);
            count(at.value);
            countShifted(shiftedElements(at, false));
        }
    } else if (op == QLatin1String("test")) {
        // The comparison stops at the first difference: it goes no further than the value given.
        count(written);
    } else if (op == QLatin1String("copy") || op == QLatin1String("move")) {
        if (source && target) {
            const Location origin = locate(working, *source);
            if (origin.value) {
                depth = std::max(depth, targetDepth + bounds->depth - pointerDepth(*source));
                const Location at = locate(working, *target);
                if (op == QLatin1String("copy")) {
                    growth = measure(*origin.value);
                    work += growth;
                } else {
                    count(origin.value);
                    countShifted(shiftedElements(origin, false));
                }
                if (op == QLatin1String("copy") || *target != *source)
                    count(replacedValue(at));
                countShifted(shiftedElements(at, true));
            }
        }
    }
    if (growth > room)
        return QStringLiteral("the patched document would grow beyond %1 bytes").arg(kMaxPatchedDocumentBytes);
    if (depth > kMaxPatchedDocumentDepth)
        return QStringLiteral("the patched document would nest deeper than %1 levels").arg(kMaxPatchedDocumentDepth);
    if (work > workRoom)
        return QStringLiteral("the patch would copy, move, compare or remove more than %1 bytes of JSON")
            .arg(kMaxPatchWorkBytes);
    bounds->bytes += growth;
    bounds->depth = depth;
    bounds->work += work;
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
                       int *failedIndex, QString *errorCode, QString *message, size_t *work)
{
    *patched = QJsonObject();
    *failedIndex = -1;
    errorCode->clear();
    message->clear();
    if (work)
        *work = 0;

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
        if (work)
            *work = bounds.work;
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
