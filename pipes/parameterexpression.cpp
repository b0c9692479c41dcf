/*
 * Evaluates the JSON expression language declared in the header by recursive descent.
 * evaluateExpression dispatches on the single key of an object node. It hands choose, lookup and
 * format to helpers and every other key to evaluateBinary, and each helper calls back into
 * evaluateExpression with depth plus one, so the nesting counter travels with the recursion.
 * evaluateCondition is a separate recursion over condition objects that enters expressions only
 * through "expr" at depth 0, and choose enters it in turn. resolveExpressions walks an ordinary
 * JSON document and evaluates only the {"expr": node} wrappers it finds, while every error leaves
 * through fail as a thrown std::runtime_error.
 */
#include "pipes/parameterexpression.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The longest text a "format" node builds. Placeholders that an argument's own text brings in are
// replaced by later arguments, so without a bound a short definition could ask for a text that
// doubles with every argument.
constexpr qsizetype kFormatTextLimit = 65536;

// Every error path goes through here; [[noreturn]] lets functions such as evaluateBinary and
// evaluateCondition end on a fail without a return, and the message travels as UTF-8 in what().
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

// An empty resolver answers every key with undefined, which callers turn into their unknown-key
// errors or, in eq and in conditions, compare as a value.
QJsonValue resolve(const ExpressionResolver &resolver, const QString &key)
{
    return resolver ? resolver(key) : QJsonValue(QJsonValue::Undefined);
}

// Accepts only a JSON boolean: the number 1 or the text "true" fails rather than being converted.
bool toBoolean(const QJsonValue &value)
{
    if (!value.isBool())
        fail(QStringLiteral("Expression requires a boolean"));
    return value.toBool();
}

// Rejects non-numbers and also infinite or NaN doubles, so the arithmetic in evaluateBinary always
// starts from finite operands.
double toFiniteNumber(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        fail(QStringLiteral("Expression requires a finite number"));
    return value.toDouble();
}

// Two finite operands can still give infinity, e.g. multiply of 1e200 and 1e200, which fails here
// instead of being returned as a value.
QJsonValue numericResult(double value)
{
    if (!std::isfinite(value))
        fail(QStringLiteral("Nonfinite expression result"));
    return QJsonValue(value);
}

// A number as C's %.17g writes it.
QString numberText(double value)
{
    // %.17g prints at most 17 significant digits plus sign, point and exponent, well inside 40
    // bytes; 3 becomes "3" and 0.5 becomes "0.5", so whole numbers show no decimal point.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return QString::fromLatin1(buffer);
}

// argument.toObject() gives an empty object for a non-object, so the isObject test decides. All
// three members must be present even though only the chosen branch is evaluated, one level deeper;
// the other is never evaluated.
QJsonValue evaluateChoose(const QJsonValue &argument, const ExpressionResolver &resolver, int depth)
{
    const QJsonObject choose = argument.toObject();
    if (!argument.isObject() || !choose.contains(QLatin1String("when")) || !choose.contains(QLatin1String("then"))
        || !choose.contains(QLatin1String("else")))
        fail(QStringLiteral("Invalid choose expression"));
    // A "when" that is no object is the empty condition, which holds.
    const bool holds = evaluateCondition(choose.value(QLatin1String("when")).toObject(), resolver);
    return evaluateExpression(choose.value(holds ? QLatin1String("then") : QLatin1String("else")), resolver, depth + 1);
}

// Both members are expressions; a missing member reads as undefined, which evaluates to itself and
// then fails the number or array test. Example: values [10, 20, 30] with index 1 gives 20, while
// 1.5, -1 or 3 fail. The element is returned as stored, not evaluated.
QJsonValue evaluateLookup(const QJsonValue &argument, const ExpressionResolver &resolver, int depth)
{
    const QJsonValue values = evaluateExpression(argument[QLatin1String("values")], resolver, depth + 1);
    const double index = toFiniteNumber(evaluateExpression(argument[QLatin1String("index")], resolver, depth + 1));
    if (!values.isArray() || index != std::floor(index) || index < 0 || index >= double(values.toArray().size()))
        fail(QStringLiteral("Invalid expression lookup index"));
    return values.toArray().at(int(index));
}

