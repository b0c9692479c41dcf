// The port-name and connect requests of the loopback interface over any body:
//   - set-port-names (setPortNamesFromRequest) on an empty document over a recording hub, in sync or
//     not: a refusal changes no name (preset or default), no version, no undo step and writes
//     nothing to the hub; an answer that applies names leaves every echoed name in the document;
//   - the connect target (selectConnectTarget) among hubs read from the input: a refusal clears the
//     target with a status of 400, 404 or 409, a choice is one of the hubs, by its serial when one
//     was given, else by its exact name.
// Every error text is one of the routes' own.
//
// Input: one byte of choices (bit 0: the connect target, else the port names; bit 1: the hub is in
// sync), then for the connect target lines "name<TAB>serial" up to an empty line, then the JSON body.

#include "localapi/deviceroutes.h"
#include "localapi/portnameroutes.h"

#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"
#include "pipes/valuetypes.h"
#include "recordingsync.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces; that is no finding of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kMaxInput = 16 * 1024;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "portnamesconnect: %s\n", what);
        std::abort();
    }
}

bool matchesOneOf(const QString &text, const std::vector<QRegularExpression> &patterns)
{
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

QRegularExpression exactly(const QString &pattern)
{
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                              QRegularExpression::DotMatchesEverythingOption);
}

const std::vector<QRegularExpression> &portNameTexts()
{
    static const std::vector<QRegularExpression> texts = {
        exactly(QRegularExpression::escape(QStringLiteral("expectedRevision must be a non-negative integer."))),
        exactly(QRegularExpression::escape(QStringLiteral("destination must be \"preset\" or \"default\"."))),
        exactly(QRegularExpression::escape(QStringLiteral("portNames must be an object."))),
        exactly(QRegularExpression::escape(QStringLiteral("Revision mismatch."))),
        exactly(QRegularExpression::escape(
            QStringLiteral("Default port names can only be changed while a Zentrel device session is active."))),
        exactly(QStringLiteral("portNames contains unsupported key \".*\"\\.")),
        exactly(QStringLiteral("portNames\\.(inputs|outputs) must be an object\\.")),
        exactly(QStringLiteral("portNames\\.(inputs|outputs) references unknown port \".*\"\\.")),
        exactly(QStringLiteral("portNames\\.(inputs|outputs)\\.\".*\" must be a string or null\\.")),
        exactly(QStringLiteral("Port name for \"(MIDI [A-D]|USB [A-D]|Virtual [A-H])\" exceeds the UTF-8 byte "
                               "limit of 32 bytes \\((3[3-9]|[4-9][0-9]|[1-9][0-9]{2,})\\ used\\)\\.")),
    };
    return texts;
}

const QStringList &connectTexts()
{
    static const QStringList texts = {
        QStringLiteral("serial must be a string when provided."),
        QStringLiteral("name must be a string when provided."),
        QStringLiteral("serial must be a valid Zentrel serial string."),
        QStringLiteral("Requested Zentrel device was not found."),
        QStringLiteral("serial or name must be provided to identify the target Zentrel device."),
        QStringLiteral("Multiple Zentrel devices share the requested name. Use serial instead."),
    };
    return texts;
}

struct NamesRig
{
    QUndoStack stack;
    RecordingSync sync;
    std::unique_ptr<PipelineModel> document;
    std::unique_ptr<SyncedPipeNameProvider> names;

    NamesRig()
    {
        registerValueTypes();
        document = std::make_unique<PipelineModel>(nullptr, &stack, uint16_t(16), uint16_t(16), nullptr, nullptr,
                                                   &sync, nullptr);
        names = std::make_unique<SyncedPipeNameProvider>(&sync, document.get());
    }
    ~NamesRig()
    {
        stack.clear();
        names.reset();
        document.reset();
    }
};

