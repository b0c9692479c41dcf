/*
 * Checks preset JSON quickly against the compiled form of a JSON Schema, answering true only when
 * the full validator is sure to agree. Compiler turns the nlohmann schema into a flat vector of
 * Nodes, with references resolved through placeholder nodes. compile() then folds allOf cases
 * keyed on one member's constant text into sorted switches with makeSwitch and looks for a root
 * array member with findElementsMember. accepts() screens values with isPlain, then walks them
 * through matches(), which hands objects to matchesObject and switches to matchesSwitch. Each walk
 * carries an Answers cache and an unsure flag: once set, every later answer is false.
 */
#include "document/presetschemacheck.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace {

// 2^53: every whole number up to it in size is a double exactly, and Qt writes it without
// fraction or exponent, so the full validator reads it back as an integer.
constexpr double kExactWholeLimit = 9007199254740992.0;

// Infinities count as whole (trunc leaves them unchanged) and NaN does not, so callers test
// isfinite beside it.
bool isWhole(double value)
{
    return value == std::trunc(value);
}

// Whether the full validator reads the value exactly as this check does: strings and member
// names that survive the trip through UTF-8 (not read when `textsValid`), numbers that are finite
// and, when whole, exact.
bool isPlain(const QJsonValue &value, int depth, bool textsValid)
{
    // Too deep a value is not read at all; false here leaves the document to the full validator.
    if (depth > PresetSchemaCheck::kMaxDepth)
        return false;
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Example: 3.5 passes, while 1e16 is whole and above 2^53 and fails, because its written
        // form may not read back as that integer.
        return std::isfinite(number) && (!isWhole(number) || std::fabs(number) <= kExactWholeLimit);
    }
    case QJsonValue::String:
        // A lone surrogate is not valid UTF-16 and cannot survive conversion to UTF-8 unchanged.
        return textsValid || value.toString().isValidUtf16();
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [depth, textsValid](const QJsonValue &item) {
            return isPlain(item, depth + 1, textsValid);
        });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if ((!textsValid && !it.key().isValidUtf16()) || !isPlain(it.value(), depth + 1, textsValid))
                return false;
        }
        return true;
    }
    // Booleans and null read the same on both sides.
    default:
        return true;
    }
}

// The schema's constants: strings, finite numbers, booleans and null.
bool scalarValue(const nlohmann::json &json, QJsonValue *out)
{
    // Arrays and objects answer false, so a "const" or "enum" holding one makes the whole compile
    // fail.
    if (json.is_string()) {
        *out = QString::fromStdString(json.get<std::string>());
    } else if (json.is_boolean()) {
        *out = json.get<bool>();
    } else if (json.is_null()) {
        *out = QJsonValue(QJsonValue::Null);
    } else if (json.is_number()) {
        // The same limits as isPlain, so a constant compares with a document value under the same
        // rules.
        const double number = json.get<double>();
        if (!std::isfinite(number) || (isWhole(number) && std::fabs(number) > kExactWholeLimit))
            return false;
        *out = number;
    } else {
        return false;
    }
    return true;
}

bool readCount(const nlohmann::json &json, int64_t *out)
{
    // Only non-negative integers pass; 2.0 or -1 fail the compile. Counts above INT64_MAX are
    // clamped to it.
    if (!json.is_number_unsigned())
        return false;
    *out = int64_t(std::min<uint64_t>(json.get<uint64_t>(), uint64_t(INT64_MAX)));
    return true;
}

// The characters of a string as the full validator counts them (code points); -1 when it would
// stop early at a NUL.
int64_t codePoints(const QString &text)
{
    // UTF-16 units are counted with low surrogates skipped, so a pair counts once. Example: "a"
    // followed by one emoji is 3 units and 2 code points.
    int64_t count = 0;
    for (int i = 0; i < text.size(); ++i) {
        // matches() turns this -1 into an unsure walk rather than a failure.
        if (text.at(i).isNull())
            return -1;
        if (!text.at(i).isLowSurrogate())
            ++count;
    }
    return count;
}

} // namespace

