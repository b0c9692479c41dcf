/*
 * Tests the JSON expression evaluator behind parameter values: evaluateExpression over constants,
 * operations and references, evaluateCondition, resolveExpressions, which replaces {"expr": ...}
 * wrappers inside larger JSON, and the builders that produce expression nodes. Inputs are written
 * as JSON text and parsed by a helper, and results are compared as compact JSON text so that every
 * value kind compares the same way. A fixed resolver answers parameter keys, plus the "@expr/"
 * keys that "ref" reads. Failures are checked by their exact runtime_error message, and separate
 * tests pin the 64-level nesting limit and the cap on formatted text.
 */
#include "printers.h"

#include "pipes/parameterexpression.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

QJsonValue json(const char *text)
{
    // Wrapped in an array so that scalars parse too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    // A parse error only marks the test as failed; the function still returns element 0, which is
    // undefined for an empty array.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

std::string text(const QJsonValue &value)
{
    // The same wrapping lets a bare scalar serialise; compact output has no spaces, so expected
    // values written with spaces still compare equal after the same round trip.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// Answers the keys of a fixed table; undefined for every other key.
ExpressionResolver table(std::map<QString, QJsonValue> values)
{
    // The map is moved into the lambda, so each resolver owns its table; the Undefined answer is
    // what the evaluator reports as an unknown or valueless parameter.
    return [values = std::move(values)](const QString &key) {
        const auto it = values.find(key);
        return it == values.end() ? QJsonValue(QJsonValue::Undefined) : it->second;
    };
}

const ExpressionResolver &parameters()
{
    // Built once and shared by every test; {"ref": "twice"} evaluates the "@expr/twice" entry,
    // twice degreeCount or 14, while "@expr/loop" refers to itself and ends at the nesting limit.
    static const ExpressionResolver resolver = table({
        {QStringLiteral("degreeCount"), 7},
        {QStringLiteral("type"), QStringLiteral("Degree to Note")},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("@expr/twice"), json(R"({"multiply": [{"param": "degreeCount"}, 2]})")},
        {QStringLiteral("@expr/loop"), json(R"({"ref": "loop"})")},
    });
    return resolver;
}

// The message of the runtime error an evaluation throws, or "" when it throws none.
template <class F>
std::string failure(F &&evaluate)
{
    // Only std::runtime_error is caught; any other exception escapes and fails the test.
    try {
        evaluate();
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return {};
}

// Nested "add" nodes, `levels` deep, around the constant 1: the constant lies `levels` levels
// below the top node.
QJsonValue nestedAdds(int levels)
{
    // With levels 0 this is the bare constant; every level adds an add node with 0, so the value
    // stays 1 at any depth, e.g. nestedAdds(2) is {"add": [{"add": [1, 0]}, 0]}.
    QJsonValue node = 1;
    for (int i = 0; i < levels; ++i)
        node = QJsonObject{{QStringLiteral("add"), QJsonArray{node, 0}}};
    return node;
}

TEST(ParameterExpression, EvaluatesEveryOperation)
{
    struct Case { const char *name; const char *node; const char *result; };
    // Worked cases: mod is floored, so -1 mod 12 is 11 and -0.5 mod 2 is 1.5; floorDivide of -7 by
    // 2 is floor(-3.5) = -4; param and lookup return their value without evaluating it, while ref
    // evaluates it; format prints up to 17 significant digits, so 0.1 becomes 0.10000000000000001
    // but 0.5 stays 0.5, and it fills placeholders in order, so "{0}" turns into "{1}" and then
    // into 2.
    const Case cases[] = {
        {"number constant", "5", "5"},
        {"text constant", R"("type")", R"("type")"},
        {"null constant", "null", "null"},
        {"array constant, elements not evaluated", R"([1, {"add": [1, 2]}])", R"([1,{"add":[1,2]}])"},
        {"literal", R"({"literal": {"add": [1, 2]}})", R"({"add":[1,2]})"},
        {"param", R"({"param": "type"})", R"("Degree to Note")"},
        {"param answer not evaluated", R"({"param": "@expr/twice"})", R"({"multiply":[{"param":"degreeCount"},2]})"},
        {"ref", R"({"ref": "twice"})", "14"},
        {"subtract", R"({"subtract": [{"param": "degreeCount"}, 1]})", "6"},
        {"add", R"({"add": [0.5, 2]})", "2.5"},
        {"multiply", R"({"multiply": [-3, 4]})", "-12"},
        {"mod of a negative", R"({"mod": [-1, 12]})", "11"},
        {"mod", R"({"mod": [25, 12]})", "1"},
        {"mod of a fraction", R"({"mod": [-0.5, 2]})", "1.5"},
        {"floor divide down", R"({"floorDivide": [-7, 2]})", "-4"},
        {"floor divide", R"({"floorDivide": [7, 2]})", "3"},
        {"min", R"({"min": [3, -2]})", "-2"},
        {"max", R"({"max": [3, -2]})", "3"},
        {"less than, equal", R"({"lessThan": [2, 2]})", "false"},
        {"less than", R"({"lessThan": [1, 2]})", "true"},
        {"less or equal", R"({"lessOrEqual": [2, 2]})", "true"},
        {"equal across types", R"({"equal": [1, "1"]})", "false"},
        {"equal numbers", R"({"equal": [1, 1.0]})", "true"},
        {"equal objects", R"({"equal": [{"literal": {"a": [1]}}, {"literal": {"a": [1]}}]})", "true"},
        {"and, left false decides", R"({"and": [false, 3]})", "false"},
        {"and", R"({"and": [true, {"param": "enabled"}]})", "true"},
        {"or, left true decides", R"({"or": [true, "x"]})", "true"},
        {"or", R"({"or": [false, false]})", "false"},
        {"lookup", R"({"lookup": {"values": [4, 5, 6], "index": 2}})", "6"},
        {"lookup element not evaluated", R"({"lookup": {"values": [{"add": [1, 2]}], "index": 0}})", R"({"add":[1,2]})"},
        {"lookup of computed values", R"({"lookup": {"values": {"literal": [7, 8]}, "index": {"subtract": [2, 1]}}})", "8"},
        {"format", R"({"format": {"template": "CC {0} Value", "args": [7]}})", R"("CC 7 Value")"},
        {"format, placeholder twice", R"({"format": {"template": "{0}-{0}", "args": ["a"]}})", R"("a-a")"},
        {"format, 17 digits", R"({"format": {"template": "{0}", "args": [0.1]}})", R"("0.10000000000000001")"},
        {"format, half", R"({"format": {"template": "{0}", "args": [0.5]}})", R"("0.5")"},
        {"format, boolean", R"({"format": {"template": "{0}/{1}", "args": [true, false]}})", R"("true/false")"},
        {"format, missing argument stays", R"({"format": {"template": "{0} {1}", "args": [{"param": "type"}]}})",
         R"("Degree to Note {1}")"},
        {"format, argument text replaced later", R"({"format": {"template": "{0}", "args": ["{1}", 2]}})", R"("2")"},
        {"choose then", R"({"choose": {"when": {"eq": {"param": "type", "value": "Degree to Note"}}, "then": 11, "else": 14}})", "11"},
        {"choose else", R"({"choose": {"when": {"eq": {"param": "type", "value": "Note to Degree"}}, "then": 11, "else": 14}})", "14"},
        {"choose, when not an object holds", R"({"choose": {"when": 0, "then": 1, "else": 2}})", "1"},
        {"choose, other branch not evaluated", R"({"choose": {"when": {}, "then": 1, "else": {"param": "nothing"}}})", "1"},
    };
    // A deciding left operand makes and or or return without checking the right operand's type, so
    // false and 3 gives false; equal compares type as well as value, so 1 and "1" differ while 1
    // and 1.0 match.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(evaluateExpression(json(c.node), parameters())), text(json(c.result)));
    }
}

TEST(ParameterExpression, FailsWithItsFixedMessages)
{
    struct Case { const char *name; const char *node; const char *message; };
    // Order of checks: an operation needs an array of exactly two operands, both are evaluated,
    // both must be finite numbers, and only then is the name looked up, so power [2, "3"] fails on
    // the number and power [2, 3] on the name. Both and or operands are always evaluated, and the
    // right one's type counts when the left one does not decide. mod needs a divisor above 0, and
    // results beyond the double range fail.
    const Case cases[] = {
        {"two operations", R"({"add": [1, 2], "mod": [1, 2]})", "Expression must contain exactly one operation"},
        {"empty object", "{}", "Expression must contain exactly one operation"},
        {"ref not a name", R"({"ref": 3})", "Expression reference must be a name"},
        {"unknown ref", R"({"ref": "nothing"})", "Unknown expression reference: nothing"},
        {"ref to itself", R"({"ref": "loop"})", "Expression nesting exceeds 64"},
        {"param not a key", R"({"param": ["degreeCount"]})", "Parameter reference must be a key"},
        {"unknown param", R"({"param": "missing"})", "Unknown or valueless parameter: missing"},
        {"choose without else", R"({"choose": {"when": {}, "then": 1}})", "Invalid choose expression"},
        {"choose not an object", R"({"choose": [1, 2, 3]})", "Invalid choose expression"},
        {"lookup past the end", R"({"lookup": {"values": [4, 5, 6], "index": 3}})", "Invalid expression lookup index"},
        {"lookup negative", R"({"lookup": {"values": [4, 5, 6], "index": -1}})", "Invalid expression lookup index"},
        {"lookup fraction", R"({"lookup": {"values": [4, 5, 6], "index": 1.5}})", "Invalid expression lookup index"},
        {"lookup of no array", R"({"lookup": {"values": 4, "index": 0}})", "Invalid expression lookup index"},
        {"lookup text index", R"({"lookup": {"values": [4, 5, 6], "index": "1"}})", "Expression requires a finite number"},
        {"lookup not an object", R"({"lookup": 1})", "Expression requires a finite number"},
        {"format not an object", R"({"format": "x"})", "Invalid format expression"},
        {"format template not text", R"({"format": {"template": 1, "args": []}})", "Invalid format expression"},
        {"format args not an array", R"({"format": {"template": "x", "args": 1}})", "Invalid format expression"},
        {"format null argument", R"({"format": {"template": "{0}", "args": [null]}})", "Invalid format argument"},
        {"format array argument", R"({"format": {"template": "{0}", "args": [[1]]}})", "Invalid format argument"},
        {"binary not an array", R"({"add": 1})", "Invalid binary expression: add"},
        {"binary of three", R"({"add": [1, 2, 3]})", "Invalid binary expression: add"},
        {"unknown, not two operands", R"({"power": [2]})", "Invalid binary expression: power"},
        {"unknown with two numbers", R"({"power": [2, 3]})", "Unknown expression operation: power"},
        {"unknown with a text operand", R"({"power": [2, "3"]})", "Expression requires a finite number"},
        {"and needs booleans", R"({"and": [true, 3]})", "Expression requires a boolean"},
        {"or needs booleans", R"({"or": [0, true]})", "Expression requires a boolean"},
        {"arithmetic on text", R"({"add": ["1", 2]})", "Expression requires a finite number"},
        {"arithmetic on a boolean", R"({"lessThan": [1, true]})", "Expression requires a finite number"},
        {"operands evaluated before the name", R"({"power": [{"param": "missing"}, 1]})",
         "Unknown or valueless parameter: missing"},
        {"and evaluates its right operand", R"({"and": [false, {"param": "missing"}]})",
         "Unknown or valueless parameter: missing"},
        {"division by zero", R"({"floorDivide": [1, 0]})", "Expression division by zero"},
        {"modulo by zero", R"({"mod": [3, 0]})", "Expression modulo requires a positive divisor"},
        {"modulo by a negative", R"({"mod": [3, -2]})", "Expression modulo requires a positive divisor"},
        {"overflow", R"({"multiply": [1e308, 10]})", "Nonfinite expression result"},
        {"overflow of a sum", R"({"add": [1.7e308, 1.7e308]})", "Nonfinite expression result"},
        {"bad condition inside choose", R"({"choose": {"when": {"a": 1, "b": 2}, "then": 1, "else": 2}})",
         "Condition must contain exactly one operation"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing and evaluation both run inside the lambda, so only the evaluation's message is
        // compared; a case that throws nothing yields no message and fails.
        EXPECT_EQ(failure([&] { evaluateExpression(json(c.node), parameters()); }), c.message);
    }
}

TEST(ParameterExpression, NestingLimit)
{
    // nestedAdds(64) puts the constant 64 levels below the top and still evaluates; one more level
    // throws.
    EXPECT_EQ(evaluateExpression(nestedAdds(64), {}), QJsonValue(1));
    EXPECT_EQ(failure([] { evaluateExpression(nestedAdds(65), {}); }), "Expression nesting exceeds 64");
    // The depth a caller passes counts: a constant is rejected when it lies too deep.
    EXPECT_EQ(evaluateExpression(QJsonValue(3), {}, 64), QJsonValue(3));
    EXPECT_EQ(failure([] { evaluateExpression(QJsonValue(3), {}, 65); }), "Expression nesting exceeds 64");
}

TEST(ParameterExpression, FormatTextStaysBounded)
{
    // Each argument doubles the placeholders of the next: forty arguments would ask for a
    // trillion characters.
    QJsonArray args;
    // The argument at index k holds two copies of placeholder k + 1, so each substitution doubles
    // the placeholders; after 40 arguments 2^40 would remain, and the evaluator refuses the node
    // with the generic format message.
    for (int i = 1; i <= 40; ++i)
        args.append(QStringLiteral("{%1}{%1}").arg(i));
    const QJsonObject node{{QStringLiteral("format"),
                            QJsonObject{{QStringLiteral("template"), QStringLiteral("{0}")}, {QStringLiteral("args"), args}}}};
    EXPECT_EQ(failure([&] { evaluateExpression(node, {}); }), "Invalid format expression");

    QJsonArray few;
    for (int i = 1; i <= 10; ++i)
        few.append(QStringLiteral("{%1}{%1}").arg(i));
    // With ten doubling arguments and "x" as argument 10, the {0} template grows to 2^10 copies of
    // {10}, each replaced by x: 1024 characters, which is still accepted.
    few.append(QStringLiteral("x"));
    const QJsonObject small{{QStringLiteral("format"),
                             QJsonObject{{QStringLiteral("template"), QStringLiteral("{0}")}, {QStringLiteral("args"), few}}}};
    EXPECT_EQ(evaluateExpression(small, {}).toString(), QString(1024, QLatin1Char('x')));
}

// An empty condition holds, and so does one that is not an object: not of 5 is false, and allOf
// with 1 as an element is true. allOf of none holds and anyOf of none does not. in and eq with an
// unknown key see the Undefined answer: in is false, eq without a value member matches it, and eq
// against null does not.
TEST(ParameterExpression, Conditions)
{
    struct Case { const char *name; const char *condition; bool holds; };
    const Case cases[] = {
        {"empty", "{}", true},
        {"all of none", R"({"allOf": []})", true},
        {"any of none", R"({"anyOf": []})", false},
        {"not empty", R"({"not": {}})", false},
        {"not of no object", R"({"not": 5})", false},
        {"in", R"({"in": {"param": "degreeCount", "values": [7, 8]}})", true},
        {"not in", R"({"in": {"param": "degreeCount", "values": [5, 6]}})", false},
        {"in, unknown key", R"({"in": {"param": "missing", "values": [7]}})", false},
        {"eq", R"({"eq": {"param": "type", "value": "Degree to Note"}})", true},
        {"eq, other value", R"({"eq": {"param": "degreeCount", "value": "7"}})", false},
        {"eq, unknown key against no value", R"({"eq": {"param": "missing"}})", true},
        {"eq, unknown key against null", R"({"eq": {"param": "missing", "value": null}})", false},
        {"expr", R"({"expr": {"lessThan": [{"param": "degreeCount"}, 8]}})", true},
        {"all of", R"({"allOf": [{"not": {"allOf": [{}, {"anyOf": []}]}}, 1]})", true},
        {"all of stops at the first failure", R"({"allOf": [{"anyOf": []}, {"bogus": 1}]})", false},
        {"any of stops at the first success", R"({"anyOf": [{}, {"bogus": 1}]})", true},
    };
    // allOf and anyOf stop at the element that decides them, so the bogus operation after it is
    // never evaluated and raises nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluateCondition(json(c.condition).toObject(), parameters()), c.holds);
    }

    struct Failure { const char *name; const char *condition; const char *message; };
    // Errors from inside expr and from nested conditions propagate with their own message, and
    // expr must yield a boolean.
    const Failure failures[] = {
        {"two members", R"({"not": {}, "allOf": []})", "Condition must contain exactly one operation"},
        {"unknown", R"({"bogus": 1})", "Unknown condition operation"},
        {"expr not boolean", R"({"expr": 1})", "Expression requires a boolean"},
        {"expr failing", R"({"expr": {"param": "missing"}})", "Unknown or valueless parameter: missing"},
        {"inner failure", R"({"not": {"anyOf": [{"bogus": 1}]}})", "Unknown condition operation"},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { evaluateCondition(json(c.condition).toObject(), parameters()); }), c.message);
    }
}

