#pragma once

// Replacing the whole preset from preset JSON, the loopback interface's way of applying an AI
// client's edits: PipelineModel::replaceFromJson, isEquivalentToJson and
// replaceFromJsonIfEquivalent (declared in pipelinemodel.h, defined in presetjsonreplace.cpp), and
// the comparison behind the equivalence check.
//
// Two presets are equivalent when their JSON objects are equal after normalisation: "version",
// "name" and "usbFilters" do not count, a missing "description" equals the empty one, an empty
// "portNames" equals none, and a mapped parameter's value (which follows incoming MIDI) is not
// compared. Everything else counts, in order: "$schema", the rows, their pipes and mappings, and
// members such as "row", "address" or "broken". GUI thread only.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ILiveDeviceInfo;
class IPipeNameProvider;
class PipelineModel;

// The document's export (exportPresetJson, no warning list) parsed back into *out; false with
// "Failed to open preset export buffer for equivalence check.", the export's own message, or
// "Failed to parse exported preset JSON for equivalence check.".
bool exportPresetJsonObject(PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live,
                            QJsonObject *out, QString *error);
// The bytes as a JSON object; false with "Failed to parse preset JSON for equivalence check: <the
// parser's reason>" or "Preset JSON for equivalence check must be an object.".
bool parsePresetJsonObject(const QByteArray &bytes, QJsonObject *out, QString *error);
// Removes "version", "name" and "usbFilters"; adds an absent "description" as ""; removes a
// "portNames" that is no object or an empty one; normalises the pipes of every pipeline row
// (normalizePipeJsonForComparison) and writes "rows" back (an empty array when it was none).
void normalizePresetJsonForComparison(QJsonObject &preset);
// Removes from "parameters" every parameter a mapping names, then drops "parameters" and
// "mappings" when empty (or no object / no array).
void normalizePipeJsonForComparison(QJsonObject &pipe);
// The same JSON type and equal values: numbers equal as doubles, arrays element by element in
// order, objects member by member; null equals null and undefined equals undefined.
bool jsonValuesEqual(const QJsonValue &a, const QJsonValue &b);
