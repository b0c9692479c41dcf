#pragma once

// The pure steps of the window's port-name import and editing: the name arrays the merge dialog
// compares, built from two name providers by merge mode, and the name-change statistics the
// port-name telemetry events carry. Name arrays: index set * 32 + direction * 16 + port (set 0
// the preset's own names, set 1 the device default names; ports 8-15 of a direction are virtual).
// GUI thread only (the providers are).

#include "app/telemetryevent.h"

#include <QString>

class IPipeNameProvider;

// The names of both sets side by side, and which sets the merge dialog lists.
struct PortNameMergeArrays
{
    QString current[64];
    QString incoming[64];
    bool presetShown = false;
    bool defaultsShown = false;
};

// The look-up per merge mode (ICommonEditorActions::PortNameMergeMode): mode 1 compares the best
// available names as the preset's (no default set); mode 3 the preset names and the device default
// names; mode 2 and any other value the default names, the incoming preset's best available names
// standing for its defaults. An empty label and the built-in label are empty names. A virtual port without
// a preset name shows its default name in the preset set instead (and none in the default set),
// since the hub keeps no default names for virtual ports.
PortNameMergeArrays buildPortNameMergeArrays(int mergeMode, const IPipeNameProvider &current,
                                             const IPipeNameProvider &incoming);

// Statistics over one 32-name set: per physical (ports 0-7) and virtual (8-15) port of each
// direction, whether `after` equals `before`, else `reference`, else neither; then the shortest,
// longest and mean length of the non-empty `after` names (all 0 when there is none).
PortNameStatistics portNameStatistics(const QString before[32], const QString reference[32],
                                      const QString after[32]);
