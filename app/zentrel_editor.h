#pragma once

// The editor's one main window. It owns the document (PipelineModel) and its undo stack, the hub
// mirror (ZentrelSync) and the serial layer beneath it, the properties model, the event model,
// the loopback API server, the telemetry and the other parts made through the seams of
// editorseams.h, and it connects them to the form's widgets and actions (zentrel_editorclass.h).
//
// The window is a façade: the commands' logic lives in small units it owns, and the document,
// the views and the properties panel reach it only through the interfaces it implements
// (ILiveDeviceInfo, IModelDataProvider, IDuplicateCornerCaseHandler, IPipeNameProvider,
// IPipePropertiesStateStore). Its code is split by concern: construction and destruction
// (zentrel_editor.cpp), the document it holds (zentrel_editordocument.cpp), settings and the
// update check (zentrel_editorsettings.cpp), the interfaces (zentrel_editorinterfaces.cpp) and
// the command slots (zentrel_editorslots.cpp).
//
// GUI thread only. The loopback server's two signals arrive from its own threads and are handled
// queued on the GUI thread.

#include "app/aitoolsstate.h"
#include "app/probeslots.h"
#include "app/propertiesexpansionmemory.h"
#include "app/resourcechangelog.h"
#include "app/updatecheck.h"
#include "app/webgettask.h"
#include "app/zentrel_editorclass.h"
#include "app/zentrelmemoryhandler.h"

#include "device/zentrelfinder.h"
#include "device/zentrelsync.h"
#include "document/annotationcodec.h"
#include "document/iduplicatecornercasehandler.h"
#include "document/imodeldataprovider.h"
#include "document/ipipepropertiesstatestore.h"
#include "document/loomcraterecords.h"
#include "document/parammapping.h"
#include "document/pipenameprovider.h"
#include "monitor/eventmodel.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/microtuning.h"
#include "pipes/pipemodel.h"
#include "views/icommoneditoractions.h"

#include <QMainWindow>
#include <QJsonObject>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class AccountMenu;
class ICommAPI;
class IAiTools;
class IEditorTelemetry;
class InsertPreview;
class LocalApiServer;
class ParamDelegate;
class PipelineModel;
class QIODevice;
class QLabel;
class PipesList;
class QDrag;
class QScreen;
class QUndoStack;
class SerialAPI;
class ZentrelFlasher;

