// The port-name routes on a document without a window: the keys of the hub's ports, the three
// levels of names as the provider gives them, and the set request's checks, which change no name
// when they refuse; preset names as one undo step, default names on the hub at once.

#include "localapi/portnameroutes.h"

#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"
#include "document/recordingsync.h"
#include "pipes/valuetypes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUndoStack>

#include <memory>

namespace portnameroutes_test {

// QJsonObject keeps its keys sorted, so the compact text lists members alphabetically. That is why
// the expected answers put "error" before "ok".
QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Lets tests write JSON with single quotes, since each ' becomes ". No name in a test body can
// therefore hold an apostrophe. Text that does not parse yields an empty object.
QJsonObject body(const QByteArray &text)
{
    QByteArray bytes = text;
    bytes.replace('\'', '"');
    return QJsonDocument::fromJson(bytes).object();
}

// An empty document over a recording hub, named as the window names it.
struct NamesRig
{
    // Members are destroyed in reverse order, but the destructor also orders the teardown
    // explicitly. Undo commands are deleted while the document still exists, and the provider goes
    // before the document it was given.
    QUndoStack stack;
    RecordingSync sync;
    std::unique_ptr<PipelineModel> document;
    std::unique_ptr<SyncedPipeNameProvider> names;

    NamesRig()
    {
        // The value types are registered before the document is built.
        registerValueTypes();
        // The document gets the undo stack and the recording hub; its other pointers are null, so
        // it has no window.
        document = std::make_unique<PipelineModel>(nullptr, &stack, uint16_t(256), uint16_t(64), nullptr, nullptr,
                                                   &sync, nullptr);
        // The provider reads through the same hub and document, so it sees both the preset names
        // and the hub's default names.
        names = std::make_unique<SyncedPipeNameProvider>(&sync, document.get());
    }
    ~NamesRig()
    {
        stack.clear();
        names.reset();
        document.reset();
    }

    struct Answer
    {
        int status = 0;
        QJsonObject json;
    };
    // Runs the set route on the parsed body. The HTTP status comes back through the out parameter,
    // next to the JSON answer.
    Answer set(const QByteArray &text)
    {
        Answer a;
        a.json = setPortNamesFromRequest(*document, sync, *names, body(text), &a.status);
        return a;
    }

