/*
 * Builds the JSON that the device routes answer with and picks the hub a connect request names.
 * availableDevicesJson and connectStateJson both shape each record through deviceJson, and
 * isSameDevice decides which listed record is the current one. selectConnectTarget checks the body
 * and returns a status code with its text for the caller to send. The small switch functions map
 * the link's integers to the fixed strings of the answers. downloadCurrentPreset reads the active
 * preset back from the hub, rebuilds it in a local staging document with a DummySync and exports
 * that document as JSON into the caller's buffer.
 */
#include "localapi/deviceroutes.h"

#include "device/zentrelsync.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipecore/heappipes.h"
#include "pipecore/versioninfo.h"
#include "uicommon/uitexts.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonValue>
#include <QUndoStack>

#include <memory>

namespace {

QJsonValue deviceOrNull(const ZentrelFinder::Zentrel *device, bool connected)
{
    // Gives connectStateJson a null "currentDevice" when no hub is connected; the explicit
    // QJsonValue gives both branches of the ternary one type.
    return device ? QJsonValue(deviceJson(*device, connected)) : QJsonValue(QJsonValue::Null);
}

// A member that, when present, must be a string; its trimmed text in *out.
bool optionalTrimmedString(const QJsonObject &body, const char *name, QString *out)
{
    const auto it = body.constFind(QLatin1String(name));
    // An absent member succeeds with empty text, so absent and blank look the same to the caller,
    // and both fall through to the next identifier.
    out->clear();
    if (it == body.constEnd())
        return true;
    // A null, number or object member is an error rather than being read as empty, so {"serial":
    // 5} fails with 400 instead of falling back to the name.
    if (!it.value().isString())
        return false;
    *out = it.value().toString().trimmed();
    return true;
}

} // namespace

QString deviceTypeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("zentrel");
    case 2: return QStringLiteral("zentrel_mini");
    default: return QStringLiteral("unknown");
    }
}

QString deviceModeName(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("bootloader");
    case 2: return QStringLiteral("firmware");
    default: return QStringLiteral("unknown");
    }
}

QJsonObject deviceJson(const ZentrelFinder::Zentrel &device, bool connected)
{
    // An invalid serial is sent as an empty string rather than left out, so every device object
    // has the same members.
    const bool validSerial = device.serialNumber.isValid();
    return QJsonObject{
        {QStringLiteral("name"), device.name},
        {QStringLiteral("serial"), validSerial ? QString::fromLatin1(device.serialNumber.text()) : QString()},
        {QStringLiteral("hardwareVersion"), hardwareVersionString(version_info_t::fromWord(device.hardwareVersion))},
        {QStringLiteral("firmwareVersion"), versionString(version_info_t::fromWord(device.firmwareVersion))},
        {QStringLiteral("mode"), deviceModeName(int(device.mode))},
        {QStringLiteral("deviceType"), deviceTypeName(int(device.model))},
        {QStringLiteral("connected"), connected},
    };
}

bool isSameDevice(const ZentrelFinder::Zentrel &current, const ZentrelFinder::Zentrel &other)
{
    // A valid current serial decides on its own: a device with the same name but a different or
    // invalid serial is not the current one. Names are compared as UTF-8 bytes, so the match is
    // exact and case-sensitive.
    if (current.serialNumber.isValid())
        return current.serialNumber == other.serialNumber;
    return !current.name.isEmpty() && current.name.toUtf8() == other.name.toUtf8();
}

QJsonObject availableDevicesJson(const std::vector<ZentrelFinder::Zentrel> &devices,
                                 const ZentrelFinder::Zentrel *current)
{
    QJsonValue currentJson = QJsonValue::Null;
    if (current) {
        // The matching listed record is preferred, so "currentDevice" shows the finder's fields
        // for it; when no listed device matches, the stored current record is shown instead.
        const ZentrelFinder::Zentrel *shown = current;
        for (const ZentrelFinder::Zentrel &device : devices) {
            if (isSameDevice(*current, device)) {
                shown = &device;
                break;
            }
        }
        currentJson = deviceJson(*shown, true);
    }
    QJsonArray list;
    for (const ZentrelFinder::Zentrel &device : devices)
        list.append(deviceJson(device, current && isSameDevice(*current, device)));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("connected"), current != nullptr},
                       {QStringLiteral("currentDevice"), currentJson},
                       {QStringLiteral("deviceCount"), list.size()},
                       {QStringLiteral("devices"), list}};
}

