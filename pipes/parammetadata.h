#pragma once

// Parameter metadata: a self-describing JSON array of a pipe's parameters, for the preset JSON
// import and AI clients. One entry per described parameter, in list order: "name", "key",
// "paramIndex", "mappable", "liveOnly", "jsonExportable" (present only as false), "availableWhen"
// (a condition of the parameter expression language, on the natural 6th and 7th options of a
// Degree to Note record), "dependencies" ("invalidatesLayout", "prerequisiteIndexes",
// "prerequisites", "prerequisiteKeys"), the value kind with its limits and options, and "default":
// the record's value in pipe JSON form. Built over a headless properties model. Every failure
// returns false with the text in *error when given. GUI thread only.

#include "pipecore/pipe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class EditorPipeRegistry;
class IParam;
class ILiveDeviceInfo;
class IPipeDocument;
class IPipeNameProvider;

// The entries of `record`'s parameters into *out (cleared first; on failure it holds the entries
// appended before it). The pipe id and document give the pipe's mappings to the editor pipe (0
// and no document mean none); the live facts and port names go to the headless model.
bool exportPipeParameterMetadata(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live,
                                 IPipeNameProvider *names, const pipe_t &record, QJsonArray *out, QString *error,
                                 const EditorPipeRegistry *registry = nullptr);

// The value kind members ("valueKind", "jsonType", limits, options) and "default" of one
// parameter's value into *out (cleared first).
bool describeParameterValue(const QVariant &value, const pipe_t &pipe, const IParam *param, QJsonObject *out,
                            QString *error);
