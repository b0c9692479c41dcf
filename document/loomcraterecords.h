#pragma once

// The patch-sharing service's records as far as the document and the window handle them: the
// result code of a request, a downloadable file and the full record of a patch, which travel with
// a patch dragged out of the patch browser (LoomcrateFileMimeData) and in the document's
// loomcratePresetDropped signal. Plain copyable values; a default record has every number 0 and
// every text and list empty. Texts are UTF-8 bytes as the service sent them.
//
// The patch-sharing library (loomcrate/) sits above the document and builds on these declarations
// instead of declaring its own: it adds the remaining fields of its records here, in their order,
// and keeps its JSON mapping to itself.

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

// One patch as a search lists it (the fields the editor reads so far).
struct Patch
{
    int id = 0;
    std::string link;     // the patch's web page
    int64_t updated_at = 0; // seconds since the epoch
    std::string title;
    int download_count = 0;
    std::vector<TaxonomyInline> categories;
    std::vector<TaxonomyInline> tags;
    Author author;

    bool operator==(const Patch &other) const = default;
};

// The full record of a patch, fetched before its file is downloaded.
struct PatchExtended : Patch
{
    std::string content; // the description as the service sent it
    std::vector<File> files;
    TaxonomyInline license; // id 0: no license named

    bool operator==(const PatchExtended &other) const = default;
};

// Registers the records as Qt meta-types under their namespaced names ("loomcrate::File",
// "loomcrate::PatchExtended", "loomcrate::result_t"), once per process. GUI thread.
void registerLoomcrateMetaTypes();

} // namespace loomcrate

Q_DECLARE_METATYPE(loomcrate::File)
Q_DECLARE_METATYPE(loomcrate::PatchExtended)
