/*
 * Builds TelemetryEvent values, each a name plus a property map under short keys; nothing here
 * sends them. Anonymous helpers share the naming, the device fields (serial, hardware and firmware
 * version), the nine statistics fields per side, and optional release times. A hub serial only
 * ever goes out as hashedSerial's digest, never as its text. Properties are a QVariantMap, so they
 * are kept sorted by key whatever the insert order, and inserting a key again replaces its value.
 */
#include "app/telemetryevent.h"

#include "document/loomcraterecords.h"
#include "uicommon/uitexts.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace {

// The names are ASCII literals, so Latin-1 conversion keeps them unchanged.
TelemetryEvent named(const char *name)
{
    TelemetryEvent event;
    event.name = QString::fromLatin1(name);
    return event;
}

// Puts the device keys sn, hw and sw into the map, with the serial hashed and the versions
// formatted as text.
void addDevice(QVariantMap &properties, const HubSerialNumber &serial, const version_info_t &hardware,
               const version_info_t &firmware)
{
    properties.insert(QStringLiteral("sn"), hashedSerial(serial));
    properties.insert(QStringLiteral("hw"), hardwareVersionString(hardware));
    properties.insert(QStringLiteral("sw"), versionString(firmware));
}

// Each key is the side character plus a suffix: side 'p' with field min gives "pmin". One call
// adds nine keys, so mergeNames's 'p' and 'd' calls add eighteen without clashing.
void addStatistics(QVariantMap &properties, QChar side, const PortNameStatistics &s)
{
    const std::pair<const char *, uint32_t> fields[] = {
        {"po", s.po}, {"pi", s.pi}, {"pc", s.pc}, {"vo", s.vo},   {"vi", s.vi},
        {"vc", s.vc}, {"min", s.min}, {"max", s.max}, {"avg", s.avg},
    };
    for (const auto &[suffix, value] : fields)
        properties.insert(side + QString::fromLatin1(suffix), value);
}

// Shared by onInitialized and acClosed, which differ only in the event name.
TelemetryEvent aiToolsEvent(const char *name, const QVariantMap &states, int count, bool enabled)
{
    TelemetryEvent event = named(name);
    event.properties.insert(QStringLiteral("ais"), states);
    event.properties.insert(QStringLiteral("aiv"), count);
    event.properties.insert(QStringLiteral("aie"), enabled);
    return event;
}

// The title and link come from std::string and are read as UTF-8. The keys i, t, u and d are
// shared by both patch events.
TelemetryEvent patchEvent(const char *name, const loomcrate::PatchExtended &patch, bool indexValid)
{
    TelemetryEvent event = named(name);
    event.properties.insert(QStringLiteral("i"), patch.id);
    event.properties.insert(QStringLiteral("t"), QString::fromStdString(patch.title));
    event.properties.insert(QStringLiteral("u"), QString::fromStdString(patch.link));
    event.properties.insert(QStringLiteral("d"), indexValid);
    return event;
}

// A catalog release time as UTC ISO 8601 text, only when it is known.
void addReleaseTime(QVariantMap &properties, const char *key, const QDateTime &time)
{
    // An invalid time leaves the key out rather than sending empty text. Converting to UTC first
    // makes the same instant give the same text in any local time zone.
    if (time.isValid())
        properties.insert(QString::fromLatin1(key), time.toUTC().toString(Qt::ISODate));
}

} // namespace