// The answers of one check for objects of scalar members against a node with alternatives (a
// pipe's "parameters"): a preset repeats the same parameters on many pipes, and the answer
// depends only on the node, the nesting and the values, which Qt's JSON compares as this check
// reads them (numbers by value, texts, truth values; a number written once as an integer and once
// with a fraction is merely not found again).
struct PresetSchemaCheck::Answers
{
    // One stored answer: the node index and nesting it was asked at, the object itself, and
    // whether it matched.
    struct Entry
    {
        int index;
        int nesting;
        QJsonObject object;
        bool accepted;
    };
    // A multimap because different objects can share a hash; a lookup compares the index, the
    // nesting and the whole object.
    std::unordered_multimap<size_t, Entry> entries;

    // The hash of the object's values; false when a member is an object or an array of objects or
    // arrays (not kept: rows and pipes never repeat whole).
    static bool hashOf(const QJsonObject &object, size_t *hash)
    {
        // Member names are not mixed in, only the count and the values. Objects with the same
        // values under other names collide and are told apart by the object comparison in
        // matches().
        size_t h = size_t(object.size());
        auto mix = [&h](size_t part) { h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        auto scalar = [&mix](const QJsonValue &value) {
            mix(size_t(value.type()));
            switch (value.type()) {
            case QJsonValue::Double: {
                const double number = value.toDouble();
                // 0 and -0 compare equal, so both must hash the same.
                mix(number == 0 ? 0 : std::hash<double>()(number));
                return true;
            }
            case QJsonValue::Bool:
                mix(value.toBool() ? 1 : 2);
                return true;
            case QJsonValue::String:
                mix(qHash(value.toString()));
                return true;
            case QJsonValue::Null:
                return true;
            default:
                return false;
            }
        };
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue value = it.value();
            // An array of scalars is hashed by its size and items; a nested array or object makes
            // hashOf answer false, and the object is walked without the cache.
            if (value.isArray()) {
                const QJsonArray array = value.toArray();
                mix(size_t(array.size()));
                for (const QJsonValue &item : array) {
                    if (!scalar(item))
                        return false;
                }
            } else if (!scalar(value)) {
                return false;
            }
        }
        *hash = h;
        return true;
    }
};

// Only the field that matches the type is set; the others keep their defaults, which operator==
// never reads for that type.
PresetSchemaCheck::Scalar PresetSchemaCheck::Scalar::of(const QJsonValue &value)
{
    Scalar scalar;
    scalar.type = value.type();
    if (value.isString())
        scalar.text = value.toString();
    else if (value.isDouble())
        scalar.number = value.toDouble();
    else if (value.isBool())
        scalar.flag = value.toBool();
    return scalar;
}

// Equal as the full validator compares a constant with a value: same JSON type, same value
// (numbers by their value, whatever their written form). Arrays and objects are no constants.
bool PresetSchemaCheck::Scalar::operator==(const Scalar &other) const
{
    // Integers and fractions are both QJsonValue::Double, so 1 and 1.0 are equal, as the full
    // validator has them.
    if (type != other.type)
        return false;
    switch (type) {
    case QJsonValue::String:
        return text == other.text;
    case QJsonValue::Double:
        return number == other.number;
    case QJsonValue::Bool:
        return flag == other.flag;
    case QJsonValue::Null:
        return true;
    default:
        return false;
    }
}

// Builds the nodes from the schema text; fails at the first keyword or form it does not read.
struct PresetSchemaCheck::Compiler
{
    // The whole schema, against which "#..." pointers are resolved.
    const nlohmann::json &root;
    std::vector<Node> &nodes;
    std::map<std::string, int> references; // JSON pointer -> node

