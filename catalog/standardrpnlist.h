#pragma once

// The built-in list of registered parameters (RPN) that the MIDI standard defines, kept as the
// resource ":/zentrel_editor/Resources/standard-rpn.json" so that RPN names and bindings never
// depend on the downloaded catalog file. Any thread.

#include <QJsonArray>
#include <QString>

// The resource path of the list.
QString standardRpnListPath();

// The list's "bindings" array, every member as stored, into *bindings. False (and an empty array)
// when the resource cannot be read as a JSON object.
bool readStandardRpnBindings(QJsonArray *bindings);