bool selectConnectTarget(const std::vector<ZentrelFinder::Zentrel> &devices, const QJsonObject &body,
                         ZentrelFinder::Zentrel *target, QString *error, int *status)
{
    // All three outputs are reset first: success leaves status 200, and every failure leaves an
    // empty target along with its status and text.
    error->clear();
    *status = 200;
    *target = ZentrelFinder::Zentrel();
    const auto fail = [&](int code, const char *text) {
        *status = code;
        *error = QString::fromLatin1(text);
        return false;
    };
    QString serial;
    // Both members are type-checked before either is used, so a name that is not a string fails
    // even when a valid serial is given.
    if (!optionalTrimmedString(body, "serial", &serial))
        return fail(400, "serial must be a string when provided.");
    QString name;
    if (!optionalTrimmedString(body, "name", &name))
        return fail(400, "name must be a string when provided.");

    // A non-empty serial wins: the name is then ignored, and a serial with no match gives 404
    // without trying the name.
    if (!serial.isEmpty()) {
        // The serial's own reader takes Latin-1 text up to a NUL: a text that is not wholly such
        // text is no serial.
        const QByteArray text = serial.toLatin1();
        // The round trip catches characters outside Latin-1, which toLatin1 replaces with '?', so
        // "ab€" is not read as the serial "ab?".
        const bool readable = QString::fromLatin1(text) == serial && !text.contains('\0');
        const HubSerialNumber wanted = readable ? HubSerialNumber::fromString(text.constData()) : HubSerialNumber();
        if (!wanted.isValid())
            return fail(400, "serial must be a valid Zentrel serial string.");
        for (const ZentrelFinder::Zentrel &device : devices) {
            // Records with invalid serials never match, even though the wanted serial is valid.
            if (device.serialNumber.isValid() && device.serialNumber == wanted) {
                *target = device;
                return true;
            }
        }
        return fail(404, "Requested Zentrel device was not found.");
    }
    if (name.isEmpty())
        return fail(400, "serial or name must be provided to identify the target Zentrel device.");

    const ZentrelFinder::Zentrel *found = nullptr;
    // The loop keeps scanning after the first hit so that it finds a second device of the same
    // name, which returns 409 at once.
    for (const ZentrelFinder::Zentrel &device : devices) {
        if (device.name.toUtf8() != name.toUtf8())
            continue;
        if (found)
            return fail(409, "Multiple Zentrel devices share the requested name. Use serial instead.");
        found = &device;
    }
    if (!found)
        return fail(404, "Requested Zentrel device was not found.");
    *target = *found;
    return true;
}

QJsonObject apiDocumentState(bool saveToFile, bool storeToDevice)
{
    // Each flag appears under two names. Confirmation is required when either kind of unsaved
    // change exists.
    return QJsonObject{{QStringLiteral("windowModified"), saveToFile},
                       {QStringLiteral("deviceModified"), storeToDevice},
                       {QStringLiteral("saveToFileRequired"), saveToFile},
                       {QStringLiteral("storeToDeviceRequired"), storeToDevice},
                       {QStringLiteral("requiresConfirmation"), saveToFile || storeToDevice}};
}

QJsonObject connectStateJson(const QString &state, const ZentrelFinder::Zentrel &target,
                             const ZentrelFinder::Zentrel *current, bool inProgress, bool saveToFile,
                             bool storeToDevice, const QString &error, const QString &errorCode, bool equivalent)
{
    // "ok" depends only on the error text, so a non-empty error makes it false whatever the state.
    // The target is always shown with connected false and the current device with connected true.
    QJsonObject answer{
        {QStringLiteral("ok"), error.isEmpty()},
        {QStringLiteral("connected"), current != nullptr},
        {QStringLiteral("connectInProgress"), inProgress},
        {QStringLiteral("device"), deviceJson(target, false)},
        {QStringLiteral("currentDevice"), deviceOrNull(current, true)},
        {QStringLiteral("unsavedChanges"), apiDocumentState(saveToFile, storeToDevice)},
        {QStringLiteral("state"), state},
        {QStringLiteral("requiresConfirmation"), state == QLatin1String("confirmation_required")},
        {QStringLiteral("applied"), state == QLatin1String("applied") || state == QLatin1String("equivalent_applied")},
        {QStringLiteral("equivalent"), equivalent},
    };
    // errorCode and error are added only when they are non-empty, so a success answer has neither
    // member.
    if (!errorCode.isEmpty())
        answer.insert(QStringLiteral("errorCode"), errorCode);
    if (!error.isEmpty())
        answer.insert(QStringLiteral("error"), error);
    return answer;
}