TEST(ParameterExpression, ConditionExpressionStartsAtTheTop)
{
    // A condition's expression is a top-level evaluation: 64 levels below a "choose" still fit.
    const QJsonObject node{
        {QStringLiteral("choose"),
         QJsonObject{{QStringLiteral("when"),
                      QJsonObject{{QStringLiteral("expr"),
                                   QJsonObject{{QStringLiteral("lessThan"), QJsonArray{nestedAdds(63), 2}}}}}},
                     {QStringLiteral("then"), 1},
                     {QStringLiteral("else"), 2}}}};
    // The choose starts at depth 63; since the condition's expr restarts at the top, lessThan sits
    // at level 0 with its constant 64 levels down, which fits, and 1 < 2 picks then.
    EXPECT_EQ(evaluateExpression(node, {}, 63), QJsonValue(1));
}

TEST(ParameterExpression, ResolveExpressions)
{
    const ExpressionResolver seven = table({{QStringLiteral("degreeCount"), 7}});
    // Objects and arrays are walked, and each {"expr": X} object is replaced by the value of X.
    EXPECT_EQ(text(resolveExpressions(
                  json(R"({"minimum": 0, "maximum": {"expr": {"subtract": [{"param": "degreeCount"}, 1]}}})"), seven)),
              text(json(R"({"minimum": 0, "maximum": 6})")));
    // The literal result {"expr": 1} is not resolved again; text and null pass through unchanged.
    EXPECT_EQ(text(resolveExpressions(
                  json(R"([{"expr": {"literal": {"expr": 1}}}, [{"a": {"expr": {"add": [1, 1]}}}], "t", null])"), seven)),
              text(json(R"([{"expr": 1}, [{"a": 2}], "t", null])")));
    // Objects that are not wrappers are copied, operation keys and all, without evaluation.
    EXPECT_EQ(text(resolveExpressions(json(R"({"add": [1, 2]})"), seven)), text(json(R"({"add": [1, 2]})")));
    // A wrapper with any other member is an error instead of being copied.
    EXPECT_EQ(failure([&] { resolveExpressions(json(R"({"a": {"expr": 1, "b": 2}})"), seven); }),
              "Expression wrapper must contain only expr");
    EXPECT_EQ(failure([&] { resolveExpressions(json(R"([{"expr": {"param": "x"}}])"), seven); }),
              "Unknown or valueless parameter: x");
}