class zentrel_editor : public QMainWindow,
                       public ILiveDeviceInfo,
                       public IModelDataProvider,
                       public ICommonEditorActions,
                       public IDuplicateCornerCaseHandler,
                       public BasePipeNameProvider,
                       public IPipePropertiesStateStore,
                       public ZentrelMemoryHandler
{
    Q_OBJECT

public:
    // The reasons of the unsaved-changes question.
    enum UnsavedChangesReason : int {
        REASON_REPLACE_DOCUMENT = 0, // New or Open
        REASON_CLOSE = 1,
        REASON_CONNECT = 2,
        REASON_DISCONNECT = 3,
        REASON_RELOAD_PRESET = 4,
        REASON_LOAD_OTHER_PRESET = 5,
        REASON_HUB_SWITCHED_PRESET = 6,
    };

    // The operating system named in the launch event.
    static constexpr const char *kLaunchOperatingSystem = "Windows";
    // The product's pages on the maker's web site, and the patch-sharing service's upload page.
    static constexpr const char *kDocumentationUrl = "https://zentrel.varnek.example/docs/";
    static constexpr const char *kFeedbackUrl = "https://zentrel.varnek.example/feedback/";
    static constexpr const char *kShareUploadUrl = "https://loomcrate.varnek.example/upload-a-patch/";
    // The product's page, named in the boxes about incompatible hubs.
    static constexpr const char *kProductUrl = "https://zentrel.varnek.example/";
    // The comment budget of every document the window holds, in UTF-8 bytes.
    static constexpr uint32_t kCommentCapacity = 1024;
    // The undo history's bound, in steps (an edit is one step however many commands it holds): the
    // oldest go as new ones come, so a window left running for days keeps no more than this.
    static constexpr int kUndoLimit = 1000;
    // The longest description, in UTF-8 bytes.
    static constexpr uint32_t kDescriptionBytes = 1024;
    // The pipes the pipeline view keeps room for while the side docks can give way.
    static constexpr int kPipesKeptInView = 6;

    // commApi: the port layer the connect flow hands to the hub mirror (not owned; it must outlive
    // the window). Null makes the window its own serial layer over the system's ports.
    explicit zentrel_editor(QWidget *parent = nullptr, ICommAPI *commApi = nullptr);
    ~zentrel_editor() override;

    // ---- what the window holds
    Ui::zentrel_editorClass &form() { return *ui; }
    PipelineModel *document() const { return m_document; }
    QUndoStack *undoStack() const { return m_undoStack; }
    ZentrelSync &hubMirror() { return m_sync; }
    ICommAPI *commApi() const { return m_commApi; }
    PipeModel *propertiesModel() const { return m_propertiesModel; }
    EventModel &eventModel() { return m_eventModel; }
    LocalApiServer *apiServer() const { return m_apiServer; }
    AccountMenu *accountMenu() const { return m_accountMenu; }
    IEditorTelemetry &telemetry() { return *m_telemetry; }
    IAiTools &aiTools() { return *m_aiTools; }
    IUpdateCheck &updateCheck() { return *m_updateCheck; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *toolBarLabel() const { return m_toolBarLabel; }

    QString fileName() const { return m_fileName; }
    bool isFileNameProvisional() const { return m_provisionalFileName; }
    // The name New gives a document that has no file (the title shows it).
    static QString untitledName();
    // The file name as the loopback interface reports it: empty while the document is untitled.
    QString documentFileName() const;
    int32_t savedVersionMark() const { return m_savedVersionMark; }
    bool isDeviceModified() const { return m_deviceModified; }
    bool isDocumentModified() const { return m_documentModified; }
    bool automaticUpdateCheck() const { return m_automaticUpdateCheck; }
    bool aiToolsEnabled() const { return m_ai.enabled; }
    // The logical DPI of the window's screen.
    double dpi() const { return m_dpi; }
    uint32_t zoomPercentage() const { return m_zoomPercentage; }
    QString defaultDirectory() const { return m_defaultDirectory; }
    int lastMessageVersion() const { return m_lastMessageVersion; }
    // The version of the news message last shown, as the update check records it.
    void setLastMessageVersion(int version) { m_lastMessageVersion = version; }
    // Set before the window closes to install a new editor: the close asks nothing about changes.
    void setClosingForUpdate(bool closing) { m_closingForUpdate = closing; }
    bool isClosingForUpdate() const { return m_closingForUpdate; }
    PropertiesExpansionMemory &propertiesExpansion() { return m_expansion; }
    // The zoom action of a percentage; a percentage the View menu does not offer becomes 100.
    QAction *zoomAction(uint32_t &percentage);

    // The palette's section titles and lists, in the Pipes dock.
    const std::vector<QLabel *> &paletteSectionLabels() const { return m_paletteLabels; }
    const std::vector<PipesList *> &paletteLists() const { return m_paletteLists; }

    // ---- start-up
    // Follows the DPI of the screen the window is on; main calls it once, right after show. During
    // the start-up (its work held until the window is shown) a window already scaled for that DPI
    // is not scaled again.
    void trackWindowDpi();
    // The first-turn update check: a silent check when automatic checks are on, else (or when
    // the check did not run) What's New for the start-up.
    void runStartupUpdateCheck();
    // False when the check did not run or showed nothing.
    bool runUpdateCheck(bool silent);

    // ---- the document
    void setFilename(const QString &fileName);
    // Binds the document member to the views and to the window with the comments it is to hold;
    // its revision continues after the released one's.
    void attachDocument(const Annotations &comments);
    // Detaches the document from the views and the properties panel and deletes it.
    void releaseModel();
    // The document as it stands is the saved one (mark: its version, or -1 when no version is):
    // the mark and the undo stack's clean state, which onVersionChanged reads together.
    void markSaved(int32_t mark);
    void setDeviceModified(bool modified);
    void setDocumentModified(bool modified);
    // Asks before an action would lose changes; true lets the caller go on.
    bool confirmUnsavedChanges(int reason);

    // ---- preset files (zentrel_editorfiles.cpp)
    // The file dialog of every file command. kind: 0 pipelines, 1 presets (".ztp" or ".json"),
    // 2 hub data. A save without forceDialog asks only while the file name is provisional. True
    // with the chosen file in `path`.
    bool chooseFileName(bool save, bool forceDialog, QString &path, int kind, bool example = false);
    // Replaces the document with a preset file after the unsaved-changes question; false when
    // refused or the file could not be read (the document is then unchanged). An example
    // (Open Example) is opened under a provisional name, so that Save asks where to put it.
    bool openFile(const QString &path, bool example = false);
    // Reads a preset file into `model`; on a file that cannot be opened *error = kOpenFailed,
    // followed by the reason when it was refused (openUserFile).
    bool readPresetFile(PipelineModel *model, const QString &path, QString *error);
    bool readPresetData(PipelineModel *model, QIODevice *device, bool json, QString *error);
    void showLoadError(const QString &path, const QString &details);
    // A document of the window's shape that never reaches the hub; the caller owns it.
    PipelineModel *createStagingModel(QUndoStack *undoStack);
    // Makes a freshly read model the document, named after `path` (provisionally for an example,
    // whose folder does not become the default directory).
    void adoptDocument(PipelineModel *model, const QString &path, bool example = false);
    void installModel(PipelineModel *model);
    // Sends a loaded document to the connected hub; false (the hub disconnected) on a failure.
    bool uploadLoadedPreset(PipelineModel *model);
    // The default directory becomes the folder of `path`, unless that is the examples folder.
    void rememberDirectory(const QString &path);
    QString examplesDirectory() const;
    bool isExamplesDirectory(const QString &directory) const;
    // After a connect that cleared a preset left half written on the hub: asks whether to upload
    // the document; the hub stays connected but not in sync when the answer is no.
    void offerUploadAfterInterruptedWrite();
    static constexpr const char *kOpenFailed = "__OPEN_FAILED__";
    // Leaves the connected hub: probe slot 0 released, the monitor cleared, the mirror disconnected;
    // with `record`, a "disconnect" usage event for the hub's serial when it has a valid one. The
    // current device record is empty afterwards.
    void disconnectDevice(bool record);

    // ---- the connected hub's record
    // The found-hub record of the hub the window is connected or connecting to; empty when none.
    const ZentrelFinder::Zentrel &currentDevice() const { return m_currentDevice; }
    void setCurrentDevice(const ZentrelFinder::Zentrel &device) { m_currentDevice = device; }

    // ---- device selection, sync status and hub preset slots (zentrel_editordevice.cpp)
    // What storing the active preset into a slot came to.
    enum class DeviceSaveOutcome { Stored, Declined, Failed };
    // deviceSave with its outcome (deviceSave keeps it for the unsaved-changes question): Declined
    // when the chooser or the overwrite question said no; Failed when the hub did not store (the
    // document then keeps its modified marks).
    DeviceSaveOutcome storeToDevice(uint8_t slot);
    // Makes a listed hub the current device and connects the mirror to it: 0 connected, 2
    // firmware not compatible, 3 hardware not compatible, anything else failed. Errors the
    // mirror reports meanwhile are only kept (lastSyncError), never shown.
    int connectToDevice(const ZentrelFinder::Zentrel &device, bool skipFirmwareCheck, bool recordTelemetry,
                        version_info_t &hardwareVersion, version_info_t &firmwareVersion, int &mode);
    bool isConnecting() const { return m_connecting; }
    // While the unsaved-changes question is open, and while the save or store its answer asks
    // for runs: the document must stay the one the user is asked about.
    bool isAskingAboutUnsavedChanges() const { return m_askingAboutUnsavedChanges; }
    // After a connect made for the loopback interface, once the document holds the hub's active
    // preset: the window takes it as the hub's copy (the saved description and version mark, a
    // "Zentrel <date>" name, "Current Preset: n", the description editor reset), as a download
    // does. Nothing without a document.
    void adoptConnectedPreset();
    int32_t lastSyncError() const { return m_lastSyncError; }
    // The description last read from the hub.
    QString downloadedDescription() const { return m_description; }
    // 0 the connect icon, 1 the disconnect icon; other kinds change nothing.
    void setConnectionIcon(int kind);
    void updateAppendPresetActionText(int slot);

    // ---- settings and the update information
    void loadUpdateSettings();
    // Stamps the firmware version seen on a device (when not empty) and this editor's version.
    void saveSeenVersions(const QString &firmwareVersion);
    void restoreWindowSettings();
    void saveWindowSettings();
    void resetPropertiesColumns();
    void loadAiToolsEnabled();
    void saveAiToolsEnabled();
    void loadDefaultDirectory();
    void saveDefaultDirectory();
    void loadTelemetrySetting(bool *consent);
    // Stores the telemetry's sending flag (not the action's tick).
    void saveTelemetrySetting();
    void loadLastMessageVersion();
    void initTelemetry(bool consent);

    // ---- the properties tree and the probe stream
    void setPropertySectionExpanded(const QModelIndex &index, bool expanded);
    void queueProbeBatch(const ProbeBatchMetadata &metadata, const std::vector<ProbeDecoder::event_t> &events);

    // ---- help and palette
    // Shows a page in the context help dock; the page shown already is not loaded again. While the
    // start-up holds its work, the last page asked for is loaded once the window is shown.
    void setHelpSource(const QUrl &url);
    void addPaletteSection(const QString &title);
    void addPaletteItem(const pipe_t &pipe);
    void finishPalette();
    // The palette's tiles follow the document: every kind once it has a pipeline, none while it
    // allows no new pipe.
    void updatePaletteForPipelines();

    // ---- drag and drop with the pipeline view
    // The pipeline view, or null before the view joins the form.
    QWidget *pipelineViewWidget() const;
    // A pipe drag of this window ended without a drop target in the program; overView: the
    // cursor was over this window's pipeline view. Handed to the view's drag-end hook.
    virtual void dragEndedWithoutTarget(QDrag *drag, Qt::KeyboardModifiers modifiers, bool overView);

    // ---- hub memory backups and firmware updates (zentrel_editorbackup.cpp, zentrel_editorfirmware.cpp)
    // IZentrelMemoryHandler: writes the image over the hub and reloads the window from it.
    int restoreMemory(const ZentrelMemory &image, ZentrelSync *sync) override;
    // The bootloader path's steps: erase behind a progress dialog (false, after a box, on a
    // failure), and a whole update from a firmware file.
    bool eraseFirmware();
    void flashFirmwareFile(const QString &path);
    // After the flasher: a message that says how the update ended (the backup's place once the
    // hub was erased); a hub left connected but not in step is read again.
    void reportFlasherResult(const ZentrelFlasher &flasher);

    // No context menu on the tool bar and the dock title bars.
    QMenu *createPopupMenu() override { return nullptr; }

    // ---- ILiveDeviceInfo
    uint8_t microtuningCount() const override;
    const Microtuning *microtuning(uint8_t index) const override;
    int32_t liveValue(pipe_id_t pipe, uint32_t paramIndex) const override;

    // ---- IModelDataProvider
    QString chooseOpenFileName() override;
    QWidget *widget() override { return this; }
    void loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                        const QString &title, uint16_t freePipes, uint16_t freeMappings,
                        const loomcrate::PatchExtended *patch, const QImage &image) override;
    void openFileAt(const QModelIndex &index, const QString &path, Qt::KeyboardModifiers modifiers) override;
    int reportInsertResult(int code) override;

    // ---- inserting and appending presets (zentrel_editorinsert.cpp)
    // Reads a preset file into a staging document, previews it and inserts it at `index` (invalid:
    // appended); false when nothing was inserted.
    bool insertFileAt(const QString &path, const QModelIndex &index);
    // Reads a preset file (JSON or binary by its suffix) into a staging document and previews it;
    // *model receives it when the user accepted a non-empty preset.
    void loadForInsert(QSharedPointer<PipelineModel> *model, const QString &path, int source, bool append,
                       const QString &title);
    // Shows a staging document in the insert preview and waits until the preview hides; *model
    // receives it when accepted, the main document is still the one it was shown against and a hub
    // that was in sync still is.
    void showInsertPreview(QSharedPointer<PipelineModel> *model, int source, bool append,
                           const QSharedPointer<PipelineModel> &staging, const QString &title, uint16_t freePipes,
                           uint16_t freeMappings, const loomcrate::PatchExtended *patch, const QImage &image);
    void insertLoomcratePatch(const QModelIndex &index, const loomcrate::PatchExtended &patch, const QImage &image,
                              const QPixmap &thumbnail, loomcrate::result_t code, const loomcrate::File &file,
                              const QByteArray &data);
    // A drop of exactly one local preset file (".ztp" or ".json", any case), with its path.
    static bool droppedPresetFile(const QMimeData *data, QString *path);
    static bool isPresetFile(const QString &path);
    // The pipe slots a preset may have: the hub's while in sync, else 256.
    uint16_t insertPipeCapacity() const;
    // A staging document for an insertion, owning its own undo stack: both go together.
    QSharedPointer<PipelineModel> newInsertStagingModel();
    // The insert preview while it is shown, else null.
    InsertPreview *insertPreview() const;

    // ---- IDuplicateCornerCaseHandler
    bool askDuplicateCount(uint16_t freePipes, uint16_t neededPipes) override;

    // ---- IPipeNameProvider: port labels from the hub mirror and the document
    QString portLabel(int *source, int direction, uint8_t port, int wantedSource) const override;

    // ---- IPipePropertiesStateStore
    QByteArray state(pipe_id_t id) override;
    void setState(pipe_id_t id, const QByteArray &state) override;
    void clearState(pipe_id_t id) override;

    // ---- window interfaces, port names and mapping (zentrel_editorportnames.cpp,
    // zentrel_editormapping.cpp, zentrel_editorpanels.cpp)
    // ICommonEditorActions
    void startMapping(PipeModel *model, pipe_id_t pipeId, QWidget *parent, const QModelIndex &index,
                      PipeModel::MappingOp op) override;
    bool mergePortNames(int kind, QWidget *parent, const QString &title, QString names[64], PipelineModel *target,
                        PipelineModel *source, int mergeMode, bool showCheck, bool skipCheck, bool allowSkip,
                        uint64_t *skippedMask, bool keepDefaults) override;
    bool editPortNames(bool defaultNames, QString names[32], QWidget *parent, IPipeNameProvider *provider,
                       bool defaultsMode, bool inSync, uint16_t port) override;
    // The merge step both port-name imports share: out[64] starts as `current`, receives the merged
    // names once the dialog ran, and the telemetry hears the outcome. False (nothing to merge, or
    // the user cancelled) leaves the document alone.
    bool importPortNamesCore(int kind, QWidget *parent, const QString &title, QString out[64], int mergeMode,
                             bool showCheck, bool skipCheck, bool allowSkip, uint64_t *skippedMask,
                             bool keepDefaults, bool presetShown, bool defaultsShown, const QString current[64],
                             const QString incoming[64]);
    // The record a new mapping starts from: the latest mapping the document made or the dialog
    // showed.
    const MidiMappings::param_info_t &lastMapping() const { return m_lastMapping; }
    // The document cell of the pipe being mapped; invalid outside mapping mode.
    QModelIndex mappingTargetIndex() const { return m_mappingTargetIndex; }
    // The pipeline view follows a touched pipe: its cell is selected (none for pipe 0), except
    // while the pipe being mapped is selected or when `index` is a comment row. The selection
    // slot calls it.
    void followSelectionInView(const QModelIndex &index, pipe_id_t pipeId);

public slots:
    void onApiRequestHandled(const QString &method, const QString &requestPath, int status);
    void onHelperProbeSlotLeaseTimeout();
    void flushPendingProbeBatches();
    void onEventMonitorVisibilityChanged(bool visible);
    void onAutomaticUpdateCheckChanged();
    void onSendAnonymousTelemetryChanged();
    void onVersionChanged(size_t version);
    void onFilenameChanged(const QString &fileName);
    void onSyncStatusChanged(ZentrelSync::Status status);
    void onSyncErrorOccured(int code, bool upgradingFw, int stage);
    void onCommentEditingStarted();
    void onCommentEdited(size_t used, size_t total);
    void onCommentEditingEnded();
    void onDescriptionChanged();
    void onDescriptionEdited();
    void onDescriptionModificationChanged(bool modified);
    void onMappingStarted(pipe_id_t pipeId, const QModelIndex &index, PipeModel::MappingOp op);
    void onMappingFinished();
    void onLatestMapping(uint8_t key, ParamMapping mapping);
    void onSelectedPipeChanged(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId);
    void onNewPipeDropped(const QModelIndex &index, pipe_t pipe);
    void onCurrentPresetChanged(uint8_t preset);
    void onScreenChanged(QScreen *screen);
    void setDpi(qreal dpi);
    void zoom(uint32_t percentage);
    void openDocument();
    void openExample();
    void _openDocument(bool example);
    // False when the unsaved-changes question refused.
    bool newDocument();
    void saveDocument();
    void saveAsDocument();
    void appendFromFile();
    void shareOnLoomcrate();
    void editPortNames(uint16_t port, bool defaultNames);
    void importPortNames(bool defaultNames);
    void clearAllMappings();
    void connectDevice();
    void download();
    void upload();
    // Store and load a hub preset slot (255: the chooser).
    virtual void deviceSave(uint8_t slot);
    virtual void deviceLoad(uint8_t slot);
    void appendFromCurrentPreset();
    void appendFromPreset(uint8_t slot);
    void manageMicrotunings();
    void setNoteValueDisplay(int style);
    void toggleShowTooltips();
    void flashFirmware();
    void flashFirmwareEx();
    void performAutomaticFirmwareUpdate(const ZentrelFinder::Zentrel &device, const online_version_t &version);
    void checkFirmwareForUpdates();
    void checkFirmwareForUpdates(version_info_t ver, ZentrelSync::Status status);
    void showLatestMessage();
    void showWhatsNew(WhatsNewScenario scenario, bool required);
    void checkForUpdates();
    void updateParameterDatabase();
    void openSendFeedback();
    void openDocumentation();
    void configureTheButton();
    void configureAiTools();
    void onStartupAiCheckFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onStartupAiCheckError(QProcess::ProcessError error);
    void onAiDialogTelemetryActionRequested(const QString &action, const QString &toolId);
    void about();
    void exportAll();
    void importAll();
    void onLoomcrateBrowserFocused(const QModelIndex &index);
    void onEventMonitorFocused();
    void onLoomcratePatchDownloaded(const loomcrate::PatchExtended &patch, const QImage &image,
                                    const QPixmap &thumbnail, loomcrate::result_t result, const loomcrate::File &file,
                                    const QByteArray &data);
    void onLoomcratePatchDropped(const QModelIndex &index, const loomcrate::PatchExtended &patch, const QImage &image,
                                 const QPixmap &thumbnail, loomcrate::result_t result, const loomcrate::File &file,
                                 const QByteArray &data);
    void onPipelineModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QVector<int> &roles);

    // ---- AI tools, probe slots and the loopback interface's support
    // Takes a report of the AI clients (tool id -> state text, unreadable entries) and updates
    // the AI-tools button.
    void applyAiToolStates(const QVariantMap &states, int invalidEntries);
    // Shows or hides actionAITools and sets its text from the AI-tools state.
    void updateAiToolsMenu();
    // Stores the setting; a change also starts or stops the loopback server.
    void setAiToolsEnabled(bool on);
    // Starts the loopback server while AI tools are on, stops it while they are off; whether the
    // server listens (or, switched off, whether it stopped). False without a server.
    bool applyApiServerState();
    const AiToolsState &aiToolsState() const { return m_ai; }

    // Numbers a change of a loopback resource, logs it and tells the server.
    void notifyResourceChanged(const QString &uri);
    void notifyResourcesChanged(const QStringList &uris);
    const ResourceChangeLog &resourceChanges() const { return m_resourceChanges; }

    // The probe slots: stores, pending batches, leases (now in ms since the epoch; <= 0 means
    // the current time).
    ProbeSlots &probeSlots() { return m_probeSlots; }
    // The hub's probe slots as the slots and the loopback interface write them.
    IProbeSlotWriter &probeSlotWriter() { return m_probeWriter; }
    void expireProbeSlots(qint64 now);
    void scheduleProbeSlotLeaseTimer(qint64 now);
    void resetProbeSlotState();
    void clearProbeSlotEvents(uint8_t slot);
    void clearPendingProbeBatches();
    void resetProbeLeases();

    // The pipe at (row, column) of the document as the loopback interface describes it; with
    // port options also the ports an Input or Output may select.
    bool pipeJsonAt(int row, int column, QJsonObject *out, QString *error, bool withPortOptions);
    bool pipeStateJson(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names, int row, int column,
                       QJsonObject *out, QString *error);
    void pipePortOptionsJson(pipe_id_t pipeId, const pipe_t &pipe, QJsonObject *out) const;
    // The hubs the loopback interface may offer: a fresh scan that leaves the hub in use alone
    // and lists it first (devicelist.h).
    void listAvailableDevices(std::vector<ZentrelFinder::Zentrel> *out);

