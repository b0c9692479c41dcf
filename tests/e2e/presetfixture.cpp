// zentrel-e2e-fixture: writes the preset the end-to-end run opens in the editor, as a ".ztp" file
// written the way the editor saves one (savePresetFile over a document filled by the preset JSON
// import).
//
//   zentrel-e2e-fixture <out.ztp> [simulator options, e.g. --serial ZT-0000001 --firmware 1.16.8]
//
// The preset has comment rows and pipelines, mappings on two pipes, a description and preset port
// names. Its default port names are those of a simulated hub made with the options given (read
// with the simulator's own option parser) as the editor's hub link reads them from such a hub, so
// a hub that runs the preset holds the same defaults and a download of it writes the same file
// again. Exit status 0 when the file was written, 1 with the reason on standard error otherwise.

#include "app/presetfiles.h"
#include "device/devicerecord.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "pipes/valuetypes.h"
#include "simhub/hubsimprogram.h"
#include "simhub/simhubstate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <iostream>
#include <string>
#include <vector>

namespace {

QJsonObject pipe(const char *type, const QJsonObject &parameters, const QJsonArray &mappings = {})
{
    QJsonObject object{{QStringLiteral("type"), QString::fromLatin1(type)},
                       {QStringLiteral("parameters"), parameters}};
    if (!mappings.isEmpty())
        object.insert(QStringLiteral("mappings"), mappings);
    return object;
}

QJsonObject input(const char *port)
{
    return pipe("Input", {{QStringLiteral("bypass"), false}, {QStringLiteral("source"), QString::fromLatin1(port)}});
}

QJsonObject output(const char *port)
{
    return pipe("Output",
                {{QStringLiteral("bypass"), false}, {QStringLiteral("destination"), QString::fromLatin1(port)}});
}

QJsonObject transpose(int semitones, const QJsonArray &mappings = {})
{
    return pipe("Transpose", {{QStringLiteral("bypass"), false}, {QStringLiteral("semitones"), semitones}}, mappings);
}

// A controller mapping of the Transpose's "semitones".
QJsonObject semitonesMapping(int controller, const char *mode, const char *port, int low, int high)
{
    return {{QStringLiteral("source"), QStringLiteral("CC")},
            {QStringLiteral("slot"), controller},
            {QStringLiteral("channel"), 1},
            {QStringLiteral("port"), QString::fromLatin1(port)},
            {QStringLiteral("mode"), QString::fromLatin1(mode)},
            {QStringLiteral("parameter"), QStringLiteral("semitones")},
            {QStringLiteral("range"), QJsonArray{low, high}},
            {QStringLiteral("skipPipelineProcessing"), false}};
}

QJsonObject pipeline(const QJsonArray &pipes)
{
    return {{QStringLiteral("rowType"), QStringLiteral("pipeline")}, {QStringLiteral("pipes"), pipes}};
}

QJsonObject comment(const char *text)
{
    return {{QStringLiteral("rowType"), QStringLiteral("comment")},
            {QStringLiteral("comment"), QString::fromUtf8(text)}};
}

QByteArray presetJson()
{
    const QJsonArray rows{
        comment("Keys to the synth, an octave up"),
        pipeline({input("MIDI A"), transpose(12, {semitonesMapping(21, "Scale", "MIDI A", 10, 100)}),
                  output("USB B")}),
        pipeline({input("USB A"), transpose(-5, {semitonesMapping(22, "Toggle", "USB A", 0, 127),
                                                 semitonesMapping(23, "Scale", "USB A", 20, 40)}),
                  output("MIDI B")}),
        comment("Drums pass through"),
        pipeline({input("MIDI B"), output("USB C")}),
    };
    const QJsonObject portNames{
        {QStringLiteral("inputs"), QJsonObject{{QStringLiteral("MIDI A"), QStringLiteral("Keys")},
                                               {QStringLiteral("USB A"), QStringLiteral("Pads")}}},
        {QStringLiteral("outputs"), QJsonObject{{QStringLiteral("USB B"), QStringLiteral("Synth")}}},
    };
    const QJsonObject preset{
        {QStringLiteral("description"),
         QStringLiteral("# Stage rig\n\nKeys play the synth an octave up; the pads transpose down, with "
                        "controllers 21 to 23 moving the intervals.")},
        {QStringLiteral("portNames"), portNames},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("version"), 1},
    };
    return QJsonDocument(preset).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: zentrel-e2e-fixture <out.ztp> [simulator options]\n";
        return 1;
    }
    HubSimOptions options;
    std::string error;
    if (!parseHubSimOptions(std::vector<std::string>(argv + 2, argv + argc), &options, &error)) {
        std::cerr << "zentrel-e2e-fixture: " << error << "\n";
        return 1;
    }
    const SimHubState hub = makeSimHubState(options.config);
    QString defaultNames[SIM_PORT_NAME_COUNT];
    for (size_t i = 0; i < SIM_PORT_NAME_COUNT; ++i)
        defaultNames[i] = deviceNameText(hub.defaultPortNames[i].data(), hub.defaultPortNames[i].size());

    registerValueTypes();
    QUndoStack undoStack;
    DummySync sync;
    PipelineModel document(nullptr, &undoStack, PipelineModel::kPipeSlots, options.config.mappingCount, nullptr,
                           defaultNames, &sync, nullptr);
    document.setCommentCapacity(SIM_ANNOTATION_BYTES);

    QBuffer json;
    json.setData(presetJson());
    json.open(QIODevice::ReadOnly);
    QString reason;
    if (!document.importPresetJson(&json, nullptr, nullptr, &reason, nullptr)) {
        std::cerr << "zentrel-e2e-fixture: the preset was not accepted: " << reason.toStdString() << "\n";
        return 1;
    }
    for (size_t i = 0; i < SIM_PORT_NAME_COUNT; ++i) {
        if (document.portName(PipelineModel::DEFAULT_NAMES, int(i >> 4), port_t(i & 15)) != defaultNames[i]) {
            std::cerr << "zentrel-e2e-fixture: the import changed the default port names\n";
            return 1;
        }
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (savePresetFile(document, path, nullptr, nullptr, &reason, nullptr) != PresetSaveResult::Saved) {
        std::cerr << "zentrel-e2e-fixture: cannot write " << argv[1] << ": " << reason.toStdString() << "\n";
        return 1;
    }
    undoStack.clear(); // its commands point into the document
    return 0;
}
