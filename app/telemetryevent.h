#pragma once

// The usage events of the editor: one record per event with its name and properties, made by one
// factory per event. The window hands them to its telemetry seam (editortelemetry.h), which stamps
// them with the installation and session ids. The telemetry library builds on this record and
// these factories instead of declaring its own. Plain values; any thread.
//
// Property keys are the short keys the telemetry service reads; a device serial is never sent as
// it is, only as the Base64url SHA-256 of its text ("sn").

#include "pipecore/hubserialnumber.h"
#include "pipecore/versioninfo.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace loomcrate {
struct PatchExtended;
}

// Port-name statistics of the port-name dialogs: ports unchanged, equal to the reference and
// changed, for physical (p) and virtual (v) ports, and the shortest, longest and mean name length.
struct PortNameStatistics
{
    uint32_t po = 0;
    uint32_t pi = 0;
    uint32_t pc = 0;
    uint32_t vo = 0;
    uint32_t vi = 0;
    uint32_t vc = 0;
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t avg = 0;
};

struct TelemetryEvent
{
    QString name;
    QUuid id = QUuid::createUuid();
    QUuid installationId; // null until stamped
    QUuid sessionId;      // null until stamped
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    QVariantMap properties;

    // "launch": "p" operating system, "v" application version, "t" telemetry allowed at start,
    // "u" automatic update check, then the platform's build and kernel facts.
    static TelemetryEvent launch(const QString &operatingSystem, const QString &applicationVersion, bool consent,
                                 bool automaticUpdateCheck);
    // "exit": "ais" the AI tool states, "aiv" the check-result count.
    static TelemetryEvent exit(const QVariantMap &aiToolStates, int checkResultCount);
    // "on_initialized" and "ac_closed": "ais", "aiv", "aie" AI tools enabled.
    static TelemetryEvent onInitialized(const QVariantMap &aiToolStates, int invalidCount, bool aiToolsEnabled);
    static TelemetryEvent acClosed(const QVariantMap &aiToolStates, int invalidCount, bool aiToolsEnabled);
    // "ac_trig": "aia" the action and "ait" the tool id, each only when not empty.
    static TelemetryEvent acTrig(const QString &action, const QString &toolId);
    // "connect": "sn", "r", "m", "p", "hw", "sw".
    static TelemetryEvent connect(const HubSerialNumber &serial, int result, int mode, bool skipFirmwareCheck,
                                  const version_info_t &hardware, const version_info_t &firmware);
    // "disconnect": "sn".
    static TelemetryEvent disconnect(const HubSerialNumber &serial);
    // "sync_error": "sn", "r" code, "s" 1 during a firmware upgrade else 0, "f" a stage was
    // reported, "e" the message shown.
    static TelemetryEvent syncError(const HubSerialNumber &serial, int code, bool upgrading, bool stageNonZero,
                                    const QString &message);
    // "fw_up_start": "t" kind (0 automatic download, 1 file while connected, 2 file in bootloader
    // mode), "sn", "hw", "sw", "ov" origin ("offline" or the announced version), "fn" file or address.
    static TelemetryEvent fwUpStart(int kind, const HubSerialNumber &serial, const version_info_t &hardware,
                                    const version_info_t &firmware, const QString &origin, const QString &file);
    // "fw_up_done": "t", "sn", "hw", "sw", "st" stage, "er" error, "lt" last status text, "lc" result.
    static TelemetryEvent fwUpDone(int kind, const HubSerialNumber &serial, const version_info_t &hardware,
                                   const version_info_t &firmware, int stage, int error, const QString &lastText,
                                   int result);
    // "insert_preview": "s" source, "r" result, "mst", "mat", "snamt", "snait".
    static TelemetryEvent insertPreview(int source, int result, uint32_t mst, uint32_t mat, uint32_t snamt,
                                        uint32_t snait);
    // "lc_patch_shown": "i" id, "t" title, "u" address, "d" dropped at a cell of the view.
    static TelemetryEvent lcPatchShown(const loomcrate::PatchExtended &patch, bool indexValid);
    // "lc_patch_imported": as lc_patch_shown and "r" the import's result.
    static TelemetryEvent lcPatchImported(const loomcrate::PatchExtended &patch, bool indexValid, int result);
    // "merge_names": "s" kind, "r" result (-1 nothing to import, -2 identical, else the dialog's),
    // the preset set's statistics under "p..." and the default set's under "d...".
    static TelemetryEvent mergeNames(int kind, const PortNameStatistics &presetNames,
                                     const PortNameStatistics &defaultNames, int result);
    // "port_name_edit": "s", "r", the statistics under "d..." when s is 1, else "p...".
    static TelemetryEvent portNameEdit(int defaultNames, int result, const PortNameStatistics &statistics);
    // "setting_change" of the telemetry option ("t") and of the automatic update check ("u").
    static TelemetryEvent settingChange(bool sendTelemetry);
    static TelemetryEvent updateCheckSettingChange(bool automaticUpdateCheck);
    // "msg_shown": "v" message version, "f" shown for the first time.
    static TelemetryEvent msgShown(int version, bool first);
    // "la_req": "mt" method, "ep" request path, "sc" status; "la_req_sum": "ms", "rows".
    static TelemetryEvent laReq(const QString &method, const QString &requestPath, int status);
    static TelemetryEvent laReqSum(qint64 elapsedMs, const QVariantList &rows);
    // "wn_shown": "s" scenario, "ev" latest editor and "fv" latest firmware version, "eu" newer
    // editor, "fu" newer firmware, "fr" firmware required.
    static TelemetryEvent wnShown(int scenario, const QString &latestEditor, const QString &latestFirmware,
                                  bool newerEditor, bool newerFirmware, bool firmwareRequired);
    // "wn_started": "s" the What's New dialog's result, "v" always empty.
    static TelemetryEvent wnStarted(int result);
    // "wn_closed": no properties.
    static TelemetryEvent wnClosed();
    // "ccnrpn_up_start": "a" attempt id, "cr" the installed catalog's release time (only when valid).
    static TelemetryEvent ccnrpnUpStart(const QString &attemptId, const QDateTime &installedRelease);
    // "ccnrpn_up_done": "a", "r" outcome, "ms" elapsed milliseconds, "er" error, "cr" and "dr" the
    // installed and the downloaded release time (each only when valid). Release times are UTC ISO
    // 8601 texts.
    static TelemetryEvent ccnrpnUpDone(const QString &attemptId, const QString &outcome, qint64 elapsedMs, int error,
                                       const QDateTime &installedRelease, const QDateTime &downloadedRelease);
};

// The hashed form of a serial text: SHA-256 of its UTF-8 bytes in Base64url without padding.
QString hashedSerial(const HubSerialNumber &serial);
