#pragma once

// The editor's texts and resources of pipe kinds and ports: display names, the canonical type keys
// (which also name the help pages), icon resource paths, port kinds and names. Pure functions of a
// record or a port number; they never change a record. Not to be confused with the engine's table
// of kind objects (pipecore/pipetypetable.h). GUI thread only.

#include "pipecore/pipe.h"

#include <QIcon>
#include <QString>

class IPipeNameProvider;

// The prefix of every icon resource path.
extern const char kPipeIconPrefix[]; // ":/zentrel_editor/Resources/"

// Port kinds by port number: 0-3 MIDI (DIN), 4-7 USB, 8-15 virtual, everything else none.
enum PortKind : int {
    PORT_KIND_MIDI = 0,
    PORT_KIND_USB = 1,
    PORT_KIND_VIRTUAL = 2,
    PORT_KIND_NONE = 3,
};

// The display name of the record's kind ("Unknown" for the empty type and ids 39-63; the two CC
// LFO kinds share "CC LFO"; Note to Degree in every lookup mode).
QString pipeTypeName(const pipe_t &pipe);
// The canonical type key ("midi-input", "cc-lfo", ...), empty for the empty type, ids 39-63 and an
// Input or Output on a port of kind none.
QString pipeTypeKey(const pipe_t &pipe);
// The icon resource path; empty for the empty type. `hybrid` asks for the icon of a kind that may
// be either a generator or a modifier (Clock, CC LFO, CC Table, CC/RPN/NRPN).
QString pipeIconPath(const pipe_t &pipe, bool hybrid);
// The icon of an Input or Output by the kind of its port; neither flag changes the result.
QString portIconPath(bool isInput, port_t port, bool hybrid);
// The icon drawn by the installed icon cache; a null icon when none is installed.
QIcon pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider);

int portKind(port_t port);
// "MIDI %1", "USB %1" or "Virtual %1" with the port's letter within its kind; empty for 16-255.
QString portName(port_t port);
// The user-facing name of a port: the kind's template around the best label the provider knows
// when that label is a user- or device-given name, else portName.
QString portDisplayName(const IPipeNameProvider &provider, port_t port, bool isInput);
