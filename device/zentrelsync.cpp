// The hub mirror's core: requests with their time-outs, tries and resyncs, the connect sequence,
// the disconnect, the ping, the monitor pass and the listener face that records the hub's
// answers. Device values and commands are in zentrelsyncvalues.cpp, probe slots in
// zentrelsyncprobe.cpp, microtunings in zentrelsyncmicrotunings.cpp, preset read-back, upload
// and preset data in zentrelsyncpreset.cpp, the memory export and import in
// zentrelsyncmemory.cpp; the store synchronizer is zentrelsynchronizer.cpp.

#include "device/zentrelsync.h"

#include "device/devicetimeouts.h"
#include "device/icommapi.h"
#include "pipes/pipemetatypes.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace {

// Registers these type names with Qt once per process, through a function-local static, however
// many mirrors are built. Queued signals across threads can then carry them by name; the aliases
// pipe_id_t and port_t map onto uint8_t, and ZentrelSync::Status onto HubLinkStatus::Status.
void registerSyncMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<HubLinkStatus::Status>("HubLinkStatus::Status");
        qRegisterMetaType<HubLinkStatus::Status>("ZentrelSync::Status");
        qRegisterMetaType<uint8_t>("uint8_t");
        qRegisterMetaType<uint8_t>("pipe_id_t");
        qRegisterMetaType<uint8_t>("port_t");
        qRegisterMetaType<pipe_t>("pipe_t");
        qRegisterMetaType<ProbeBatchMetadata>("ProbeBatchMetadata");
        qRegisterMetaType<std::vector<ProbeDecoder::event_t>>("std::vector<ProbeDecoder::event_t>");
        return true;
    }();
    (void)registered;
}

// Firmware versions that gate table entries, optional reads and capability bits; each is compared
// against the connected firmwareVersion.
constexpr version_info_t V1_0_0(1, 0, 0);
constexpr version_info_t V1_11_5(1, 11, 5);
constexpr version_info_t V1_11_11(1, 11, 11);
constexpr version_info_t V1_11_12(1, 11, 12);
constexpr version_info_t V1_12_1(1, 12, 1);
constexpr version_info_t V1_14_0(1, 14, 0);
constexpr version_info_t V1_16_0(1, 16, 0);
constexpr version_info_t V1_16_3(1, 16, 3);
constexpr version_info_t V1_16_8(1, 16, 8);
constexpr version_info_t V1_16_9(1, 16, 9);

// One value read at connect; it is requested only when the hub's firmware is at least minimum.
struct TableEntry
{
    uint16_t key;
    version_info_t minimum;
};

// The values read at connect, in order: table A in bootloader mode, table B on regular firmware.
constexpr TableEntry TABLE_A[] = {
    {DeviceKey::FirmwareChunk, V1_0_0},
    {DeviceKey::FlashPageSize, V1_0_0},
    {DeviceKey::FlashPageCount, V1_0_0},
};
constexpr TableEntry TABLE_B[] = {
    {DeviceKey::PipesInUse, V1_0_0},         {DeviceKey::MaxPipeCount, V1_0_0},
    {DeviceKey::PipelineCount, V1_0_0},      {DeviceKey::TransferState, V1_0_0},
    {DeviceKey::PipelineVerdict, V1_0_0},    {DeviceKey::PresetModified, V1_0_0},
    {DeviceKey::ButtonHoldAction, V1_0_0},   {DeviceKey::ButtonOutputPorts, V1_0_0},
    {DeviceKey::ButtonMessageLimit, V1_0_0}, {DeviceKey::CurrentPreset, V1_0_0},
    {DeviceKey::PresetCount, V1_0_0},        {DeviceKey::ProgramChangeInput, V1_0_0},
    {DeviceKey::MappingsInUse, V1_0_0},      {DeviceKey::MaxMappingCount, V1_0_0},
    {DeviceKey::MicrotuningSlot, V1_0_0},    {DeviceKey::MicrotuningCount, V1_0_0},
    {DeviceKey::ActiveVersion, V1_0_0},      {DeviceKey::CompatibilityLevel, V1_11_5},
    {DeviceKey::InitialPresetMode, V1_11_11}, {DeviceKey::StoredPresetSlot, V1_11_11},
    {DeviceKey::StoredSlotMask, V1_11_12},   {DeviceKey::UsbId, V1_14_0},
};

