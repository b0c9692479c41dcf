#pragma once

// Preset JSON import (PipelineModel::importPresetJson, declared in pipelinemodel.h): the way back
// from the text form of presetjson.h to a document's content. Two phases:
//
//   1. read and check the whole text without touching the document: the preset schema
//      (presetschema.h), then the import's own rules (accepted members, pipe positions, the pipe
//      JSON codec's parameters, mappable parameters, catalog products, comment storage), building
//      the staged rows below; the first fault ends the import with one message;
//   2. back the document up into a binary stream, clear it and rebuild it from the staged rows
//      (pipes, then mappings through PipelineModel::map, then comments); a fault restores the
//      backup and takes back the mapping steps already recorded.
//
// The text is outside input (preset files, the loopback interface, AI clients): nothing is sized
// by a count it carries, every member is checked before it is used. Messages count rows and pipes
// from 1. GUI thread only.

#include "document/pipelinemodel.h"

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

class IPipeNameProvider;

// One mapping of an imported pipe: the key (controller or note 0-127) it listens to and the hub
// record, with target pipe 0 and chain link 0 (the document fills both when it maps it).
struct ParsedMapping
{
    uint8_t slot = 0;
    mapping_t record = {};
};

// One imported pipe: its record after the parameters were applied, and its mappings in order.
struct ParsedPresetPipe
{
    pipe_t record = {};
    std::vector<ParsedMapping> mappings;
};

// One imported row: a pipeline with its pipes, or a comment.
struct ParsedPresetRow
{
    enum Kind : int32_t { PIPELINE = 0, COMMENT = 1 };

    int32_t kind = PIPELINE;
    QString comment;
    std::vector<ParsedPresetPipe> pipes;
};

// Everything phase 1 read: the description, the 32 preset port names (16 inputs, then 16
// outputs) and the rows in order.
struct ParsedPreset
{
    QString description;
    PortNameSet portNames;
    std::vector<ParsedPresetRow> rows;
};

// The member names each object of preset JSON may carry.
const QSet<QString> &presetRootKeys();
const QSet<QString> &pipelineRowKeys();
const QSet<QString> &commentRowKeys();
const QSet<QString> &presetPipeKeys();
const QSet<QString> &presetMappingKeys();

// The byte budget of the description, in UTF-8 bytes.
constexpr uint32_t kPresetDescriptionLimit = 1024;

// The most UTF-8 bytes of a preset port name: what the hub keeps of one (the naming dialogs and
// the loopback interface's port-name route keep names within it too).
constexpr uint32_t kPortNameByteLimit = 32;

// The longest port name, in UTF-16 units, that a preset file may hold. The naming dialogs and the
// hub keep a name within 32 UTF-8 bytes, and a hub answer carries at most 255; a longer name is
// no name but a damaged or made-up file, and would freeze the views that show it.
constexpr uint32_t kPortNameReadUnits = 1024;

// True when every member name of the object is in `accepted`; else false with "<context> contains
// unsupported key "<name>"." for the first one in ascending name order.
bool checkSupportedKeys(const QJsonObject &object, const QSet<QString> &accepted, const QString &context,
                        QString *error);
// True when the description takes at most kPresetDescriptionLimit UTF-8 bytes; else false with
// "Description exceeds the UTF-8 byte limit of 1024 bytes (<used> used).".
bool checkDescriptionLimit(const QString &description, QString *error);
// Empty names pass; others must fit kPortNameByteLimit UTF-8 bytes, else false with "Port name
// for "<key>" exceeds the UTF-8 byte limit of 32 bytes (<n> used).".
bool checkPortNameBytes(const QString &name, const QString &key, QString *error);
// The 32 preset port names of a "portNames" object into *names (cleared first): "inputs" for
// names 0-15, "outputs" for 16-31, each member named by a canonical port name ("MIDI A" ..
// "Virtual H", exact) with a string value, which becomes that port's name unchanged. A direction
// that is absent or no object counts as empty; other members are not looked at. A name longer than
// kPortNameReadUnits is refused, as the binary preset stream refuses it, so that no saved preset
// fails to reopen; then a name beyond what the hub keeps (checkPortNameBytes), which the hub would
// silently not take.
bool importPortNamesJson(const QJsonObject &portNames, PortNameSet *names, QString *error);
// The input port a mapping's "port" text names: a canonical port name, else the name provider's
// label of an input port (portDisplayName), the first equal one in port order. False with *port
// 255 when none is equal. A null provider knows only the canonical names.
bool resolveMappingPort(const IPipeNameProvider *names, const QString &text, port_t *port);

// Phase 1 over a parsed root object, for the document `document` (its mapping capacity, comment
// capacity, catalog and pipe JSON codec context): the staged preset into *out, or false with the
// message. Warnings (unknown catalog products) are appended to *warnings. The document is not
// changed.
bool parsePresetJson(PipelineModel &document, const QJsonObject &root, IPipeNameProvider *names,
                     ILiveDeviceInfo *live, ParsedPreset *out, QString *error, QStringList *warnings);
