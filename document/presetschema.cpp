#include "document/presetschema.h"

#include "document/presetschemacheck.h"

// valijson reports a schema it cannot compile, and anything it meets while validating, by
// throwing; without this it would print and abort the process.
#define VALIJSON_USE_EXCEPTIONS 1

// GCC 12 wrongly reports inlined library internals of valijson: std::regex members as possibly
// uninitialised, and the string replacements of its JSON pointer code as overlapping copies.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

const char kPresetSchemaId[] = "https://www.varnek.example/schemas/zentrel-preset-v1.schema.json";

// Registers the document library's resources. Q_INIT_RESOURCE must be used outside any namespace.
static void initDocumentResources()
{
    Q_INIT_RESOURCE(document);
}

namespace {

const char kEmbeddedSchemaPath[] = ":/zentrel_editor/Resources/preset-schema.json";

std::atomic<PresetSchemaProvider> g_provider{nullptr};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool parseBytes(const char *data, size_t length, const QString &label, nlohmann::json *out, QString *error)
{
    try {
        *out = nlohmann::json::parse(data, data + length);
        return true;
    } catch (const std::exception &e) {
        setError(error, QStringLiteral("Failed to parse %1: %2").arg(label, QString::fromUtf8(e.what())));
        return false;
    }
}

// The instance location of a validator context ("<root>", "[rows]", "[0]", ...) as a JSON pointer;
// "#" for the root.
QString instancePointer(const std::vector<std::string> &context)
{
    std::string pointer;
    for (const std::string &part : context) {
        if (part.size() < 2 || part.front() != '[' || part.back() != ']')
            continue;
        pointer += '/';
        for (const char c : std::string_view(part).substr(1, part.size() - 2)) {
            if (c == '~')
                pointer += "~0";
            else if (c == '/')
                pointer += "~1";
            else
                pointer += c;
        }
    }
    return pointer.empty() ? QStringLiteral("#") : QString::fromStdString(pointer);
}

// The schema keyword behind one of the validator's messages. valijson names no keyword, so it is
// read from the wording of its messages; longer prefixes come before the shorter ones they start.
QString keywordOf(const std::string &message)
{
    struct Wording
    {
        const char *prefix;
        const char *keyword;
    };
    static const Wording wordings[] = {
        {"Failed to match expected value set by 'const'", "const"},
        {"Failed to match against any enum values", "enum"},
        {"Missing required property", "required"},
        {"Object contains a property that could not be validated", "additionalProperties"},
        {"Failed to validate against additional properties schema", "additionalProperties"},
        {"Value type not permitted by 'type'", "type"},
        {"Expected number less than or equal to", "maximum"},
        {"Expected number less than", "exclusiveMaximum"},
        {"Expected number greater than or equal to", "minimum"},
        {"Expected number greater than", "exclusiveMinimum"},
        {"Array should contain no more than", "maxItems"},
        {"Array should contain no fewer than", "minItems"},
        {"String should be no more than", "maxLength"},
        {"String should be no fewer than", "minLength"},
        {"Object should have no more than", "maxProperties"},
        {"Object should have no fewer than", "minProperties"},
        {"Value should be a multiple of", "multipleOf"},
        {"Value could not be converted", "multipleOf"},
        {"Target should not validate against schema specified in 'not'", "not"},
        {"Failed to validate against any schemas allowed by anyOf", "anyOf"},
        {"Failed to validate against any child schemas allowed by oneOf", "oneOf"},
        {"Failed to validate against exactly one child schema", "oneOf"},
        {"Failed to validate against a conditional schema", "if"},
        {"Failed to match regex specified by 'pattern'", "pattern"},
        {"Array contains more items than allowed by items", "items"},
        {"Cannot validate item #", "additionalItems"},
        {"Failed to validate item #", "items"},
        {"Elements at indexes", "uniqueItems"},
        {"Failed to any values against subschema in 'contains'", "contains"},
        {"Missing dependency", "dependencies"},
        {"Failed to validate against dependent schema", "dependencies"},
        {"Failed to validate against schema associated with property name", "properties"},
        {"Failed to validate against schema associated with pattern", "patternProperties"},
        {"Failed to validate against child schema #", "allOf"},
        {"String should be a valid", "format"},
        {"Target value and comparison value are not equal", "const"},
    };
    for (const Wording &w : wordings) {
        if (message.rfind(w.prefix, 0) == 0)
            return QString::fromLatin1(w.keyword);
    }
    return QStringLiteral("schema");
}

using Violation = valijson::ValidationResults::Error;

// The first violation the validator meets in the document; none when it is valid. Throws what
// the validator throws.
std::optional<Violation> firstViolation(const valijson::Schema &schema, const nlohmann::json &document)
{
    const valijson::adapters::NlohmannJsonAdapter adapter(document);
    // The first pass stops at the first violation, so a valid document costs one walk. Only a
    // failing one is walked again collecting messages, the first of which is the violation met
    // first (a failing branch reports its innermost cause before its own summary).
    valijson::Validator quick;
    if (quick.validate(schema, adapter, nullptr))
        return std::nullopt;
    valijson::ValidationResults results;
    valijson::Validator full;
    full.validate(schema, adapter, &results);
    Violation first;
    if (!results.popError(first))
        first.description = "Failed to validate against schema.";
    return first;
}

QString violationMessage(const Violation &violation)
{
    return QStringLiteral("Preset JSON failed schema validation at %1 against %2 with keyword %3: %4")
        .arg(instancePointer(violation.context), QString::fromLatin1(kPresetSchemaId), keywordOf(violation.description),
             QString::fromStdString(violation.description));
}

bool embeddedLookup(PresetSchemaText *out)
{
    static PresetSchemaText text;
    static std::once_flag once;
    std::call_once(once, [] {
        initDocumentResources();
        const QResource resource(QString::fromLatin1(kEmbeddedSchemaPath));
        // The resource is stored uncompressed, so its bytes are the program image's own.
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
            text = {reinterpret_cast<const char *>(resource.data()), size_t(resource.size())};
    });
    *out = text;
    return text.data != nullptr && text.length != 0;
}

// What the text of a document that Qt's parser accepted tells of its values without a walk over
// them: whether it holds a \u escape or one Qt's parser takes leniently (only an escape gives a
// string that is not valid UTF-16: Qt's parser refuses a lone surrogate encoded in UTF-8), and
// whether every number and every level is plain for the quick check: no number with an exponent or
// more than 15 digits before its point (so each is finite, and a whole one is within 2^53), no more
// levels of arrays and objects than PresetSchemaCheck::kMaxDepth.
struct TextFacts
{
    bool unicodeEscape = false;
    bool valuesPlain = true;
};

TextFacts readTextFacts(const QByteArray &text)
{
    TextFacts facts;
    const char *data = text.constData();
    const char *const end = data + text.size();
    int depth = 0;
    int digits = 0; // of the number being read, before its point
    char previous = 0;
    while (data < end) {
        const char c = *data++;
        if (c == '"') {
            // A string: to its closing quote, past the escapes.
            while (data < end && *data != '"') {
                if (*data == '\\') {
                    // Qt's parser also takes an escape it does not know, whatever byte follows the
                    // backslash; such a string is not known to be valid either.
                    if (data + 1 < end && (data[1] == 'u' || !std::strchr("\"\\/bfnrt", data[1]) || data[1] == 0))
                        facts.unicodeEscape = true;
                    ++data;
                }
                ++data;
            }
            ++data;
            digits = 0;
            previous = '"';
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (++digits > 15)
                facts.valuesPlain = false;
        } else {
            if ((c == 'e' || c == 'E') && previous >= '0' && previous <= '9')
                facts.valuesPlain = false;
            if (c == '[' || c == '{') {
                if (++depth > PresetSchemaCheck::kMaxDepth)
                    facts.valuesPlain = false;
            } else if (c == ']' || c == '}') {
                --depth;
            }
            digits = 0;
        }
        previous = c;
    }
    return facts;
}

// validatePresetJson: the quick check, else the full validator. A document the quick check does
// not accept goes to the full validator without the elements (rows) that the quick check accepted
// each alone: a violation late in a large preset, or at its root, is then found as fast as a valid
// preset is accepted, with the message of the whole document. Where that message cannot be told
// so, the whole document is walked.
bool validateQuicklyOrInFull(const QJsonDocument &document, bool textsValid, bool valuesPlain, QString *error)
{
    const PresetSchemaHolder &holder = compiledPresetSchema();
    if (!holder.check(error))
        return false;
    std::vector<char> elements;
    if (holder.acceptsQuickly(document, textsValid, &elements, valuesPlain))
        return true;
    if (std::find(elements.begin(), elements.end(), char(1)) != elements.end()) {
        QJsonObject root = document.object();
        const QString member = holder.elementsMember();
        const QJsonArray all = root.value(member).toArray();
        QJsonArray kept;
        std::vector<int> indexes;
        for (int i = 0; i < all.size(); ++i) {
            if (!elements[size_t(i)]) {
                kept.append(all.at(i));
                indexes.push_back(i);
            }
        }
        root.insert(member, kept);
        nlohmann::json parsed;
        if (parseJsonForSchema(QJsonDocument(root).toJson(QJsonDocument::Compact), QStringLiteral("preset JSON"),
                               &parsed, nullptr)) {
            QString message;
            if (const std::optional<bool> valid = holder.validateWithout(parsed, indexes, &message)) {
                if (!*valid)
                    setError(error, message);
                return *valid;
            }
        }
    }
    return validatePresetJsonInFull(document, error);
}

} // namespace