    // Appends the node before reading its keywords, so the root gets index 0 and compile() can
    // check for it. Answers the node's index, or -1 on failure.
    int compile(const nlohmann::json &schema, bool isRoot)
    {
        if (!schema.is_object())
            return -1;
        const int index = int(nodes.size());
        nodes.emplace_back();
        // Such a node only forwards, through ref, to the node compiled for its target.
        if (const auto ref = schema.find("$ref"); ref != schema.end()) {
            // A reference stands alone: keywords beside it would mean different things by draft.
            for (auto it = schema.begin(); it != schema.end(); ++it) {
                if (it.key() != "$ref" && !isAnnotation(it.key(), false))
                    return -1;
            }
            const int target = reference(*ref);
            if (target < 0)
                return -1;
            nodes[size_t(index)].ref = target;
            return index;
        }
        for (auto it = schema.begin(); it != schema.end(); ++it) {
            if (isAnnotation(it.key(), isRoot))
                continue;
            if (!keyword(index, it.key(), it.value()))
                return -1;
            // Only validating keywords are counted; makeSwitch and findElementsMember use the
            // count to demand exact shapes.
            ++nodes[size_t(index)].keywords;
        }
        return index;
    }

    // Keywords that validate nothing. An "$id" below the root would move the base of references.
    static bool isAnnotation(const std::string &key, bool isRoot)
    {
        // "$defs" and "definitions" are skipped as wholes; what they hold is compiled only when a
        // "$ref" points into it.
        static const char *const names[] = {"$comment", "$schema", "title", "description", "default", "examples",
                                            "$defs", "definitions"};
        if (key == "$id")
            return isRoot;
        return key.rfind("x-", 0) == 0 || std::find(std::begin(names), std::end(names), key) != std::end(names);
    }

    int reference(const nlohmann::json &value)
    {
        if (!value.is_string())
            return -1;
        const std::string text = value.get<std::string>();
        // Only pointers into this document are read, and only those without percent escapes.
        if (text.empty() || text[0] != '#' || text.find('%') != std::string::npos)
            return -1;
        // A pointer is compiled once; every later reference to it shares its placeholder.
        if (const auto known = references.find(text); known != references.end())
            return known->second;
        try {
            // Dropping '#' leaves a JSON pointer, and "#" alone names the root. A malformed
            // pointer throws and ends at the catch below.
            const nlohmann::json::json_pointer pointer(text.substr(1));
            if (!root.contains(pointer))
                return -1;
            // Registered before compiling, so a reference back to it ends here.
            const int placeholder = int(nodes.size());
            nodes.emplace_back();
            references.emplace(text, placeholder);
            const int target = compile(root.at(pointer), false);
            if (target < 0)
                return -1;
            // The placeholder forwards to the compiled target, as a "$ref" node does.
            nodes[size_t(placeholder)].ref = target;
            return placeholder;
        } catch (const nlohmann::json::exception &) {
            return -1;
        }
    }

    int subschema(const nlohmann::json &value)
    {
        return compile(value, false);
    }

    bool subschemas(const nlohmann::json &value, std::vector<int> *out)
    {
        // An empty list is refused as well as a non-array.
        if (!value.is_array() || value.empty())
            return false;
        for (const nlohmann::json &item : value) {
            const int index = subschema(item);
            if (index < 0)
                return false;
            out->push_back(index);
        }
        return true;
    }

    // ORs one bit per type name. Accepts a name, or a non-empty array of names with no nested
    // arrays. An unknown name fails.
    static bool typeBits(const nlohmann::json &value, uint8_t *bits)
    {
        if (value.is_array()) {
            for (const nlohmann::json &item : value) {
                if (!typeBits(item, bits) || item.is_array())
                    return false;
            }
            return !value.empty();
        }
        if (!value.is_string())
            return false;
        static const std::pair<const char *, uint8_t> names[] = {
            {"null", TYPE_NULL},       {"boolean", TYPE_BOOLEAN}, {"integer", TYPE_INTEGER}, {"number", TYPE_NUMBER},
            {"string", TYPE_STRING}, {"array", TYPE_ARRAY},     {"object", TYPE_OBJECT},
        };
        for (const auto &[name, bit] : names) {
            if (value.get<std::string>() == name) {
                *bits |= bit;
                return true;
            }
        }
        return false;
    }

