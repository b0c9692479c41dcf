// The window's hub routes and its status: the hubs it can reach, what a connect would do, the
// connect itself (which makes the hub's active preset the document), and the editor's members of
// the status answer (part of WindowApiHandlers).

#include "localapi/windowapihandlers.h"

#include "localapi/apimessage.h"
#include "localapi/deviceroutes.h"
#include "localapi/documentroutes.h"

#include "app/unsavedchanges.h"
#include "app/zentrel_editor.h"
#include "document/pipelinemodel.h"
#include "uicommon/uitexts.h"

#include <QBuffer>
#include <QJsonArray>

namespace {

// The hub the window is connected to, while the link syncs or is in sync; none otherwise.
const ZentrelFinder::Zentrel *sessionDevice(zentrel_editor &window)
{
    // Only the mirror's isInSync decides: when it is false, the status and the connect routes
    // treat the window as having no hub in use.
    return window.hubMirror().isInSync() ? &window.currentDevice() : nullptr;
}

// What a connect (no hub in use) or a switch from the hub in use would ask to keep.
UnsavedChangesPrompts connectPrompts(zentrel_editor &window, bool deviceSwitch)
{
    ZentrelSync &sync = window.hubMirror();
    // A switch asks with the disconnect reason and a fresh connect with the connect reason; both
    // pass the link's connected and preset-modified flags and the window's modified flag.
    return unsavedChangesPrompts(deviceSwitch ? zentrel_editor::REASON_DISCONNECT : zentrel_editor::REASON_CONNECT,
                                 sync.isConnected(), sync.isPresetModified(), window.isWindowModified());
}

bool sameSerial(const ZentrelFinder::Zentrel *current, const ZentrelFinder::Zentrel &target)
{
    // Two hubs with an invalid serial never match, so such a target is never treated as the hub
    // already in session.
    return current && current->serialNumber.isValid() && target.serialNumber.isValid() &&
           current->serialNumber == target.serialNumber;
}

// A member that, when present, must be a boolean.
bool optionalBool(const QJsonObject &body, const char *name, bool *out)
{
    const auto it = body.constFind(QLatin1String(name));
    *out = false;
    if (it == body.constEnd())
        return true;
    if (!it.value().isBool())
        return false;
    *out = it.value().toBool();
    return true;
}

} // namespace

QJsonObject WindowApiHandlers::apiEditorStatus()
{
    ZentrelSync &sync = m_window->hubMirror();
    const ZentrelFinder::Zentrel *current = sessionDevice(*m_window);
    const UnsavedChangesPrompts prompts = connectPrompts(*m_window, current != nullptr);
    const int status = int(sync.status());
    // syncStatus is the raw enum value and syncStatusName its text, both from the same read of the
    // mirror.
    return QJsonObject{
        {QStringLiteral("connected"), sync.isInSync()},
        {QStringLiteral("connectInProgress"), connectInProgress()},
        {QStringLiteral("currentDevice"), current ? QJsonValue(deviceJson(*current, true)) : QJsonValue::Null},
        {QStringLiteral("unsavedChanges"), apiDocumentState(prompts.askSave, prompts.askStore)},
        {QStringLiteral("syncStatus"), status},
        {QStringLiteral("syncStatusName"), syncStatusName(status)},
    };
}

QJsonObject WindowApiHandlers::apiAvailableDevices()
{
    std::vector<ZentrelFinder::Zentrel> devices;
    m_window->listAvailableDevices(&devices);
    // The hub in use, or null, goes to availableDevicesJson along with the listed hubs.
    return availableDevicesJson(devices, sessionDevice(*m_window));
}