// Arguments are substituted in order, each replacing every occurrence of its own "{i}"; a
// placeholder inside an earlier replacement is filled by a later argument, but one for an earlier
// index stays as text.
QJsonValue evaluateFormat(const QJsonValue &argument, const ExpressionResolver &resolver, int depth)
{
    const QJsonValue pattern = argument[QLatin1String("template")];
    const QJsonValue args = argument[QLatin1String("args")];
    if (!argument.isObject() || !pattern.isString() || !args.isArray())
        fail(QStringLiteral("Invalid format expression"));
    QString text = pattern.toString();
    const QJsonArray list = args.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonValue value = evaluateExpression(list.at(i), resolver, depth + 1);
        QString replacement;
        // Only strings, booleans and numbers format; null, arrays and objects fail. Numbers go
        // through numberText, so 2 prints as "2".
        if (value.isString())
            replacement = value.toString();
        else if (value.isBool())
            replacement = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isDouble())
            replacement = numberText(value.toDouble());
        else
            fail(QStringLiteral("Invalid format argument"));
        const QString placeholder = QStringLiteral("{%1}").arg(i);
        // The size after replacing is predicted before doing it: template "{0}" (3 characters)
        // with replacement "abcde" gives 3 + 1 × (5 − 3) = 5. Exceeding kFormatTextLimit fails
        // with the same message as a malformed node.
        const qsizetype count = text.count(placeholder);
        if (count > 0 && text.size() + count * (replacement.size() - placeholder.size()) > kFormatTextLimit)
            fail(QStringLiteral("Invalid format expression"));
        text.replace(placeholder, replacement);
    }
    return text;
}

// Every operation not handled by evaluateExpression lands here, so an unknown name with a
// non-array argument reports an invalid binary expression rather than an unknown operation.
QJsonValue evaluateBinary(const QString &operation, const QJsonValue &argument, const ExpressionResolver &resolver,
                          int depth)
{
    if (!argument.isArray() || argument.toArray().size() != 2)
        fail(QStringLiteral("Invalid binary expression: ") + operation);
    const QJsonArray operands = argument.toArray();
    // Both operands are always evaluated, also where the left one decides the result.
    const QJsonValue left = evaluateExpression(operands.at(0), resolver, depth + 1);
    const QJsonValue right = evaluateExpression(operands.at(1), resolver, depth + 1);

    // Compares the evaluated JSON values with no conversion, so a number never equals its text,
    // and arrays or objects compare by content.
    if (operation == QLatin1String("equal"))
        return left == right;
    // The C++ short circuit skips only the type check of the right side: false "and" 5 gives false
    // and true "or" 5 gives true without error, while true "and" 5 fails.
    if (operation == QLatin1String("and"))
        return toBoolean(left) && toBoolean(right);
    if (operation == QLatin1String("or"))
        return toBoolean(left) || toBoolean(right);

    // Every remaining operation, known or not, first requires two finite numbers, so an unknown
    // operation on non-numbers reports the number error.
    const double a = toFiniteNumber(left);
    const double b = toFiniteNumber(right);
    if (operation == QLatin1String("lessThan"))
        return a < b;
    if (operation == QLatin1String("lessOrEqual"))
        return a <= b;
    if (operation == QLatin1String("add"))
        return numericResult(a + b);
    if (operation == QLatin1String("subtract"))
        return numericResult(a - b);
    if (operation == QLatin1String("multiply"))
        return numericResult(a * b);
    // Floors the true quotient, so -7 floorDivide 2 gives floor(-3.5) = -4, not the truncated -3.
    if (operation == QLatin1String("floorDivide")) {
        if (b == 0)
            fail(QStringLiteral("Expression division by zero"));
        return numericResult(std::floor(a / b));
    }
    // Example: -7 mod 3 is fmod(-7, 3) = -1, then fmod(-1 + 3, 3) = 2; 7 mod 3 is fmod(1 + 3, 3) =
    // 1.
    if (operation == QLatin1String("mod")) {
        if (!(b > 0))
            fail(QStringLiteral("Expression modulo requires a positive divisor"));
        // fmod keeps the sign of the dividend; adding the divisor once more lands in [0, b).
        return numericResult(std::fmod(std::fmod(a, b) + b, b));
    }
    if (operation == QLatin1String("min"))
        return numericResult(std::min(a, b));
    if (operation == QLatin1String("max"))
        return numericResult(std::max(a, b));
    fail(QStringLiteral("Unknown expression operation: ") + operation);
}

} // namespace

// The depth test comes first, so even a constant is refused beyond the limit. Only an object is an
// operation; arrays, strings, numbers and the rest are returned as constants, and array elements
// are not evaluated.
QJsonValue evaluateExpression(const QJsonValue &node, const ExpressionResolver &resolver, int depth)
{
    if (depth > kExpressionNestingLimit)
        fail(QStringLiteral("Expression nesting exceeds 64"));
    if (!node.isObject())
        return node;
    const QJsonObject object = node.toObject();
    if (object.size() != 1)
        fail(QStringLiteral("Expression must contain exactly one operation"));
    const QString operation = object.begin().key();
    const QJsonValue argument = object.begin().value();

    // Returns its argument unevaluated, which is how a constant object that would otherwise read
    // as an operation is written.
    if (operation == QLatin1String("literal"))
        return argument;
    // Named expressions are asked for under "@expr/name" and evaluated one level deeper, so a name
    // that refers to itself fails with the nesting error instead of looping.
    if (operation == QLatin1String("ref")) {
        if (!argument.isString())
            fail(QStringLiteral("Expression reference must be a name"));
        const QString name = argument.toString();
        const QJsonValue expression = resolve(resolver, QStringLiteral("@expr/") + name);
        if (expression.isUndefined())
            fail(QStringLiteral("Unknown expression reference: ") + name);
        return evaluateExpression(expression, resolver, depth + 1);
    }
    // The value is returned as the resolver gives it, without evaluation, so an object stored as a
    // value is not read as an operation.
    if (operation == QLatin1String("param")) {
        if (!argument.isString())
            fail(QStringLiteral("Parameter reference must be a key"));
        const QString key = argument.toString();
        const QJsonValue value = resolve(resolver, key);
        if (value.isUndefined())
            fail(QStringLiteral("Unknown or valueless parameter: ") + key);
        return value;
    }
    if (operation == QLatin1String("choose"))
        return evaluateChoose(argument, resolver, depth);
    if (operation == QLatin1String("lookup"))
        return evaluateLookup(argument, resolver, depth);
    if (operation == QLatin1String("format"))
        return evaluateFormat(argument, resolver, depth);
    return evaluateBinary(operation, argument, resolver, depth);
}