    // Reads one keyword into node `index`; false for one the check does not know or a value of
    // a form it does not read. Nodes may move while subschemas are compiled: index, never refer.
    bool keyword(int index, const std::string &key, const nlohmann::json &value)
    {
        // Compiling a subschema appends to nodes and may reallocate it, so the node is looked up
        // anew each time.
        auto node = [&]() -> Node & { return nodes[size_t(index)]; };
        if (key == "type")
            return typeBits(value, &node().types);
        if (key == "minimum" || key == "maximum") {
            if (!value.is_number())
                return false;
            (key == "minimum" ? node().minimum : node().maximum) = value.get<double>();
            (key == "minimum" ? node().hasMinimum : node().hasMaximum) = true;
            return true;
        }
        if (key == "minLength")
            return readCount(value, &node().minLength);
        if (key == "minItems")
            return readCount(value, &node().minItems);
        if (key == "maxItems")
            return readCount(value, &node().maxItems);
        if (key == "const") {
            QJsonValue scalar;
            if (!scalarValue(value, &scalar))
                return false;
            node().hasConst = true;
            node().constValue = Scalar::of(scalar);
            return true;
        }
        if (key == "enum") {
            if (!value.is_array() || value.empty())
                return false;
            node().hasEnum = true;
            for (const nlohmann::json &item : value) {
                QJsonValue scalar;
                if (!scalarValue(item, &scalar))
                    return false;
                node().enumValues.push_back(Scalar::of(scalar));
            }
            return true;
        }
        if (key == "properties") {
            if (!value.is_object())
                return false;
            std::vector<std::pair<QString, int>> properties;
            for (auto it = value.begin(); it != value.end(); ++it) {
                const int property = subschema(it.value());
                if (property < 0)
                    return false;
                properties.emplace_back(QString::fromStdString(it.key()), property);
            }
            // Sorted by name for the lower_bound in matchesObject.
            std::sort(properties.begin(), properties.end());
            node().properties = std::move(properties);
            return true;
        }
        // true leaves the object open, as no keyword would; false closes it; a schema is checked
        // against every undeclared member.
        if (key == "additionalProperties") {
            if (value.is_boolean()) {
                node().closed = !value.get<bool>();
                return true;
            }
            const int additional = subschema(value);
            node().additional = additional;
            return additional >= 0;
        }
        if (key == "required") {
            if (!value.is_array())
                return false;
            for (const nlohmann::json &name : value) {
                if (!name.is_string())
                    return false;
                node().required.push_back(QString::fromStdString(name.get<std::string>()));
            }
            return true;
        }
        // "items" must be one schema; its array form is no object and fails in compile.
        if (key == "items" || key == "not" || key == "if" || key == "then" || key == "else") {
            const int sub = subschema(value);
            // Taken after subschema() has returned, since that call may have moved the node.
            Node &target = node();
            (key == "items"  ? target.items
             : key == "not"  ? target.negated
             : key == "if"   ? target.condition
             : key == "then" ? target.then
                             : target.otherwise) = sub;
            return sub >= 0;
        }
        // Any keyword not read above, such as "oneOf" or "pattern", reaches the false at the end
        // and fails the compile.
        if (key == "allOf" || key == "anyOf") {
            std::vector<int> list;
            if (!subschemas(value, &list))
                return false;
            (key == "allOf" ? node().allOf : node().anyOf) = std::move(list);
            return true;
        }
        return false;
    }
};

bool PresetSchemaCheck::compile(const nlohmann::json &schema)
{
    // Clearing first lets a failed compile leave no nodes; accepts() then always answers false.
    m_nodes.clear();
    Compiler compiler{schema, m_nodes, {}};
    bool ok = compiler.compile(schema, true) == 0;
    // "then" and "else" without "if" are read differently by the drafts.
    for (const Node &node : m_nodes)
        ok = ok && (node.condition >= 0 || (node.then < 0 && node.otherwise < 0));
    if (!ok) {
        m_nodes.clear();
        return false;
    }
    // Runs only after every node exists, since a switch is built from the nodes its allOf entries
    // name.
    for (size_t index = 0; index < m_nodes.size(); ++index)
        makeSwitch(int(index));
    findElementsMember();
    return true;
}