constexpr uint32_t TRANSFER_WRITE_BATCH = 1; // device value key 12 while a write batch is open
constexpr uint8_t MODE_BOOTLOADER = 1;
constexpr uint8_t MODE_REGULAR = 2;
constexpr int PORT_NAMES = DeviceRecord::PORT_NAME_COUNT;
constexpr uint8_t INPUT_PIPE_TYPE = 1;
// Ports 0 to 16: processChangedPipes rereads a head for each of them after any input pipe changed.
constexpr int PIPELINE_HEAD_COUNT = 17;

} // namespace

// Both timers are single-shot, so nothing repeats by itself: ping re-arms the ping timer only
// after a handshake succeeds, and monitor re-arms its timer only at the end of a pass that did not
// fail.
ZentrelSync::ZentrelSync(QObject *parent) : QObject(parent)
{
    registerSyncMetaTypes();
    m_synchronizer.setSync(this);
    m_endpoint.setTransport(&m_transport);
    m_endpoint.setListener(this);
    m_pingTimer.setSingleShot(true);
    m_pingTimer.setInterval(deviceTimeouts().pingIntervalMs);
    connect(&m_pingTimer, &QTimer::timeout, this, &ZentrelSync::ping);
    m_monitorTimer.setSingleShot(true);
    m_monitorTimer.setInterval(deviceTimeouts().monitorIntervalMs);
    connect(&m_monitorTimer, &QTimer::timeout, this, &ZentrelSync::monitor);
}

// The synchronizer is unlinked before the disconnect, which closes the ports and stops the timers.
// Only then does the endpoint lose its transport and listener.
ZentrelSync::~ZentrelSync()
{
    m_synchronizer.setSync(nullptr);
    disconnectDevice();
    m_endpoint.setTransport(nullptr);
    m_endpoint.setListener(nullptr);
}

// ---- Requests ------------------------------------------------------------------------------------

bool ZentrelSync::linkUp() const
{
    // Any status other than disconnected counts as a usable link, including the firmware upgrade
    // status.
    if (m_status != STATUS_DISCONNECTED)
        return true;
    // During the connect the status is still 0; a failed request of the sequence has dropped
    // the transport's ports, and nothing more is sent then.
    return m_inConnect && !m_transport.writerPort().isEmpty();
}

// Each pass sends through builder and waits for the answer. On a refusal with refusalEnds it stops
// at once. Otherwise it resyncs, handshakes and tries again until retries run out; then it
// disconnects and reports. With retries 2 there are at most three sends. A builder returning id 0
// counts as a failed try.
uint8_t ZentrelSync::runRequest(const RequestBuilder &builder, int timeoutMs, bool processEvents, int retries,
                                bool refusalEnds)
{
    for (;;) {
        if (!linkUp())
            return 0;
        // Cleared before each send so that a Status left over from an earlier try cannot be taken
        // for this one.
        m_lastStatus = LastStatus();
        const uint8_t id = builder();
        if (waitForResponse(id, timeoutMs, processEvents))
            return id;
        // A Status code counts only when it carries this request's id; a time-out leaves code 0,
        // which is later reported as -1.
        const int code = id != 0 && m_lastStatus.requestId == id ? m_lastStatus.code : 0;
        if (refusalEnds && code != 0) {
            // The hub is there and said no: the caller retries in place. While no reconnect is
            // left the code is the one the failure reports.
            if (m_upgradingFirmware && m_reconnectsLeft == 0)
                m_upgradeError = code;
            return 0;
        }

        // Bring the hub back to a frame start and to our request id sequence.
        const CommPortRef writer = m_transport.writerPort();
        if (!writer.isEmpty())
            writer.api->resync(writer.portId);
        m_lastStatus = LastStatus();
        // The handshake's own outcome is ignored; the next pass of the loop decides whether the
        // link works again.
        waitForResponse(m_endpoint.handshake(), timeoutMs, processEvents);

        // Once no retries are left the mirror disconnects, so the following pass would also stop
        // in linkUp.
        if (retries <= 0) {
            disconnectDevice();
            syncError(code != 0 ? code : -1);
            return 0;
        }
        --retries;
    }
}

