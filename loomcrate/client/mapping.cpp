/*
 * Turns the service's parsed JSON into the client's records. Small readers each check one key's
 * presence and type through readField, and the map functions chain them with && so the first
 * failing field stops a record. The body readers parse text with nlohmann-json without exceptions,
 * then map an array or the full record. mapPatch and mapTaxonomy answer 0 or -4 and reset out,
 * while the term and file mappers hand back a default record on failure. mapPatchExtendedFields
 * works on a copy, so inOut is replaced only when every field reads, and readPatchExtended builds
 * on the listed Patch.
 */
#include "loomcrate/client/mapping.h"

#include "loomcrate/client/textcodec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace loomcrate {

using nlohmann::json;

namespace {

// Required fails on an absent key; Optional also accepts an absent key or a null value.
enum class Presence { Required, Optional };

// Reads object[key] with `convert`, which stores the value and answers true when it has the
// expected type, and leaves the field alone otherwise.
template<typename Convert>
bool readField(const json &object, const char *key, Presence presence, Convert convert)
{
    // An absent key is true only for Optional; a value `convert` accepts is true; a value of
    // another type is true only for Optional holding null.
    const auto it = object.find(key);
    if (it == object.end())
        return presence == Presence::Optional;
    if (convert(*it))
        return true;
    // A wrong type fails even an optional field, so an optional "license" holding a string fails
    // the whole record, while null or absence leaves the field as it was.
    return presence == Presence::Optional && it->is_null();
}

// Unsigned is tested first because nlohmann reports unsigned values as integers too, and
// get<int64_t> of a value above INT64_MAX would wrap. For example, 3.0 gives 3, while 3.5 and
// 2147483648 are refused; booleans and strings are not numbers and fail.
bool toInt(const json &value, int &out)
{
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(high))
            return false;
        out = int(number);
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < low || number > high)
            return false;
        out = int(number);
        return true;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN, infinities, fractions and values outside int32 are refused, so the cast below is
        // exact.
        if (!std::isfinite(number) || number != std::trunc(number) || number < double(low) || number > double(high))
            return false;
        out = int(number);
        return true;
    }
    return false;
}

bool readInt(const json &object, const char *key, int &field, Presence presence = Presence::Required)
{
    return readField(object, key, presence, [&](const json &value) { return toInt(value, field); });
}

bool readText(const json &object, const char *key, std::string &field, Presence presence = Presence::Required)
{
    return readField(object, key, presence, [&](const json &value) {
        if (!value.is_string())
            return false;
        field = value.get_ref<const std::string &>();
        return true;
    });
}

bool readTimestamp(const json &object, const char *key, int64_t &field)
{
    return readField(object, key, Presence::Required, [&](const json &value) {
        if (!value.is_string())
            return false;
        const std::string &text = value.get_ref<const std::string &>();
        parseTimestamp(text.data(), text.size(), field); // unreadable: -1, and the field still reads
        return true;
    });
}

template<typename Record, typename Map>
bool readList(const json &object, const char *key, std::vector<Record> &field, Map map)
{
    return readField(object, key, Presence::Required, [&](const json &value) {
        if (!value.is_array())
            return false;
        std::vector<Record> records;
        records.reserve(value.size());
        // A non-object element adds a default record, and `map` returns the default when a field
        // fails, so a list fails only when the value is not an array. The field is replaced only
        // after the whole array is built.
        for (const json &element : value)
            records.push_back(element.is_object() ? map(element) : Record());
        field = std::move(records);
        return true;
    });
}

template<typename Record, typename Map>
bool readRecord(const json &object, const char *key, Record &field, Map map, Presence presence = Presence::Required)
{
    return readField(object, key, presence, [&](const json &value) {
        if (!value.is_object())
            return false;
        // Because `map` returns a default record instead of failing, a sub-record that does not
        // map still lets the parent record read.
        field = map(value);
        return true;
    });
}

// Artwork is optional. An object without a string "url" still succeeds and leaves the field
// unchanged.
bool readArtwork(const json &object, std::string &field)
{
    return readField(object, "artwork", Presence::Optional, [&](const json &value) {
        if (!value.is_object())
            return false;
        const auto url = value.find("url");
        if (url != value.end() && url->is_string())
            field = url->get_ref<const std::string &>();
        return true;
    });
}

template<typename Record>
Record mapTerm(const json &object)
{
    // TaxonomyInline and Author share this mapping of id, slug and name; a failure returns a fresh
    // default, so fields read before the failure are dropped.
    Record record;
    if (object.is_object() && readInt(object, "id", record.id) && readText(object, "slug", record.slug)
        && readText(object, "name", record.name))
        return record;
    return Record();
}

bool parseBody(std::string_view body, json &document)
{
    // With no callback and exceptions off, malformed input yields a discarded value instead of
    // throwing.
    document = json::parse(body.begin(), body.end(), nullptr, false);
    return !document.is_discarded();
}

} // namespace