bool presetSchemaProvider(PresetSchemaText *out)
{
    const PresetSchemaProvider provider = g_provider.load();
    if (!provider) {
        *out = {};
        return false;
    }
    return provider(out);
}

void setPresetSchemaProvider(PresetSchemaProvider provider)
{
    g_provider.store(provider);
}

void installEmbeddedPresetSchema()
{
    static std::once_flag once;
    std::call_once(once, [] { setPresetSchemaProvider(&embeddedPresetSchemaText); });
}

bool embeddedPresetSchemaText(PresetSchemaText *out)
{
    return embeddedLookup(out);
}

PresetSchemaHolder::PresetSchemaHolder() = default;
PresetSchemaHolder::~PresetSchemaHolder() = default;

void PresetSchemaHolder::compileEmbeddedPresetSchema()
{
    m_schema.reset();
    m_quick.reset();
    m_error.clear();

    installEmbeddedPresetSchema();
    PresetSchemaText text;
    if (!presetSchemaProvider(&text) || !text.data || text.length == 0) {
        m_error = QStringLiteral("Failed to load embedded preset schema.");
        return;
    }
    nlohmann::json parsed;
    if (!parseBytes(text.data, text.length, QStringLiteral("embedded preset schema"), &parsed, &m_error))
        return;
    try {
        auto schema = std::make_unique<valijson::Schema>();
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        const valijson::adapters::NlohmannJsonAdapter adapter(parsed);
        // No document fetcher: a reference outside the schema's own text fails to compile.
        parser.populateSchema(adapter, *schema);
        m_schema = std::move(schema);
        auto quick = std::make_unique<PresetSchemaCheck>();
        if (quick->compile(parsed))
            m_quick = std::move(quick);
    } catch (const std::exception &e) {
        m_error = QStringLiteral("Failed to compile embedded preset schema: %1").arg(QString::fromUtf8(e.what()));
    }
}

