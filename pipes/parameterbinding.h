#pragma once

// Applying a binding chosen in the parameter picker to a CC, RPN or NRPN pipe record. A binding is
// one way to reach one synthesizer parameter, carried as a JSON object (the binding JSON): the
// catalog makes them from its database rows or from the standard RPN list, and the document applies
// the chosen one through applyBindingToPipe. Works on records only; any thread.

#include "pipecore/pipe.h"

#include <QJsonObject>

// True for the controller kinds a binding applies to: CC (35), RPN (36) and NRPN (37).
bool isCCPipe(const pipe_t &pipe);

// Computes in *out the record `pipe` becomes with `binding` applied: protocol (type), address,
// range and resolution, update-on, catalog product, the always-emit flags and, when the binding
// names one, the fixed channel. False, with *out unspecified, when the pipe is no controller pipe
// or the binding is incomplete or out of range; the document turns that into its own message.
bool applyBindingToPipe(const pipe_t &pipe, const QJsonObject &binding, pipe_t *out);