uint8_t ZentrelSync::request(const RequestBuilder &builder)
{
    const DeviceTimeouts t = deviceTimeouts();
    return runRequest(builder, t.requestMs, false, t.requestRetries);
}

uint8_t ZentrelSync::slowRequest(const RequestBuilder &builder)
{
    const DeviceTimeouts t = deviceTimeouts();
    return runRequest(builder, t.slowRequestMs, false, t.requestRetries);
}

uint8_t ZentrelSync::requestWithin(const RequestBuilder &builder, int timeoutMs)
{
    return runRequest(builder, timeoutMs, false, deviceTimeouts().requestRetries);
}

// Reads packets until the endpoint reports this id as answered (true). It returns false on a
// Status for this id, on the time-out, or at once for id 0.
bool ZentrelSync::waitForResponse(uint8_t id, int timeoutMs, bool processEvents)
{
    if (id == 0)
        return false;
    m_lastStatus = LastStatus();
    const int eventSliceMs = std::max(1, deviceTimeouts().eventSliceMs);
    QElapsedTimer elapsed;
    elapsed.start();
    uint8_t packet[CommTransport::READ_BUFFER_SIZE];
    for (;;) {
        const qint64 remaining = timeoutMs - elapsed.elapsed();
        if (remaining <= 0)
            return false;
        // With GUI events, receive blocks for at most one slice, so events run between slices. For
        // example, 500 ms with a 20 ms slice gives up to 25 receives. Without events a single
        // receive takes the whole remaining time.
        const int slice = processEvents && remaining > eventSliceMs ? eventSliceMs : int(remaining);
        const uint32_t length = m_transport.receive(packet, sizeof packet, slice);
        if (length > 0) {
            // Only the answer to this request counts: a late answer to an earlier try (a
            // Handshake, whose id the endpoint does not check) is passed over.
            if (m_endpoint.handlePacket(packet, length) == id)
                return true;
            // A Status for this id is the hub refusing the request, so the wait ends instead of
            // running out the time-out.
            if (m_lastStatus.requestId == id)
                return false;
        }
        if (processEvents)
            QCoreApplication::processEvents();
    }
}

// Returns to the caller only after the nested loop has run for ms milliseconds; a negative ms is
// treated as 0.
void ZentrelSync::waitMs(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::max(0, ms));
    loop.exec();
}

// ---- Status and timers ---------------------------------------------------------------------------

bool ZentrelSync::isConnected() const
{
    return m_status == STATUS_CONNECTED || m_status == STATUS_SYNCING || m_status == STATUS_IN_SYNC;
}

// The timers follow the status. Disconnecting stops both. Status 1 to 3 restarts the ping and the
// monitor from their full intervals. The bootloader keeps only the ping, because monitor passes do
// not run in status 4.
void ZentrelSync::setStatus(Status status)
{
    m_status = status;
    const DeviceTimeouts t = deviceTimeouts();
    switch (status) {
    case STATUS_DISCONNECTED:
        m_pingTimer.stop();
        m_monitorTimer.stop();
        break;
    case STATUS_CONNECTED:
    case STATUS_SYNCING:
    case STATUS_IN_SYNC:
        m_pingTimer.start(t.pingIntervalMs);
        m_monitorTimer.start(t.monitorIntervalMs);
        break;
    case STATUS_FIRMWARE_UPGRADE:
        m_pingTimer.start(t.pingIntervalMs);
        m_monitorTimer.stop();
        break;
    }
    emit statusChanged(status);
}

void ZentrelSync::startMonitoring(int intervalMs)
{
    if (m_status == STATUS_DISCONNECTED || m_status == STATUS_FIRMWARE_UPGRADE)
        return;
    m_monitorTimer.start(intervalMs > 0 ? intervalMs : deviceTimeouts().monitorIntervalMs);
}

void ZentrelSync::stopMonitoring()
{
    m_monitorTimer.stop();
    m_probeBurst = false;
}

// Saves the monitor's remaining time, or -1 if no pass was due, then stops the timer for as long
// as the pause is held.
ZentrelSync::MonitorPause::MonitorPause(ZentrelSync &sync)
    : m_sync(sync), m_remainingMs(sync.m_monitorTimer.isActive() ? sync.m_monitorTimer.remainingTime() : -1)
{
    m_elapsed.start();
    m_sync.m_monitorTimer.stop();
}