QString hashedSerial(const HubSerialNumber &serial)
{
    // SHA-256 gives 32 bytes, which unpadded base64url turns into 43 characters. The same serial
    // always gives the same text, so events of one hub can be matched without its serial.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(serial.text()), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Consent goes under t and the update-check choice under u, the same keys settingChange and
// updateCheckSettingChange use for these values.
TelemetryEvent TelemetryEvent::launch(const QString &operatingSystem, const QString &applicationVersion,
                                      bool consent, bool automaticUpdateCheck)
{
    TelemetryEvent event = named("launch");
    QVariantMap &p = event.properties;
    p.insert(QStringLiteral("p"), operatingSystem);
    p.insert(QStringLiteral("v"), applicationVersion);
    p.insert(QStringLiteral("t"), consent);
    p.insert(QStringLiteral("u"), automaticUpdateCheck);
    // The build and running CPU architecture can differ, for example under emulation, so both are
    // sent.
    p.insert(QStringLiteral("bca"), QSysInfo::buildCpuArchitecture());
    p.insert(QStringLiteral("cca"), QSysInfo::currentCpuArchitecture());
    p.insert(QStringLiteral("ba"), QSysInfo::buildAbi());
    p.insert(QStringLiteral("pt"), QSysInfo::productType());
    p.insert(QStringLiteral("pv"), QSysInfo::productVersion());
    p.insert(QStringLiteral("kt"), QSysInfo::kernelType());
    p.insert(QStringLiteral("kv"), QSysInfo::kernelVersion());
    // The operating-system type and version numbers of the desktop platform the service knows;
    // other platforms report 0.
    p.insert(QStringLiteral("osvt"), 0);
    p.insert(QStringLiteral("osv1"), 0);
    p.insert(QStringLiteral("osv2"), 0);
    p.insert(QStringLiteral("osv3"), 0);
    return event;
}

// Built directly rather than through aiToolsEvent because it carries no aie key.
TelemetryEvent TelemetryEvent::exit(const QVariantMap &aiToolStates, int checkResultCount)
{
    TelemetryEvent event = named("exit");
    event.properties.insert(QStringLiteral("ais"), aiToolStates);
    event.properties.insert(QStringLiteral("aiv"), checkResultCount);
    return event;
}

TelemetryEvent TelemetryEvent::onInitialized(const QVariantMap &aiToolStates, int invalidCount, bool aiToolsEnabled)
{
    return aiToolsEvent("on_initialized", aiToolStates, invalidCount, aiToolsEnabled);
}

TelemetryEvent TelemetryEvent::acClosed(const QVariantMap &aiToolStates, int invalidCount, bool aiToolsEnabled)
{
    return aiToolsEvent("ac_closed", aiToolStates, invalidCount, aiToolsEnabled);
}

TelemetryEvent TelemetryEvent::acTrig(const QString &action, const QString &toolId)
{
    TelemetryEvent event = named("ac_trig");
    // Empty arguments leave their keys out, so the event may carry only its name.
    if (!action.isEmpty())
        event.properties.insert(QStringLiteral("aia"), action);
    if (!toolId.isEmpty())
        event.properties.insert(QStringLiteral("ait"), toolId);
    return event;
}

TelemetryEvent TelemetryEvent::connect(const HubSerialNumber &serial, int result, int mode, bool skipFirmwareCheck,
                                       const version_info_t &hardware, const version_info_t &firmware)
{
    TelemetryEvent event = named("connect");
    addDevice(event.properties, serial, hardware, firmware);
    event.properties.insert(QStringLiteral("r"), result);
    event.properties.insert(QStringLiteral("m"), mode);
    // Sent as the integer 0 or 1, not as a bool.
    event.properties.insert(QStringLiteral("p"), int(skipFirmwareCheck));
    return event;
}

TelemetryEvent TelemetryEvent::disconnect(const HubSerialNumber &serial)
{
    TelemetryEvent event = named("disconnect");
    event.properties.insert(QStringLiteral("sn"), hashedSerial(serial));
    return event;
}

TelemetryEvent TelemetryEvent::syncError(const HubSerialNumber &serial, int code, bool upgrading, bool stageNonZero,
                                         const QString &message)
{
    TelemetryEvent event = named("sync_error");
    QVariantMap &p = event.properties;
    p.insert(QStringLiteral("sn"), hashedSerial(serial));
    p.insert(QStringLiteral("r"), code);
    // upgrading goes as the integer 1 or 0, while stageNonZero stays a bool.
    p.insert(QStringLiteral("s"), upgrading ? 1 : 0);
    p.insert(QStringLiteral("f"), stageNonZero);
    p.insert(QStringLiteral("e"), message);
    return event;
}

TelemetryEvent TelemetryEvent::fwUpStart(int kind, const HubSerialNumber &serial, const version_info_t &hardware,
                                         const version_info_t &firmware, const QString &origin, const QString &file)
{
    TelemetryEvent event = named("fw_up_start");
    event.properties.insert(QStringLiteral("t"), kind);
    addDevice(event.properties, serial, hardware, firmware);
    event.properties.insert(QStringLiteral("ov"), origin);
    event.properties.insert(QStringLiteral("fn"), file);
    return event;
}

TelemetryEvent TelemetryEvent::fwUpDone(int kind, const HubSerialNumber &serial, const version_info_t &hardware,
                                        const version_info_t &firmware, int stage, int error,
                                        const QString &lastText, int result)
{
    TelemetryEvent event = named("fw_up_done");
    QVariantMap &p = event.properties;
    // The kind goes under t, as in fwUpStart, and the device keys match connect's.
    p.insert(QStringLiteral("t"), kind);
    addDevice(p, serial, hardware, firmware);
    p.insert(QStringLiteral("st"), stage);
    p.insert(QStringLiteral("er"), error);
    p.insert(QStringLiteral("lt"), lastText);
    p.insert(QStringLiteral("lc"), result);
    return event;
}

// The four counters are stored as unsigned variants under their own names as keys.
TelemetryEvent TelemetryEvent::insertPreview(int source, int result, uint32_t mst, uint32_t mat, uint32_t snamt,
                                             uint32_t snait)
{
    TelemetryEvent event = named("insert_preview");
    QVariantMap &p = event.properties;
    p.insert(QStringLiteral("s"), source);
    p.insert(QStringLiteral("r"), result);
    p.insert(QStringLiteral("mst"), mst);
    p.insert(QStringLiteral("mat"), mat);
    p.insert(QStringLiteral("snamt"), snamt);
    p.insert(QStringLiteral("snait"), snait);
    return event;
}

TelemetryEvent TelemetryEvent::lcPatchShown(const loomcrate::PatchExtended &patch, bool indexValid)
{
    return patchEvent("lc_patch_shown", patch, indexValid);
}

TelemetryEvent TelemetryEvent::lcPatchImported(const loomcrate::PatchExtended &patch, bool indexValid, int result)
{
    // Adds r to the four keys of patchEvent.
    TelemetryEvent event = patchEvent("lc_patch_imported", patch, indexValid);
    event.properties.insert(QStringLiteral("r"), result);
    return event;
}

TelemetryEvent TelemetryEvent::mergeNames(int kind, const PortNameStatistics &presetNames,
                                          const PortNameStatistics &defaultNames, int result)
{
    TelemetryEvent event = named("merge_names");
    event.properties.insert(QStringLiteral("s"), kind);
    event.properties.insert(QStringLiteral("r"), result);
    addStatistics(event.properties, QLatin1Char('p'), presetNames);
    addStatistics(event.properties, QLatin1Char('d'), defaultNames);
    return event;
}

TelemetryEvent TelemetryEvent::portNameEdit(int defaultNames, int result, const PortNameStatistics &statistics)
{
    TelemetryEvent event = named("port_name_edit");
    event.properties.insert(QStringLiteral("s"), defaultNames);
    event.properties.insert(QStringLiteral("r"), result);
    // Only 1 selects the 'd' side; 0, 2 or any other value selects 'p'. So defaultNames 1 gives
    // keys such as dmin, and 0 gives pmin.
    addStatistics(event.properties, QLatin1Char(defaultNames == 1 ? 'd' : 'p'), statistics);
    return event;
}

// Shares its event name with updateCheckSettingChange; the key, t or u, tells the two apart.
TelemetryEvent TelemetryEvent::settingChange(bool sendTelemetry)
{
    TelemetryEvent event = named("setting_change");
    event.properties.insert(QStringLiteral("t"), sendTelemetry);
    return event;
}

TelemetryEvent TelemetryEvent::updateCheckSettingChange(bool automaticUpdateCheck)
{
    TelemetryEvent event = named("setting_change");
    event.properties.insert(QStringLiteral("u"), automaticUpdateCheck);
    return event;
}

TelemetryEvent TelemetryEvent::msgShown(int version, bool first)
{
    TelemetryEvent event = named("msg_shown");
    event.properties.insert(QStringLiteral("v"), version);
    event.properties.insert(QStringLiteral("f"), first);
    return event;
}

TelemetryEvent TelemetryEvent::laReq(const QString &method, const QString &requestPath, int status)
{
    TelemetryEvent event = named("la_req");
    event.properties.insert(QStringLiteral("mt"), method);
    event.properties.insert(QStringLiteral("ep"), requestPath);
    event.properties.insert(QStringLiteral("sc"), status);
    return event;
}

// The rows list is stored as one nested value under rows.
TelemetryEvent TelemetryEvent::laReqSum(qint64 elapsedMs, const QVariantList &rows)
{
    TelemetryEvent event = named("la_req_sum");
    event.properties.insert(QStringLiteral("ms"), elapsedMs);
    event.properties.insert(QStringLiteral("rows"), rows);
    return event;
}

TelemetryEvent TelemetryEvent::wnShown(int scenario, const QString &latestEditor, const QString &latestFirmware,
                                       bool newerEditor, bool newerFirmware, bool firmwareRequired)
{
    TelemetryEvent event = named("wn_shown");
    QVariantMap &p = event.properties;
    p.insert(QStringLiteral("s"), scenario);
    p.insert(QStringLiteral("ev"), latestEditor);
    p.insert(QStringLiteral("fv"), latestFirmware);
    p.insert(QStringLiteral("eu"), newerEditor);
    p.insert(QStringLiteral("fu"), newerFirmware);
    p.insert(QStringLiteral("fr"), firmwareRequired);
    return event;
}

TelemetryEvent TelemetryEvent::wnStarted(int result)
{
    TelemetryEvent event = named("wn_started");
    event.properties.insert(QStringLiteral("s"), result);
    event.properties.insert(QStringLiteral("v"), QStringLiteral(""));
    return event;
}

// Carries only the name; its property map stays empty.
TelemetryEvent TelemetryEvent::wnClosed()
{
    return named("wn_closed");
}

TelemetryEvent TelemetryEvent::ccnrpnUpStart(const QString &attemptId, const QDateTime &installedRelease)
{
    // Both update events carry the attempt id under a.
    TelemetryEvent event = named("ccnrpn_up_start");
    event.properties.insert(QStringLiteral("a"), attemptId);
    addReleaseTime(event.properties, "cr", installedRelease);
    return event;
}

TelemetryEvent TelemetryEvent::ccnrpnUpDone(const QString &attemptId, const QString &outcome, qint64 elapsedMs,
                                            int error, const QDateTime &installedRelease,
                                            const QDateTime &downloadedRelease)
{
    // Each release time key is present only when that time is valid, so a done event may have
    // neither, one or both of cr and dr.
    TelemetryEvent event = named("ccnrpn_up_done");
    QVariantMap &p = event.properties;
    p.insert(QStringLiteral("a"), attemptId);
    p.insert(QStringLiteral("r"), outcome);
    p.insert(QStringLiteral("ms"), elapsedMs);
    p.insert(QStringLiteral("er"), error);
    addReleaseTime(p, "cr", installedRelease);
    addReleaseTime(p, "dr", downloadedRelease);
    return event;
}
