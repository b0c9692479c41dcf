/*
 * Checks how JSON records from the service become Patch, PatchExtended, Taxonomy, Author and File
 * values, and how the list and full-record readers turn raw bodies into them. The two helpers
 * build one complete patch and one set of extended fields, and each table case changes a single
 * key of a fresh copy before mapping. The results seen here are 0 for success, -4 for valid JSON
 * of the wrong shape and -3 for a body that does not parse. A failed mapPatch or mapTaxonomy
 * resets its target to the default, while the extended mapper and the full-record reader leave
 * their target untouched.
 */
#include "loomcrate/client/mapping.h"

#include <QMetaType>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace loomcrate;
using nlohmann::json;

namespace {

// Three-key object used for inline terms and authors; the cases below drop one key from it to show
// an element falling back to its default.
json termJson(int id, const char *slug, const char *name)
{
    return json{{"id", id}, {"slug", slug}, {"name", name}};
}

// Holds every key mapPatch reads, each with the right JSON type, so the single change a case makes
// is the only thing that can make mapping fail.
json patchJson()
{
    return json{
        {"id", 12},
        {"self", "https://lc.example/api/alpha/patches/12"},
        {"link", "https://lc.example/patches/arp/"},
        {"created_at", "2021-03-04T10:20:30+02:00"},
        {"updated_at", "2021-03-05T10:20:30+00:00"},
        {"slug", "arp"},
        {"title", "Arp"},
        {"excerpt", "<p>An arp</p>"},
        {"comment_count", 1},
        {"view_count", 2},
        {"like_count", 3},
        {"download_count", 4},
        {"categories", json::array({termJson(3, "arp", "Arp"), termJson(4, "lead", "Lead")})},
        {"tags", json::array({termJson(9, "fast", "Fast")})},
        {"platform", termJson(7, "zentrel", "Zentrel")},
        {"state", termJson(1, "published", "Published")},
        {"author", termJson(5, "bob", "Bob")},
        {"artwork", json{{"url", "https://lc.example/a.png"}}},
    };
}

// Holds only the keys added by the full record; base patch keys are absent because the extended
// mapper is applied on top of an already mapped Patch.
json extendedJson()
{
    return json{
        {"content", "<p>All about it</p>"},
        {"code", "abc"},
        {"files", json::array({json{{"id", 1}, {"url", "https://lc.example/f.ztp"}, {"filesize", 9}, {"filename", "f.ztp"}}})},
        {"preview_url", "https://lc.example/p"},
        {"source_code_url", ""},
        {"revision", "2"},
        {"license", termJson(2, "cc", "CC")},
    };
}

} // namespace