ZentrelSync::MonitorPause::~MonitorPause()
{
    if (m_remainingMs < 0 || m_sync.m_status == STATUS_DISCONNECTED || m_sync.m_status == STATUS_FIRMWARE_UPGRADE)
        return;
    // The next pass is due after the time that was left, shortened by the pause. For example, 800
    // ms left with 300 ms paused gives 500, cut down to monitorResumeMaxMs if that is smaller. A
    // pause longer than the remaining time gives 1 ms. No pass is restarted if none was due or the
    // mirror has meanwhile disconnected or entered the bootloader.
    const qint64 left = m_remainingMs - m_elapsed.elapsed();
    const int maxMs = std::max(1, deviceTimeouts().monitorResumeMaxMs);
    m_sync.m_monitorTimer.start(int(std::clamp<qint64>(left, 1, maxMs)));
}

// ---- Connecting ----------------------------------------------------------------------------------

int32_t ZentrelSync::connectDevice(version_info_t &hardwareVersion, version_info_t &firmwareVersion, uint32_t &mode,
                                   uint32_t skipFirmwareCheck, CommPortRef inputPort, CommPortRef outputPort)
{
    if (inputPort.isEmpty() || outputPort.isEmpty())
        return CONNECT_FAILED;
    // Ports held from an earlier connection are dropped only when they differ from the new ones;
    // the same pair is reused as it stands.
    const bool holdsPorts = !m_inputPort.isEmpty() || !m_outputPort.isEmpty();
    if (holdsPorts && (m_inputPort != inputPort || m_outputPort != outputPort))
        disconnectDevice();

    if (!inputPort.isOpen() && !inputPort.open())
        return CONNECT_FAILED;
    // A serial link passes the same port twice, so it is opened only once. If the output port
    // fails, the input port is closed again.
    if (outputPort != inputPort && !outputPort.isOpen() && !outputPort.open()) {
        inputPort.close();
        return CONNECT_FAILED;
    }

    // The record is cleared so that the version checks in the sequence only see values this hub
    // has just reported.
    m_device.reset();
    m_skipFirmwareCheck = skipFirmwareCheck;
    m_cancelled = false;
    m_inConnect = true;
    // The ports are the mirror's from here, so that a failure of the sequence closes them.
    m_inputPort = inputPort;
    m_outputPort = outputPort;
    // m_inConnect lets linkUp allow requests while the status is still disconnected.
    const int32_t result = connectSequence(hardwareVersion, firmwareVersion, mode);
    m_inConnect = false;
    // On any failure disconnectDevice closes both ports and resets every mirrored value, so the
    // caller only has to read the result code.
    if (result != CONNECT_OK) {
        disconnectDevice();
        return result;
    }
    return CONNECT_OK;
}

// The bootloader reads table A, anything else table B. Each reply lands in m_device through
// onValue, and the first failed request ends the read.
bool ZentrelSync::readValueTable(uint32_t mode)
{
    const TableEntry *begin = mode == MODE_BOOTLOADER ? std::begin(TABLE_A) : std::begin(TABLE_B);
    const TableEntry *end = mode == MODE_BOOTLOADER ? std::end(TABLE_A) : std::end(TABLE_B);
    for (const TableEntry *entry = begin; entry != end; ++entry) {
        // For example, firmware 1.11.5 reads CompatibilityLevel (minimum 1.11.5) but skips
        // InitialPresetMode (minimum 1.11.11) and everything after it.
        if (m_device.firmwareVersion < entry->minimum)
            continue;
        const uint16_t key = entry->key;
        if (!request([this, key] { return m_endpoint.getValue(key); }))
            return false;
    }
    return true;
}