TEST(ParameterExpression, EmptyResolverKnowsNoKey)
{
    // A resolver passed as {} answers no key: param throws, and in is false.
    EXPECT_EQ(failure([] { evaluateExpression(json(R"({"param": "a"})"), {}); }), "Unknown or valueless parameter: a");
    EXPECT_FALSE(evaluateCondition(json(R"({"in": {"param": "a", "values": [1]}})").toObject(), {}));
}

TEST(ParameterExpression, Builders)
{
    // Each builder must produce the exact JSON shape that the evaluator reads.
    EXPECT_EQ(text(makeParamReference(QStringLiteral("resolution"))), text(json(R"({"param": "resolution"})")));
    EXPECT_EQ(text(makeOperation(QStringLiteral("max"), QJsonArray{1, 2})), text(json(R"({"max": [1, 2]})")));
    EXPECT_EQ(text(makeChooseExpression(json(R"({"eq": {"param": "a", "value": 1}})").toObject(), 2, 3)),
              text(json(R"({"choose": {"when": {"eq": {"param": "a", "value": 1}}, "then": 2, "else": 3}})")));
    EXPECT_EQ(text(wrapExpression(5)), text(json(R"({"expr": 5})")));
    EXPECT_EQ(text(makeMaxDegreeExpression()), text(json(R"({"subtract": [{"param": "degreeCount"}, 1]})")));
    // makeMaxDegreeExpression gives degreeCount - 1, so a count of 12 evaluates to 11.
    EXPECT_EQ(evaluateExpression(makeMaxDegreeExpression(), table({{QStringLiteral("degreeCount"), 12}})), QJsonValue(11));
    EXPECT_EQ(failure([] { evaluateExpression(makeMaxDegreeExpression(), {}); }),
              "Unknown or valueless parameter: degreeCount");
}

TEST(ParameterExpression, MessagesCarryNamesInUtf8)
{
    // The key is copied into what() as UTF-8 bytes, so a non-ASCII parameter name survives in the
    // message.
    EXPECT_EQ(failure([] { evaluateExpression(json(R"({"param": "Tonhöhe"})"), {}); }),
              "Unknown or valueless parameter: Tonh\xc3\xb6he");
}

} // namespace
