#pragma once

// The records of the service's JSON answers (nlohmann-json). A field is read when its key is
// there with the expected type; an absent key fails a required field, and a value of another
// type fails any field but an optional one holding null. Int fields take a whole JSON number
// within 32 signed bits; timestamps a text (unreadable: -1, the field still reads); lists an
// array whose elements map as records (an element that does not map adds a default record);
// sub-records an object (one that does not map becomes the default record). Records are read in
// their fields' order and stop at the first failing field. Nothing throws; any thread.

#include "document/loomcraterecords.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

namespace loomcrate {

// Answers larger than this are refused before they are parsed (-4).
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

// 0, or -4 with out reset to the default record.
result_t mapPatch(const nlohmann::json &object, Patch &out);
// The seven fields that the full record adds to a listed patch; false, with inOut unchanged, when
// one fails.
bool mapPatchExtendedFields(const nlohmann::json &object, PatchExtended &inOut);
// 0, or -4 with out reset.
result_t mapTaxonomy(const nlohmann::json &object, Taxonomy &out);
// The default record when a field fails.
TaxonomyInline mapTaxonomyInline(const nlohmann::json &object);
Author mapAuthor(const nlohmann::json &object);
File mapFile(const nlohmann::json &object);

// Bodies: one JSON document, white space around it allowed; -3 when it is not well-formed JSON.
// The array readers append each element's record to out and stop with -4 at a document that is
// not an array, or an element that is not an object or does not map (the records before it
// stay); else 0.
result_t readPatchList(std::string_view body, std::vector<Patch> &out);
result_t readTaxonomyList(std::string_view body, std::vector<Taxonomy> &out);
// A single patch's full record: the listed record with the extended fields of the body, which
// must be an object (else -4, as for a field that fails); out is changed only on success (0).
result_t readPatchExtended(std::string_view body, const Patch &listed, PatchExtended &out);

} // namespace loomcrate