// Without a member found, accepts() walks the whole document at once.
void PresetSchemaCheck::findElementsMember()
{
    m_elementsMember.clear();
    m_elementsArray = -1;
    // The root reaches its members through "properties" alone (additionalProperties false or
    // absent, nothing that applies another schema to the root).
    const Node &root = m_nodes.front();
    // Any of these would apply another schema to the root's members, and skipping the items would
    // then no longer be right.
    if (root.ref >= 0 || root.additional >= 0 || !root.allOf.empty() || !root.switchCases.empty() ||
        !root.anyOf.empty() || root.negated >= 0 || root.condition >= 0)
        return;
    for (const auto &[name, property] : root.properties) {
        // Compiled for this member alone (no reference another place could share), with "type"
        // "array" and "items" as its only keywords.
        const Node &node = m_nodes[size_t(property)];
        // Properties are sorted, so the first such member by name wins.
        if (node.ref < 0 && node.keywords == 2 && node.types == TYPE_ARRAY && node.items >= 0) {
            m_elementsMember = name;
            m_elementsArray = property;
            return;
        }
    }
}

// The if/then entries of allOf become cases keyed on one member's text, and the rest stay in
// allOf. Example: cases for type "a" and type "b" plus {"required": ["x"]} give switchMember
// "type", the cases ("a", A) and ("b", B), and allOf holding only the third.
void PresetSchemaCheck::makeSwitch(int index)
{
    // An allOf member that is only {"if": {"properties": {member: {"const": text}}, "required":
    // [member]}, "then": rules}.
    auto asCase = [this](int sub, QString *member, QString *text, int *rules) {
        const Node &entry = m_nodes[size_t(sub)];
        // Exactly "if" and "then": an "else" would apply when the test fails, which a switch
        // cannot express.
        if (entry.keywords != 2 || entry.condition < 0 || entry.then < 0)
            return false;
        const Node &test = m_nodes[size_t(entry.condition)];
        if (test.keywords != 2 || test.properties.size() != 1 || test.required.size() != 1 ||
            test.required.front() != test.properties.front().first)
            return false;
        const Node &value = m_nodes[size_t(test.properties.front().second)];
        if (value.keywords != 1 || !value.hasConst || value.constValue.type != QJsonValue::String)
            return false;
        *member = test.required.front();
        *text = value.constValue.text;
        *rules = entry.then;
        return true;
    };

    Node &node = m_nodes[size_t(index)];
    std::vector<int> rest;
    for (const int sub : node.allOf) {
        QString member;
        QString text;
        int rules = -1;
        // Cases on another member than the first one found stay in allOf.
        if (asCase(sub, &member, &text, &rules) && (node.switchCases.empty() || member == node.switchMember)) {
            node.switchMember = member;
            node.switchCases.emplace_back(text, rules);
        } else {
            rest.push_back(sub);
        }
    }
    // One case alone gains nothing.
    if (node.switchCases.size() < 2) {
        node.switchMember.clear();
        node.switchCases.clear();
        return;
    }
    // Stable, so cases with the same text keep schema order; matchesSwitch needs this order for
    // equal_range.
    std::stable_sort(node.switchCases.begin(), node.switchCases.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    node.allOf = std::move(rest);
}

// elements, when given, gets one entry per element of the elements member: 1 when that element
// alone was accepted.
bool PresetSchemaCheck::accepts(const QJsonDocument &document, bool textsValid, std::vector<char> *elements,
                                bool valuesPlain) const
{
    // valuesPlain is the caller's promise that every value is plain, and the screening is skipped.
    const auto plain = [textsValid, valuesPlain](const QJsonValue &value, int depth) {
        return valuesPlain || isPlain(value, depth, textsValid);
    };
    if (elements)
        elements->clear();
    // A failed compile leaves no nodes; a document that is not an object is never accepted.
    if (m_nodes.empty() || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue root(object);
    const auto member = m_elementsArray >= 0 ? object.constFind(m_elementsMember) : object.constEnd();
    Answers answers;
    // Without the member, or when it is not an array, the whole document is screened and walked in
    // one pass.
    if (member == object.constEnd() || !member.value().isArray()) {
        if (!plain(root, 0))
            return false;
        Walk walk;
        walk.answers = &answers;
        return matches(0, root, 0, walk) && !walk.unsure;
    }

    // The elements first, each alone, at the levels where the walk from the root meets them.
    const int items = m_nodes[size_t(m_elementsArray)].items;
    const QJsonArray array = member.value().toArray();
    if (elements)
        elements->assign(size_t(array.size()), 0);
    bool all = true;
    // After the first failure the loop goes on only when every element's answer is wanted.
    for (int i = 0; i < array.size() && (all || elements); ++i) {
        const QJsonValue element = array.at(i);
        Walk walk;
        walk.answers = &answers;
        // The elements share one Answers, so parameter objects repeated across pipes are walked
        // once.
        const bool accepted = plain(element, 2) && matches(items, element, 2, walk) && !walk.unsure;
        if (elements)
            (*elements)[size_t(i)] = accepted;
        all = all && accepted;
    }
    // One rejected element rejects the document.
    if (!all)
        return false;

    // Then the root, whose walk takes the elements as checked.
    for (auto it = object.begin(); it != object.end() && !valuesPlain; ++it) {
        if (!textsValid && !it.key().isValidUtf16())
            return false;
        if (it != member && !isPlain(it.value(), 1, textsValid))
            return false;
    }
    Walk walk;
    walk.answers = &answers;
    walk.checkedItems = m_elementsArray;
    return matches(0, root, 0, walk) && !walk.unsure;
}

// Returns false both for a real mismatch and once the walk is unsure. Only the unsure flag tells
// them apart, and accepts() checks it.
bool PresetSchemaCheck::matches(int index, const QJsonValue &value, int nesting, Walk &walk) const
{
    // Once unsure, every later answer is false. A false under "not" or a failed "if" would
    // otherwise turn into a pass, so the flag is tested again at the end.
    if (walk.unsure)
        return false;
    // Too deep to follow is unsure rather than a mismatch, so the full validator decides.
    if (nesting > kMaxNesting) {
        walk.unsure = true;
        return false;
    }
    const Node &node = m_nodes[size_t(index)];
    // A reference adds one level of nesting, as each subschema step does.
    if (node.ref >= 0)
        return matches(node.ref, value, nesting + 1, walk);

    // Objects of scalars against alternatives: answered once per distinct object (Answers).
    if (walk.answers && !node.anyOf.empty() && value.isObject()) {
        const QJsonObject object = value.toObject();
        size_t hash = 0;
        if (Answers::hashOf(object, &hash)) {
            const auto [first, last] = walk.answers->entries.equal_range(hash);
            for (auto it = first; it != last; ++it) {
                const Answers::Entry &entry = it->second;
                if (entry.index == index && entry.nesting == nesting && entry.object == object)
                    return entry.accepted;
            }
            // With the cache still set, the call below would take this branch again and never end.
            Answers *answers = walk.answers;
            walk.answers = nullptr; // the object's own members are not looked up again
            const bool accepted = matches(index, value, nesting, walk);
            walk.answers = answers;
            // An unsure answer is not stored.
            if (!walk.unsure)
                answers->entries.emplace(hash, Answers::Entry{index, nesting, object, accepted});
            return accepted;
        }
    }

    switch (value.type()) {
    case QJsonValue::Null:
        // Zero type bits means the node had no "type" keyword and takes any type.
        if (node.types && !(node.types & TYPE_NULL))
            return false;
        break;
    case QJsonValue::Bool:
        if (node.types && !(node.types & TYPE_BOOLEAN))
            return false;
        break;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole double such as 2.0 meets both "integer" and "number".
        const uint8_t bits = isWhole(number) ? TYPE_NUMBER | TYPE_INTEGER : TYPE_NUMBER;
        if (node.types && !(node.types & bits))
            return false;
        // Both bounds are inclusive.
        if ((node.hasMinimum && number < node.minimum) || (node.hasMaximum && number > node.maximum))
            return false;
        break;
    }
    case QJsonValue::String:
        if (node.types && !(node.types & TYPE_STRING))
            return false;
        if (node.minLength > 0) {
            const int64_t length = codePoints(value.toString());
            // A NUL would make the full validator stop counting early, so the count here could
            // disagree.
            if (length < 0) {
                walk.unsure = true;
                return false;
            }
            if (length < node.minLength)
                return false;
        }
        break;
    case QJsonValue::Array: {
        if (node.types && !(node.types & TYPE_ARRAY))
            return false;
        const QJsonArray array = value.toArray();
        // Only counts of zero or more are tested.
        if ((node.minItems >= 0 && array.size() < node.minItems) || (node.maxItems >= 0 && array.size() > node.maxItems))
            return false;
        // On the elements array during the root walk the items were already checked one by one.
        if (node.items >= 0 && index != walk.checkedItems) {
            for (const QJsonValue &item : array) {
                if (!matches(node.items, item, nesting + 1, walk))
                    return false;
            }
        }
        break;
    }
    case QJsonValue::Object:
        if (node.types && !(node.types & TYPE_OBJECT))
            return false;
        if (!matchesObject(node, value.toObject(), nesting, walk))
            return false;
        break;
    // Undefined has no JSON form, so the answer is left to the full validator.
    case QJsonValue::Undefined:
        walk.unsure = true;
        return false;
    }

    // Tested after the type checks, so a value of the wrong type fails earlier.
    if (node.hasConst || node.hasEnum) {
        const Scalar scalar = Scalar::of(value); // read once for all the constants
        if (node.hasConst && !(node.constValue == scalar))
            return false;
        if (node.hasEnum && std::find(node.enumValues.begin(), node.enumValues.end(), scalar) == node.enumValues.end())
            return false;
    }
    for (const int sub : node.allOf) {
        if (!matches(sub, value, nesting + 1, walk))
            return false;
    }
    if (!node.switchCases.empty() && !matchesSwitch(node, value, nesting, walk))
        return false;
    // none_of stops at the first alternative that matches.
    if (!node.anyOf.empty() && std::none_of(node.anyOf.begin(), node.anyOf.end(), [&](int sub) {
            return matches(sub, value, nesting + 1, walk);
        }))
        return false;
    // A "not" whose subschema turned unsure still fails through the final return.
    if (node.negated >= 0 && matches(node.negated, value, nesting + 1, walk))
        return false;
    // The test's result picks "then" or "else", and a missing branch passes.
    if (node.condition >= 0) {
        const int branch = matches(node.condition, value, nesting + 1, walk) ? node.then : node.otherwise;
        if (branch >= 0 && !matches(branch, value, nesting + 1, walk))
            return false;
    }
    return !walk.unsure;
}

// For an object only the cases whose text equals its member are walked. For any other value every
// case is walked: the "if" test reads only objects, so it passes on other values and each "then"
// applies.
bool PresetSchemaCheck::matchesSwitch(const Node &node, const QJsonValue &value, int nesting, Walk &walk) const
{
    auto first = node.switchCases.begin();
    auto last = node.switchCases.end();
    if (value.isObject()) {
        // A member that is absent or no text meets no case.
        const QJsonValue member = value.toObject().value(node.switchMember);
        if (!member.isString())
            return true;
        std::tie(first, last) = std::equal_range(first, last, std::make_pair(member.toString(), 0),
                                                 [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    for (auto it = first; it != last; ++it) {
        if (!matches(it->second, value, nesting + 1, walk))
            return false;
    }
    return true;
}

// Required names come first. Declared properties present are walked and counted, and the count
// tells whether undeclared members exist.
bool PresetSchemaCheck::matchesObject(const Node &node, const QJsonObject &object, int nesting, Walk &walk) const
{
    for (const QString &name : node.required) {
        if (!object.contains(name))
            return false;
    }
    int matched = 0;
    for (const auto &[name, property] : node.properties) {
        const auto member = object.constFind(name);
        if (member == object.constEnd())
            continue;
        ++matched;
        if (!matches(property, member.value(), nesting + 1, walk))
            return false;
    }
    // Closed: every member must be a declared property.
    if (node.closed)
        return matched == object.size();
    // The scan runs only when some member is undeclared.
    if (node.additional >= 0 && matched != object.size()) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString name = it.key();
            // Binary search over the properties sorted at compile time.
            const auto known = std::lower_bound(node.properties.begin(), node.properties.end(), name,
                                                [](const auto &entry, const QString &key) { return entry.first < key; });
            const bool isProperty = known != node.properties.end() && known->first == name;
            if (!isProperty && !matches(node.additional, it.value(), nesting + 1, walk))
                return false;
        }
    }
    return true;
}