void portNames(bool inSync, const QJsonObject &body)
{
    NamesRig rig;
    rig.sync.inSync = inSync;
    const PortNameSet presetBefore = rig.document->portNames(PipelineModel::PRESET_NAMES);
    const PortNameSet defaultsBefore = rig.document->portNames(PipelineModel::DEFAULT_NAMES);
    const std::array<QString, 32> hubDefaultsBefore = rig.sync.defaultNames;

    int status = 0;
    const QJsonObject answer = setPortNamesFromRequest(*rig.document, rig.sync, *rig.names, body, &status);
    const bool ok = answer.value(QStringLiteral("ok")).toBool();
    check(ok == (status == 200), "200 exactly with ok");
    if (!ok) {
        check(status == 400 || status == 409, "a refusal's status");
        check(matchesOneOf(answer.value(QStringLiteral("error")).toString(), portNameTexts()), "a text of the route");
        check(rig.document->portNames(PipelineModel::PRESET_NAMES) == presetBefore, "preset names unchanged");
        check(rig.document->portNames(PipelineModel::DEFAULT_NAMES) == defaultsBefore, "default names unchanged");
        check(rig.sync.defaultNames == hubDefaultsBefore && rig.sync.writes().isEmpty(), "nothing written to the hub");
        check(rig.document->version() == 0 && rig.stack.count() == 0, "no version, no step");
        return;
    }
    const bool isDefault = answer.value(QStringLiteral("destination")).toString() == QLatin1String("default");
    check(isDefault ? rig.stack.count() == 0 : rig.stack.count() <= 1, "at most one step, none for defaults");
    const int source = isDefault ? IPipeNameProvider::LABEL_DEVICE_DEFAULT : IPipeNameProvider::LABEL_PRESET;
    const QJsonObject applied = answer.value(QStringLiteral("portNames")).toObject();
    for (int direction = 0; direction < 2; ++direction) {
        const QJsonObject ports = applied.value(direction ? QStringLiteral("outputs") : QStringLiteral("inputs")).toObject();
        for (auto it = ports.begin(); it != ports.end(); ++it) {
            uint8_t port = 0;
            check(portIndexForKey(it.key(), &port), "an echoed key is a port");
            check(rig.names->portLabel(nullptr, direction, port, source) == it.value().toString(),
                  "an echoed name is the port's");
        }
    }
}

void connectTarget(const QByteArray &text)
{
    const int split = text.indexOf("\n\n");
    if (split < 0)
        return;
    std::vector<ZentrelFinder::Zentrel> devices;
    for (const QByteArray &line : text.left(split).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        ZentrelFinder::Zentrel device;
        device.name = QString::fromUtf8(fields.value(0));
        device.serialNumber = HubSerialNumber::fromString(fields.value(1).left(11).constData());
        devices.push_back(device);
    }
    const QJsonDocument json = QJsonDocument::fromJson(text.mid(split + 2));
    if (!json.isObject())
        return;
    const QJsonObject body = json.object();

    ZentrelFinder::Zentrel target;
    target.name = QStringLiteral("stale");
    QString error;
    int status = 0;
    if (!selectConnectTarget(devices, body, &target, &error, &status)) {
        check(status == 400 || status == 404 || status == 409, "a refusal's status");
        check(connectTexts().contains(error), "a text of the route");
        check(target.name.isEmpty() && !target.serialNumber.isValid(), "no target on a refusal");
        return;
    }
    check(status == 200 && error.isEmpty(), "a choice is 200 without a text");
    const QString serial = body.value(QStringLiteral("serial")).toString().trimmed();
    if (!serial.isEmpty()) {
        check(target.serialNumber.isValid() &&
                  target.serialNumber == HubSerialNumber::fromString(serial.toLatin1().constData()),
              "the serial decides");
    } else {
        check(target.name == body.value(QStringLiteral("name")).toString().trimmed(), "the exact name");
    }
    bool listed = false;
    for (const ZentrelFinder::Zentrel &device : devices)
        listed = listed || (device.name == target.name && device.serialNumber == target.serialNumber);
    check(listed, "the target is one of the hubs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > kMaxInput)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (data[0] & 1) {
        connectTarget(text);
        return 0;
    }
    const QJsonDocument json = QJsonDocument::fromJson(text);
    if (json.isObject())
        portNames((data[0] & 2) != 0, json.object());
    return 0;
}