TaxonomyInline mapTaxonomyInline(const json &object)
{
    return mapTerm<TaxonomyInline>(object);
}

Author mapAuthor(const json &object)
{
    return mapTerm<Author>(object);
}

File mapFile(const json &object)
{
    File file;
    if (object.is_object() && readInt(object, "id", file.id) && readText(object, "url", file.url)
        && readInt(object, "filesize", file.filesize) && readText(object, "filename", file.filename))
        return file;
    return File();
}

result_t mapPatch(const json &object, Patch &out)
{
    // out is reset first, and the fields are read into a local patch, so a failure leaves out as
    // the default record with no partly read fields.
    out = Patch();
    Patch patch;
    // The && chain stops at the first failing field, so keys after it are never examined.
    const bool mapped = object.is_object()                                           //
        && readInt(object, "id", patch.id)                                           //
        && readText(object, "self", patch.self)                                      //
        && readText(object, "link", patch.link)                                      //
        && readTimestamp(object, "created_at", patch.created_at)                     //
        && readTimestamp(object, "updated_at", patch.updated_at)                     //
        && readText(object, "slug", patch.slug)                                      //
        && readText(object, "title", patch.title)                                    //
        && readText(object, "excerpt", patch.excerpt)                                //
        && readInt(object, "comment_count", patch.comment_count)                     //
        && readInt(object, "view_count", patch.view_count)                           //
        && readInt(object, "like_count", patch.like_count)                           //
        && readInt(object, "download_count", patch.download_count)                   //
        && readList(object, "categories", patch.categories, mapTaxonomyInline)       //
        && readList(object, "tags", patch.tags, mapTaxonomyInline)                   //
        && readRecord(object, "platform", patch.platform, mapTaxonomyInline)         //
        && readRecord(object, "state", patch.state, mapTaxonomyInline)               //
        && readRecord(object, "author", patch.author, mapAuthor)                     //
        && readArtwork(object, patch.artwork);
    if (!mapped)
        return -4;
    out = std::move(patch);
    return 0;
}

bool mapPatchExtendedFields(const json &object, PatchExtended &inOut)
{
    // Working on a copy keeps inOut unchanged on failure. Fields not read here, such as the listed
    // Patch part, keep inOut's values.
    PatchExtended record = inOut;
    const bool mapped = object.is_object()                                                   //
        && readText(object, "content", record.content)                                       //
        && readText(object, "code", record.code)                                             //
        && readList(object, "files", record.files, mapFile)                                  //
        && readText(object, "preview_url", record.preview_url)                               //
        && readText(object, "source_code_url", record.source_code_url)                       //
        && readText(object, "revision", record.revision)                                     //
        && readRecord(object, "license", record.license, mapTaxonomyInline, Presence::Optional);
    if (!mapped)
        return false;
    inOut = std::move(record);
    return true;
}

result_t mapTaxonomy(const json &object, Taxonomy &out)
{
    // As in mapPatch, out is default on failure and only gets the fully read taxonomy on success.
    out = Taxonomy();
    Taxonomy taxonomy;
    const bool mapped = object.is_object() && readInt(object, "id", taxonomy.id)
        && readText(object, "self", taxonomy.self) && readText(object, "name", taxonomy.name)
        && readText(object, "description", taxonomy.description) && readText(object, "slug", taxonomy.slug);
    if (!mapped)
        return -4;
    out = std::move(taxonomy);
    return 0;
}

namespace {

// Records are appended without clearing out. Malformed JSON gives -3, a non-array gives -4, and
// the first element that fails stops with -4, keeping the earlier records.
template<typename Record, typename Map>
result_t readArray(std::string_view body, std::vector<Record> &out, Map map)
{
    json document;
    if (!parseBody(body, document))
        return -3;
    if (!document.is_array())
        return -4;
    for (const json &element : document) {
        Record record;
        // mapPatch and mapTaxonomy answer -4 on failure, which this < 0 test catches.
        if (!element.is_object() || map(element, record) < 0)
            return -4;
        out.push_back(std::move(record));
    }
    return 0;
}

} // namespace

result_t readPatchList(std::string_view body, std::vector<Patch> &out)
{
    return readArray<Patch>(body, out, [](const json &object, Patch &record) { return mapPatch(object, record); });
}

result_t readTaxonomyList(std::string_view body, std::vector<Taxonomy> &out)
{
    return readArray<Taxonomy>(body, out,
                               [](const json &object, Taxonomy &record) { return mapTaxonomy(object, record); });
}

result_t readPatchExtended(std::string_view body, const Patch &listed, PatchExtended &out)
{
    json document;
    if (!parseBody(body, document))
        return -3;
    if (!document.is_object())
        return -4;
    PatchExtended record;
    // Only the Patch base is assigned, so the listed fields come from the listing; the body's own
    // Patch-level keys are never read.
    static_cast<Patch &>(record) = listed;
    if (!mapPatchExtendedFields(document, record))
        return -4;
    out = std::move(record);
    return 0;
}

} // namespace loomcrate
