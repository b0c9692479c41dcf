#pragma once

// The account's strict JSON: everything the account reads (service answers, tokens, its own sealed
// records after decryption) goes through parseStrictJsonObject, and everything it signs or seals is
// written by compactJson. Pure functions; any thread; bad input never throws.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace ztaccount {

inline constexpr int kMaxStrictJsonBytes = 1048576;
// Objects and arrays nest at most this deep.
inline constexpr int kMaxStrictJsonDepth = 1024;

// True, with the object in `out`, only for exactly one JSON object of at most 1048576 bytes,
// followed by white space only, in standard JSON (no comments, trailing commas, NaN or Infinity),
// whose text is valid Unicode (valid UTF-8, no lone surrogate escape), nested at most 1024 deep, and
// in which no object at any depth holds a key twice (keys compared after unescaping). `out` is left
// alone on refusal. An integer beyond 2^53 in magnitude is held as the nearest double, the number
// compactJson writes for it.
bool parseStrictJsonObject(const QByteArray &bytes, QJsonObject &out);

// The object's JSON text without white space, members in ascending key order, UTF-8; integral
// numbers are written without a fraction or exponent (1.7e9 as 1700000000).
QByteArray compactJson(const QJsonObject &object);

// A JSON number, finite, whole, from 0 to 9007199254740991.
bool isSafeJsonInteger(const QJsonValue &value);

} // namespace ztaccount