// Runs in a fixed order. The handshake and the identity values come first, because later steps
// branch on model, mode and versions. Then the value table and names are read, the
// regular-firmware repairs of an interrupted edit are made, and the probe slots are reset. The
// status is set before the probe requests, since those only run for regular firmware.
int32_t ZentrelSync::connectSequence(version_info_t &hardwareVersion, version_info_t &firmwareVersion, uint32_t &mode)
{
    clearProbeSlots();
    resetProbeStream(false);
    m_capabilities = 0;
    m_clearedUnfinishedWrite = false;
    m_transport.attachReader(m_inputPort.api, m_inputPort.portId);
    m_transport.setWriter(m_outputPort.api, m_outputPort.portId);

    if (!request([this] { return m_endpoint.handshake(); }))
        return CONNECT_FAILED;
    for (const uint16_t key : {DeviceKey::Model, DeviceKey::Mode, DeviceKey::HardwareVersion, DeviceKey::FirmwareVersion}) {
        if (!request([this, key] { return m_endpoint.getValue(key); }))
            return CONNECT_FAILED;
    }
    // Only models 1 and 2 are accepted; any other model ends the connect as a plain failure.
    if (m_device.model != 1 && m_device.model != 2)
        return CONNECT_FAILED;
    if (!request([this] { return m_endpoint.getData(DeviceKey::SerialNumber); }))
        return CONNECT_FAILED;
    // The serial is taken only if the last data reply really was the serial; otherwise it is built
    // from no bytes.
    const std::vector<uint8_t> serialBytes = m_lastData.key == DeviceKey::SerialNumber ? m_lastData.bytes
                                                                                        : std::vector<uint8_t>();

    // The out values are written before the hardware check, so a caller that gets
    // CONNECT_HARDWARE_INCOMPATIBLE still sees the versions the hub reported.
    hardwareVersion = m_device.hardwareVersion;
    firmwareVersion = m_device.firmwareVersion;
    mode = m_device.mode;
    if (m_device.hardwareVersion.major != 1)
        return CONNECT_HARDWARE_INCOMPATIBLE;
    m_serial = HubSerialNumber::fromBytes(serialBytes.data(), serialBytes.size());

    if (m_device.mode != MODE_BOOTLOADER && m_device.mode != MODE_REGULAR)
        return CONNECT_FAILED;
    if (!readValueTable(m_device.mode))
        return CONNECT_FAILED;
    const version_info_t firmware = m_device.firmwareVersion;

    // Device and port names are read on firmware 1.12.1 or later in either mode. CAPABILITY_NAMES
    // is set only after all of them arrived.
    if (firmware >= V1_12_1) {
        if (!request([this] { return m_endpoint.getData(DeviceKey::DeviceName); }))
            return CONNECT_FAILED;
        for (uint16_t index = 0; index < PORT_NAMES; ++index) {
            if (!request([this, index] { return m_endpoint.getIndexedData(DeviceKey::DefaultPortNames, index); }))
                return CONNECT_FAILED;
        }
        m_capabilities |= CAPABILITY_NAMES;
    }

    if (m_device.mode == MODE_REGULAR) {
        if (m_skipFirmwareCheck != 1 && m_device.compatibilityLevel != REQUIRED_COMPATIBILITY_LEVEL)
            return CONNECT_FIRMWARE_INCOMPATIBLE;
        if (firmware >= V1_14_0)
            m_capabilities |= CAPABILITY_WRITE_NAME | CAPABILITY_WRITE_USB_ID;
        if (firmware >= V1_16_0)
            m_capabilities |= CAPABILITY_ANNOTATIONS;
        // Strictly above 1.16.3: 1.16.3 does not get the wide live index, 1.16.4 does.
        if (firmware > V1_16_3)
            m_capabilities |= CAPABILITY_WIDE_LIVE_INDEX;
        if (firmware >= V1_16_8) {
            if (!request([this] { return m_endpoint.setValue(DeviceKey::ProbeStreamFormat, 1); }))
                return CONNECT_FAILED;
            m_capabilities |= CAPABILITY_EXTENDED_PROBES;
            m_decoder.setExtended(true);
        }
        setProbeSlotMode(0, 0);
        if (!request([this] { return m_endpoint.getData(DeviceKey::ButtonCustomMessage); }))
            return CONNECT_FAILED;
        if (m_device.transferState != 0) {
            // An edit batch was left open. A write batch (an upload or a flush of edits cut off
            // by a lost link) has left the active preset half written: rather than let the hub run
            // it, it is cleared, as a cancelled upload leaves it, and the window is told.
            const bool unfinishedWrite = m_device.transferState == TRANSFER_WRITE_BATCH;
            if (!request([this] { return m_endpoint.setValue(DeviceKey::TransferState, 0); }))
                return CONNECT_FAILED;
            if (unfinishedWrite) {
                if (!request([this] { return m_endpoint.clearStore(0); })
                    || !request([this] { return m_endpoint.clearStore(1); }))
                    return CONNECT_FAILED;
                m_clearedUnfinishedWrite = true;
                m_device.pipelineVerdict = 0; // an empty store verifies
            }
        }
        if (m_device.pipelineVerdict != 0) {
            // The hub rejected its pipeline: start from an empty store.
            if (!request([this] { return m_endpoint.clearStore(0); }))
                return CONNECT_FAILED;
            m_device.pipelineVerdict = 0;
        }
        if (m_device.microtuningSlot < 8) {
            // A microtuning write was left unfinished.
            if (!slowRequest([this] { return m_endpoint.setTuningEntry(0, 0, 0); })
                || !slowRequest([this] { return m_endpoint.setValue(DeviceKey::MicrotuningSlot, 0xFFFFFFFF); }))
                return CONNECT_FAILED;
            m_device.microtuningSlot = 255;
        }
        // The result of this call is not used; whether the link survived its requests is checked
        // through linkUp instead.
        readMicrotunings();
        // A read above may have lost the link; its failure was reported already.
        if (!linkUp())
            return CONNECT_FAILED;
        setStatus(STATUS_CONNECTED);
    } else {
        // A 1.0.0 bootloader is not asked for its chunk size; 16 is stored for it.
        if (firmware == V1_0_0)
            m_device.firmwareChunkSize = 16;
        else if (!request([this] { return m_endpoint.getValue(DeviceKey::FirmwareChunkSize); }))
            return CONNECT_FAILED;
        setStatus(STATUS_FIRMWARE_UPGRADE);
    }

    if (m_status != STATUS_FIRMWARE_UPGRADE) {
        if (firmware >= V1_16_9) {
            // Both arrays are zero-filled, so every slot is switched off. The lambdas capture them
            // by reference, which holds because request returns only after the answer or failure.
            const uint8_t modes[PROBE_SLOT_COUNT] = {};
            const uint8_t pipes[PROBE_SLOT_COUNT * sizeof(pipe_t)] = {};
            request([this, &modes] { return m_endpoint.setData(DeviceKey::ProbeSlotModes, modes, sizeof modes); });
            request([this, &pipes] { return m_endpoint.setData(DeviceKey::ProbeSlotPipes, pipes, sizeof pipes); });
        } else if (firmware >= V1_11_12) {
            request([this] { return m_endpoint.setValue(DeviceKey::ProbeSlotModes, 0); });
        }
        clearProbeSlots();
        slowRequest([this] { return m_endpoint.setValue(DeviceKey::DeviceInfoBracket, 0); });
        request([this] { return m_endpoint.setValue(DeviceKey::PresetSelector, 255); });
        // These outcomes are not checked, but a lost link is not a connection.
        if (m_status == STATUS_DISCONNECTED)
            return CONNECT_FAILED;
    }
    return CONNECT_OK;
}