QJsonObject WindowApiHandlers::apiConnectAssessment(const QJsonObject &body, int *status)
{
    *status = 200;
    std::vector<ZentrelFinder::Zentrel> devices;
    m_window->listAvailableDevices(&devices);
    ZentrelFinder::Zentrel target;
    QString error;
    // selectConnectTarget sets the status on failure; otherwise the 200 set above stands.
    if (!selectConnectTarget(devices, body, &target, &error, status))
        return apiErrorObject(error);
    const ZentrelFinder::Zentrel *current = sessionDevice(*m_window);
    const bool inProgress = connectInProgress();
    UnsavedChangesPrompts prompts;
    // Prompts are worked out only when no connect runs and the target is not the hub already in
    // session; otherwise the default-constructed prompts are reported.
    if (!inProgress && !(current && sameSerial(current, target)))
        prompts = connectPrompts(*m_window, current != nullptr);
    return connectAssessmentJson(target, current, inProgress, prompts.askSave, prompts.askStore);
}

QJsonObject WindowApiHandlers::apiConnect(const QJsonObject &body, int *status)
{
    *status = 200;
    PipelineModel *document = m_window->document();
    // Checked before any hub work, so a window without a model answers 503 with its link
    // untouched.
    if (!document) {
        *status = 503;
        return apiErrorObject(QStringLiteral("No pipeline model is available."));
    }
    bool confirmReplace = false;
    bool confirmDisconnect = false;
    // Both flags are read before any hub is listed, so a malformed body fails with 400 before
    // anything changes.
    if (!optionalBool(body, "confirmReplace", &confirmReplace)) {
        *status = 400;
        return apiErrorObject(QStringLiteral("confirmReplace must be a boolean when provided."));
    }
    if (!optionalBool(body, "confirmDisconnect", &confirmDisconnect)) {
        *status = 400;
        return apiErrorObject(QStringLiteral("confirmDisconnect must be a boolean when provided."));
    }

    std::vector<ZentrelFinder::Zentrel> devices;
    m_window->listAvailableDevices(&devices);
    ZentrelFinder::Zentrel target;
    QString error;
    if (!selectConnectTarget(devices, body, &target, &error, status))
        return apiErrorObject(error);

    const ZentrelFinder::Zentrel *current = sessionDevice(*m_window);
    const bool sameDevice = sameSerial(current, target);
    // Checked before any disconnect or connect, so a busy window answers 409 and keeps its current
    // link.
    const QString busyReason = editsBusyReason();
    if (!busyReason.isEmpty()) {
        // This hop runs inside another connect's wait, or inside the unsaved-changes question.
        const UnsavedChangesPrompts busy = connectPrompts(*m_window, current && !sameDevice);
        *status = 409;
        return connectStateJson(QStringLiteral("busy"), target, current, connectInProgress(), busy.askSave,
                                busy.askStore, busyReason, QStringLiteral("busy"), false);
    }
    // Connecting again to the hub in session changes nothing and reports no prompts.
    if (current && sameDevice)
        return connectStateJson(QStringLiteral("already_connected"), target, current, false, false, false, QString(),
                                QString(), false);
    if (current) {
        const UnsavedChangesPrompts switchPrompts = connectPrompts(*m_window, true);
        // Without confirmDisconnect, the caller learns what leaving the current hub would ask to
        // keep, and nothing changes.
        if (!confirmDisconnect)
            return connectStateJson(QStringLiteral("disconnect_required"), target, current, false,
                                    switchPrompts.askSave, switchPrompts.askStore, QString(), QString(), false);
        // Reached only with confirmDisconnect: the old link is dropped before the new connect
        // starts.
        m_window->disconnectDevice(true);
    }

    // From here to the answer the document is the connect's: hops served while it waits for the
    // hub (its connect, its read-back) find a connect in progress.
    m_connectRunning = true;
    // The guard clears m_connectRunning on every return below, the error answers included.
    struct Running
    {
        bool &flag;
        ~Running() { flag = false; }
    } running{m_connectRunning};

    // Read after any disconnect, so these prompts describe a connect from no hub.
    const UnsavedChangesPrompts prompts = connectPrompts(*m_window, false);
    // Every failure after the link is made goes through here, so the new session is dropped before
    // answering.
    const auto downloadError = [&](int code, const QString &errorCode, const QString &text) {
        m_window->disconnectDevice(false);
        *status = code;
        return connectStateJson(QStringLiteral("download_error"), target, nullptr, false, prompts.askSave,
                                prompts.askStore, text, errorCode, false);
    };

    version_info_t hardware;
    version_info_t firmware;
    int mode = 0;
    const int code = m_window->connectToDevice(target, false, true, hardware, firmware, mode);
    // A failed connect either tears down what the mirror opened or, if the mirror never left
    // disconnected, only clears the window's current hub; then it answers 502 with the sync
    // details.
    if (code != 0) {
        if (m_window->hubMirror().status() != ZentrelSync::STATUS_DISCONNECTED)
            m_window->disconnectDevice(false);
        else
            m_window->setCurrentDevice(ZentrelFinder::Zentrel());
        *status = 502;
        QJsonObject answer =
            connectStateJson(QStringLiteral("connect_error"), target, nullptr, false, prompts.askSave, prompts.askStore,
                             connectErrorMessage(code, m_window->lastSyncError()), connectErrorCode(code), false);
        // lastCode carries the raw sync error next to the mapped message and code, together with
        // whatever versions and mode connectToDevice filled in.
        answer.insert(QStringLiteral("lastCode"), m_window->lastSyncError());
        answer.insert(QStringLiteral("hardwareVersion"), hardwareVersionString(hardware));
        answer.insert(QStringLiteral("firmwareVersion"), versionString(firmware));
        answer.insert(QStringLiteral("mode"), deviceModeName(mode));
        return answer;
    }

    QByteArray bytes;
    QStringList warnings;
    // The hub's active preset is read into bytes, which both buffers below read from.
    if (!downloadCurrentPreset(m_window->hubMirror(), m_window, m_window, &bytes, &error, &warnings))
        return downloadError(502, QStringLiteral("download_failed"), error);

    // The document may have been replaced while the download waited for the hub.
    document = m_window->document();
    if (!document)
        return downloadError(503, QStringLiteral("download_failed"), QStringLiteral("No pipeline model is available."));
    // Each use opens a fresh QBuffer over the same bytes, so the replacement reads from the start.
    QBuffer comparison;
    comparison.setData(bytes);
    if (!comparison.open(QIODevice::ReadOnly))
        return downloadError(503, QStringLiteral("buffer_open_failed"),
                             QStringLiteral("Failed to open the downloaded preset buffer for comparison."));
    bool equivalent = false;
    // equivalent is set by this check; when it stays false, the document is replaced below only
    // with confirmReplace.
    if (!document->replaceFromJsonIfEquivalent(&comparison, m_window, m_window, &equivalent, &error))
        return downloadError(502, QStringLiteral("equivalence_check_failed"), error);
    if (!equivalent) {
        // Without confirmReplace, the new link is dropped and the document kept, so the caller can
        // ask the user and connect again.
        if (!confirmReplace) {
            m_window->disconnectDevice(false);
            return connectStateJson(QStringLiteral("confirmation_required"), target, nullptr, false, prompts.askSave,
                                    prompts.askStore, QString(), QString(), false);
        }
        QBuffer replacement;
        replacement.setData(bytes);
        if (!replacement.open(QIODevice::ReadOnly))
            return downloadError(503, QStringLiteral("buffer_open_failed"),
                                 QStringLiteral("Failed to open the downloaded preset buffer for replacement."));
        if (!document->replaceFromJson(&replacement, m_window, m_window, &error, nullptr))
            return downloadError(502, QStringLiteral("replace_failed"), error);
    }

    // Reached both for an equivalent document and for a replaced one.
    m_window->adoptConnectedPreset();
    QJsonObject answer = connectStateJson(equivalent ? QStringLiteral("equivalent_applied") : QStringLiteral("applied"),
                                          target, &m_window->currentDevice(), false, prompts.askSave, prompts.askStore,
                                          QString(), QString(), equivalent);
    answer.insert(QStringLiteral("revision"), qint64(document->revision()));
    QString snapshotError;
    // A snapshot failure leaves out the member without failing the connect, which has already
    // happened.
    const QJsonObject snapshot = documentSnapshotJson(*m_window, false, &snapshotError);
    if (snapshotError.isEmpty())
        answer.insert(QStringLiteral("documentSnapshot"), snapshot);
    if (!warnings.isEmpty())
        answer.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    return answer;
}
