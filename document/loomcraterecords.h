#pragma once

// The patch-sharing service's records: the result code of a request, the taxonomy terms, a
// downloadable file, a patch as a search lists it and its full record, which travel with a patch
// dragged out of the patch browser (LoomcrateFileMimeData), in the document's
// loomcratePresetDropped signal and through the browser's model and signals. Plain copyable
// values; a default record has every number 0 and every text and list empty. Texts are UTF-8 bytes
// as the service sent them.
//
// The patch-sharing library (loomcrate/) sits above the document and uses these declarations
// instead of declaring its own; its JSON mapping stays in that library.

#include <QMetaType>

#include <cstdint>
#include <string>
#include <vector>

namespace loomcrate {

// 0 or more: success (a count for listing calls); negative: the failure's code.
using result_t = int32_t;

// A downloadable file of a patch.
struct File
{
    int id = 0;
    std::string url;
    int filesize = 0; // bytes
    std::string filename;

    bool operator==(const File &other) const = default;
};

// A term named inside a patch record (a category, a tag, a license).
struct TaxonomyInline
{
    int id = 0; // 0: none
    std::string slug;
    std::string name;

    bool operator==(const TaxonomyInline &other) const = default;
};

// The author of a patch.
struct Author
{
    int id = 0;
    std::string slug;
    std::string name;

    bool operator==(const Author &other) const = default;
};

// A full taxonomy term, as the service lists its categories, platforms, states and licenses.
struct Taxonomy
{
    int id = 0;
    std::string self; // the address of the term's own resource
    std::string name;
    std::string description;
    std::string slug;

    bool operator==(const Taxonomy &other) const = default;
};

// One patch as a search lists it.
struct Patch
{
    int id = 0;
    std::string self;        // the address of the patch's own resource
    std::string link;        // the patch's web page
    int64_t created_at = 0;  // seconds since the epoch; -1 when the service's text was unreadable
    int64_t updated_at = 0;  // as created_at
    std::string slug;
    std::string title;
    std::string excerpt;
    int comment_count = 0;
    int view_count = 0;
    int like_count = 0;
    int download_count = 0;
    std::vector<TaxonomyInline> categories;
    std::vector<TaxonomyInline> tags;
    TaxonomyInline platform;
    TaxonomyInline state;
    Author author;
    std::string artwork; // the artwork image's address; empty when the patch has none

    bool operator==(const Patch &other) const = default;
};

// The full record of a patch, fetched before its file is downloaded.
struct PatchExtended : Patch
{
    std::string content; // the description as the service sent it (HTML)
    std::string code;
    std::vector<File> files;
    std::string preview_url;
    std::string source_code_url;
    std::string revision;
    TaxonomyInline license; // id 0: no license named

    bool operator==(const PatchExtended &other) const = default;
};

// Registers the records as Qt meta-types under their namespaced names ("loomcrate::Patch",
// "loomcrate::PatchExtended", "loomcrate::File", "loomcrate::Author", "loomcrate::TaxonomyInline",
// "loomcrate::result_t"), once per process. GUI thread.
void registerLoomcrateMetaTypes();

} // namespace loomcrate

Q_DECLARE_METATYPE(loomcrate::File)
Q_DECLARE_METATYPE(loomcrate::TaxonomyInline)
Q_DECLARE_METATYPE(loomcrate::Author)
Q_DECLARE_METATYPE(loomcrate::Patch)
Q_DECLARE_METATYPE(loomcrate::PatchExtended)
