#pragma once

// The JSON Schema of preset JSON, embedded in the program, compiled once per process and used to
// check every preset JSON document before the import's own checks. The schema is a structural and
// static precheck: members, JSON types, ranges and option texts, the parameters each pipe type
// takes and how some depend on others. What needs the document model (pipe positions, mappable
// parameters, catalog products, comment storage) is left to the import.
//
// The schema text is Resources/preset-schema.json (written by scripts/make-preset-schema), compiled
// into the document library as a resource. It is validated with valijson over nlohmann-json, by
// the rules of JSON Schema draft 7; the schema keeps to keywords that mean the same there and in
// draft 2020-12, which its "$schema" names.
//
// Threads: the provider hook, its one-time installation and the compiled holder are safe to reach
// from any thread, and the schema is compiled exactly once even when several threads ask at once.
// The compiled schema is never changed afterwards; validation runs on the calling thread.

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class PresetSchemaCheck;
class QJsonDocument;

namespace valijson {
class Schema;
}

// The schema's identifier: its "$id", the "$schema" member of every exported preset, and the
// schema named in validation messages.
extern const char kPresetSchemaId[];

// A schema text: UTF-8 bytes that stay valid for the life of the process.
struct PresetSchemaText
{
    const char *data = nullptr;
    size_t length = 0;
};

// The hook that supplies the schema text: fills *out and answers true.
using PresetSchemaProvider = bool (*)(PresetSchemaText *out);

// Asks the installed hook; without one, *out is {null, 0} and the answer false.
bool presetSchemaProvider(PresetSchemaText *out);
// Installs a hook (null removes it). The compiler reads the hook once, on first use.
void setPresetSchemaProvider(PresetSchemaProvider provider);
// Installs embeddedPresetSchemaText as the hook, the first time it is called in the process; later
// calls change nothing.
void installEmbeddedPresetSchema();
// The embedded schema text (the resource's bytes, held by the program image).
bool embeddedPresetSchemaText(PresetSchemaText *out);

// The compiled schema of the process, or the reason it could not be compiled.
class PresetSchemaHolder
{
public:
    PresetSchemaHolder();
    ~PresetSchemaHolder();
    PresetSchemaHolder(const PresetSchemaHolder &) = delete;
    PresetSchemaHolder &operator=(const PresetSchemaHolder &) = delete;

    // Null until compiled successfully.
    const valijson::Schema *schema() const { return m_schema.get(); }
    // Empty when none.
    const QString &errorText() const { return m_error; }

    // Fills the holder from the installed provider (installEmbeddedPresetSchema first): the
    // schema, or the error text "Failed to load embedded preset schema.", "Failed to parse
    // embedded preset schema: ..." or "Failed to compile embedded preset schema: ...".
    void compileEmbeddedPresetSchema();

    // True when compiled; else false with the error text (or "Failed to compile embedded preset
    // schema." when none was recorded) in *error when given.
    bool check(QString *error) const;

    // Validates a parsed document against the compiled schema (see validatePresetJson).
    bool validate(const nlohmann::json &document, QString *error) const;
    // The same for a document from which elements of the quick check's elements member were left
    // out, each of them one that the quick check accepted: `indexes` holds the index in the whole
    // document of each element kept. The message is the one the whole document gets. Answers
    // nothing (nullopt) where that cannot be told (the first violation met is about the member's
    // array itself or names an element's index).
    std::optional<bool> validateWithout(const nlohmann::json &document, const std::vector<int> &indexes,
                                        QString *error) const;

    // The quick check of presetschemacheck.h: true only for a document that validate() accepts
    // too; false says nothing. Always false when the schema did not compile or the quick check
    // cannot read it. `textsValid`, `elements` and `valuesPlain` as PresetSchemaCheck::accepts.
    bool acceptsQuickly(const QJsonDocument &document, bool textsValid = false, std::vector<char> *elements = nullptr,
                        bool valuesPlain = false) const;
    bool hasQuickCheck() const;
    // The quick check's elements member (PresetSchemaCheck::elementsMember); empty without one.
    QString elementsMember() const;

private:
    std::unique_ptr<valijson::Schema> m_schema;
    std::unique_ptr<PresetSchemaCheck> m_quick;
    QString m_error;
};

// The process's holder: created and compiled on the first call, destroyed at exit. A schema that
// failed to compile is not compiled again.
const PresetSchemaHolder &compiledPresetSchema();

// Compiles the schema on first use; true when it compiled.
bool presetSchemaAvailable();
// As above; on failure *error (when given) gets the reason.
bool checkPresetSchemaAvailable(QString *error);

// What a document's constructor calls to have the schema compiled once per process: it compiles
// it (presetSchemaAvailable) unless the program has promised to compile it on a worker; then a
// JSON check that comes before the worker is done waits for it.
void touchPresetSchema();
// The promise: the program calls presetSchemaAvailable on a worker soon (the editor once its
// window is shown, so that the window waits for the schema neither while it is built nor shown).
void promisePresetSchemaWarmUp();

// Parses UTF-8 bytes into the validator's JSON value; on failure false with "Failed to parse %1:
// %2" (%1 the label, %2 the parser's reason) in *error when given.
bool parseJsonForSchema(const QByteArray &bytes, const QString &label, nlohmann::json *out, QString *error);

// Whether the document satisfies the schema; a document the quick check accepts is not written
// out for the full validator. On failure *error (when given) gets one message: the
// schema's unavailability, "Failed to parse preset JSON: ...", or for the first violation met
// "Preset JSON failed schema validation at <JSON pointer, "#" for the root> against <schema id>
// with keyword <keyword>: <validator's message>".
bool validatePresetJson(const QJsonDocument &document, QString *error = nullptr);
// The same for a document that QJsonDocument::fromJson parsed from `text`: when the text holds no
// \u escape, no string in it can be invalid UTF-16, and the quick check skips reading them all.
bool validateParsedPresetJson(const QByteArray &text, const QJsonDocument &document, QString *error = nullptr);
// The same without the quick check: the document is always written out, parsed again and walked
// by the full validator. For the tests and fuzz targets that hold the quick check to it.
bool validatePresetJsonInFull(const QJsonDocument &document, QString *error = nullptr);
