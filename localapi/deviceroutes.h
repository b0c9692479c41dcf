#pragma once

// The hubs as the loopback interface shows them and picks one to connect: the device objects of
// GET "/api/v1/available-devices", the target of POST "/api/v1/connect-assessment" and
// "/api/v1/connect" chosen by serial or name, the connect state object both answer with, the texts
// of a failed connect, and the "unsavedChanges" object (also in the editor's status). A device is
// the finder's record (ZentrelFinder::Zentrel). Request bodies are outside input. Plain functions;
// GUI thread (the records hold port references of the window's port layer).

#include "device/zentrelfinder.h"

#include <QByteArray>
#include <QStringList>

#include <QJsonObject>
#include <QString>

#include <vector>

class ILiveDeviceInfo;
class IPipeNameProvider;
class ZentrelSync;

// "zentrel" (model 1), "zentrel_mini" (2), else "unknown".
QString deviceTypeName(int type);
// "bootloader" (1), "firmware" (2), else "unknown".
QString deviceModeName(int mode);

// {"connected", "deviceType", "firmwareVersion", "hardwareVersion", "mode", "name", "serial" (""
// for an invalid one)}; the versions are the device words read with version_info_t::fromWord.
QJsonObject deviceJson(const ZentrelFinder::Zentrel &device, bool connected);

// Whether `other` is the `current` device: the same valid serial, or, when the current one has no
// valid serial, the same non-empty name.
bool isSameDevice(const ZentrelFinder::Zentrel &current, const ZentrelFinder::Zentrel &other);

// GET "/api/v1/available-devices": {"connected", "currentDevice" (the first listed device that is
// the current one, else the current record, or null), "deviceCount", "devices", "ok"}.
QJsonObject availableDevicesJson(const std::vector<ZentrelFinder::Zentrel> &devices,
                                 const ZentrelFinder::Zentrel *current);

// The target named by the body's "serial" (trimmed; it wins) or "name" (trimmed, exact): false
// with a text and status 400 (a member that is no string, a serial that does not read as one,
// neither given), 404 (not found) or 409 (a name that two devices share).
bool selectConnectTarget(const std::vector<ZentrelFinder::Zentrel> &devices, const QJsonObject &body,
                         ZentrelFinder::Zentrel *target, QString *error, int *status);

// The "unsavedChanges" object: {"deviceModified", "requiresConfirmation", "saveToFileRequired",
// "storeToDeviceRequired", "windowModified"}.
QJsonObject apiDocumentState(bool saveToFile, bool storeToDevice);

// The answer of both connect routes: {"applied", "connectInProgress", "connected",
// "currentDevice", "device", "equivalent", "error" and "errorCode" (when set), "ok",
// "requiresConfirmation", "state", "unsavedChanges"}.
QJsonObject connectStateJson(const QString &state, const ZentrelFinder::Zentrel &target,
                             const ZentrelFinder::Zentrel *current, bool inProgress, bool saveToFile,
                             bool storeToDevice, const QString &error, const QString &errorCode, bool equivalent);

// The assessment: "busy" while a connect runs, "already_connected" (the same serial) or
// "disconnect_required" with a current device, "confirmation_required" when unsaved changes would
// be replaced, else "ready".
QJsonObject connectAssessmentJson(const ZentrelFinder::Zentrel &target, const ZentrelFinder::Zentrel *current,
                                  bool inProgress, bool saveToFile, bool storeToDevice);

// A connect's code as the answer names it: 0 "ok", 2 "incompatible_api_level", 3
// "incompatible_hw_version", else "connect_error"; and its message (detail: the link's last error).
QString connectErrorCode(int code);
QString connectErrorMessage(int code, int detail);

// The link state of the editor's status: "not_connected", "connected", "syncing", "in_sync",
// "firmware_upgrade" for 0-4, else "unknown".
QString syncStatusName(int status);

// The preset active on the connected hub as preset JSON: read back from the hub (its pipes,
// mappings, preset port names, comments and description; the hub's default names), built into a
// staging document with no hub behind it and exported with the window's names. False with "No
// Zentrel device is connected.", "Downloaded pipeline verification failed! Error %1.", "Connected
// Zentrel did not return a current preset.", "Couldn't download preset port names!", "Failed to
// open preset export buffer." or the export's text.
bool downloadCurrentPreset(ZentrelSync &sync, IPipeNameProvider *names, ILiveDeviceInfo *live, QByteArray *out,
                           QString *error, QStringList *warnings);
