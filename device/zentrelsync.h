#pragma once

// The editor's live mirror of the one hub it is connected to. It owns the link (a HubCom
// endpoint writing through a CommTransport), runs every HubCom request of the editor on the GUI
// thread with a time-out and retries, keeps the hub's device values, watches the link with a
// ping, polls the hub with a monitor pass, and offers the hub to the document through ISync.
// The window creates one for its whole life; connecting and disconnecting reuse it.
//
// Requests block the calling (GUI) thread: the sending call takes packets from the transport's
// receive queue until the answer with its request id arrives or the time-out passes. A failed
// try is followed by a resync of the link and tried again; after the last try the mirror
// disconnects and reports errorOccured with the hub's Status code, or -1 after a time-out. GUI
// events are processed during a wait only where a call says so (firmware flashing, MIDI learn).
// Every time-out and timer interval comes from deviceTimeouts().
//
// Status (HubLinkStatus, shared with the pipe model): 0 disconnected, 1 connected and not in
// sync, 2 a read-back or upload runs, 3 in sync, 4 the hub runs its bootloader.
//
// GUI thread only; the transport's reader thread hands packets over through its queue.

#include "device/commportref.h"
#include "device/commtransport.h"
#include "device/devicekeys.h"
#include "device/devicerecord.h"
#include "device/hubcomendpoint.h"
#include "device/hubcomlistener.h"
#include "device/probebatchmetadata.h"
#include "device/probedecoder.h"
#include "device/probefilter.h"
#include "device/versioninfo.h"
#include "device/zentrelmemory.h"
#include "device/zentrelsynchronizer.h"
#include "document/isync.h"
#include "pipecore/hubserialnumber.h"
#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/hublinkstatus.h"
#include "pipes/imicrotuningslots.h"
#include "pipes/microtuning.h"
#include "pipes/pipemetatypes.h"
#include "uicommon/eventmetatype.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class ZentrelSync : public QObject,
                    public HubCom::IListener,
                    public ISync,
                    public HubLinkStatus,
                    public IMicrotuningSlots
{
    Q_OBJECT

public:
    // Results of connectDevice.
    enum ConnectResult : int32_t {
        CONNECT_OK = 0,
        CONNECT_FAILED = 1,
        CONNECT_FIRMWARE_INCOMPATIBLE = 2,
        CONNECT_HARDWARE_INCOMPATIBLE = 3,
    };
    static constexpr uint32_t REQUIRED_COMPATIBILITY_LEVEL = 6;
    static constexpr int PROBE_SLOT_COUNT = 4;
    static constexpr uint8_t MAX_MICROTUNING_SLOT = 7;
    static constexpr size_t MAX_MICROTUNING_VALUES = 127;
    static constexpr size_t MAX_MICROTUNING_NAME_BYTES = 511;
    static constexpr size_t MAX_DESCRIPTION_BYTES = 1024;
    static constexpr uint8_t ACTIVE_PRESET = 255;        // the preset selector of the active preset
    static constexpr uint32_t NO_LENGTH_KEY = 0xFFFFFFFF; // readPresetData reads maxLength bytes

    // Results of readPreset and uploadPreset besides 0 (success, or cancelled: no heap, false)
    // and the positive verdicts (the read-back's verify result, the hub's key 8 after an upload).
    enum PresetResult : int32_t {
        PRESET_NOT_CONNECTED = -1,
        READ_HEAD_FAILED = -2,
        READ_FIRST_PIPE_FAILED = -3,
        READ_CHAINED_PIPE_FAILED = -4,
        READ_KEY_HEAD_FAILED = -5,
        READ_MAPPING_FAILED = -6,
        READ_SLOT_EMPTY = -7,
        UPLOAD_OPEN_FAILED = -2,
        UPLOAD_HEAD_FAILED = -3,
        UPLOAD_PIPE_FAILED = -4,
        UPLOAD_KEY_HEAD_FAILED = -5,
        UPLOAD_MAPPING_FAILED = -6,
        UPLOAD_CLOSE_FAILED = -7,
        UPLOAD_VERDICT_FAILED = -8,
        UPLOAD_CLEAR_FAILED = -21,
    };

    // Pauses the monitor pass for the life of the object (a synchroniser flush holds one so that
    // polling does not interleave with its write batch); the next pass follows soon after.
    class MonitorPause
    {
    public:
        explicit MonitorPause(ZentrelSync &sync);
        ~MonitorPause();
        MonitorPause(const MonitorPause &) = delete;
        MonitorPause &operator=(const MonitorPause &) = delete;

    private:
        ZentrelSync &m_sync;
        int m_remainingMs;
        QElapsedTimer m_elapsed;
    };

    // Points preset data requests at a stored slot (key 44 = slot) and back at the active preset
    // (key 44 = 255) when it ends, whatever happened in between.
    class PresetContextGuard
    {
    public:
        PresetContextGuard(ZentrelSync &sync, uint8_t slot);
        ~PresetContextGuard();
        PresetContextGuard(const PresetContextGuard &) = delete;
        PresetContextGuard &operator=(const PresetContextGuard &) = delete;
        bool selected() const { return m_selected; } // the hub took the slot

    private:
        ZentrelSync &m_sync;
        bool m_selected = false;
    };

    // Sets the hub's upgrade flag (key 18) to a value for the life of the object and back to 0
    // when it ends (standard requests): 1 while firmware is erased, 2 while it is written.
    class UpgradeFlagGuard
    {
    public:
        UpgradeFlagGuard(ZentrelSync &sync, uint32_t value);
        ~UpgradeFlagGuard();
        UpgradeFlagGuard(const UpgradeFlagGuard &) = delete;
        UpgradeFlagGuard &operator=(const UpgradeFlagGuard &) = delete;

    private:
        ZentrelSync &m_sync;
    };

    // Stages of flashFirmware, kept in upgradeStage for the failure message.
    enum FlashStage : int32_t {
        FLASH_STAGE_CHECK = 0,          // the image and the hub's flash layout, before any request
        FLASH_STAGE_BEGIN = 1,          // BeginFirmware with the padded size
        FLASH_STAGE_SECTION_SELECT = 2, // selecting a chunk of the first section (key 16)
        FLASH_STAGE_SECTION_WRITE = 3,  // writing it (data key 17)
        FLASH_STAGE_SECTION_END = 4,    // FirmwareSection after the first section
        FLASH_STAGE_PAGE_SELECT = 5,    // selecting a chunk of a page (key 16)
        FLASH_STAGE_PAGE_WRITE = 6,     // writing it (data key 17)
        FLASH_STAGE_PAGE_COMMIT = 7,    // CommitPage after a page's chunks
        FLASH_STAGE_REBOOT = 8,         // Reboot into the new firmware
    };
    static constexpr int ERASE_WAITS = 20;          // the erase is confirmed within 20 waits
    static constexpr int FLASH_RECONNECTS = 4;      // reconnects in a row for one page
    static constexpr size_t FIRMWARE_CHUNK_BUFFER = 1024; // staging buffer of one chunk

    // A probe slot: its mode (0 off), its probe point, and the hub's time reference when it was
    // switched on (0 when off).
    struct ProbeSlot
    {
        uint8_t mode = 0;
        pipe_t pipe = {};
        uint32_t value = 0;
    };

    explicit ZentrelSync(QObject *parent = nullptr);
    ~ZentrelSync() override;
    ZentrelSync(const ZentrelSync &) = delete;
    ZentrelSync &operator=(const ZentrelSync &) = delete;

    // ---- The link ---------------------------------------------------------------------------

    // Opens the ports (replies are read from the input port, requests written to the output
    // port; the same port for a serial link) and runs the connect sequence. The out values are
    // written once the hub has told them. skipFirmwareCheck 1 marks a maintenance connection.
    int32_t connectDevice(version_info_t &hardwareVersion, version_info_t &firmwareVersion, uint32_t &mode,
                          uint32_t skipFirmwareCheck, CommPortRef inputPort, CommPortRef outputPort);
    // Stops the reader, closes the ports and resets every mirrored value; status 0.
    void disconnectDevice();
    Status status() const { return m_status; }
    bool isConnected() const; // status 1, 2 or 3
    // Stores the status, sets the timers to it and emits statusChanged (also when unchanged).
    void setStatus(Status status);
    // Unless disconnected or in firmware upgrade mode, the next monitor pass in intervalMs
    // (0: the default interval).
    void startMonitoring(int intervalMs = 0);
    void stopMonitoring();
    // The interval the next monitor pass is due after; -1 when none is due.
    int monitorInterval() const { return m_monitorTimer.isActive() ? m_monitorTimer.interval() : -1; }
    HubCom::Endpoint &endpoint() { return m_endpoint; }
    CommTransport &transport() { return m_transport; }
    uint32_t capabilities() const { return m_capabilities; }
    bool isCancelled() const { return m_cancelled; }
    // 1 while the connection is a maintenance one that skipped the firmware check.
    uint32_t skipFirmwareCheck() const { return m_skipFirmwareCheck; }
    // The hub's preset-modified flag as it stood when the link was last dropped (the window's
    // reconnect hint reads it after errorOccured, when the mirrored values are already reset).
    bool presetModifiedAtDisconnect() const { return m_presetModifiedAtDisconnect; }
    // True when the last connect found a write batch left open (an upload or a flush of edits
    // cut off by a lost link) and cleared the active preset that it had left half written; the
    // document is then not in step with the hub. False again after a disconnect.
    bool clearedUnfinishedWrite() const { return m_clearedUnfinishedWrite; }

    // ---- Device values (zero or empty while disconnected) --------------------------------------

    const DeviceRecord &device() const { return m_device; }
    version_info_t hardwareVersion() const { return m_device.hardwareVersion; }
    version_info_t firmwareVersion() const { return m_device.firmwareVersion; }
    version_info_t activeVersion() const { return m_device.activeVersion; }
    uint16_t maxPipeCount() const { return m_device.maxPipeCount; }
    uint16_t maxMappingCount() const { return m_device.maxMappingCount; }
    uint8_t presetCount() const { return m_device.presetCount; }
    uint8_t microtuningCount() const override { return m_device.microtuningCount; }
    uint8_t storedPresetSlot() const { return m_device.storedPresetSlot; }
    bool isPresetModified() const { return m_device.presetModified; }
    uint32_t buttonHoldAction() const { return m_device.buttonHoldAction; }
    uint8_t buttonOutputPorts() const { return m_device.buttonOutputPorts; }
    uint8_t programChangeInput() const { return m_device.programChangeInput; }
    uint8_t initialPresetMode() const { return m_device.initialPresetMode; }
    uint32_t setting24() const { return m_device.setting24; }
    std::vector<uint8_t> buttonCustomMessage() const { return m_buttonCustomMessage; }
    uint32_t usbId() const { return m_device.usbId; }
    QString deviceName() const { return m_device.deviceName; }
    const HubSerialNumber &serialNumber() const { return m_serial; }
    uint32_t compatibilityLevel() const { return m_device.compatibilityLevel; }
    DeviceSettings deviceSettings() const;

    // ---- Settings and commands (false, and nothing sent, while not connected) ------------------

    bool setButtonHoldAction(uint32_t value); // 0-3
    bool setButtonOutputPorts(uint8_t ports);
    bool setProgramChangeInput(uint8_t input);
    bool setInitialPresetMode(uint8_t mode);
    bool setButtonCustomMessage(const std::vector<uint8_t> &message);
    void setPresetModified(bool modified);
    bool refreshValue(uint16_t key);
    // Stores the active preset into the slot; the stored-slot mask marks the slot as holding a
    // preset unless documentEmpty.
    bool storePreset(uint8_t slot, bool documentEmpty);
    bool loadPreset(uint8_t slot);
    bool commitSettings();
    // The stored slot's description (cut to 1024 bytes), the device name and USB identity where
    // the firmware takes them, and the 32 default port names.
    bool writeDeviceInfo(const QString &description, const QString &deviceName, uint32_t usbId,
                         const QString defaultNames[DeviceRecord::PORT_NAME_COUNT]);
    // Waits, processing GUI events, for the hub to capture a MIDI message (its 32-bit encoding in
    // message). False on cancel, on a preset switched on the hub (currentPresetChanged is
    // emitted) or a lost link.
    bool waitForLearnMessage(uint32_t &message);

    // ---- Microtunings (zentrelsyncmicrotunings.cpp) -------------------------------------------

    // The cached slot (its name is the record's description), null at or above microtuningCount.
    const Microtuning *microtuning(uint8_t index) const override;
    bool readMicrotuningValues(std::vector<float> &values, uint8_t slot);
    QString readMicrotuningName(uint8_t slot); // empty on failure
    // Writes one slot: key 35 = slot, the values as tuning entries, the name (when given and not
    // empty) in 8-byte chunks, key 35 = 0xFFFFFFFF; then the cached slot. False, with nothing
    // sent, for a slot above 7, more than 127 values, a name longer than 511 bytes or a value
    // the wire cannot carry (negative, not finite, 2^49 or more); false at the first failed
    // request otherwise.
    bool writeMicrotuning(uint8_t slot, const std::vector<float> &values, const char *name) override;

    // ---- The hub's whole memory (zentrelsyncmemory.cpp) ---------------------------------------

    // Results of importMemory, bits that may combine; 0 when everything was written.
    enum ImportResult : uint32_t {
        IMPORT_NOT_CONNECTED = 0x01,
        IMPORT_INVALID_IMAGE = 0x02,
        IMPORT_SETTINGS_FAILED = 0x04,     // a global setting could not be written
        IMPORT_PRESET_FAILED = 0x08,       // the slots are in failedPresets
        IMPORT_MICROTUNING_FAILED = 0x10,  // the slots are in failedMicrotunings
    };

    // Every stored slot (pipes unverified, description, port names, comments), the microtunings,
    // the settings, the device name and the default port names. The image is valid only when
    // every part was read: an empty image (valid 0) while disconnected or when a request failed
    // (the link is gone then); the parts read, with valid 0, when the hub answered a read with
    // something unusable. The mirrored preset port names and comments stay the active preset's.
    ZentrelMemory exportMemory();
    // Writes an image over the hub: every slot through the active preset (the image's stored
    // slot last), the global settings, the microtunings. Returns the ImportResult bits.
    uint32_t importMemory(std::set<uint8_t> &failedPresets, std::set<uint8_t> &failedMicrotunings,
                          const ZentrelMemory &image);
    // The binary preset format of the connected firmware (memoryImageVersionFor).
    uint16_t memoryImageVersion() const;

    // ---- Probe slots --------------------------------------------------------------------------

    uint8_t probeSlotMode(uint8_t slot) const;
    uint32_t probeSlotValue(uint8_t slot) const;
    pipe_t probeSlotPipe(uint8_t slot) const;
    bool setProbeSlotMode(uint8_t slot, uint8_t mode);
    bool setProbeSlotPipe(uint8_t slot, const pipe_t &pipe);
    // The slot's record read as its filter (the record is the filter on the hub): an all-zero
    // filter for a slot of 4 or more. setProbeSlotFilter is setProbeSlotPipe with the filter's
    // record: false for a slot of 4 or more, while not connected and when the hub refuses; the
    // mirror's copy then stays as it was.
    ProbeFilter probeSlotFilter(uint8_t slot) const;
    bool setProbeSlotFilter(uint8_t slot, const ProbeFilter &filter);
    void clearProbeSlots();
    void resetProbeStream(bool extended);
    void resetProbeDecoder(bool full);
    void setProbeTimeReference(uint32_t reference);
    bool probeDecoderExtended() const { return m_decoder.extended(); }

    // ---- Firmware (zentrelsyncfirmware.cpp) ---------------------------------------------------

    // Stops the timers, sends Reboot with the mode without waiting for an answer (the hub
    // restarts at once: 0 into its bootloader, 2 into new firmware) and disconnects. True when
    // the request was sent.
    bool reboot(uint8_t mode);
    // Erases the firmware of a hub in its bootloader (status 4): waits up to twenty times
    // eraseWaitMs for the hub's answer, processing GUI events, with progress 1..20 of 20 after
    // each wait that passed without it. False on a refusal, a time-out or a cancel.
    bool eraseFirmware();
    // Writes a firmware image (header, first section, firmware data) to a hub in its bootloader
    // whose firmware was erased, then restarts the hub into it and disconnects. Progress: the
    // maximum is the page count + 1, 1 after the first section and one more per page. Requests
    // process GUI events while they wait. A page whose writing fails is written again after a
    // reconnect, up to four times in a row; a step the hub refuses (a Status answer, the link
    // still up) is retried once in place first, with a resync and a Handshake. Errors are kept
    // in upgradeStage and upgradeError instead of errorOccured. False on any failure (see
    // FlashStage; the mirror is then disconnected, except when the final Reboot could not be sent).
    bool flashFirmware(const uint8_t *image, uint32_t size);
    // The checks flashFirmware makes before its first request, without sending anything: the
    // image's header and first-section length (firmwareImageReadable), then, against the flash
    // layout of the connected bootloader (mode 1, page size, chunk size), that its pages fit below
    // the hub's page count. The flasher asks before it erases anything, so an image that does not
    // fit changes nothing on the hub.
    static bool firmwareImageReadable(const uint8_t *image, uint32_t size);
    bool firmwareImageFits(const uint8_t *image, uint32_t size) const;
    bool isUpgradingFirmware() const { return m_upgradingFirmware; }
    int32_t upgradeStage() const { return m_upgradeStage; }
    int32_t upgradeError() const { return m_upgradeError; } // -1: none recorded

    // ---- Presets on the hub (zentrelsyncpreset.cpp) -------------------------------------------

    // Writes the stores over the hub's active preset in one write batch; the hub verifies them
    // when it closes. A failed, cancelled or rejected upload leaves the hub's pipe store empty.
    bool uploadPreset(const MidiPipes &pipes, const MidiMappings &mappings, int32_t *result);
    // One indexed data item of a preset (selector 255: the active one): lengthKey names the value
    // holding its length, NO_LENGTH_KEY reads maxLength bytes. False (out empty) on any failure.
    bool readPresetData(QByteArray &out, uint8_t selector, uint32_t maxLength, uint16_t key, uint32_t lengthKey);

    // The store synchronizer, for the document's stores (PipelineModel::setPipesListener and
    // setMappingsListener).
    MidiPipes::IListener *pipesListener() { return &m_synchronizer; }
    MidiMappings::IParamListener *paramListener() { return &m_synchronizer; }
    const ZentrelSynchronizer &synchronizer() const { return m_synchronizer; }

    // ---- ISync --------------------------------------------------------------------------------

    bool hasCapability(uint32_t mask) const override;
    uint32_t beginUpdate() override;
    void endUpdate() override;
    bool isInSync() const override;
    uint8_t currentPreset() const override;
    uint32_t storedPresetMask() const override;
    uint32_t liveValue(uint8_t pipe, uint32_t index) override;
    QSharedPointer<HeapPipes> readPreset(uint8_t selector, int32_t *result) override;
    QString presetDescription(uint8_t selector) override;
    bool readPresetPortNames(QString names[32], uint8_t selector) override;
    Annotations readAnnotations(uint8_t selector) override;
    bool setDefaultPortNames(const QString names[32]) override;
    bool setPresetPortName(int group, uint8_t port, const QString &name) override;
    QString presetPortName(int group, uint8_t port) const override;
    QString defaultPortName(int group, uint8_t port) const override;
    void defaultPortNames(QString names[32]) const override;
    bool writeAnnotations(const Annotations &annotations) override;
    Annotations annotations() const override;

public slots:
    // Long operations stop at their next check.
    void cancel() { m_cancelled = true; }

signals:
    void statusChanged(ZentrelSync::Status status);
    void progressChanged(int progress);
    void maximumChanged(int maximum);
    void errorOccured(int code, bool upgradingFw, int stage);
    void currentPresetChanged(uint8_t preset);
    void pipeChanged(pipe_id_t pipeId, pipe_t pipe);
    void pipelineChanged(port_t portId, pipe_id_t pipeId);
    void probedEvents(std::vector<ProbeDecoder::event_t> events);
    void probedEventsWithMetadata(ProbeBatchMetadata metadata, std::vector<ProbeDecoder::event_t> events);

private slots:
    void syncError(int code);
    // Handshake; re-arms itself on success, disconnects on failure.
    void ping();
    // One monitor pass: bit 0 the active preset changed, bit 1 the hub reported changed pipes.
    uint32_t monitor();

private:
    friend class ZentrelSynchronizer;
    using RequestBuilder = std::function<uint8_t()>;

    // HubCom::IListener: the last-reply records.
    void onStatus(uint8_t requestId, uint8_t code) override;
    void onAcknowledge(uint8_t requestId) override;
    void onValue(uint8_t requestId, uint16_t key, uint32_t value) override;
    void onPipe(uint8_t requestId, uint8_t pipeId, const pipe_t &pipe) override;
    void onPipelineHead(uint8_t requestId, uint8_t port, uint8_t pipeId) override;
    void onData(uint8_t requestId, uint16_t key, const uint8_t *data, uint8_t count) override;
    void onIndexedData(uint8_t requestId, uint16_t key, uint16_t index, const uint8_t *data, uint8_t count) override;
    void onKeyHead(uint8_t requestId, uint8_t key, uint16_t head) override;
    void onMapping(uint8_t requestId, uint16_t index, uint64_t mapping) override;
    void onTuningEntry(uint8_t requestId, uint8_t slot, uint8_t entry, uint64_t first, uint64_t second) override;

    // The request id of the answered request, 0 on failure (after the retries the mirror has
    // disconnected and reported). Nothing is sent while disconnected outside the connect.
    // With refusalEnds, a Status answer from the hub ends the request at once, without its own
    // retries and with the link up (firmware page steps retry in place); a time-out still runs
    // the tries out.
    uint8_t runRequest(const RequestBuilder &builder, int timeoutMs, bool processEvents, int retries,
                       bool refusalEnds = false);
    uint8_t request(const RequestBuilder &builder);     // standard time-out and retries
    uint8_t slowRequest(const RequestBuilder &builder); // the slow time-out
    uint8_t requestWithin(const RequestBuilder &builder, int timeoutMs);
    bool waitForResponse(uint8_t id, int timeoutMs, bool processEvents);
    // A nested event loop for ms milliseconds.
    void waitMs(int ms);
    // The link may carry requests: connected, or inside the connect sequence with its ports.
    bool linkUp() const;

    int32_t connectSequence(version_info_t &hardwareVersion, version_info_t &firmwareVersion, uint32_t &mode);
    bool readValueTable(uint32_t mode);
    bool readMicrotunings();
    // The name of a slot; false when a request failed (the name is then empty).
    bool fetchMicrotuningName(uint8_t slot, QString &name);
    void processChangedPipes(const std::vector<uint8_t> &bitmap);
    // The probe data of one monitor pass (burst: the last fetch was full); false when a request
    // failed.
    bool fetchProbeData(bool burst, bool *more);
    void drainProbeBuffer();
    bool writeDescription(const QByteArray &utf8);

    // Firmware writing helpers (zentrelsyncfirmware.cpp). The layout is read once when flashing
    // starts and checked again after each reconnect.
    struct FlashLayout
    {
        uint32_t pageSize = 0;
        uint16_t chunkSize = 0;
        bool largeChunks = false; // SetLargeData (bootloader above 1.0.0), else SetData
    };
    bool flashLayout(FlashLayout &layout) const;
    // Where an image goes on the connected bootloader's flash; filled by planFlash, which makes
    // every check flashFirmware makes before its first request.
    struct FlashPlan
    {
        FlashLayout layout;
        uint32_t headerLength = 0;
        uint32_t sectionLength = 0;
        uint32_t dataLength = 0; // firmware data after the first section, at least 1
        uint64_t pages = 0;
    };
    bool planFlash(const uint8_t *image, uint32_t size, FlashPlan &plan) const;
    uint8_t flashRequest(const RequestBuilder &builder);     // standard time-out with GUI events
    uint8_t flashPageRequest(const RequestBuilder &builder); // ... a refusal leaves the link up
    // Sends one chunk (data key 17) of chunkSize bytes: the first `available` bytes from data,
    // 0xFF after them.
    uint8_t sendFirmwareChunk(const uint8_t *data, size_t available, const FlashLayout &layout, bool pageStep);
    // Writes page `page` from data (of which `available` bytes are image, the rest 0xFF): the
    // bytes written (the page size), 0 on failure.
    uint32_t writeFirmwarePage(uint16_t page, const uint8_t *data, size_t available, const FlashLayout &layout);
    // The in-place retry of a refused page step: false when none is left or the link is down.
    bool retryPageStep(int &triesLeft);
    bool reconnectForFlash(const FlashLayout &layout, CommPortRef inputPort, CommPortRef outputPort);

    // Preset read-back and upload helpers (zentrelsyncpreset.cpp). readPreset is
    // readPresetStores with the verification; a backup reads what the hub holds unverified.
    QSharedPointer<HeapPipes> readPresetStores(uint8_t selector, int32_t *result, bool verify);
    int slotReadable(uint8_t slot); // 1 readable, 0 not, -1 the query failed
    bool selectPreset(uint8_t selector, std::optional<PresetContextGuard> &guard);
    bool readPipe(pipe_id_t id, pipe_t &record);
    bool readBackPipelines(HeapPipes &heap, int &progress, int32_t &result);
    bool readBackMappings(HeapPipes &heap, int &progress, int32_t &result);
    void uploadPipelines(const MidiPipes &pipes, int &progress, int32_t &result);
    void uploadMappings(const MidiMappings &mappings, int &progress, int32_t &result);

    struct LastValue { uint16_t key = 0; uint32_t value = 0; };
    struct LastPipe { uint8_t pipeId = 0; pipe_t pipe = {}; };
    struct LastPipelineHead { uint8_t port = 0; uint8_t pipeId = 0; };
    struct LastData { uint16_t key = 0; std::vector<uint8_t> bytes; };
    struct LastStatus { uint8_t requestId = 0; uint8_t code = 0; };
    struct LastKeyHead { uint8_t key = 0; uint16_t head = 0; };
    struct LastMapping { uint16_t index = 0; mapping_t mapping = mapping_free(); };
    struct LastTuningEntry { uint64_t second = 0; uint64_t first = 0; uint8_t slot = 255; uint8_t entry = 255; };
    struct LastIndexedData { std::vector<uint8_t> bytes; uint16_t index = 0; uint16_t key = 0; };

    uint32_t m_skipFirmwareCheck = 0;
    Status m_status = STATUS_DISCONNECTED;
    bool m_inConnect = false;
    HubCom::Endpoint m_endpoint;
    CommPortRef m_inputPort;
    CommPortRef m_outputPort;
    CommTransport m_transport;
    bool m_cancelled = false;
    DeviceRecord m_device;
    std::vector<uint8_t> m_buttonCustomMessage;
    HubSerialNumber m_serial;
    bool m_presetModifiedAtDisconnect = false;
    bool m_clearedUnfinishedWrite = false;

    LastValue m_lastValue;
    LastPipe m_lastPipe;
    LastPipelineHead m_lastPipelineHead;
    LastData m_lastData;
    LastStatus m_lastStatus;
    LastKeyHead m_lastKeyHead;
    LastMapping m_lastMapping;
    LastTuningEntry m_lastTuningEntry;
    LastIndexedData m_lastIndexedData;

    QTimer m_pingTimer;
    QTimer m_monitorTimer;
    bool m_upgradingFirmware = false;
    int32_t m_upgradeStage = 0;
    int32_t m_upgradeError = -1;
    int32_t m_reconnectsLeft = 0;

    ProbeSlot m_probeSlots[PROBE_SLOT_COUNT];
    std::vector<uint8_t> m_probeBuffer;
    uint32_t m_consumed = 0;
    ProbeDecoder m_decoder;
    uint32_t m_rawTime = 0;
    uint32_t m_timeReference = 0;
    uint32_t m_timeOffset = 0;
    bool m_timeBaseValid = false;
    bool m_needTimeReference = false;
    bool m_probeBurst = false;
    bool m_probeStreamIdle = true; // the last fetch found no probe data
    uint64_t m_nextSequence = 1;

    uint32_t m_capabilities = 0;
    std::vector<Microtuning> m_microtunings;

    ZentrelSynchronizer m_synchronizer;
};

// The binary preset format of a memory image taken from firmware of this version: 278 from
// 1.16.8 down to 261 from 1.10.2, 0 for older firmware.
uint16_t memoryImageVersionFor(const version_info_t &firmware);

// The order in which an import writes the slots of a hub with presetCount slots: 1 .. count - 1
// without the image's stored slot, then 0, then the stored slot (when not 0); the first
// presetCount of these, so the stored slot is written last.
std::vector<uint8_t> importSlotOrder(uint8_t presetCount, uint8_t storedSlot);

// The 15-bit probe time t placed next to a 32-bit reference: the value with t's low 15 bits that
// lies within half a wrap of the reference.
uint32_t unwrap15(uint32_t reference, uint32_t t);
