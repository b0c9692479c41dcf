#pragma once

// The parameter expression language: small JSON trees by which a property of one parameter
// follows the values of other parameters of the same pipe (the highest degree of a Note to Degree
// pipe, the limits of a controller's live value, the availability of a degree). An expression node
// is any JSON value: an object with exactly one member is an operation named by its key, anything
// else a constant. A condition is an object with at most one member, evaluated to a boolean. An
// expression wrapper {"expr": node} marks, inside a larger document, a value to be computed.
//
// Pure functions of the tree and the resolver. A failure throws std::runtime_error with one of the
// fixed English messages below (the only exceptions of the pipe model); nothing is caught inside.
// Numbers are doubles throughout.
//
// Messages: "Expression nesting exceeds 64", "Expression must contain exactly one operation",
// "Expression reference must be a name", "Unknown expression reference: <name>",
// "Parameter reference must be a key", "Unknown or valueless parameter: <key>",
// "Invalid choose expression", "Invalid expression lookup index", "Invalid format expression",
// "Invalid format argument", "Invalid binary expression: <operation>",
// "Expression requires a boolean", "Expression requires a finite number",
// "Expression division by zero", "Expression modulo requires a positive divisor",
// "Unknown expression operation: <operation>", "Nonfinite expression result",
// "Condition must contain exactly one operation", "Unknown condition operation",
// "Expression wrapper must contain only expr".

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

// Answers a parameter key with the parameter's value as pipe JSON writes it (numbers, option texts,
// booleans), or undefined (QJsonValue::Undefined) when it does not know the key. Named expressions
// are asked for under "@expr/" followed by the name. An empty function knows no key.
using ExpressionResolver = std::function<QJsonValue(const QString &key)>;

// The deepest nesting evaluated: a node reached at a greater depth is rejected.
constexpr int kExpressionNestingLimit = 64;

// The value of a node at a nesting depth (0 for a top-level evaluation).
QJsonValue evaluateExpression(const QJsonValue &node, const ExpressionResolver &resolver, int depth);
QJsonValue evaluateExpression(const QJsonValue &node, const ExpressionResolver &resolver);

// Whether a condition holds; the empty object holds.
bool evaluateCondition(const QJsonObject &condition, const ExpressionResolver &resolver);

// A copy of a JSON value in which every wrapper {"expr": node} is replaced by the node's value,
// evaluated at depth 0; arrays and objects are copied through the same rule.
QJsonValue resolveExpressions(const QJsonValue &value, const ExpressionResolver &resolver);

// Builders of the program's own definitions.
// {"param": key}
QJsonObject makeParamReference(const QString &key);
// {operation: operands}
QJsonObject makeOperation(const QString &operation, const QJsonArray &operands);
// {"choose": {"when": condition, "then": thenValue, "else": elseValue}}
QJsonObject makeChooseExpression(const QJsonObject &condition, const QJsonValue &thenValue, const QJsonValue &elseValue);
// {"expr": node}
QJsonObject wrapExpression(const QJsonValue &node);
// {"subtract": [{"param": "degreeCount"}, 1]}: the highest degree of a scale of degreeCount degrees.
QJsonObject makeMaxDegreeExpression();