    // What a refused request must leave as it was.
    struct State
    {
        // Everything a refused request could change: both name sets, the document version, the
        // undo depth and every write the hub recorded.
        PortNameSet preset;
        PortNameSet defaults;
        size_t version = 0;
        int undoCount = 0;
        QStringList hubWrites;
        // The defaulted comparison compares the members one by one, so any difference in any of
        // them fails the check.
        bool operator==(const State &other) const = default;
    };
    State state() const
    {
        return {document->portNames(PipelineModel::PRESET_NAMES), document->portNames(PipelineModel::DEFAULT_NAMES),
                document->version(), stack.count(), sync.writes()};
    }
};

// Ports 0 to 3 are "MIDI A" to "MIDI D", 4 to 7 are "USB A" to "USB D" and 8 to 15 are "Virtual A"
// to "Virtual H". Any other index gives an empty key.
TEST(PortNameRoutes, PortKeysNameTheSixteenPortsAndNothingElse)
{
    const struct
    {
        int port;
        const char *key;
    } cases[] = {{0, "MIDI A"}, {3, "MIDI D"}, {4, "USB A"}, {7, "USB D"}, {8, "Virtual A"}, {15, "Virtual H"},
                 {16, ""},      {-1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(portKey(c.port), QString::fromLatin1(c.key));
        if (c.port >= 0 && c.port < 16) {
            // Preset to 99 so that the lookup visibly writes the index.
            uint8_t port = 99;
            EXPECT_TRUE(portIndexForKey(QString::fromLatin1(c.key), &port));
            EXPECT_EQ(port, c.port);
        }
    }
    // The reverse lookup is exact: it is case-sensitive and does not trim. On failure it still
    // writes 0, so a caller cannot rely on the value held before.
    for (const char *unknown : {"MIDI E", "midi a", "MIDI a", " MIDI A", "Virtual I", "USB", ""}) {
        SCOPED_TRACE(unknown);
        uint8_t port = 99;
        EXPECT_FALSE(portIndexForKey(QString::fromLatin1(unknown), &port));
        EXPECT_EQ(port, 0);
    }
}

// A fresh document is at revision 0 and not connected, with a 32-byte limit and a fixed override
// order.
TEST(PortNameRoutes, TheAnswerOfAFreshDocument)
{
    NamesRig rig;
    const QJsonObject answer = portNamesAnswer(*rig.document, rig.sync, *rig.names);
    EXPECT_EQ(answer.value("ok"), QJsonValue(true));
    EXPECT_EQ(answer.value("revision"), QJsonValue(0));
    EXPECT_EQ(answer.value("connected"), QJsonValue(false));
    EXPECT_EQ(answer.value("portNameUtf8BytesTotal"), QJsonValue(32));
    EXPECT_EQ(answer.value("portNameOverrideOrder").toArray(), (QJsonArray{"built_in", "default", "preset"}));
    // Each of the three maps has inputs and outputs with sixteen keys each. Only the effective map
    // falls back to the generic label; the preset and default maps hold null.
    for (const char *map : {"presetPortNames", "defaultPortNames", "effectivePortNames"}) {
        SCOPED_TRACE(map);
        const QJsonObject names = answer.value(QLatin1String(map)).toObject();
        ASSERT_EQ(names.keys(), (QStringList{"inputs", "outputs"}));
        for (int direction = 0; direction < 2; ++direction) {
            const QJsonObject ports = names.value(direction ? "outputs" : "inputs").toObject();
            ASSERT_EQ(ports.size(), 16);
            for (int port = 0; port < 16; ++port) {
                const QJsonValue name = ports.value(portKey(port));
                if (QByteArray(map) == "effectivePortNames")
                    EXPECT_EQ(name, QJsonValue(BasePipeNameProvider::genericPortLabel(direction, uint8_t(port))));
                else
                    EXPECT_TRUE(name.isNull()) << port;
            }
        }
    }
    // The summary has six rows: three port types, each with inputs before outputs. Each row's
    // count equals the length of its port list.
    const QJsonArray table = answer.value("portSummaryTable").toArray();
    ASSERT_EQ(table.size(), 6);
    EXPECT_EQ(compact(table.at(0).toObject()),
              QByteArray(R"({"count":4,"direction":"input","portType":"physical_din5",)"
                         R"("ports":["MIDI A","MIDI B","MIDI C","MIDI D"],"usage":"physical_device_io"})"));
    EXPECT_EQ(compact(table.at(5).toObject()),
              QByteArray(R"({"count":8,"direction":"output","portType":"virtual","ports":["Virtual A","Virtual B",)"
                         R"("Virtual C","Virtual D","Virtual E","Virtual F","Virtual G","Virtual H"],)"
                         R"("usage":"internal_preset_routing"})"));
    const char *order[6][3] = {{"physical_din5", "input", "physical_device_io"},
                               {"physical_din5", "output", "physical_device_io"},
                               {"usb", "input", "usb_device_io"},
                               {"usb", "output", "usb_device_io"},
                               {"virtual", "input", "internal_preset_routing"},
                               {"virtual", "output", "internal_preset_routing"}};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject entry = table.at(i).toObject();
        EXPECT_EQ(entry.value("portType"), QJsonValue(order[i][0])) << i;
        EXPECT_EQ(entry.value("direction"), QJsonValue(order[i][1])) << i;
        EXPECT_EQ(entry.value("usage"), QJsonValue(order[i][2])) << i;
        EXPECT_EQ(entry.value("count").toInt(), entry.value("ports").toArray().size()) << i;
    }
}

// Malformed requests answer 400, and a stale revision or a default change without a session
// answers 409. Shape faults of the whole request answer without a revision. Later faults carry the
// current one. No case changes any name.
TEST(PortNameRoutes, RefusalsChangeNoName)
{
    // Eleven three-byte characters make 33 bytes, one past the limit.
    const QByteArray euros = QString(11, QChar(0x20AC)).toUtf8();
    const struct
    {
        const char *name;
        QByteArray body;
        int status;
        const char *answer;
    } cases[] = {
        {"revision a word", "{'expectedRevision':'x','destination':'preset','portNames':{}}", 400,
         R"({"error":"expectedRevision must be a non-negative integer.","ok":false})"},
        {"destination missing", "{'expectedRevision':0,'portNames':{}}", 400,
         R"({"error":"destination must be \"preset\" or \"default\".","ok":false})"},
        {"destination in another case", "{'expectedRevision':0,'destination':'Default','portNames':{}}", 400,
         R"({"error":"destination must be \"preset\" or \"default\".","ok":false})"},
        {"portNames an array", "{'expectedRevision':0,'destination':'preset','portNames':[]}", 400,
         R"({"error":"portNames must be an object.","ok":false})"},
        {"stale revision", "{'expectedRevision':3,'destination':'preset','portNames':{}}", 409,
         R"({"error":"Revision mismatch.","expectedRevision":3,"ok":false,"revision":0})"},
        {"default without a session", "{'expectedRevision':0,'destination':'default','portNames':{}}", 409,
         R"({"error":"Default port names can only be changed while a Zentrel device session is active.","ok":false,)"
         R"("revision":0})"},
        {"33 ASCII bytes",
         "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'" + QByteArray(33, 'k') +
             "'}}}",
         400,
         R"({"error":"Port name for \"MIDI A\" exceeds the UTF-8 byte limit of 32 bytes (33 used).","ok":false,)"
         R"("revision":0})"},
        {"eleven euro signs", "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'" + euros + "'}}}",
         400,
         R"({"error":"Port name for \"MIDI A\" exceeds the UTF-8 byte limit of 32 bytes (33 used).","ok":false,)"
         R"("revision":0})"},
        {"a key in lower case", "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI a':'K'}}}",
         400, R"({"error":"portNames.inputs references unknown port \"MIDI a\".","ok":false,"revision":0})"},
        {"a fifth MIDI port", "{'expectedRevision':0,'destination':'preset','portNames':{'outputs':{'MIDI E':'K'}}}",
         400, R"({"error":"portNames.outputs references unknown port \"MIDI E\".","ok":false,"revision":0})"},
        {"an unsupported key beside a valid one",
         "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'K'},'foo':{}}}", 400,
         R"({"error":"portNames contains unsupported key \"foo\".","ok":false,"revision":0})"},
        {"a direction that is no object", "{'expectedRevision':0,'destination':'preset','portNames':{'outputs':'x'}}",
         400, R"({"error":"portNames.outputs must be an object.","ok":false,"revision":0})"},
        {"a name that is a number",
         "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'Keys','USB B':7}}}", 400,
         R"({"error":"portNames.inputs.\"USB B\" must be a string or null.","ok":false,"revision":0})"},
        {"a late fault after a good output",
         "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'Keys'},'outputs':{'USB Z':'x'}}}",
         400, R"({"error":"portNames.outputs references unknown port \"USB Z\".","ok":false,"revision":0})"},
    };
    // A fresh rig for each case, so no case sees a change left by another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NamesRig rig;
        const NamesRig::State before = rig.state();
        const NamesRig::Answer a = rig.set(c.body);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(compact(a.json), QByteArray(c.answer));
        // The request is checked completely before anything is written. Even the fault that comes
        // after a valid inputs part leaves the state unchanged.
        EXPECT_TRUE(rig.state() == before);
    }
}