// The ports are closed in order: the transport's reader and writer first, then the mirror's own
// pair, then any transport port that is neither of these. Each distinct port is closed once.
void ZentrelSync::disconnectDevice()
{
    // The reader thread stops before any port it reads is closed.
    const CommPortRef reader = m_transport.readerPort();
    const CommPortRef writer = m_transport.writerPort();
    // Both ports are saved before detaching because the transport forgets them; detaching first
    // stops the reader before its port is closed.
    m_transport.attachReader(nullptr, 0);
    m_transport.setWriter(nullptr, 0);

    m_inputPort.close();
    if (!m_outputPort.isEmpty() && m_outputPort != m_inputPort)
        m_outputPort.close();
    if (!reader.isEmpty() && reader != m_inputPort && reader != m_outputPort)
        reader.close();
    if (!writer.isEmpty() && writer != m_inputPort && writer != m_outputPort && writer != reader)
        writer.close();
    m_inputPort = CommPortRef();
    m_outputPort = CommPortRef();

    // The flag is updated only when a link existed. A second disconnect of an idle mirror does not
    // overwrite it with the reset record's false, so the window can still read it after
    // errorOccured.
    if (m_status != STATUS_DISCONNECTED || m_inConnect)
        m_presetModifiedAtDisconnect = m_device.presetModified;
    m_device.reset();
    m_buttonCustomMessage.clear();
    m_serial.clear();
    m_capabilities = 0;
    m_clearedUnfinishedWrite = false;
    m_microtunings.clear();
    clearProbeSlots();
    resetProbeStream(false);
    // statusChanged is emitted even when the mirror was already disconnected.
    setStatus(STATUS_DISCONNECTED);
}

