/*
 * Builds the local API's port-name answers and applies port-name change requests to the pipeline
 * document. Ports are addressed by text keys that portKey and portIndexForKey convert to and from
 * indices 0 to 15, and names sit in a flat array with inputs first and outputs second.
 * setPortNamesFromRequest validates the request, reads the current names of the chosen source
 * through the name provider, lays the patch from parsePortNamesPatch over them and writes to the
 * document only when something changed.
 */
#include "localapi/portnameroutes.h"

#include "localapi/apimessage.h"
#include "localapi/presetpatch.h"

#include "app/apijson.h"
#include "document/isync.h"
#include "document/pipelinemodel.h"
#include "pipes/ipipenameprovider.h"
#include "uicommon/utf8text.h"

namespace {

// Index 0 is inputs and 1 is outputs, matching the direction passed to portLabel and the two
// halves of PortNameArray.
const char *const kDirectionKeys[2] = {"inputs", "outputs"};

// Sets the status code and returns the shared error body; callers may add members to it before
// returning it.
QJsonObject portNamesRefusal(int *status, int code, const QString &message)
{
    *status = code;
    return apiErrorObject(message);
}

} // namespace

QString portKey(int port)
{
    // Indices 0–3 are MIDI A–D, 4–7 USB A–D and 8–15 Virtual A–H; for example 9 gives 'A' + 1,
    // "Virtual B". Outside 0–15 the key is empty.
    if (port < 0 || port > 15)
        return QString();
    if (port < 4)
        return QStringLiteral("MIDI %1").arg(QChar('A' + port));
    if (port < 8)
        return QStringLiteral("USB %1").arg(QChar('A' + port - 4));
    return QStringLiteral("Virtual %1").arg(QChar('A' + port - 8));
}

bool portIndexForKey(const QString &key, uint8_t *port)
{
    *port = 0;
    // Compares against every index's key, so only the exact, case-sensitive spellings from portKey
    // match; on failure *port stays 0.
    for (int candidate = 0; candidate < 16; ++candidate) {
        if (portKey(candidate) == key) {
            *port = uint8_t(candidate);
            return true;
        }
    }
    return false;
}

QJsonObject portNamesJson(const IPipeNameProvider &provider, int source)
{
    QJsonObject out;
    for (int direction = 0; direction < 2; ++direction) {
        QJsonObject names;
        for (int port = 0; port < 16; ++port) {
            const QString key = portKey(port);
            const QString name = provider.portLabel(nullptr, direction, uint8_t(port), source);
            // The effective view never leaves a port unnamed and falls back to the key itself,
            // while the preset and default views show null where that source has no name.
            if (source == IPipeNameProvider::LABEL_BEST_AVAILABLE)
                names.insert(key, name.isEmpty() ? key : name);
            else
                names.insert(key, name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(name));
        }
        out.insert(QLatin1String(kDirectionKeys[direction]), names);
    }
    return out;
}

void portListJson(QJsonArray *table, const QString &portType, const QString &direction, const QJsonArray &ports,
                  const QString &usage)
{
    table->append(QJsonObject{{QStringLiteral("portType"), portType},
                              {QStringLiteral("direction"), direction},
                              {QStringLiteral("count"), ports.size()},
                              {QStringLiteral("ports"), ports},
                              {QStringLiteral("usage"), usage}});
}

QJsonArray portSummaryTable()
{
    struct Group
    {
        const char *portType;
        const char *word;
        int count;
        const char *usage;
    };
    // Three groups in two directions give six rows, each listing the group's numbered names and
    // their count.
    const Group groups[] = {
        {"physical_din5", "MIDI", 4, "physical_device_io"},
        {"usb", "USB", 4, "usb_device_io"},
        {"virtual", "Virtual", 8, "internal_preset_routing"},
    };
    QJsonArray table;
    for (const Group &group : groups) {
        for (const char *direction : {"input", "output"})
            portListJson(&table, QLatin1String(group.portType), QLatin1String(direction),
                         numberedNames(QLatin1String(group.word), group.count), QLatin1String(group.usage));
    }
    return table;
}

QJsonObject portNamesAnswer(const PipelineModel &document, const ISync &sync, const IPipeNameProvider &provider)
{
    // The three name views come from the same provider with different sources; revision is the
    // value a later set request must send as expectedRevision.
    return QJsonObject{
        {QStringLiteral("ok"), true},
        {QStringLiteral("revision"), qint64(document.revision())},
        {QStringLiteral("connected"), sync.isInSync()},
        {QStringLiteral("presetPortNames"), portNamesJson(provider, IPipeNameProvider::LABEL_PRESET)},
        {QStringLiteral("defaultPortNames"), portNamesJson(provider, IPipeNameProvider::LABEL_DEVICE_DEFAULT)},
        {QStringLiteral("effectivePortNames"), portNamesJson(provider, IPipeNameProvider::LABEL_BEST_AVAILABLE)},
        {QStringLiteral("portNameOverrideOrder"),
         QJsonArray{QStringLiteral("built_in"), QStringLiteral("default"), QStringLiteral("preset")}},
        {QStringLiteral("portNameUtf8BytesTotal"), int(kPortNameByteLimit)},
        {QStringLiteral("portSummaryTable"), portSummaryTable()},
    };
}

PortNameArray collectPortNames(const IPipeNameProvider &provider, int source)
{
    PortNameArray names;
    for (int direction = 0; direction < 2; ++direction) {
        for (int port = 0; port < 16; ++port)
            names[size_t(direction * 16 + port)] = provider.portLabel(nullptr, direction, uint8_t(port), source);
    }
    return names;
}

