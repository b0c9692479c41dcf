#pragma once

// Pipe JSON: the one JSON form of a single pipe's settings, as preset JSON, the loopback interface
// and AI clients carry it. The "parameters" object holds one member per exported parameter, named
// by the parameter's machine key: integers for integer and note values (-1 for an optional note
// that is off), numbers rounded to the value's decimals, port names ("MIDI A" .. "Virtual H"),
// booleans, option machine tokens, and range lists as arrays of integers and [low, high] pairs.
// The "mappings" array holds one object per controller mapping that targets the pipe. Callers add
// their own members beside these.
//
// Export and import never touch the shown properties panel: each builds a headless properties
// model (HeadlessPipeModel) and asks the pipe's editor class. The import applies the parameters in
// passes through a staging store in dependency order (a parameter after its prerequisites), so a
// parameter that reshapes the list is set before the parameters it makes available.
//
// The parameters object is outside input (preset files, the loopback interface, AI clients): every
// value is checked against its parameter's type and limits and refused with a fixed English text (a
// number with a fraction where a whole number belongs included); nothing is sized by it beyond the
// parameter's own storage limit. Every failure returns false with the text in *error when given; no
// partial result is ever returned. GUI thread only.
//
// Whatever record the hub accepts goes through: a value the form cannot hold is written as the
// nearest one it holds with a warning, and the import gives back what the export wrote
// (pipejsonexact.h).

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <string>
#include <vector>

class EditorPipeRegistry;
class IModelPipe;
class IParam;
class ILiveDeviceInfo;
class IPipeDocument;
class IPipeNameProvider;
class JsonTextWriter;

// Machine key -> paramIndex of the parameters a mapping may target by key.
using MappableKeys = QMap<QString, int32_t>;

// Every mappable parameter that is available for the record; for the CC, RPN, NRPN and note-lookup
// kinds (types 35-38), whose lists change with the record, every mappable parameter. A later
// parameter with the same key replaces an earlier one.
MappableKeys mappableKeys(const IModelPipe &editorPipe, const pipe_t &record);

// The parameters of `record` into *parameters and, when `mappings` is given, the mappings of pipe
// `pipeId` in the document into *mappings (empty without a document or pipe id). *keys, when
// given, gets the mappable keys. The live facts and port names go to the headless model; a null
// registry is the one of every kind.
//
// A value that the JSON form holds is written exactly. A stored value that it cannot hold (a clock
// count that is none of a list's divisions) is written as the nearest value it can hold, and
// *warnings, when given, gets one text for it naming the parameter:
//   Parameter "<name>" (<key>) is <shown text>, which JSON cannot hold; written as the nearest
//   value "<token>".
bool exportPipeJson(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                    const pipe_t &record, QJsonObject *parameters, QJsonArray *mappings, MappableKeys *keys,
                    QString *error, const EditorPipeRegistry *registry = nullptr, QStringList *warnings = nullptr);

// The same export as JSON text (jsontextwriter.h), byte for byte what Qt writes for exportPipeJson's
// objects: *parameters gets the parameters object, *mappings the mappings array, each left empty
// when it would have no member. The same failures with the same texts; the registry of every kind.
// `infos`, when given, are the document's mappings of the pipe as MidiMappings::paramInfos gives
// them (a whole-preset export gathers them for every pipe in one walk). The same warnings.
bool exportPipeJsonText(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                        const pipe_t &record, std::string *parameters, std::string *mappings, QString *error,
                        const std::vector<MidiMappings::param_info_t> *infos = nullptr,
                        QStringList *warnings = nullptr);

// Applies `parameters` to `record` and writes the result to *result (untouched on failure). A
// member the object does not name keeps the record's value, and so does one the record already
// reads as (a percentage over a finer byte keeps the byte). The record is staged as a row of its
// own when it starts a pipeline and is no generator or `keepGeneratorAsSource` is set, else behind
// a staging Input on MIDI A (a generator then becomes a modifier). *keys, when given, gets the
// mappable keys of the result.
bool importPipeJson(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                    const pipe_t &record, const QJsonObject &parameters, pipe_t *result, MappableKeys *keys,
                    QString *error, bool keepGeneratorAsSource, const EditorPipeRegistry *registry = nullptr);

// The JSON form of one parameter value; null for a button and on error (with *error set). A value
// written as the nearest one the form holds sets *warning (when given) to the text above.
QJsonValue exportParameterValueJson(const QVariant &value, const pipe_t &pipe, const IParam *param, QString *error,
                                    QString *warning = nullptr);

// exportParameterValueJson's value written to `out`; false with *error set where that one fails.
bool writeParameterValueJson(JsonTextWriter &out, const QVariant &value, const pipe_t &pipe, const IParam *param,
                             QString *error, QString *warning = nullptr);

// Reads one parameter value: `current` (the parameter's value for `pipe`) gives the type and the
// limits. *result is a value the parameter's setValue takes: a plain bool for a boolean, else a
// value of the current type with the imported value and the current limits.
bool importParameterValueJson(const QJsonValue &json, const QVariant &current, const pipe_t &pipe, const IParam *param,
                              QVariant *result, QString *error);

// The port of a canonical port name ("MIDI A" .. "Virtual H", case-sensitive); -1 for any other.
int32_t portFromName(const QString &name);
