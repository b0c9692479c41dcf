// The window's probe-slot and pipe routes: the slots without a hub, and end to end over real
// sockets against the window's loopback server and an in-process simulated hub (a helper slot set
// on a pipe, a note played into the hub, its group read back, the slot released at its lease's
// end); the pipe routes through the route layer with their statuses.

#include "app/hubwindowrig.h"

#include "httpclient.h"

#include "localapi/localapiaccount.h"
#include "localapi/localapirouter.h"
#include "localapi/windowapihandlers.h"
#include "localapi/zentrellocalapiserver.h"

#include "device/devicekeys.h"
#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

namespace windowapiprobes_test {

using namespace localapi_test;
using app_test::BasicHubWindowRig;
using app_test::OpenWindow;

// Serializes a JSON value compactly so it can be compared as a string. Arrays are wrapped as array
// documents and anything else goes through toObject, so a scalar or null value comes out as "{}".
std::string compact(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact).toStdString();
}

// A body that is not a JSON object parses to an empty object, so later lookups fail as missing
// keys instead of aborting the test.
QJsonObject objectOf(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
}

// The discovery file goes to a folder of the test's own while it runs.
class ScopedStateDir
{
public:
    // Saves the variable's current value before pointing it at `path`; the destructor writes the
    // saved value back.
    explicit ScopedStateDir(const QString &path) : m_previous(qgetenv("ZENTREL_MCP_STATE_DIR"))
    {
        qputenv("ZENTREL_MCP_STATE_DIR", path.toLocal8Bit());
    }
    ~ScopedStateDir() { qputenv("ZENTREL_MCP_STATE_DIR", m_previous); }

private:
    QByteArray m_previous;
};

// Opens the window from SetUp rather than the constructor (OpenWindow::Later) so that settings are
// cleared first; request timeouts are short so failing hub calls end quickly.
class WindowProbeRoutes : public ::testing::Test, protected BasicHubWindowRig<zentrel_editor>
{
protected:
    WindowProbeRoutes() : BasicHubWindowRig(SimHubConfig(), app_test::shortRequestTimeouts(), OpenWindow::Later) {}

    // The order matters: settings are cleared before the window opens so it starts from defaults,
    // and the handlers are built last because they hold the window's pointer.
    void SetUp() override
    {
        app_test::clearSettings();
        openWindow();
        handlers = std::make_unique<WindowApiHandlers>(window.get());
    }
    // Tears down in reverse order of use: the server and `handlers` both hold the window's
    // pointer, so they go before the window. The hub is disconnected while the window still
    // exists.
    void TearDown() override
    {
        server.reset();
        handlers.reset();
        window->hubMirror().disconnectDevice();
        window.reset();
        // Resets the application-wide property to an invalid QVariant so the next test does not
        // inherit it.
        qApp->setProperty("editorUiTestMode", QVariant());
        app_test::clearSettings();
    }