bool portNamesEqual(const PortNameArray &a, const PortNameArray &b)
{
    return a == b;
}

bool parsePortNamesPatch(const QJsonObject &portNames, PortNameArray *names, QJsonObject *applied, QString *error)
{
    error->clear();
    *applied = QJsonObject();
    // Every top-level key is checked before any port is read, so an unknown key such as "input"
    // fails the whole patch.
    for (auto it = portNames.begin(); it != portNames.end(); ++it) {
        if (it.key() != QLatin1String(kDirectionKeys[0]) && it.key() != QLatin1String(kDirectionKeys[1])) {
            *error = QStringLiteral("portNames contains unsupported key \"%1\".").arg(it.key());
            return false;
        }
    }
    // Works on a copy; *names and *applied change only when the whole patch is valid.
    PortNameArray changed = *names;
    QJsonObject echoed;
    for (int direction = 0; direction < 2; ++direction) {
        const QString directionKey = QLatin1String(kDirectionKeys[direction]);
        const auto member = portNames.constFind(directionKey);
        // An absent direction keeps its names and is left out of the echo; a present but empty
        // object is echoed as {}.
        if (member == portNames.constEnd())
            continue;
        if (!member.value().isObject()) {
            *error = QStringLiteral("portNames.%1 must be an object.").arg(directionKey);
            return false;
        }
        const QJsonObject ports = member.value().toObject();
        QJsonObject echo;
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            uint8_t port = 0;
            if (!portIndexForKey(it.key(), &port)) {
                *error = QStringLiteral("portNames.%1 references unknown port \"%2\".").arg(directionKey, it.key());
                return false;
            }
            QString name;
            if (it.value().isString()) {
                // Null reads as an empty name, which clears that port's name for the source; it
                // goes through the byte check like any other name.
                name = it.value().toString();
            } else if (!it.value().isNull()) {
                *error = QStringLiteral("portNames.%1.\"%2\" must be a string or null.").arg(directionKey, it.key());
                return false;
            }
            if (!checkPortNameBytes(name, it.key(), error))
                return false;
            changed[size_t(direction * 16 + port)] = name;
            // The echo keeps null as null rather than the empty text stored in the array.
            echo.insert(it.key(), it.value().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(name));
        }
        echoed.insert(directionKey, echo);
    }
    *names = changed;
    *applied = echoed;
    return true;
}

QJsonObject setPortNamesFromRequest(PipelineModel &document, const ISync &sync, const IPipeNameProvider &provider,
                                    const QJsonObject &body, int *status)
{
    *status = 200;
    int expected = 0;
    // Checks run in a fixed order: revision format, destination and portNames shape (400), then
    // revision mismatch and the default-without-session case (409), then the patch itself (400).
    if (!readRevision(body.value(QLatin1String("expectedRevision")), &expected))
        return portNamesRefusal(status, 400, QStringLiteral("expectedRevision must be a non-negative integer."));
    const QJsonValue destination = body.value(QLatin1String("destination"));
    const QString destinationText = destination.toString();
    if (!destination.isString() ||
        (destinationText != QLatin1String("preset") && destinationText != QLatin1String("default")))
        return portNamesRefusal(status, 400, QStringLiteral("destination must be \"preset\" or \"default\"."));
    const bool isDefault = destinationText == QLatin1String("default");
    const QJsonValue portNames = body.value(QLatin1String("portNames"));
    if (!portNames.isObject())
        return portNamesRefusal(status, 400, QStringLiteral("portNames must be an object."));
    // A stale expectedRevision is refused before the patch is parsed, and the answer reports both
    // the sent and the current revision.
    if (document.revision() != size_t(expected)) {
        QJsonObject answer = portNamesRefusal(status, 409, QStringLiteral("Revision mismatch."));
        answer.insert(QStringLiteral("expectedRevision"), expected);
        answer.insert(QStringLiteral("revision"), qint64(document.revision()));
        return answer;
    }
    // Default names are refused while the device is not in sync, even when the patch would change
    // nothing.
    if (isDefault && !sync.isInSync()) {
        QJsonObject answer = portNamesRefusal(
            status, 409, QStringLiteral("Default port names can only be changed while a Zentrel device session is active."));
        answer.insert(QStringLiteral("revision"), qint64(document.revision()));
        return answer;
    }

    const int source = isDefault ? IPipeNameProvider::LABEL_DEVICE_DEFAULT : IPipeNameProvider::LABEL_PRESET;
    // The patch is laid over the current names of the chosen source, so ports the request does not
    // mention keep their present names.
    const PortNameArray current = collectPortNames(provider, source);
    PortNameArray names = current;
    QJsonObject applied;
    QString error;
    if (!parsePortNamesPatch(portNames.toObject(), &names, &applied, &error)) {
        QJsonObject answer = portNamesRefusal(status, 400, error);
        answer.insert(QStringLiteral("revision"), qint64(document.revision()));
        return answer;
    }
    // An unchanged result skips setPortNames entirely; the answer still succeeds and echoes the
    // applied ports.
    if (!portNamesEqual(current, names)) {
        PortNameSet set;
        std::copy(names.begin(), names.end(), set.begin());
        document.setPortNames(isDefault ? PipelineModel::DEFAULT_NAMES : PipelineModel::PRESET_NAMES, set, !isDefault);
    }
    // revision is read after setPortNames, so it reflects whatever that call did to the document.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("operation"), QStringLiteral("set_port_names")},
                       {QStringLiteral("destination"), destinationText},
                       {QStringLiteral("portNames"), applied},
                       {QStringLiteral("revision"), qint64(document.revision())}};
}