// A changed preset name pushes one undo command and moves the revision from 0 to 1. The answer
// echoes only the names that were sent.
TEST(PortNameRoutes, PresetNamesAreOneUndoStep)
{
    NamesRig rig;
    const QByteArray request = "{'expectedRevision':0,'destination':'preset','portNames':{'inputs':{'MIDI A':'Keys'}}}";
    const NamesRig::Answer a = rig.set(request);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(compact(a.json), QByteArray(R"({"destination":"preset","ok":true,"operation":"set_port_names",)"
                                          R"("portNames":{"inputs":{"MIDI A":"Keys"}},"revision":1})"));
    EXPECT_EQ(rig.stack.count(), 1);
    EXPECT_EQ(rig.names->portLabel(nullptr, 0, 0, IPipeNameProvider::LABEL_PRESET), QStringLiteral("Keys"));
    EXPECT_EQ(portNamesJson(*rig.names, IPipeNameProvider::LABEL_BEST_AVAILABLE).value("inputs").toObject().value(
                  "MIDI A"),
              QJsonValue("Keys"));

    // The same name again: no step, the same revision.
    QByteArray again = request;
    // The revision is now 1, so the request must name it to avoid a 409.
    again.replace("'expectedRevision':0", "'expectedRevision':1");
    // Setting the same name again is accepted but changes nothing: there is no undo step and no
    // new revision.
    const NamesRig::Answer same = rig.set(again);
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.json.value("revision"), QJsonValue(1));
    EXPECT_EQ(rig.stack.count(), 1);

    // Null clears a name and is echoed as null; the names not named keep theirs; "" is allowed.
    const NamesRig::Answer cleared = rig.set(
        "{'expectedRevision':'1','destination':'preset','portNames':{'inputs':{'MIDI A':null},'outputs':{'USB A':''}}}");
    ASSERT_EQ(cleared.status, 200) << compact(cleared.json).toStdString();
    EXPECT_EQ(compact(cleared.json.value("portNames").toObject()),
              QByteArray(R"({"inputs":{"MIDI A":null},"outputs":{"USB A":""}})"));
    EXPECT_EQ(rig.document->portNames(PipelineModel::PRESET_NAMES), PortNameSet());
    EXPECT_EQ(rig.stack.count(), 2);

    // Undo brings back the earlier preset name. It writes no default names to the hub.
    rig.stack.undo();
    EXPECT_EQ(rig.names->portLabel(nullptr, 0, 0, IPipeNameProvider::LABEL_PRESET), QStringLiteral("Keys"));
    EXPECT_EQ(rig.sync.count("setDefaultPortNames"), 0) << rig.sync.writes().join(", ").toStdString();

    // The undo is a change of its own: a revision no earlier answer named.
    EXPECT_EQ(rig.document->revision(), 3u);
    const NamesRig::Answer stale = rig.set("{'expectedRevision':1,'destination':'preset','portNames':{}}");
    EXPECT_EQ(stale.status, 409) << compact(stale.json).toStdString();

    // A name of exactly 32 bytes fits.
    const NamesRig::Answer full = rig.set("{'expectedRevision':3,'destination':'preset','portNames':{'outputs':{'Virtual H':'" +
                                          QString(16, QChar(0x00E9)).toUtf8() + "'}}}");
    EXPECT_EQ(full.status, 200) << compact(full.json).toStdString();
}

