#pragma once

// Port names as the loopback interface reads and sets them: GET "/api/v1/port-names" (the preset,
// default and effective names of the hub's 16 input and 16 output ports, and a fixed table of the
// port groups) and POST "/api/v1/set-port-names" (preset names as one undo step of the document,
// or the hub's default names at once while a hub is in sync). Ports are named by their keys
// ("MIDI A" ... "MIDI D", "USB A" ... "USB D", "Virtual A" ... "Virtual H"); a name takes at most
// 32 UTF-8 bytes. Request bodies are outside input: a refused request changes no name. GUI thread
// only.

// The byte limit of a name and its check (kPortNameByteLimit, checkPortNameBytes) are the preset
// reader's, so that a name the route refuses is refused by a patch and a preset file too.
#include "document/presetjsonimport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>

class IPipeNameProvider;
class ISync;
class PipelineModel;

// 32 names, index direction * 16 + port (inputs first); empty: no name at that level.
using PortNameArray = std::array<QString, 32>;

// "MIDI %1", "USB %1" or "Virtual %1" with the port's letter in its group; empty above 15.
QString portKey(int port);
// The port whose key is exactly `key`; false (and *port 0) for none.
bool portIndexForKey(const QString &key, uint8_t *port);

// {"inputs": {key: name, ...}, "outputs": {...}} of the provider's names of that source (1 the
// default names, 2 the preset names: null where empty; 3 the effective names: the key where
// empty).
QJsonObject portNamesJson(const IPipeNameProvider &provider, int source);

// The six port groups in order, each {"count", "direction", "ports", "portType", "usage"}.
QJsonArray portSummaryTable();
// Appends one such group.
void portListJson(QJsonArray *table, const QString &portType, const QString &direction, const QJsonArray &ports,
                  const QString &usage);

// GET "/api/v1/port-names" of a document: {"connected", "defaultPortNames", "effectivePortNames",
// "ok", "portNameOverrideOrder", "portNameUtf8BytesTotal", "portSummaryTable",
// "presetPortNames", "revision"}.
QJsonObject portNamesAnswer(const PipelineModel &document, const ISync &sync, const IPipeNameProvider &provider);

// The provider's 32 names of a source.
PortNameArray collectPortNames(const IPipeNameProvider &provider, int source);
bool portNamesEqual(const PortNameArray &a, const PortNameArray &b);

// Applies the request's "portNames" to `names` (ports it does not name keep theirs) and echoes
// what it applied in *applied (null for a name cleared). False with the first fault's text; then
// nothing is applied.
bool parsePortNamesPatch(const QJsonObject &portNames, PortNameArray *names, QJsonObject *applied, QString *error);

// POST "/api/v1/set-port-names" on a document: {"destination", "ok", "operation": "set_port_names",
// "portNames", "revision"} or a refusal (400, 409 "Revision mismatch." or no device session). `sync`
// says whether a device session is active; the document writes default names through its own.
QJsonObject setPortNamesFromRequest(PipelineModel &document, const ISync &sync, const IPipeNameProvider &provider,
                                    const QJsonObject &body, int *status);