// ---- Errors, ping and monitor --------------------------------------------------------------------

void ZentrelSync::syncError(int code)
{
    // Outside an upgrade the error cancels long operations and is signalled. During an upgrade it
    // is kept in m_upgradeError, and only once no reconnect is left; with reconnects left nothing
    // happens here, so flashFirmware can reconnect and retry the page.
    if (!m_upgradingFirmware) {
        cancel();
        emit errorOccured(code, m_upgradingFirmware, m_upgradeStage);
    } else if (m_reconnectsLeft == 0) {
        cancel();
        m_upgradeError = code;
    }
}

void ZentrelSync::ping()
{
    if (m_status == STATUS_DISCONNECTED)
        return;
    const DeviceTimeouts t = deviceTimeouts();
    // The handshake uses the shorter ping time-out and the standard retries; on failure the mirror
    // disconnects and reports -1.
    if (!runRequest([this] { return m_endpoint.handshake(); }, t.pingMs, false, t.requestRetries)) {
        disconnectDevice();
        syncError(-1);
        return;
    }
    m_pingTimer.start(t.pingIntervalMs);
}

// A normal pass reads the current preset, reads the changed-pipe bitmap and handles it, then
// fetches probe data. A burst pass, run right after a fetch that left more data waiting, fetches
// only probe data. Any failed request returns 0 without re-arming the timer.
uint32_t ZentrelSync::monitor()
{
    if (m_status == STATUS_DISCONNECTED || m_status == STATUS_FIRMWARE_UPGRADE)
        return 0;
    const DeviceTimeouts t = deviceTimeouts();
    uint32_t mask = 0;
    // The burst flag is consumed here, so a burst pass is always followed by a normal one unless
    // fetchProbeData sets it again.
    const bool burst = m_probeBurst;
    if (burst) {
        m_probeBurst = false;
    } else {
        const uint8_t before = m_device.currentPreset;
        if (!requestWithin([this] { return m_endpoint.getValue(DeviceKey::CurrentPreset); }, t.monitorValueMs))
            return 0;
        if (m_device.currentPreset != before) {
            mask |= UPDATE_PRESET_CHANGED;
            emit currentPresetChanged(m_device.currentPreset);
        }
        // Cleared so that a stale ChangedPipes reply from an earlier pass cannot be taken for this
        // pass's answer.
        m_lastData = LastData();
        if (!requestWithin([this] { return m_endpoint.getData(DeviceKey::ChangedPipes); }, t.monitorDataMs))
            return 0;
        if (m_lastData.key == DeviceKey::ChangedPipes && !m_lastData.bytes.empty()) {
            mask |= UPDATE_PIPES_CHANGED;
            // The bitmap is copied because processChangedPipes sends requests whose data replies
            // overwrite m_lastData.
            const std::vector<uint8_t> bitmap = m_lastData.bytes;
            processChangedPipes(bitmap);
        }
        if (m_status == STATUS_DISCONNECTED)
            return 0;
        m_pingTimer.start(t.pingIntervalMs); // a working monitor postpones the ping
    }
    bool more = false;
    if (!fetchProbeData(burst, &more) || m_status == STATUS_DISCONNECTED)
        return 0;
    // If the fetch reports more data waiting, the next pass comes after the shorter burst
    // interval.
    m_monitorTimer.start(more ? t.monitorBurstMs : t.monitorIntervalMs);
    return mask;
}