    // Connects the window's mirror to the simulated hub on comm port 1 and then forces the in-sync
    // status, so the probe routes see a connected session without a full sync. The version and
    // mode outputs are ignored.
    bool connectInSync()
    {
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        // The same port reference is passed for both of connectDevice's port arguments.
        const CommPortRef ref(window->commApi(), 1);
        if (window->hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref) != ZentrelSync::CONNECT_OK)
            return false;
        window->hubMirror().setStatus(ZentrelSync::STATUS_IN_SYNC);
        return true;
    }
    // Input (MIDI A) -> Transpose -> Output (USB A) in row 0; the Transpose's id.
    pipe_id_t addPipeline()
    {
        PipelineModel &document = *window->document();
        pipe_t input = {}, transpose = {}, output = {};
        input_init(&input, 0);
        transpose_init(&transpose, 0);
        output_init(&output, 4);
        // These are EXPECT checks rather than ASSERT because gtest's ASSERT cannot return from a
        // function that returns a value. A failed add still shows up through the returned id.
        EXPECT_TRUE(document.addPipe(input, QModelIndex(), false).isValid());
        EXPECT_TRUE(document.addPipe(transpose, document.index(0, 1), false).isValid());
        EXPECT_TRUE(document.addPipe(output, document.index(0, 2), false).isValid());
        // Column 1 holds the Transpose. Callers treat an id of 0 as "no pipe there".
        return document.pipeIdAt(document.index(0, 1));
    }
    // The server gets its own WindowApiHandlers instance, separate from `handlers`, but both are
    // bound to the same window. NoLocalApiAccount stands in for the account.
    void startServer()
    {
        server = std::make_unique<ZentrelLocalApiServer>(std::make_unique<WindowApiHandlers>(window.get()),
                                                         std::make_unique<NoLocalApiAccount>(),
                                                         ZentrelLocalApiServer::Options());
        ASSERT_TRUE(server->start());
    }
    // Uses sendServing, the helper the server tests use for routes that need the window's thread,
    // because the window lives on this test's thread. The token comes from the running server.
    HttpAnswer http(const std::string &method, const std::string &path, const std::string &body = std::string())
    {
        return sendServing(QUrl(server->baseUrl()).port(), method, path, tokenHeader(server->authToken()), body);
    }
    // Returns a snapshot of the simulated hub's state, taken inside withHub.
    SimHubState hubState()
    {
        return port->withHub([](SimHub &h) { return h.state(); });
    }

    // The test's own folder for the discovery file; it is removed when the fixture is destroyed.
    QTemporaryDir stateFolder;
    // Declared after stateFolder so the folder's path exists when this member is built. Members
    // are destroyed in reverse order, so the variable is restored before the folder goes away.
    ScopedStateDir stateDir{stateFolder.path()};
    // Used for direct calls that bypass HTTP, as in the tests that run without a server.
    std::unique_ptr<WindowApiHandlers> handlers;
    std::unique_ptr<ZentrelLocalApiServer> server;
};