QJsonValue evaluateExpression(const QJsonValue &node, const ExpressionResolver &resolver)
{
    return evaluateExpression(node, resolver, 0);
}

// Unlike expressions, conditions carry no depth, so "expr" evaluates its node from depth 0.
bool evaluateCondition(const QJsonObject &condition, const ExpressionResolver &resolver)
{
    if (condition.isEmpty())
        return true;
    if (condition.size() > 1)
        fail(QStringLiteral("Condition must contain exactly one operation"));
    const QString operation = condition.begin().key();
    const QJsonValue argument = condition.begin().value();

    if (operation == QLatin1String("expr"))
        return toBoolean(evaluateExpression(argument, resolver, 0));
    // For "in", a missing or non-array "values" reads as an empty array, so the condition does not
    // hold.
    if (operation == QLatin1String("eq") || operation == QLatin1String("in")) {
        // The answer is compared as it is: an unknown key compares as undefined.
        const QJsonValue key = argument[QLatin1String("param")];
        const QJsonValue answer = key.isString() ? resolve(resolver, key.toString()) : QJsonValue(QJsonValue::Undefined);
        if (operation == QLatin1String("eq"))
            return answer == argument[QLatin1String("value")];
        return argument[QLatin1String("values")].toArray().contains(answer);
    }
    // Inner conditions that are no objects count as the empty condition.
    if (operation == QLatin1String("not"))
        return !evaluateCondition(argument.toObject(), resolver);
    // allOf over an empty or missing array holds and anyOf does not; both stop at the first inner
    // condition that decides. Because a non-object inner is the empty condition, anyOf [5] holds.
    if (operation == QLatin1String("allOf")) {
        for (const QJsonValue &inner : argument.toArray()) {
            if (!evaluateCondition(inner.toObject(), resolver))
                return false;
        }
        return true;
    }
    if (operation == QLatin1String("anyOf")) {
        for (const QJsonValue &inner : argument.toArray()) {
            if (evaluateCondition(inner.toObject(), resolver))
                return true;
        }
        return false;
    }
    fail(QStringLiteral("Unknown condition operation"));
}

// Only an object with the key "expr" is a wrapper, and its result is returned as computed, not
// scanned for further wrappers. Other objects and arrays are rebuilt member by member; scalars
// come back unchanged.
QJsonValue resolveExpressions(const QJsonValue &value, const ExpressionResolver &resolver)
{
    if (value.isArray()) {
        QJsonArray copy;
        for (const QJsonValue &element : value.toArray())
            copy.append(resolveExpressions(element, resolver));
        return copy;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.contains(QLatin1String("expr"))) {
            if (object.size() != 1)
                fail(QStringLiteral("Expression wrapper must contain only expr"));
            return evaluateExpression(object.value(QLatin1String("expr")), resolver, 0);
        }
        QJsonObject copy;
        for (auto it = object.begin(); it != object.end(); ++it)
            copy.insert(it.key(), resolveExpressions(it.value(), resolver));
        return copy;
    }
    return value;
}

QJsonObject makeParamReference(const QString &key)
{
    return QJsonObject{{QStringLiteral("param"), key}};
}

QJsonObject makeOperation(const QString &operation, const QJsonArray &operands)
{
    return QJsonObject{{operation, operands}};
}

QJsonObject makeChooseExpression(const QJsonObject &condition, const QJsonValue &thenValue, const QJsonValue &elseValue)
{
    return QJsonObject{{QStringLiteral("choose"), QJsonObject{{QStringLiteral("when"), condition},
                                                              {QStringLiteral("then"), thenValue},
                                                              {QStringLiteral("else"), elseValue}}}};
}

QJsonObject wrapExpression(const QJsonValue &node)
{
    return QJsonObject{{QStringLiteral("expr"), node}};
}

// With degreeCount 7 this evaluates to 7 − 1 = 6.
QJsonObject makeMaxDegreeExpression()
{
    return makeOperation(QStringLiteral("subtract"), QJsonArray{makeParamReference(QStringLiteral("degreeCount")), 1});
}
