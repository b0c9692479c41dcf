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

// One patch as a search lists it (the fields the editor reads so far).
struct Patch
{
    int id = 0;
    std::string link; // the patch's web page
    std::string title;

    bool operator==(const Patch &other) const = default;
};

// The full record of a patch, fetched before its file is downloaded.
struct PatchExtended : Patch
{
    std::vector<File> files;

    bool operator==(const PatchExtended &other) const = default;
};

// Registers the records as Qt meta-types under their namespaced names ("loomcrate::File",
// "loomcrate::PatchExtended", "loomcrate::result_t"), once per process. GUI thread.
void registerLoomcrateMetaTypes();

} // namespace loomcrate

Q_DECLARE_METATYPE(loomcrate::File)
Q_DECLARE_METATYPE(loomcrate::PatchExtended)