TEST_F(WindowProbeRoutes, WithoutAHubTheSlotsAreListedAndNoneCanBeSet)
{
    QString error;
    const QJsonObject answer = handlers->apiListProbeSlots(&error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(answer.value(QLatin1String("connected")).toBool(true));
    const QJsonArray slotList = answer.value(QLatin1String("slots")).toArray();
    // Four probe slots are listed even with no hub connected.
    ASSERT_EQ(slotList.size(), 4);
    const QJsonObject slot0 = slotList.at(0).toObject();
    EXPECT_TRUE(slot0.value(QLatin1String("readOnly")).toBool());
    EXPECT_FALSE(slot0.value(QLatin1String("writable")).toBool(true));
    EXPECT_EQ(slot0.value(QLatin1String("description")).toString(),
              QStringLiteral("Read-only slot reflecting the pipe currently selected for probing in the editor UI."));
    // Only slot 0 carries a description; slots 1 to 3 do not.
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_FALSE(slotList.at(slot).toObject().contains(QLatin1String("description"))) << slot;

    int status = 0;
    // Even a well-formed request is refused with 409 when no firmware session is connected.
    const QJsonObject refused =
        handlers->apiSetProbeSlot(QJsonObject{{"slot", 1}, {"expectedRevision", 0}, {"address", QJsonArray{}}}, &status);
    EXPECT_EQ(status, 409);
    EXPECT_EQ(compact(refused), R"({"error":"A connected Zentrel firmware session is required.","ok":false})");
    // The refusal records no lease, so the slot's deadline stays 0.
    EXPECT_FALSE(window->probeSlots().leaseDeadline(1));
}

TEST_F(WindowProbeRoutes, ANotePlayedIntoTheHubIsReadBackFromAHelperSlotUntilItsLeaseEnds)
{
    ASSERT_TRUE(connectInSync());
    const pipe_id_t transpose = addPipeline();
    ASSERT_NE(transpose, 0);
    startServer();
    // A set must carry the document's current version as expectedRevision; the stale-revision test
    // shows what happens otherwise.
    const int revision = int(window->document()->version());

    // Captured before the request, so the deadline bound below holds however long the request
    // takes.
    const qint64 before = ProbeSlots::currentTimeMs();
    // Address [[0,1]] is row 0, column 1, which is the Transpose added above. The filter's
    // incomingMask of 1 reaches the hub as the slot's first filter value.
    HttpAnswer answer = http("POST", "/api/v1/probe-slots",
                             R"({"slot":1,"expectedRevision":)" + std::to_string(revision) +
                                 R"(,"address":[[0,1]],"filter":{"incomingMask":1}})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    QJsonObject answered = objectOf(answer);
    EXPECT_EQ(answered.value(QLatin1String("operation")).toString(), QStringLiteral("set_probe_slot"));
    EXPECT_TRUE(answered.value(QLatin1String("connected")).toBool());
    const QJsonObject slot1 = answered.value(QLatin1String("slots")).toArray().at(1).toObject();
    EXPECT_EQ(compact(slot1.value(QLatin1String("address"))), "[[0,1]]");
    EXPECT_TRUE(slot1.value(QLatin1String("enabled")).toBool());
    // selectionTicks is sent as a string holding the mirror's value for the slot.
    EXPECT_EQ(slot1.value(QLatin1String("selectionTicks")).toString(),
              QString::number(window->hubMirror().probeSlotValue(1)));
    // The hub probes the Transpose through a filter that reports incoming note-ons only.
    SimHubState state = hubState();
    EXPECT_EQ(state.probeTargets[1], transpose);
    EXPECT_EQ(state.probeFilters[1][0], 1);
    const qint64 deadline = window->probeSlots().leaseDeadline(1);
    EXPECT_GE(deadline, before + ProbeSlots::kLeaseMs);
    EXPECT_TRUE(window->probeSlots().leaseTimerActive());

    port->withHub([](SimHub &h) { h.injectMidi(midi_event_t{{0x09, 0x90, 0x3C, 0x64}}); });
    // Runs the mirror's monitor slot synchronously on this thread, so the hub is read now rather
    // than at the next timer tick.
    QMetaObject::invokeMethod(&window->hubMirror(), "monitor", Qt::DirectConnection);
    // Polls because the event may need more than one monitor pass to reach the slot's store.
    ASSERT_TRUE(waitUntil([&] { return window->probeSlots().store(1).readableCount() > 0; }));

    answer = http("GET", "/api/v1/probe-events?slot=1");
    ASSERT_EQ(answer.status, 200) << answer.body;
    const QJsonObject page = objectOf(answer);
    const QJsonArray groups = page.value(QLatin1String("groups")).toArray();
    ASSERT_EQ(groups.size(), 1) << answer.body;
    const QJsonObject source = groups.at(0).toObject().value(QLatin1String("source")).toObject();
    EXPECT_EQ(source.value(QLatin1String("direction")).toString(), QStringLiteral("input"));
    EXPECT_EQ(compact(source.value(QLatin1String("midi"))),
              R"({"channel":0,"data":[60,100],"event":9,"note":60,"status":144,"type":"note_on","velocity":100})");
    // Sequence numbers are sent as strings. With one group, the page resumes after 1 and has
    // nothing more to give.
    EXPECT_EQ(page.value(QLatin1String("resumeAfterSeq")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(page.value(QLatin1String("hasMore")).toBool(true));
    EXPECT_EQ(compact(page.value(QLatin1String("address"))), "[[0,1]]");

    // The route checks the slot; slot 0 reads though no pipe is probed.
    EXPECT_EQ(http("GET", "/api/v1/probe-events?slot=4").body, R"({"error":"Probe slot is out of range.","ok":false})");
    EXPECT_EQ(http("GET", "/api/v1/probe-events?slot=4").status, 400);
    EXPECT_EQ(http("GET", "/api/v1/probe-events?slot=0").status, 200);

    // The lease's end releases the slot on the hub and forgets its events.
    window->expireProbeSlots(deadline - 1);
    EXPECT_EQ(hubState().probeTargets[1], transpose);
    window->expireProbeSlots(deadline);
    EXPECT_EQ(hubState().probeTargets[1], 0);
    EXPECT_EQ(window->probeSlots().store(1).size(), 0u);
    EXPECT_EQ(window->probeSlots().leaseDeadline(1), 0);
    EXPECT_FALSE(window->probeSlots().leaseTimerActive());
    answer = http("GET", "/api/v1/probe-slots");
    ASSERT_EQ(answer.status, 200);
    EXPECT_FALSE(objectOf(answer).value("slots").toArray().at(1).toObject().value("enabled").toBool(true));
}

TEST_F(WindowProbeRoutes, AReleaseByRequestAndAStaleRevisionOverHttp)
{
    ASSERT_TRUE(connectInSync());
    const pipe_id_t transpose = addPipeline();
    startServer();
    const std::string revision = std::to_string(window->document()->version());
    // The slot number is accepted as the string "2" as well as a number.
    ASSERT_EQ(http("POST", "/api/v1/probe-slots", R"({"slot":"2","expectedRevision":)" + revision +
                                                       R"(,"address":[[0,1]]})")
                  .status,
              200);
    EXPECT_EQ(hubState().probeTargets[2], transpose);

    // The window's own polling of the hub goes on meanwhile, so the hub's probe state is what
    // shows that the refused request wrote nothing.
    const SimHubState before = hubState();
    const auto leaseBefore = window->probeSlots().leaseDeadline(2);
    // A stale revision, here 999 against the document's real one, is refused with 409. The address
    // is null, which would otherwise release the slot.
    HttpAnswer answer = http("POST", "/api/v1/probe-slots", R"({"slot":2,"expectedRevision":999,"address":null})");
    EXPECT_EQ(answer.status, 409);
    // The refusal reports both the revision the client sent and the document's current one.
    EXPECT_EQ(answer.body, R"({"error":"Revision mismatch.","expectedRevision":999,"ok":false,"revision":)" + revision +
                               "}");
    const SimHubState after = hubState();
    EXPECT_EQ(after.probeTargets, before.probeTargets) << "nothing sent to the hub";
    EXPECT_EQ(after.probeFilters, before.probeFilters) << "nothing sent to the hub";
    // A refused request does not renew the lease.
    EXPECT_EQ(window->probeSlots().leaseDeadline(2), leaseBefore);

    // A null address with the matching revision releases the slot on the hub and drops its lease.
    answer = http("POST", "/api/v1/probe-slots", R"({"slot":2,"expectedRevision":)" + revision + R"(,"address":null})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(hubState().probeTargets[2], 0);
    EXPECT_EQ(window->probeSlots().leaseDeadline(2), 0);
    EXPECT_FALSE(window->probeSlots().leaseTimerActive());
    // Slot 0 is read-only, so a set on it answers 403 before any other field is looked at.
    EXPECT_EQ(http("POST", "/api/v1/probe-slots", R"({"slot":0})").status, 403);
}

// The pipe routes through the route layer on the window's thread, with the statuses it answers.
TEST_F(WindowProbeRoutes, PipeRoutes)
{
    PipelineModel &document = *window->document();
    addPipeline();
    // Adds a comment row. Which row it takes is not assumed; it is read from rowKind just below.
    document.addComment(document.index(0, 0), QStringLiteral("note"), true);
    // Lets anything the model posted for the new comment be handled before the rows are inspected.
    QCoreApplication::processEvents();
    // Kind 1 is taken as the comment row here, and the other of the two rows holds the pipeline.
    const int commentRow = document.tableModel().rowKind(1) == 1 ? 1 : 0;
    const int pipelineRow = 1 - commentRow;
    ASSERT_EQ(document.tableModel().rowKind(commentRow), 1);

    NoLocalApiAccount account;
    // Calls the router directly, with no HTTP involved. The token it is given is the one the
    // shared request helper uses.
    LocalApiRouter router(handlers.get(), &account, nullptr, LocalApiLimits());
    router.setAuthToken(kToken);
    // Builds a GET with a one-element address [[row,column]] as its query.
    const auto get = [&](const char *path, int row, int column) {
        const QString address = QStringLiteral("[[%1,%2]]").arg(row).arg(column);
        return router.handle(request("GET", path, {{QStringLiteral("address"), address}}));
    };
    const auto cell = [&](int column) { return QStringLiteral("[[%1,%2]]").arg(pipelineRow).arg(column).toStdString(); };

    struct Case
    {
        const char *path;
        int row;
        int column;
        const char *error;
    };
    // The pipeline has three pipes (columns 0 to 2) and the document two rows, so column 3 and row
    // 2 are out of range. The Transpose in column 1 has no port to choose.
    const Case refusals[] = {
        {"/api/v1/pipe-mappings", commentRow, 0, "Pipe address row does not reference a pipeline."},
        {"/api/v1/pipe-port-options", commentRow, 0, "Pipe address row does not reference a pipeline."},
        {"/api/v1/pipe-mappings", pipelineRow, 3, "Pipe address column is out of range."},
        {"/api/v1/pipe-mappings", 2, 0, "Pipe address row is out of range."},
        {"/api/v1/pipe-port-options", pipelineRow, 1, "Pipe does not expose selectable input/output ports."},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.row) + "," + std::to_string(c.column));
        const ApiResponse response = get(c.path, c.row, c.column);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(bodyOf(response).value(QLatin1String("error")).toString().toStdString(), c.error);
    }

    // A pipe without mappings: an empty list beside the pipe's own.
    ApiResponse response = get("/api/v1/pipe-mappings", pipelineRow, 1);
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    QJsonObject answer = bodyOf(response);
    // QJsonObject::keys returns keys in sorted order, which this list matches.
    EXPECT_EQ(answer.keys(), (QStringList{"mappings", "ok", "pipe", "revision"}));
    EXPECT_EQ(compact(answer.value(QLatin1String("mappings"))), "[]");
    const QJsonObject transpose = answer.value(QLatin1String("pipe")).toObject();
    EXPECT_EQ(transpose.value(QLatin1String("type")).toString(), QStringLiteral("Transpose"));
    EXPECT_EQ(compact(transpose.value(QLatin1String("address"))), cell(1));
    EXPECT_EQ(compact(transpose.value(QLatin1String("mappings"))), "[]");
    // The Transpose has no portOptions member at all, not even an empty one.
    EXPECT_FALSE(transpose.contains(QLatin1String("portOptions")));
    EXPECT_EQ(answer.value(QLatin1String("revision")).toInt(), int(document.version()));

    // An Input selects its source among sixteen input ports; the options sit inside "pipe" only.
    response = get("/api/v1/pipe-port-options", pipelineRow, 0);
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    answer = bodyOf(response);
    // The port-options answer carries no top-level mappings; the options appear only inside
    // "pipe".
    EXPECT_EQ(answer.keys(), (QStringList{"ok", "pipe", "revision"}));
    const QJsonObject options =
        answer.value(QLatin1String("pipe")).toObject().value(QLatin1String("portOptions")).toObject();
    EXPECT_EQ(options.value(QLatin1String("parameter")).toString(), QStringLiteral("source"));
    EXPECT_EQ(options.value(QLatin1String("direction")).toString(), QStringLiteral("input"));
    // The Input in column 0 offers sixteen input ports, and the Output in column 2 offers
    // destinations.
    EXPECT_EQ(options.value(QLatin1String("ports")).toArray().size(), 16);
    response = get("/api/v1/pipe-port-options", pipelineRow, 2);
    ASSERT_EQ(response.status, 200);
    const QJsonObject outputOptions =
        bodyOf(response).value(QLatin1String("pipe")).toObject().value(QLatin1String("portOptions")).toObject();
    EXPECT_EQ(outputOptions.value(QLatin1String("parameter")).toString(), QStringLiteral("destination"));
    EXPECT_EQ(outputOptions.value(QLatin1String("direction")).toString(), QStringLiteral("output"));

    // Without a document both answer 503.
    window->releaseModel();
    for (const char *path : {"/api/v1/pipe-mappings", "/api/v1/pipe-port-options"}) {
        response = get(path, 0, 0);
        EXPECT_EQ(response.status, 503) << path;
        EXPECT_EQ(response.body.toStdString(), R"({"error":"No pipeline model is available.","ok":false})");
    }
}

} // namespace windowapiprobes_test