signals:
    void filenameChanged(const QString &fileName);
    void dpiChanged(qreal dpi);
    void noteDisplayChanged(int style);

protected:
    // Besides the base behaviour, keeps room for the pipes in the pipeline view (keepRoomForPipes):
    // the docks give way first.
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Connects the DPI changes of the screen the window is on (and of no other) to setDpi.
    void followScreen(QScreen *screen);
    // Construction steps, in order.
    void connectActions();
    void connectSlotActions();
    void addViewMenuToggles();
    void connectStatusAndViews();
    void setUpToolBar();
    void setUpProperties();
    void connectPatchBrowserAndDocks();
    void setUpFilePaths();
    void setUpToolBarLabel();
    void readSettings(bool *telemetryConsent);
    // The first start's size, dock split and dock widths, and the View menu's ticks.
    void arrangeFirstStart();
    // The left and right dock areas take the corners.
    void setDockCorners();
    // Keeps room for the pipes: narrows the side docks (down to their minimums) until the pipeline
    // view has room for kPipesKeptInView pipes, and lowers the bottom dock (the patch browser's
    // minimum giving way down to what its contents need) until the view has the larger share of
    // the height. Runs from the event loop once the layout has placed them, a few passes after
    // each resize or DPI change at most.
    void keepRoomForPipes();
    // The two halves; each says whether it changed a dock.
    bool keepWidthForPipes();
    bool keepHeightForPipes();
    void scheduleRoomForPipes();
    void setUpApiServer();

    // The start-up check of the AI clients' entries.
    void runStartupAiCheck();
    // The storeCurrent / loadCurrent actions' slot: the hub's active preset.
    uint8_t hubCurrentPreset() const;
    // The telemetry may take statistics: opened and the user consented.
    bool telemetrySending() const;
    // Releases hub probe slot 0 and empties the MIDI monitor.
    void resetMonitorProbe();

    std::unique_ptr<Ui::zentrel_editorClass> ui;
    PipesList *m_currentPaletteList = nullptr; // receives the next palette item
    std::vector<PipesList *> m_paletteLists;
    std::vector<QLabel *> m_paletteLabels; // one per palette section
    QLabel *m_statusLabel = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    QAction *m_loadCurrentAction = nullptr;
    QAction *m_storeCurrentAction = nullptr;
    QString m_fileName;
    bool m_provisionalFileName = false;
    bool m_pipelineViewHadFocus = false; // while the view is disabled
    static constexpr int kRoomForPipesPasses = 3;
    // The patch browser's minimum height as it set it for the DPI (keepHeightForPipes lowers it on
    // a low window).
    int m_patchBrowserMinimumHeight = 0;
    int m_roomForPipesPasses = 0;
    bool m_roomForPipesScheduled = false;
    int32_t m_savedVersionMark = 0;
    QUndoStack *m_undoStack = nullptr;
    PipelineModel *m_document = nullptr; // owned; deleted only by releaseModel
    // The revision the next document starts at: above every revision a released one named, so the
    // loopback interface never names two documents by one number.
    size_t m_nextRevision = 0;
    EventModel m_eventModel;
    QTimer m_probeFlushTimer;
    QTimer m_probeLeaseTimer;
    PipeModel *m_propertiesModel = nullptr; // owned
    ParamDelegate *m_paramDelegate = nullptr;
    std::unique_ptr<SerialAPI> m_serial; // only when no port layer was given
    ICommAPI *m_commApi = nullptr;
    ZentrelSync m_sync;
    bool m_loading = false;
    bool m_askingAboutUnsavedChanges = false;
    bool m_deviceModified = false;
    bool m_documentModified = false;
    int m_lastMessageVersion = -1;
    bool m_automaticUpdateCheck = true;
    bool m_quitting = false;
    bool m_closingForUpdate = false;
    uint32_t m_zoomPercentage = 100;
    QAction *m_zoomAction = nullptr;
    QAction *m_noteDisplayAction = nullptr;
    double m_dpi = 96.0;
    double m_scaledForDpi = 0; // the effective DPI setDpi last scaled the window for
    std::optional<QUrl> m_heldHelpSource; // the help page to load once the window is shown
    QPointer<QScreen> m_trackedScreen; // the screen whose DPI changes reach setDpi
    PropertiesExpansionMemory m_expansion;
    Microtuning m_placeholderMicrotuning;
    QLabel *m_commentBytesLabel = nullptr;
    QLabel *m_toolBarLabel = nullptr;
    QAction *m_toolBarLabelAction = nullptr;
    QAction *m_toolBarSpacerAction = nullptr;
    std::array<QAction *, Ui::zentrel_editorClass::kPresetSlots> m_appendPresetActions = {};
    std::array<QAction *, Ui::zentrel_editorClass::kPresetSlots> m_storePresetActions = {};
    std::array<QAction *, Ui::zentrel_editorClass::kPresetSlots> m_loadPresetActions = {};
    QString m_lastAcceptedDescription;
    QString m_defaultDirectory;
    AccountMenu *m_accountMenu = nullptr;
    LocalApiServer *m_apiServer = nullptr; // owned
    std::unique_ptr<IEditorTelemetry> m_telemetry;
    std::unique_ptr<IAiTools> m_aiTools;
    std::unique_ptr<IUpdateCheck> m_updateCheck;
    QProcess m_aiCheckProcess;
    AiToolsState m_ai; // the "aiToolsEnabled" setting and the last report of the AI clients

    // ---- AI tools, probe slots and the loopback interface's support (zentrel_editoraitools.cpp,
    // zentrel_editorprobes.cpp)
    ResourceChangeLog m_resourceChanges;
    SyncProbeSlotWriter m_probeWriter{m_sync};
    ProbeSlots m_probeSlots{&m_probeWriter, m_probeFlushTimer, m_probeLeaseTimer, &m_eventModel};
    pipe_id_t m_lastSelectedPipeId = 0;  // the pipe of the last selection
    QModelIndex m_lastSelectedIndex;     // where it was; only compared, never read
    QPersistentModelIndex m_mappingTargetIndex; // the pipe being mapped; the selection leaves it alone

    // ---- the connected hub's record
    ZentrelFinder::Zentrel m_currentDevice;

    // ---- the description's limit
    // The description editor's modified state when it last held the accepted text: a rejected
    // edit puts both back, so edits before it stay marked as unsaved.
    bool m_lastAcceptedDescriptionModified = false;

    // ---- window interfaces, port names and mapping
    MidiMappings::param_info_t m_lastMapping = initialLastMapping();
    static MidiMappings::param_info_t initialLastMapping();

    // ---- inserting and appending presets
    QPointer<QMainWindow> m_insertPreview; // an InsertPreview

    // ---- device selection, sync status and hub preset slots
    bool m_connecting = false;   // inside connectToDevice
    int32_t m_lastSyncError = 0; // the mirror's last error code
    QString m_description;       // the description last read from the hub
    DeviceSaveOutcome m_lastDeviceSaveOutcome = DeviceSaveOutcome::Stored; // of the latest deviceSave
};