// With inSync set, the session counts as active. The default names are written to the hub right
// away, with no undo step and no change of revision.
TEST(PortNameRoutes, DefaultNamesGoToTheHubAtOnce)
{
    NamesRig rig;
    rig.sync.inSync = true;
    const NamesRig::Answer a =
        rig.set("{'expectedRevision':0,'destination':'default','portNames':{'outputs':{'USB B':'DAW'}}}");
    ASSERT_EQ(a.status, 200) << compact(a.json).toStdString();
    EXPECT_EQ(a.json.value("revision"), QJsonValue(0));
    EXPECT_EQ(rig.stack.count(), 0);
    EXPECT_EQ(rig.sync.count("setDefaultPortNames"), 1);
    // Outputs come after the sixteen inputs, and USB B is port 5. Its hub slot is therefore 16 + 5
    // = 21.
    EXPECT_EQ(rig.sync.defaultNames[16 + 5], QStringLiteral("DAW"));
    EXPECT_EQ(portNamesAnswer(*rig.document, rig.sync, *rig.names)
                  .value("defaultPortNames")
                  .toObject()
                  .value("outputs")
                  .toObject()
                  .value("USB B"),
              QJsonValue("DAW"));

    // Unchanged names write nothing.
    rig.sync.clearCalls();
    // Sending the same default name again is accepted but sends no write to the hub.
    EXPECT_EQ(rig.set("{'expectedRevision':0,'destination':'default','portNames':{'outputs':{'USB B':'DAW'}}}").status,
              200);
    EXPECT_TRUE(rig.sync.writes().isEmpty()) << rig.sync.writes().join(", ").toStdString();
}

// An empty name and 32 ASCII bytes both pass, and a passing check leaves the error untouched. Ten
// three-byte characters plus three ASCII make 33 bytes. That fails with a text naming the key and
// the bytes used.
TEST(PortNameRoutes, TheByteCheck)
{
    QString error;
    EXPECT_TRUE(checkPortNameBytes(QString(), QStringLiteral("USB A"), &error));
    EXPECT_TRUE(checkPortNameBytes(QString(32, QLatin1Char('x')), QStringLiteral("USB A"), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(checkPortNameBytes(QString(10, QChar(0x20AC)) + QStringLiteral("xxx"), QStringLiteral("USB A"), &error));
    EXPECT_EQ(error, QStringLiteral("Port name for \"USB A\" exceeds the UTF-8 byte limit of 32 bytes (33 used)."));
}

} // namespace portnameroutes_test
