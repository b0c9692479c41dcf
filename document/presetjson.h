#pragma once

// Preset JSON: the text form of one document, in which the window saves a preset as JSON and the
// loopback interface hands the open preset to AI tools. One object, written compact (no blanks,
// no line breaks) in UTF-8, every object's members in ascending name order:
//
//   "$schema"     the preset schema's identifier (kPresetSchemaId, presetschema.h)
//   "description" the document's description, also when empty
//   "portNames"   only when a preset port name is overridden: {"inputs": {...}, "outputs": {...}},
//                 each only when non-empty, canonical port name -> preset name
//   "rows"        one object per row, in row order: {"pipes": [...], "rowType": "pipeline"} or
//                 {"comment": text, "rowType": "comment"}
//   "version"     1
//
// A pipe is {"mappings", "parameters", "product", "type"}: the type's display name
// (pipeDisplayName), the parameters and mappings of the pipe JSON codec (exportPipeJsonText), each
// only when non-empty, and for a CC, RPN or NRPN pipe whose catalog product the catalog knows, the
// product's manufacturer and name. PipelineModel::exportPresetJson (declared in pipelinemodel.h,
// defined in presetjson.cpp) writes it: the text straight from the document (JsonTextWriter, the
// codec's exportPipeJsonText), the bytes Qt's writer gives for the same objects, without building
// QJsonObject trees (the loopback interface exports the whole preset for every read and edit).
// GUI thread only.

#include <QJsonObject>

class PipelineModel;

// The JSON format version written into "version".
constexpr int kPresetJsonVersion = 1;

// The port-name object of the document into *out (cleared first): per direction ("inputs",
// "outputs") every port 0-15 whose preset name (set 0) is non-empty and differs from the port's
// canonical name ("MIDI A" .. "Virtual H"), keyed by that canonical name; a direction without any
// is left out, so *out is empty when no name is overridden. The device's default names are never
// written.
void exportPortNamesJson(const PipelineModel &document, QJsonObject *out);