QJsonObject connectAssessmentJson(const ZentrelFinder::Zentrel &target, const ZentrelFinder::Zentrel *current,
                                  bool inProgress, bool saveToFile, bool storeToDevice)
{
    QString state = QStringLiteral("ready");
    // The checks run in priority order: a running connect comes before a current device, which
    // comes before unsaved changes. Example: a connected hub with unsaved changes gives
    // "disconnect_required", not "confirmation_required".
    if (inProgress) {
        state = QStringLiteral("busy");
    } else if (current) {
        // Unlike isSameDevice, this needs valid serials on both sides, so two serial-less devices
        // with the same name count as different and give "disconnect_required".
        const bool sameDevice = current->serialNumber.isValid() && target.serialNumber.isValid() &&
                                current->serialNumber == target.serialNumber;
        state = sameDevice ? QStringLiteral("already_connected") : QStringLiteral("disconnect_required");
    } else if (saveToFile || storeToDevice) {
        state = QStringLiteral("confirmation_required");
    }
    // With no error and no code passed, an assessment always answers "ok": true and "equivalent":
    // false.
    return connectStateJson(state, target, current, inProgress, saveToFile, storeToDevice, QString(), QString(), false);
}

QString connectErrorCode(int code)
{
    switch (code) {
    case 0: return QStringLiteral("ok");
    case 2: return QStringLiteral("incompatible_api_level");
    case 3: return QStringLiteral("incompatible_hw_version");
    default: return QStringLiteral("connect_error");
    }
}

QString connectErrorMessage(int code, int detail)
{
    switch (code) {
    case 2: return QStringLiteral("The Editor is incompatible with the Firmware running on the device.");
    case 3: return QStringLiteral("The Editor is incompatible with the Hardware version of the device.");
    // Any code other than 2 and 3 gets the generic text with `detail` filled in.
    default: return QStringLiteral("Connecting to Zentrel failed! Error: %1").arg(detail);
    }
}

QString syncStatusName(int status)
{
    switch (status) {
    case 0: return QStringLiteral("not_connected");
    case 1: return QStringLiteral("connected");
    case 2: return QStringLiteral("syncing");
    case 3: return QStringLiteral("in_sync");
    case 4: return QStringLiteral("firmware_upgrade");
    default: return QStringLiteral("unknown");
    }
}

bool downloadCurrentPreset(ZentrelSync &sync, IPipeNameProvider *names, ILiveDeviceInfo *live, QByteArray *out,
                           QString *error, QStringList *warnings)
{
    // out and error are cleared up front, so every failure leaves them in a known state. warnings
    // is not cleared here and goes straight to the export.
    out->clear();
    error->clear();
    if (!sync.isConnected()) {
        *error = QStringLiteral("No Zentrel device is connected.");
        return false;
    }
    int32_t code = 0;
    const QSharedPointer<HeapPipes> heap = sync.readPreset(ZentrelSync::ACTIVE_PRESET, &code);
    // The code is checked before the pointer, so a nonzero code reports the verification error
    // even when a preset came back.
    if (code != 0) {
        *error = QStringLiteral("Downloaded pipeline verification failed! Error %1.").arg(code);
        return false;
    }
    if (!heap) {
        *error = QStringLiteral("Connected Zentrel did not return a current preset.");
        return false;
    }
    // 32 names: 16 ports in each of two directions, laid out as direction * 16 + port, the same
    // layout as the defaults built below.
    QString presetNames[32];
    if (!sync.readPresetPortNames(presetNames, ZentrelSync::ACTIVE_PRESET)) {
        *error = QStringLiteral("Couldn't download preset port names!");
        return false;
    }
    QString defaultNames[32];
    for (int direction = 0; direction < 2; ++direction) {
        for (uint8_t port = 0; port < 16; ++port)
            defaultNames[direction * 16 + port] = sync.defaultPortName(direction, port);
    }

    // The stack goes before the document: its commands point into it.
    QObject parent;
    QUndoStack stack;
    DummySync detached;
    auto staging = std::make_unique<PipelineModel>(&parent, &stack, heap->store(), *heap, presetNames, defaultNames,
                                                   &detached, nullptr);
    staging->setCommentCapacity(1024);
    // The read-back has just read the active preset's comments into the mirror.
    staging->setComments(sync.annotations());
    staging->setDescription(sync.presetDescription(ZentrelSync::ACTIVE_PRESET));

    QBuffer buffer(out);
    // ok holds either the open result or the export result; a failed export also empties out, so
    // no partial JSON reaches the caller.
    bool ok = buffer.open(QIODevice::WriteOnly);
    if (!ok)
        *error = QStringLiteral("Failed to open preset export buffer.");
    else if (!(ok = staging->exportPresetJson(&buffer, names, live, error, warnings)))
        out->clear();
    // The undo commands are deleted while the document they point into still exists, and then the
    // document is destroyed before the parent, stack and DummySync it was built with.
    stack.clear();
    staging.reset();
    return ok;
}