bool PresetSchemaHolder::check(QString *error) const
{
    if (m_schema)
        return true;
    setError(error, m_error.isEmpty() ? QStringLiteral("Failed to compile embedded preset schema.") : m_error);
    return false;
}

bool PresetSchemaHolder::validate(const nlohmann::json &document, QString *error) const
{
    if (!check(error))
        return false;
    try {
        const std::optional<Violation> first = firstViolation(*m_schema, document);
        if (first)
            setError(error, violationMessage(*first));
        return !first;
    } catch (const std::exception &e) {
        setError(error, QStringLiteral("Failed to validate preset JSON against embedded preset schema: %1")
                            .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

std::optional<bool> PresetSchemaHolder::validateWithout(const nlohmann::json &document, const std::vector<int> &indexes,
                                                        QString *error) const
{
    if (!m_schema || !m_quick || m_quick->elementsMember().isEmpty())
        return std::nullopt;
    try {
        std::optional<Violation> first = firstViolation(*m_schema, document);
        if (!first)
            return true;
        // The elements left out were valid, each alone, so the whole document meets the same
        // violations in the same order; only an element's index differs.
        std::vector<std::string> &context = first->context;
        const std::string member = "[" + m_quick->elementsMember().toStdString() + "]";
        if (context.size() >= 2 && context[1] == member) {
            // About the array itself (its count may differ), or an element's own summary, which
            // names its index.
            if (context.size() == 2 || (context.size() == 3 && first->description.find('#') != std::string::npos))
                return std::nullopt;
            const std::string &part = context[2];
            size_t index = 0;
            const char *begin = part.data() + 1;
            const char *end = part.data() + part.size() - 1;
            if (part.size() < 3 || part.front() != '[' || part.back() != ']' ||
                std::from_chars(begin, end, index).ptr != end || index >= indexes.size())
                return std::nullopt;
            context[2] = "[" + std::to_string(indexes[index]) + "]";
        }
        setError(error, violationMessage(*first));
        return false;
    } catch (const std::exception &) {
        return std::nullopt; // the whole document tells
    }
}

bool PresetSchemaHolder::acceptsQuickly(const QJsonDocument &document, bool textsValid, std::vector<char> *elements,
                                        bool valuesPlain) const
{
    if (!m_schema || !m_quick) {
        if (elements)
            elements->clear();
        return false;
    }
    return m_quick->accepts(document, textsValid, elements, valuesPlain);
}

QString PresetSchemaHolder::elementsMember() const
{
    return m_schema && m_quick ? m_quick->elementsMember() : QString();
}

bool PresetSchemaHolder::hasQuickCheck() const
{
    return m_schema && m_quick;
}

const PresetSchemaHolder &compiledPresetSchema()
{
    struct CompiledHolder : PresetSchemaHolder
    {
        CompiledHolder() { compileEmbeddedPresetSchema(); }
    };
    // Constructed once, by whichever thread comes first; the others wait for it.
    static const CompiledHolder holder;
    return holder;
}

namespace {

std::atomic<bool> g_warmUpPromised{false};

} // namespace

void promisePresetSchemaWarmUp()
{
    g_warmUpPromised.store(true);
}

void touchPresetSchema()
{
    if (!g_warmUpPromised.load())
        presetSchemaAvailable();
}

bool presetSchemaAvailable()
{
    return checkPresetSchemaAvailable(nullptr);
}

bool checkPresetSchemaAvailable(QString *error)
{
    return compiledPresetSchema().check(error);
}

bool parseJsonForSchema(const QByteArray &bytes, const QString &label, nlohmann::json *out, QString *error)
{
    return parseBytes(bytes.constData(), size_t(bytes.size()), label, out, error);
}

bool validatePresetJson(const QJsonDocument &document, QString *error)
{
    return validateQuicklyOrInFull(document, false, false, error);
}

bool validateParsedPresetJson(const QByteArray &text, const QJsonDocument &document, QString *error)
{
    const TextFacts facts = readTextFacts(text);
    return validateQuicklyOrInFull(document, !facts.unicodeEscape, !facts.unicodeEscape && facts.valuesPlain, error);
}

bool validatePresetJsonInFull(const QJsonDocument &document, QString *error)
{
    const PresetSchemaHolder &holder = compiledPresetSchema();
    if (!holder.check(error))
        return false;
    nlohmann::json parsed;
    if (!parseJsonForSchema(document.toJson(QJsonDocument::Compact), QStringLiteral("preset JSON"), &parsed, error))
        return false;
    return holder.validate(parsed, error);
}
