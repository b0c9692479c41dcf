#pragma once

// RFC 6902 JSON Patch over a Qt JSON object, for the loopback interface's preset patch: the
// operations are applied one at a time with nlohmann-json's patch (each wrapped into an array of
// one), so that the failing one is known by its index, on a working copy that is discarded when
// any of them fails.
//
// Around the library: before an "add", "copy" or "move" the target's parent is checked (the
// library asserts, or in a release build skips the operation and answers success, when that
// parent is a string, number, boolean or null), and a "remove" needs its target to exist (the
// library removes nothing, silently, under such a parent). Both fail as the operation's own
// "<op>_failed". An "add", "replace" or "move" moves its value into place and a "copy" copies it
// once (the library copies each two or three times); results and errors are the library's.
//
// The working document is bounded (kMaxPatchedDocumentBytes, kMaxPatchedDocumentDepth): an
// operation that would grow it past either bound fails before it runs, so that a short patch (a
// copy of the whole document into itself doubles it) cannot keep the caller's thread copying
// without end, and values moved onto each other cannot nest it deeper than the library's recursive
// copies and writes have stack for. So is the work of the whole patch (kMaxPatchWorkBytes), so
// that moves, which neither grow nor deepen it, cannot keep that thread busy either: the operation
// that would pass the budget fails before it runs.
//
// Operations are outside input (an AI client writes them). Plain functions; any thread.

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <exception>

// The most JSON text, in bytes, the working document may come to while a patch is applied: four
// times the largest preset a hub holds (its preset JSON stays under 1 MiB even with 4,096 mappings;
// a hub of 512 holds under 300 KiB), so that no real patch meets it, while a patch that only grows
// the document stops after a few copies of at most this much. Counted as an upper estimate: the
// document's text, then per operation the value an "add" or "replace" writes and the value a
// "copy" duplicates, as compact JSON with its escapes; what an operation removes or replaces is not
// taken off.
constexpr std::size_t kMaxPatchedDocumentBytes = 4 * 1024 * 1024;

// The deepest the working document may nest, in containers from the root object (which counts
// one): a preset nests about ten deep. Counted as an upper bound: a value an "add" or "replace"
// writes adds its own depth below its path; a value a "move" or "copy" takes along is taken to be
// as deep as the document below "from" can be.
constexpr int kMaxPatchedDocumentDepth = 64;

// The most work one patch may do on the working document, in the growth bound's unit (bytes of
// compact JSON text, estimated the same way). Each operation counts what it copies, moves, compares
// or removes: an "add" or "replace" the value it writes and the one it takes the place of, a
// "remove" the value it removes, a "copy" the value at "from" and the one it takes the place of, a
// "move" the value at "from" (however cheaply it is moved) and the one it takes the place of, a
// "test" its own value (the comparison stops at the first difference, so it never goes further);
// and an element inserted into or taken out of an array counts the elements after it, which move
// along, kPatchWorkBytesPerShiftedElement each. The operation that would take the patch past the
// budget fails before it runs. Copies meet the growth bound first; the budget stops a short patch
// that moves a large value, or elements of a long array, over and over (some 100,000 moves of a
// 3 MB value fit in a 4 MiB body). Real edits take a small part of it: writing the whole rows of a
// full preset back some 360 kB, each patch example under 1 KiB.
constexpr std::size_t kMaxPatchWorkBytes = 64 * 1024 * 1024;

// What one array element moving along in its array counts: the bytes of the library's value that
// move (16 in a 64-bit build), a few times what measuring or comparing as many bytes of text takes.
constexpr std::size_t kPatchWorkBytesPerShiftedElement = 16;

// The exception's what() text read as UTF-8.
QString exceptionMessage(const std::exception &exception);

// The library's message without its "[json.exception.<kind>.<id>] " prefix.
QString jsonExceptionText(const std::exception &exception);

// Parses UTF-8 JSON text into *out; false with "Failed to parse %1: %2" (%1 = label, %2 = the
// parser's message) in *error (may be null).
bool parseJsonText(const QByteArray &text, const QString &label, nlohmann::json *out, QString *error);

// The value as a Qt JSON object, through its JSON text; false with "Failed to convert patched
// preset JSON back to a Qt JSON object." when the value is no object.
bool jsonToQJsonObject(const nlohmann::json &value, QJsonObject *out, QString *error);

// The error code of a failed operation `op` (its "op" text, possibly empty) by the exception the
// library threw: an unknown "op" or a missing or mistyped "op", "path", "value" or "from" (parse
// errors 104 and 105) "invalid_patch"; a failed "test" (other error 501) "test_failed"; a bad
// pointer (parse errors 106-109) or location (out of range 401-405) "<op>_failed"
// ("add_failed", "remove_failed", ...); anything else "json_patch_failed".
QString jsonPatchErrorCode(const std::exception &exception, const QString &op);

// Applies the operations to `document` in order. On success *patched is the result. On failure
// *patched is empty, *failedIndex the failing operation's index (-1 when no single operation
// failed), *errorCode and *message say why:
//   "preset_parse_failed"               "Failed to parse current preset document: ..."
//   "invalid_patch"                     "Failed to parse patch operation N: ..."
//   by jsonPatchErrorCode                "Patch operation N failed: <library text>."
//   "add_failed", "copy_failed",        "Patch operation N failed: the parent of <path> is not an
//   "move_failed"                         object or array."
//   "add_failed", "replace_failed",     "Patch operation N failed: the patched document would grow
//   "copy_failed"                         beyond 4194304 bytes." (kMaxPatchedDocumentBytes)
//   "add_failed", "replace_failed",     "Patch operation N failed: the patched document would nest
//   "copy_failed", "move_failed"          deeper than 64 levels." (kMaxPatchedDocumentDepth)
//   "add_failed", "replace_failed",     "Patch operation N failed: the patch would copy, move,
//   "remove_failed", "copy_failed",       compare or remove more than 67108864 bytes of JSON."
//   "move_failed", "test_failed"          (kMaxPatchWorkBytes)
//   "patched_preset_conversion_failed"  "Failed to convert patched preset JSON back to a Qt JSON
//                                        object."
// Elements that are not objects are the caller's to refuse first (they read as empty objects).
// *work (when given) is the work the operations that passed the bounds counted (kMaxPatchWorkBytes).
bool applyJsonPatchOps(const QJsonObject &document, const QJsonArray &operations, QJsonObject *patched,
                       int *failedIndex, QString *errorCode, QString *message, size_t *work = nullptr);