// Reads every pipe whose bit is set and, if any of them is an input pipe, all pipeline heads.
// Signals are emitted only after every read is done, so receivers never run between requests.
void ZentrelSync::processChangedPipes(const std::vector<uint8_t> &bitmap)
{
    // Ids the hub's store cannot hold are not pipes.
    const size_t limit = std::min<size_t>(256, m_device.maxPipeCount);
    std::vector<std::pair<pipe_id_t, pipe_t>> pipes;
    bool inputChanged = false;
    // Pipe id n is bit n%8 of byte n/8; for example id 10 is byte 1, mask 0x04. Ids stop at the
    // hub's pipe capacity, at 256, or at the end of the bitmap, whichever comes first.
    for (size_t id = 0; id < limit && id / 8 < bitmap.size(); ++id) {
        if (!(bitmap[id / 8] & (1u << (id % 8))))
            continue;
        const pipe_id_t pipeId = pipe_id_t(id);
        m_lastPipe = LastPipe();
        // A failed read or an answer for another pipe id skips this pipe; the rest are still read.
        if (!request([this, pipeId] { return m_endpoint.getPipe(pipeId); }) || m_lastPipe.pipeId != pipeId)
            continue;
        pipes.emplace_back(pipeId, m_lastPipe.pipe);
        inputChanged = inputChanged || pipe_get_type(&m_lastPipe.pipe) == INPUT_PIPE_TYPE;
    }
    std::vector<std::pair<port_t, pipe_id_t>> heads;
    // Only a changed input pipe makes the heads worth rereading; heads whose read fails or names
    // another port are left out.
    if (inputChanged) {
        for (uint8_t port = 0; port < PIPELINE_HEAD_COUNT; ++port) {
            m_lastPipelineHead = LastPipelineHead();
            if (request([this, port] { return m_endpoint.getPipelineHead(port); }) && m_lastPipelineHead.port == port)
                heads.emplace_back(port, m_lastPipelineHead.pipeId);
        }
    }
    for (const auto &[id, pipe] : pipes)
        emit pipeChanged(id, pipe);
    for (const auto &[port, head] : heads)
        emit pipelineChanged(port, head);
}

// ---- The listener face: last-reply records -------------------------------------------------------

void ZentrelSync::onStatus(uint8_t requestId, uint8_t code) { m_lastStatus = {requestId, code}; }

// Acknowledges need no record: waitForResponse matches them through the id returned by
// handlePacket.
void ZentrelSync::onAcknowledge(uint8_t) {}

// Every value reply updates the device record. A new microtuning count also resizes the cached
// slots to match.
void ZentrelSync::onValue(uint8_t, uint16_t key, uint32_t value)
{
    m_lastValue = {key, value};
    m_device.storeValue(key, value);
    if (key == DeviceKey::MicrotuningCount)
        m_microtunings.resize(m_device.microtuningCount);
}

void ZentrelSync::onPipe(uint8_t, uint8_t pipeId, const pipe_t &pipe) { m_lastPipe = {pipeId, pipe}; }

void ZentrelSync::onPipelineHead(uint8_t, uint8_t port, uint8_t pipeId) { m_lastPipelineHead = {port, pipeId}; }

// Keeps the last data reply. The button message and the device name are also stored for the
// getters.
void ZentrelSync::onData(uint8_t, uint16_t key, const uint8_t *data, uint8_t count)
{
    m_lastData.key = key;
    // A null data pointer gives empty bytes whatever count says.
    m_lastData.bytes.assign(data, data + (data ? count : 0));
    if (key == DeviceKey::ButtonCustomMessage)
        m_buttonCustomMessage = m_lastData.bytes;
    else if (key == DeviceKey::DeviceName)
        m_device.setDeviceName(data, count);
}

// Each indexed data reply is also passed to the record's port names, with its key and index, and
// the record decides what to keep.
void ZentrelSync::onIndexedData(uint8_t, uint16_t key, uint16_t index, const uint8_t *data, uint8_t count)
{
    m_lastIndexedData.bytes.assign(data, data + (data ? count : 0));
    m_lastIndexedData.index = index;
    m_lastIndexedData.key = key;
    m_device.setPortName(key, index, data, count);
}

void ZentrelSync::onKeyHead(uint8_t, uint8_t key, uint16_t head) { m_lastKeyHead = {key, head}; }

void ZentrelSync::onMapping(uint8_t, uint16_t index, uint64_t mapping)
{
    m_lastMapping = {index, HubCom::mappingFromWire(mapping)};
}

void ZentrelSync::onTuningEntry(uint8_t, uint8_t slot, uint8_t entry, uint64_t first, uint64_t second)
{
    // The record lists second before first, so the values are given in that order.
    m_lastTuningEntry = {second, first, slot, entry};
}