TEST(LoomcrateMapping, ACompletePatchMapsEveryFieldInOrder)
{
    Patch patch;
    ASSERT_EQ(mapPatch(patchJson(), patch), 0);
    EXPECT_EQ(patch.id, 12);
    EXPECT_EQ(patch.self, "https://lc.example/api/alpha/patches/12");
    EXPECT_EQ(patch.link, "https://lc.example/patches/arp/");
    // 10:20:30 at +02:00 is 08:20:30 UTC, so the offset is subtracted from 1614853230 (10:20:30
    // UTC that day): 1614853230 - 7200 = 1614846030.
    EXPECT_EQ(patch.created_at, 1614846030);
    // Same clock time a day later at offset zero: 1614853230 + 86400.
    EXPECT_EQ(patch.updated_at, 1614939630);
    EXPECT_EQ(patch.slug, "arp");
    EXPECT_EQ(patch.title, "Arp");
    EXPECT_EQ(patch.excerpt, "<p>An arp</p>");
    EXPECT_EQ(std::vector<int>({patch.comment_count, patch.view_count, patch.like_count, patch.download_count}),
              std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(patch.categories, std::vector<TaxonomyInline>({{3, "arp", "Arp"}, {4, "lead", "Lead"}}));
    EXPECT_EQ(patch.tags, std::vector<TaxonomyInline>({{9, "fast", "Fast"}}));
    EXPECT_EQ(patch.platform, (TaxonomyInline{7, "zentrel", "Zentrel"}));
    EXPECT_EQ(patch.state, (TaxonomyInline{1, "published", "Published"}));
    EXPECT_EQ(patch.author, (Author{5, "bob", "Bob"}));
    // The artwork object is flattened to its url string.
    EXPECT_EQ(patch.artwork, "https://lc.example/a.png");
}

TEST(LoomcrateMapping, PatchFieldsFollowTheRulesOfPresenceAndType)
{
    struct Case
    {
        const char *name;
        std::function<void(json &)> change;
        result_t result;
        std::function<void(const Patch &)> check;
    };
    // Absent, null or url-less artwork gives an empty string, but non-object artwork fails. A term
    // or tag missing a key, or a tag that is not an object, becomes a default element, while
    // excerpt, author and the integer fields are required. Numbers must fit a signed 32-bit int:
    // 12.0 is taken as 12, but 12.5, 2^31, -2^31-1 and 1e30 each give -4.
    const Case cases[] = {
        {"no artwork", [](json &j) { j.erase("artwork"); }, 0, [](const Patch &p) { EXPECT_EQ(p.artwork, ""); }},
        {"null artwork", [](json &j) { j["artwork"] = nullptr; }, 0, [](const Patch &p) { EXPECT_EQ(p.artwork, ""); }},
        {"artwork without url", [](json &j) { j["artwork"] = json::object(); }, 0,
         [](const Patch &p) { EXPECT_EQ(p.artwork, ""); }},
        {"artwork as text", [](json &j) { j["artwork"] = "https://lc.example/a.png"; }, -4, nullptr},
        {"no excerpt", [](json &j) { j.erase("excerpt"); }, -4, nullptr},
        {"null excerpt", [](json &j) { j["excerpt"] = nullptr; }, -4, nullptr},
        {"platform without name", [](json &j) { j["platform"].erase("name"); }, 0,
         [](const Patch &p) { EXPECT_EQ(p.platform, TaxonomyInline()); }},
        {"platform as number", [](json &j) { j["platform"] = 7; }, -4, nullptr},
        {"date without a time", [](json &j) { j["created_at"] = "2021-03-04"; }, 0,
         [](const Patch &p) { EXPECT_EQ(p.created_at, -1); }},
        {"timestamp as number", [](json &j) { j["updated_at"] = 1614846030; }, -4, nullptr},
        {"tag without name", [](json &j) { j["tags"].push_back(json{{"id", 10}, {"slug", "x"}}); }, 0,
         [](const Patch &p) {
             // The nameless tag stays in the list as a default entry, so the list length still
             // equals the JSON array length.
             EXPECT_EQ(p.tags, std::vector<TaxonomyInline>({{9, "fast", "Fast"}, TaxonomyInline()}));
         }},
        {"tag that is no object", [](json &j) { j["tags"].push_back(5); }, 0,
         [](const Patch &p) { EXPECT_EQ(p.tags.size(), 2u); }},
        {"categories as object", [](json &j) { j["categories"] = json::object(); }, -4, nullptr},
        {"whole float id", [](json &j) { j["id"] = 12.0; }, 0, [](const Patch &p) { EXPECT_EQ(p.id, 12); }},
        {"fractional id", [](json &j) { j["id"] = 12.5; }, -4, nullptr},
        {"id past 32 bits", [](json &j) { j["view_count"] = 2147483648LL; }, -4, nullptr},
        {"id below 32 bits", [](json &j) { j["view_count"] = -2147483649LL; }, -4, nullptr},
        {"lowest int", [](json &j) { j["like_count"] = -2147483648LL; }, 0,
         [](const Patch &p) { EXPECT_EQ(p.like_count, INT32_MIN); }},
        {"huge float", [](json &j) { j["like_count"] = 1e30; }, -4, nullptr},
        {"id as text", [](json &j) { j["id"] = "12"; }, -4, nullptr},
        {"no author", [](json &j) { j.erase("author"); }, -4, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json object = patchJson();
        c.change(object);
        Patch patch;
        // Preloading a field shows that failure clears the whole record and success overwrites it,
        // so no old value survives either way.
        patch.title = "stale";
        EXPECT_EQ(mapPatch(object, patch), c.result);
        if (c.result < 0) {
            EXPECT_EQ(patch, Patch()) << "a patch that does not map comes back as the default record";
        } else if (c.check) {
            c.check(patch);
        }
    }
}

TEST(LoomcrateMapping, ExtendedFieldsMapOnTopOfTheListedRecord)
{
    PatchExtended record;
    ASSERT_EQ(mapPatch(patchJson(), record), 0);
    // Snapshot of the base record, so the check below can show that the extended mapper writes
    // none of the Patch fields.
    const PatchExtended listed = record;
    ASSERT_TRUE(mapPatchExtendedFields(extendedJson(), record));
    EXPECT_EQ(static_cast<const Patch &>(record), static_cast<const Patch &>(listed));
    EXPECT_EQ(record.content, "<p>All about it</p>");
    EXPECT_EQ(record.code, "abc");
    EXPECT_EQ(record.files, std::vector<File>({{1, "https://lc.example/f.ztp", 9, "f.ztp"}}));
    EXPECT_EQ(record.preview_url, "https://lc.example/p");
    EXPECT_EQ(record.revision, "2");
    EXPECT_EQ(record.license, (TaxonomyInline{2, "cc", "CC"}));

    struct Case
    {
        const char *name;
        std::function<void(json &)> change;
        bool mapped;
    };
    // License may be null or missing, but a license of the wrong type, null files or a missing
    // revision rejects the whole record.
    const Case cases[] = {
        {"null license", [](json &j) { j["license"] = nullptr; }, true},
        {"no license", [](json &j) { j.erase("license"); }, true},
        {"license as text", [](json &j) { j["license"] = "cc"; }, false},
        {"null files", [](json &j) { j["files"] = nullptr; }, false},
        {"no revision", [](json &j) { j.erase("revision"); }, false},
        {"file without size", [](json &j) { j["files"][0].erase("filesize"); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json object = extendedJson();
        c.change(object);
        // Each case starts from the mapped listing, so after a failure the target can be compared
        // with it exactly.
        PatchExtended target = listed;
        EXPECT_EQ(mapPatchExtendedFields(object, target), c.mapped);
        if (!c.mapped) {
            EXPECT_EQ(target, listed) << "a record that does not map leaves the target as it was";
        }
    }
    // The size-less file case above only checks success; this repeats it to show that the file
    // becomes a default File rather than failing the record.
    json noSize = extendedJson();
    noSize["files"][0].erase("filesize");
    PatchExtended target = listed;
    ASSERT_TRUE(mapPatchExtendedFields(noSize, target));
    EXPECT_EQ(target.files, std::vector<File>({File()})) << "a file that does not map is a default file";
}

TEST(LoomcrateMapping, TaxonomiesNeedAllFiveFields)
{
    const json complete = {{"id", 3}, {"self", "s"}, {"name", "Arp"}, {"description", "d"}, {"slug", "arp"}};
    Taxonomy taxonomy;
    ASSERT_EQ(mapTaxonomy(complete, taxonomy), 0);
    EXPECT_EQ(taxonomy, (Taxonomy{3, "s", "Arp", "d", "arp"}));
    // Removing any one of the five keys gives -4 and resets the target, even though the successful
    // mapping just above had filled it.
    for (const char *key : {"id", "self", "name", "description", "slug"}) {
        SCOPED_TRACE(key);
        json missing = complete;
        missing.erase(key);
        EXPECT_EQ(mapTaxonomy(missing, taxonomy), -4);
        EXPECT_EQ(taxonomy, Taxonomy());
    }
    // The inline and author mappers return a value and show failure only by returning the default,
    // here for an array input and for a null name.
    EXPECT_EQ(mapTaxonomyInline(json::array()), TaxonomyInline());
    EXPECT_EQ(mapAuthor(json{{"id", 1}, {"slug", "a"}, {"name", nullptr}}), Author());
    EXPECT_EQ(mapFile(json{{"id", 1}, {"url", "u"}, {"filesize", 2}, {"filename", "f"}}), (File{1, "u", 2, "f"}));
}

TEST(LoomcrateMapping, ArrayReadersStopAtTheFirstElementThatDoesNotMap)
{
    struct Case
    {
        const char *name;
        std::string body;
        result_t result;
        size_t records;
    };
    const std::string good = patchJson().dump();
    json bad = patchJson();
    bad.erase("excerpt");
    // Whitespace around the array is accepted. A body that does not parse, has content after the
    // array or holds invalid UTF-8 gives -3, while valid JSON that is not an array of patches
    // gives -4. In "bad second" the first patch stays appended and reading stops at the second, so
    // the third is never added.
    const Case cases[] = {
        {"empty array", " [ ] \n", 0, 0},
        {"two patches", "[" + good + "," + good + "]", 0, 2},
        {"two numbers", "[1,2]", -4, 0},
        {"bad second", "[" + good + "," + bad.dump() + "," + good + "]", -4, 1},
        {"object", good, -4, 0},
        {"truncated", "[" + good, -3, 0},
        {"opening brace", "{", -3, 0},
        {"trailing content", "[] []", -3, 0},
        {"empty body", "", -3, 0},
        {"invalid UTF-8", "[\"\xff\"]", -3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Patch> patches(1); // records already held stay, new ones are appended
        EXPECT_EQ(readPatchList(c.body, patches), c.result);
        // One element held before the call, plus the records each case appends.
        EXPECT_EQ(patches.size(), 1 + c.records);
    }
    std::vector<Taxonomy> terms;
    EXPECT_EQ(readTaxonomyList(R"([{"id":1,"self":"s","name":"n","description":"d","slug":"x"}])", terms), 0);
    EXPECT_EQ(terms.size(), 1u);
    // A term missing keys makes the whole list read return -4.
    EXPECT_EQ(readTaxonomyList(R"([{"id":1}])", terms), -4);
}

TEST(LoomcrateMapping, AFullRecordBodyMustBeAnObject)
{
    Patch listed;
    ASSERT_EQ(mapPatch(patchJson(), listed), 0);
    PatchExtended out;
    out.title = "kept";
    // An array body is valid JSON of the wrong shape (-4) and a lone brace does not parse (-3); in
    // both, and in the null-files case, out keeps its title.
    EXPECT_EQ(readPatchExtended("[]", listed, out), -4);
    EXPECT_EQ(readPatchExtended("{", listed, out), -3);
    json noFiles = extendedJson();
    noFiles["files"] = nullptr;
    EXPECT_EQ(readPatchExtended(noFiles.dump(), listed, out), -4);
    EXPECT_EQ(out.title, "kept");
    // The base fields come from the listed record, not from the body.
    json body = extendedJson();
    body["title"] = "Other";
    ASSERT_EQ(readPatchExtended(body.dump(), listed, out), 0);
    EXPECT_EQ(out.title, "Arp");
    // Only the extended keys are read from the body, so revision comes from it while the title
    // came from the listed record.
    EXPECT_EQ(out.revision, "2");
}

TEST(LoomcrateRecords, RecordsAreRegisteredUnderTheirNamespacedNames)
{
    // Lookups use the namespace-qualified names, and the QVariant round trip below compares with
    // Patch's equality operator.
    registerLoomcrateMetaTypes();
    for (const char *name : {"loomcrate::Patch", "loomcrate::PatchExtended", "loomcrate::File", "loomcrate::Author",
                             "loomcrate::TaxonomyInline", "loomcrate::result_t"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType);
    }
    Patch patch;
    patch.id = 5;
    EXPECT_EQ(QVariant::fromValue(patch).value<Patch>(), patch);
}
