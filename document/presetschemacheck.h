#pragma once

// A quick acceptance test of preset JSON against the preset schema, for the documents that pass
// it (every preset the editor exports, and nearly every one a client sends). The full validator
// (valijson, presetschema.h) needs the Qt document written out as text, parsed again into its own
// JSON type and then walks it through layers of copied context; for a full preset that is most of
// an import's time. This check walks the Qt document directly over a compiled form of the same
// schema text.
//
// It answers "accepted" or "not sure", never "rejected": a document it does not accept goes on to
// the full validator, which alone decides and writes the messages. So it accepts a document only
// when the full validator would too:
//   - it reads only the schema keywords the preset schema uses (type, const, enum, minimum,
//     maximum, minLength, minItems, maxItems, properties, additionalProperties, required, items,
//     allOf, anyOf, not, if/then/else, and "$ref" to a JSON pointer into the schema itself, alone
//     in its object); a schema with any other keyword or form gets no quick check at all;
//   - it reads numbers, strings and members as the full validator sees them after the round trip
//     through text (a whole number up to 2^53 in size is an integer, any other finite number is
//     not), and is not sure of every document where the two could differ: a string or member name
//     that is no valid UTF-16 (the text form would not parse again), a string holding a NUL where
//     a length counts, a number that is not finite or a whole number beyond 2^53, nesting deeper
//     than kMaxDepth.
//
// Compiled once with the schema and never changed afterwards: accepts() may run on any thread.

#include <nlohmann/json_fwd.hpp>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class PresetSchemaCheck
{
public:
    // Levels of arrays and objects in a document beyond which the check is not sure.
    static constexpr int kMaxDepth = 64;
    // Nested schema nodes in one walk (references, combinations and members together) beyond
    // which the check is not sure: a guard against references that lead back to themselves.
    static constexpr int kMaxNesting = 1024;

    // Compiles the schema document (as parsed for the full validator); false, leaving no check,
    // when it holds a keyword or a form the check does not read.
    bool compile(const nlohmann::json &schema);
    bool isCompiled() const { return !m_nodes.empty(); }

    // True only when the document satisfies the schema and the full validator would say so too;
    // false when it does not, or the check is not sure, or nothing was compiled.
    // `textsValid`: every string and member name is known to be valid UTF-16 (the document was
    // parsed from a text with no \u escape: Qt's parser refuses encoded surrogates), so the check
    // need not read them.
    // `elements`, when given, gets the answer for each element of the root's elements array
    // (elementsMember(); empty when the root holds no such array or the schema has none): 1 for an
    // element that the full validator accepts too, each looked at alone. Every element is then
    // looked at, also after a refused one.
    // `valuesPlain`: besides `textsValid`, every number is finite and, when whole, within 2^53, and
    // no value lies deeper than kMaxDepth levels (known from the text), so the check need not
    // look for what it is not sure of before its walk.
    bool accepts(const QJsonDocument &document, bool textsValid = false, std::vector<char> *elements = nullptr,
                 bool valuesPlain = false) const;

    // The root member whose array elements the schema checks each alone and alike: a member the
    // root's schema reaches only through "properties", whose schema is only {"type": "array",
    // "items": one schema} (no count, no other keyword). Elements the check accepts can then be
    // left out of a document for the full validator without changing what it reports about the
    // others (only their indexes); empty when the schema has no such member (as "rows").
    const QString &elementsMember() const { return m_elementsMember; }

private:
    // The JSON types of the schema's "type" keyword, as bits.
    enum TypeBit : uint8_t {
        TYPE_NULL = 1,
        TYPE_BOOLEAN = 2,
        TYPE_INTEGER = 4,
        TYPE_NUMBER = 8,
        TYPE_STRING = 16,
        TYPE_ARRAY = 32,
        TYPE_OBJECT = 64,
    };

    // A constant of "const" or "enum", or a document's value read once for comparing with them:
    // a string, a number, a boolean or null. Anything else never equals a constant.
    struct Scalar
    {
        QJsonValue::Type type = QJsonValue::Undefined;
        QString text;
        double number = 0;
        bool flag = false;

        bool operator==(const Scalar &other) const;
        static Scalar of(const QJsonValue &value);
    };

    // One schema object; node indexes point into m_nodes, -1 for none.
    struct Node
    {
        int ref = -1; // the whole node is this other one
        int keywords = 0; // how many validating keywords the schema object has
        uint8_t types = 0; // 0: any
        bool hasMinimum = false;
        bool hasMaximum = false;
        double minimum = 0;
        double maximum = 0;
        int64_t minLength = -1;
        int64_t minItems = -1;
        int64_t maxItems = -1;
        bool hasConst = false;
        Scalar constValue;
        bool hasEnum = false;
        std::vector<Scalar> enumValues;
        std::vector<std::pair<QString, int>> properties; // ascending by name
        bool closed = false; // additionalProperties false
        int additional = -1; // additionalProperties as a schema
        std::vector<QString> required;
        int items = -1;
        int negated = -1;
        std::vector<int> allOf;
        // The members of allOf that only pick rules by one member's text, the way the schema
        // picks the rules of a row by "rowType" and of a pipe by "type": {"if": {"properties":
        // {member: {"const": text}}, "required": [member]}, "then": rules}. They are read as one
        // switch: the member is looked up once and only the rules of its text apply (all of them
        // for a value that is no object, where every such "if" holds).
        QString switchMember;
        std::vector<std::pair<QString, int>> switchCases; // text -> rules, ascending by text
        std::vector<int> anyOf;
        int condition = -1;
        int then = -1;
        int otherwise = -1;
    };

    // What one walk learnt besides its answer: whether it met something it is not sure of.
    struct Answers;
    struct Walk
    {
        bool unsure = false;
        int checkedItems = -1; // an array node whose elements were checked already, each alone
        Answers *answers = nullptr; // of one accepts() call, shared by its walks
    };

    struct Compiler;

    bool matches(int index, const QJsonValue &value, int nesting, Walk &walk) const;
    bool matchesObject(const Node &node, const QJsonObject &object, int nesting, Walk &walk) const;
    bool matchesSwitch(const Node &node, const QJsonValue &value, int nesting, Walk &walk) const;
    // Turns the members of node's allOf that pick rules by one member's text into its switch.
    void makeSwitch(int index);

    // Finds the root's elements member (elementsMember()).
    void findElementsMember();

    std::vector<Node> m_nodes; // node 0 is the root
    QString m_elementsMember;
    int m_elementsArray = -1; // the member's array node
};
