// The AI path end to end: the official MCP SDK client (Client over StdioClientTransport) starts
// zentrel-mcp from the editor's folder, as an AI client does, and works through it with the editor
// that `make run` starts (offscreen, AI tools on, private HOME and XDG folders) and the simulated
// hub zentrel-hubsim listed as its only serial port. The client declares form elicitation and
// answers the prompts from its script. Results are read from the SDK's answers, the discovery file,
// and the simulator's state dump, request log and control lines. One step restarts the editor on an
// X display of the run's own (Xvfb, xdotool; xdisplay.mjs) to press Undo in its window; without
// those tools it is skipped.
//
//     node e2e_mcp.mjs <sdk folder> --editor <zentrel-editor> --hubsim <zentrel-hubsim>
//                      --editor-version <version> [--keep]
//
// Exit status 0 when every step passed, 1 at the first that did not (with what was seen and the
// programs' error output). Every wait polls with a time-out from TIMEOUTS (ZT_E2E_TIMEOUT_SCALE
// multiplies them on a slow machine).
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

import { Editor, Failure, HubSim, RecordingTransport, Session, expect, readText, seconds, sleep, waitFor } from "./e2erig.mjs";
import { XDisplay } from "./xdisplay.mjs";

const HUB_SERIAL = "ZT-0000001";
const HUB_FIRMWARE = "1.16.8";
const STATUS_URI = "zentrel-mcp://status";
const SNAPSHOT_URI = "zentrel-mcp://document-snapshot";
// A Note On (middle C) at the hub's input MIDI A.
const NOTE_PORT = 0;
const NOTE_ON = "903c64";
// The hub's value keys of a preset read-back.
const KEY_TRANSFER_STATE = 12;
const KEY_PRESET_SELECTOR = 44;
const ACTIVE_PRESET = 255;
// How long the notifications stay still before they count as settled.
const QUIET_MS = 1500;
// How often a step is tried when a scan of the ports missed the hub.
const SCAN_TRIES = 5;
const NO_DEVICES_OFFLINE = "Zentrel Editor is disconnected and no devices are available. Continuing offline.";

function parseArguments(argv) {
    const [sdkFolder, ...rest] = argv;
    const options = { sdkFolder, keep: false };
    for (let i = 0; i < rest.length; ++i) {
        const name = rest[i];
        if (name === "--keep")
            options.keep = true;
        else if (["--editor", "--hubsim", "--editor-version"].includes(name))
            options[name.slice(2).replace(/-(.)/g, (_, c) => c.toUpperCase())] = rest[++i];
        else
            throw new Error(`unknown argument ${name}`);
    }
    for (const name of ["sdkFolder", "editor", "hubsim", "editorVersion"]) {
        if (!options[name])
            throw new Error(`missing --${name}`);
    }
    // The programs run in folders of the session.
    for (const name of ["sdkFolder", "editor", "hubsim"])
        options[name] = resolve(options[name]);
    return options;
}

function structured(result) {
    return result?.structuredContent ?? {};
}

function show(value) {
    return JSON.stringify(value)?.slice(0, 1500);
}

class Run {
    constructor(options, sdk, session) {
        this.options = options;
        this.sdk = sdk;
        this.session = session;
        this.program = join(dirname(options.editor), "zentrel-mcp");
        // The client's scripted answers to prompts, and the prompts it was shown.
        this.answers = [];
        this.prompts = [];
        this.notices = [];
    }

    async startHub() {
        this.hub = await HubSim.start(this.options.hubsim, this.session, ["--serial", HUB_SERIAL, "--firmware", HUB_FIRMWARE]);
        const listed = readText(this.session.portList).split(/\s+/).filter(Boolean);
        expect(listed[0] === this.hub.pty && listed[1] === HUB_SERIAL, `the port list holds ${show(listed)}`);
    }

    async startEditor() {
        mkdirSync(dirname(this.session.settingsFile()), { recursive: true });
        // The AI tools on; no update check and no What's New in front at start-up.
        writeFileSync(this.session.settingsFile(),
            `[General]\naiToolsEnabled=true\n\n[version]\nautomaticUpdateCheck=false\n\n[version3]\neditorVersion=${this.options.editorVersion}\n`);
        this.editorRuns = (this.editorRuns ?? 0) + 1;
        this.editor = await Editor.start(this.options.editor, this.session, this.editorRuns);
    }

    async discoveryFile() {
        const mode = statSync(this.session.discoveryFile()).mode & 0o777;
        expect(mode === 0o600, `the discovery file has mode ${mode.toString(8)}`);
        expect(this.editor.record.baseUrl?.startsWith("http://127.0.0.1:"), `the discovery record ${show(this.editor.record)}`);
    }

    async connectClient() {
        const sdk = this.sdk;
        this.transport = new RecordingTransport(new sdk.StdioClientTransport({
            command: this.program,
            env: this.session.environment(),
            cwd: this.session.documents,
            stderr: "pipe",
        }));
        this.mcpErrors = "";
        this.transport.inner.stderr.on("data", (chunk) => (this.mcpErrors += chunk));
        this.client = new sdk.Client({ name: "zentrel-e2e", version: "1.0.0" }, { capabilities: { elicitation: { form: {} } } });
        this.client.setRequestHandler(sdk.ElicitRequestSchema, async (request) => {
            this.prompts.push(request.params);
            const answer = this.answers.shift();
            if (!answer)
                return { action: "cancel" };
            return answer(request.params);
        });
        this.client.setNotificationHandler(sdk.ResourceUpdatedNotificationSchema, (notification) => {
            this.notices.push(notification.params.uri);
        });
        await this.client.connect(this.transport);
        const initialized = this.transport.received.find((message) => message.id !== undefined && message.result?.protocolVersion);
        expect(initialized?.result.protocolVersion === "2025-11-25", `initialize answered ${show(initialized)}`);
        expect(this.client.getServerVersion()?.name === "zentrel-mcp-proxy", `server ${show(this.client.getServerVersion())}`);
    }

    async lists() {
        const tools = (await this.client.listTools()).tools;
        expect(tools.length === 13, `${tools.length} tools`);
        const resources = (await this.client.listResources()).resources;
        expect(resources.length === 9, `${resources.length} resources`);
        const templates = (await this.client.listResourceTemplates()).resourceTemplates;
        expect(templates.length === 2, `${templates.length} resource templates`);
        const status = await this.status();
        expect(status.editorAvailable === true && status.editor?.connected === false, `the status ${show(status)}`);
    }

    async status() {
        const read = await this.client.readResource({ uri: STATUS_URI });
        return JSON.parse(read.contents[0].text);
    }

    async read(uri) {
        return JSON.parse((await this.client.readResource({ uri })).contents[0].text);
    }

    async tool(name, args) {
        return this.client.callTool({ name, arguments: args });
    }

    // Clients that hand the model only a result's content blocks: each tool result, a success and an
    // error, carries its structured content as the one text block, the error's message included.
    async textBlocks() {
        const { isDeepStrictEqual } = await import("node:util");
        const sameAsStructured = (result) => result.content?.length === 1 && result.content[0].type === "text" &&
            isDeepStrictEqual(JSON.parse(result.content[0].text), result.structuredContent);
        const slots = await this.tool("zentrel_list_probe_slots", {});
        expect(slots.isError === false && structured(slots).slots?.length > 0 && sameAsStructured(slots),
            `zentrel_list_probe_slots answered ${show(slots)}`);
        const refused = await this.tool("zentrel_read_probe_events", { slot: 99 });
        const error = structured(refused).error;
        expect(refused.isError === true && typeof error === "string" && error !== "" && sameAsStructured(refused) &&
            refused.content[0].text.includes(JSON.stringify(error)), `zentrel_read_probe_events of slot 99 answered ${show(refused)}`);
    }

    // An edit while the editor is disconnected and the hub is detected asks where it should go;
    // working offline, the patch is applied with the warning. It also makes the offline document
    // differ from the hub's preset.
    async offlineEdit() {
        const attempt = async () => {
            this.prompts = [];
            this.answers = [];
            const preset = await this.read("zentrel-mcp://current-preset");
            this.answers.push((params) => {
                const choices = params.requestedSchema.properties.selection.oneOf;
                expect(choices.at(-1)?.const === "work_offline", `the choices ${show(choices)}`);
                return { action: "accept", content: { selection: "work_offline" } };
            });
            return this.tool("zentrel_preset_patch", {
                expectedRevision: preset.revision,
                patch: [{ op: "replace", path: "/description", value: "Written offline through zentrel-mcp" }],
            });
        };
        const result = await this.unlessAScanMissedTheHub("the offline patch", attempt,
            (result) => structured(result).warnings?.at(-1) === NO_DEVICES_OFFLINE);
        const answer = structured(result);
        expect(!result.isError && answer.ok === true, `the offline patch answered ${show(result)}`);
        expect(answer.warnings?.at(-1) === "Zentrel Editor is disconnected. Continuing offline for this MCP session.",
            `the offline patch's warnings ${show(answer.warnings)}`);
        expect(this.prompts.length === 1, `${this.prompts.length} prompts`);
        this.answers = [];
    }

    async connectHub() {
        let deviceChoices = [];
        const attempt = async () => {
            await this.hub.command("clearLog");
            this.prompts = [];
            this.answers = [];
            deviceChoices = [];
            this.answers.push((params) => {
                deviceChoices = params.requestedSchema.properties.selection.oneOf;
                const hub = deviceChoices.find((choice) => choice.title.includes(HUB_SERIAL));
                return { action: "accept", content: { selection: hub?.const ?? "cancel" } };
            });
            this.answers.push(() => ({ action: "accept", content: { selection: "continue" } }));
            return this.tool("zentrel_connect", {});
        };
        // The tool's own list, or the connect's scan of the ports, may miss the hub.
        const result = await this.unlessAScanMissedTheHub("zentrel_connect", attempt, (result) => {
            const answer = structured(result);
            return result.isError === true &&
                (answer.error === "Requested Zentrel device was not found." || answer.errorCode === "no_devices_available");
        });
        const answer = structured(result);
        expect(deviceChoices.length === 2 && deviceChoices[0].title.includes(HUB_SERIAL) &&
            deviceChoices[1].const === "cancel" && deviceChoices[1].title === "Cancel", `the device choices ${show(deviceChoices)}`);
        // The offline document differs from the hub's preset: the replacement was asked for.
        expect(this.prompts.length === 2 && this.prompts[1].message.startsWith("Connecting to ") &&
            this.prompts[1].message.includes("Continue to  the downloaded preset"),
            `the prompts ${show(this.prompts)}; zentrel_connect answered ${show(result)}`);
        expect(!result.isError && answer.state === "applied", `zentrel_connect answered ${show(result)}`);
        this.answers = [];

        const log = await this.hub.log();
        const requests = log.filter((entry) => entry.outcome === "answered").map(requestFields);
        // The handshake, the hub's values, then the read-back of the active preset opened and closed.
        const wanted = [["Handshake"], ["GetValue"], ["SetValue", KEY_PRESET_SELECTOR, ACTIVE_PRESET],
            ["SetValue", KEY_TRANSFER_STATE, 2], ["SetValue", KEY_TRANSFER_STATE, 0]];
        let at = 0;
        for (const [name, key, value] of requests) {
            const [wantedName, wantedKey, wantedValue] = wanted[at] ?? [];
            if (name === wantedName && (wantedKey === undefined || key === wantedKey) && (wantedValue === undefined || value === wantedValue))
                ++at;
        }
        expect(at === wanted.length, () => `the hub's log lacks ${show(wanted[at])}: ${requests.slice(0, 80).map((r) => r.join("/")).join(" ")}`);

        await waitFor(() => `the status to say connected and in sync (${show(this.lastStatus?.editor)})`, async () => {
            this.lastStatus = await this.status();
            return this.lastStatus.editor?.connected === true && this.lastStatus.editor?.syncStatusName === "in_sync";
        });
    }

    async patchPipeline() {
        await this.client.subscribeResource({ uri: SNAPSHOT_URI });
        // Whatever the connect still changes is announced before the patch.
        await this.noticesQuiet();
        const snapshot = await this.read(SNAPSHOT_URI);
        const revision = snapshot.revision;
        expect(Number.isInteger(revision), `the snapshot's revision ${show(snapshot)}`);
        const preset = await this.read("zentrel-mcp://current-preset");
        this.row = preset.preset.rows.length;
        // The hub's active preset lists its records by pipe id.
        const before = Object.keys((await this.hub.dump()).active.pipes).length;
        this.noticesBefore = this.notices.length;
        const patch = [{
            op: "add",
            path: "/rows/-",
            value: {
                rowType: "pipeline",
                pipes: [
                    { type: "Input", parameters: { bypass: false, source: "MIDI A" } },
                    { type: "Transpose", parameters: { bypass: false, semitones: 12 } },
                ],
            },
        }];
        const result = await this.tool("zentrel_preset_patch", { expectedRevision: revision, patch });
        const answer = structured(result);
        expect(!result.isError && answer.ok === true && answer.wouldChange === true && answer.revision === revision + 1,
            `the patch answered ${show(result)}`);
        this.revision = answer.revision;

        await waitFor(() => `the new pipes in the hub's active preset (it holds ${this.lastPipes})`, async () => {
            const active = (await this.hub.dump()).active;
            this.lastPipes = Object.keys(active.pipes).length;
            return this.lastPipes >= before + 2;
        });
        await waitFor(() => `the snapshot's notification (notices: ${show(this.notices)})`,
            () => this.notices.slice(this.noticesBefore).includes(SNAPSHOT_URI), "notice");

        const stale = await this.tool("zentrel_preset_patch", { expectedRevision: revision, patch });
        const refused = structured(stale);
        expect(stale.isError === true && refused.error === "Revision mismatch." && refused.expectedRevision === revision &&
            refused.revision === revision + 1, `the stale patch answered ${show(stale)}`);
        const bad = await this.tool("zentrel_preset_patch", {
            expectedRevision: this.revision, patch: [{ op: "add", path: "/description/more", value: "x" }],
        });
        expect(bad.isError === true && structured(bad).errorCode === "add_failed", `the add under /description answered ${show(bad)}`);
        const status = await this.status();
        expect(status.editorAvailable === true, `the editor after the refused patches: ${show(status)}`);
        await this.noticesQuiet();
        const snapshots = this.notices.slice(this.noticesBefore).filter((uri) => uri === SNAPSHOT_URI).length;
        expect(snapshots === 1, `${snapshots} notifications of the snapshot for one patch`);
    }

    async probe() {
        const address = [[this.row, 1]];
        const set = await this.tool("zentrel_set_probe_slot", { slot: 1, expectedRevision: this.revision, address });
        expect(!set.isError, `zentrel_set_probe_slot answered ${show(set)}`);
        await waitFor(() => `probe slot 1 on the pipe (the hub's probe: ${show(this.lastProbe)})`, async () => {
            this.lastProbe = (await this.hub.dump()).probe;
            return this.lastProbe.targets[1] !== 0;
        });
        await this.hub.command("inject", { port: NOTE_PORT, midi: NOTE_ON });
        await waitFor(() => `a Note On group in probe slot 1 (${show(this.lastEvents)})`, async () => {
            const read = await this.tool("zentrel_read_probe_events", { slot: 1 });
            this.lastEvents = structured(read);
            return (this.lastEvents.groups ?? []).some((group) => group.source?.midi?.type === "note_on");
        });
        const off = await this.tool("zentrel_set_probe_slot", { slot: 1, expectedRevision: this.revision, address: null });
        expect(!off.isError, `switching slot 1 off answered ${show(off)}`);
        await waitFor(() => `probe slot 1 off on the hub (${show(this.lastProbe)})`, async () => {
            this.lastProbe = (await this.hub.dump()).probe;
            return this.lastProbe.targets[1] === 0;
        });
    }

    async defaultPortNames() {
        const result = await this.tool("zentrel_set_default_port_names", {
            expectedRevision: this.revision, portNames: { inputs: { "MIDI A": "Keys" } },
        });
        expect(!result.isError && structured(result).ok === true, `zentrel_set_default_port_names answered ${show(result)}`);
        await waitFor(() => `the hub's default name of MIDI A (${show(this.lastNames)})`, async () => {
            this.lastNames = (await this.hub.dump()).defaultPortNames;
            return Buffer.from(this.lastNames[0] ?? "", "hex").toString("utf8").replace(/\0+$/, "") === "Keys";
        });
    }

    // A scan of the ports leaves out a hub that answers its Handshake later than 8 ms after it was
    // sent, and on a loaded machine the simulator now and then does. An attempt whose answer shows
    // such a miss is made again, at most SCAN_TRIES times in all.
    async unlessAScanMissedTheHub(what, attempt, missed) {
        for (let tries = 1; ; ++tries) {
            const result = await attempt();
            if (tries === SCAN_TRIES || !missed(result))
                return result;
            console.log(`# ${what}: a scan of the ports missed the hub; trying again`);
        }
    }

    // Until no notification has come for QUIET_MS (the poller of a client without an editor looks
    // again every second, so a second announcement would come within that).
    async noticesQuiet() {
        let count = -1;
        let since = 0;
        await waitFor(() => `the notifications to stop (${show(this.notices.slice(-5))})`, () => {
            if (count !== this.notices.length) {
                count = this.notices.length;
                since = Date.now();
            }
            return Date.now() - since >= QUIET_MS;
        });
    }

    async editorGoesAndComesBack() {
        // What the earlier steps changed has been announced.
        await this.noticesQuiet();
        const before = this.notices.length;
        await this.editor.stop();
        const gone = await this.status();
        expect(gone.editorAvailable === false, `the status without the editor: ${show(gone)}`);
        await waitFor(() => `the snapshot's notification after the editor went (${show(this.notices.slice(before))})`,
            () => this.notices.slice(before).includes(SNAPSHOT_URI), "notice");
        await this.noticesQuiet();
        const announced = this.notices.slice(before).filter((uri) => uri === SNAPSHOT_URI).length;
        expect(announced === 1, `${announced} notifications of the snapshot when the editor went`);

        await this.startEditor();
        const back = await this.status();
        expect(back.editorAvailable === true, `the status after the editor's restart: ${show(back)}`);
    }

    async closeInput() {
        const child = this.transport.child;
        child.stdin.end();
        const { code, signal } = await Promise.race([this.transport.exit,
            sleep(seconds("process") * 1000).then(() => ({ code: "none", signal: "none" }))]);
        expect(code === 0, `zentrel-mcp ended with status ${code} (signal ${signal}); its error output: ${this.mcpErrors.slice(-1500)}`);
        await this.client.close();
        this.client = null;
    }

    report() {
        const lines = [];
        if (this.editor)
            lines.push(`editor error output (${this.editor.stderrPath}):\n${readText(this.editor.stderrPath).slice(-3000)}`);
        if (this.hub)
            lines.push(`zentrel-hubsim error output:\n${readText(this.hub.stderrPath).slice(-1500)}`);
        if (this.mcpErrors)
            lines.push(`zentrel-mcp error output:\n${this.mcpErrors.slice(-1500)}`);
        return lines.join("\n");
    }

    async stop() {
        if (this.client)
            await this.client.close().catch(() => {});
        if (this.editor)
            await this.editor.stop();
        if (this.hub)
            await this.hub.stop();
    }
}

// (name, key, value) of a logged hub request: the key of keyed requests (bytes 2 and 3), the value of
// a SetValue (the four bytes after the key, big-endian).
function requestFields(entry) {
    const request = Buffer.from(entry.request ?? "", "hex");
    const key = request.length >= 4 ? request.readUInt16BE(2) : undefined;
    const value = entry.name === "SetValue" && request.length >= 8 ? request.readUInt32BE(4) : undefined;
    return [entry.name, key, value];
}

// ---- Revisions that never repeat and patches that meet the hub's limits ----------------------------

const CURRENT_PRESET_URI = "zentrel-mcp://current-preset";

async function presetPatch(run, expectedRevision, patch) {
    const result = await run.tool("zentrel_preset_patch", { expectedRevision, patch });
    return { result, answer: structured(result) };
}

// Connected and in sync: a port name beyond the hub's 32 UTF-8 bytes refuses the whole patch with
// the port-name route's text; the document is as it was, the hub keeps its names and stays in sync.
async function patchesMeetTheHubsLimits(run) {
    const hubNames = JSON.stringify((await run.hub.dump()).active.portNames);
    for (const [port, name, used] of [["MIDI A", "A".repeat(40), 40], ["USB B", "\u00e9".repeat(17), 34]]) {
        const before = await run.read(CURRENT_PRESET_URI);
        const { result, answer } = await presetPatch(run, before.revision,
            [{ op: "add", path: "/portNames", value: { inputs: { [port]: name } } }]);
        expect(result.isError === true && answer.errorCode === "patched_preset_invalid" &&
            answer.error === `Port name for "${port}" exceeds the UTF-8 byte limit of 32 bytes (${used} used).`,
            `a ${used}-byte name for ${port} answered ${show(result)}`);
        const after = await run.read(CURRENT_PRESET_URI);
        expect(after.revision === before.revision && JSON.stringify(after.preset) === JSON.stringify(before.preset),
            `the document after the refused name: ${show(after)}`);
    }
    expect(JSON.stringify((await run.hub.dump()).active.portNames) === hubNames, "the hub's preset port names changed");
    const status = await run.status();
    expect(status.editor?.syncStatusName === "in_sync", `the status after the refused names: ${show(status.editor)}`);
}

// The editor on an X display of its own, so that its window takes Edit > Undo (Ctrl+Z): at revision
// r a patch sets a Transpose's semitones (r + 1, which the client reads), the window undoes it, a
// patch removes the Transpose; the client's stale patch that bypasses the pipe at [0, 1] (now the
// Output) is refused. Skipped without Xvfb and xdotool.
async function anUndoInTheWindowGivesANewRevision(run) {
    if (!XDisplay.available()) {
        console.log("# the undo in the window is skipped: Xvfb or xdotool is missing");
        return;
    }
    const display = await XDisplay.start();
    try {
        await run.editor.stop();
        run.editorRuns += 1;
        run.editor = await Editor.start(run.options.editor, run.session, run.editorRuns, display.name);
        const window = await display.window("Zentrel Editor - .*");
        // The hub is there but not connected: every edit may ask where it goes; offline.
        run.answers = Array.from({ length: 8 }, () => () => ({ action: "accept", content: { selection: "work_offline" } }));

        const empty = await run.read(CURRENT_PRESET_URI);
        const added = await presetPatch(run, empty.revision, [{
            op: "add", path: "/rows/-", value: {
                rowType: "pipeline", pipes: [
                    { type: "Input", parameters: { bypass: false, source: "MIDI A" } },
                    { type: "Transpose", parameters: { bypass: false, semitones: 0 } },
                    { type: "Output", parameters: { bypass: false, destination: "USB A" } },
                ],
            },
        }]);
        expect(added.answer.ok === true, `the pipeline patch answered ${show(added.result)}`);
        const set = await presetPatch(run, added.answer.revision,
            [{ op: "replace", path: "/rows/0/pipes/1/parameters/semitones", value: 12 }]);
        expect(set.answer.ok === true, `the semitones patch answered ${show(set.result)}`);
        const read = set.answer.revision;

        await display.keys(window, "ctrl+z");
        const undone = await waitFor(() => "the undo of the semitones in the window", async () => {
            const preset = await run.read(CURRENT_PRESET_URI);
            return preset.preset?.rows?.[0]?.pipes?.[1]?.parameters?.semitones === 0 ? preset : null;
        });
        expect(undone.revision > read, `the undo's revision ${undone.revision} after ${read}`);
        const removed = await presetPatch(run, undone.revision, [{ op: "remove", path: "/rows/0/pipes/1" }]);
        expect(removed.answer.ok === true && removed.answer.revision > undone.revision,
            `the removal answered ${show(removed.result)}`);

        const stale = await presetPatch(run, read, [{ op: "replace", path: "/rows/0/pipes/1/parameters/bypass", value: true }]);
        expect(stale.result.isError === true && stale.answer.error === "Revision mismatch.",
            `the stale bypass answered ${show(stale.result)}`);
        const output = (await run.read(CURRENT_PRESET_URI)).preset.rows[0].pipes[1];
        expect(output.type === "Output" && output.parameters.bypass === false, `the Output after the stale patch: ${show(output)}`);
    } finally {
        run.answers = [];
        await run.editor.stop();
        await display.stop();
    }
}

const STEPS = [
    [`start zentrel-hubsim --serial ${HUB_SERIAL} --firmware ${HUB_FIRMWARE} on the port list`, Run.prototype.startHub],
    ["start the editor offscreen with the AI tools on", Run.prototype.startEditor],
    ["the discovery file has mode 0600 and a loopback URL", Run.prototype.discoveryFile],
    ["the SDK client starts zentrel-mcp: protocol 2025-11-25", Run.prototype.connectClient],
    ["13 tools, 9 resources, 2 templates; the status: editor available, not connected", Run.prototype.lists],
    ["a tool's success and its error each carry the structured content as their text block", Run.prototype.textBlocks],
    ["a patch while disconnected asks; Work offline applies it with the warning", Run.prototype.offlineEdit],
    ["zentrel_connect offers the hub, then asks to replace; the hub is read and in sync", Run.prototype.connectHub],
    ["a pipeline patched in: on the hub, the snapshot announced once, stale and bad patches refused", Run.prototype.patchPipeline],
    ["probe slot 1 on the new pipe sees an injected Note On; then off on the hub", Run.prototype.probe],
    ["zentrel_set_default_port_names: MIDI A is Keys on the hub", Run.prototype.defaultPortNames],
    ["port names beyond the hub's 32 bytes are refused whole; the hub keeps its own and stays in sync",
        function () { return patchesMeetTheHubsLimits(this); }],
    ["the editor quits: status unavailable, the snapshot announced once; a restart is found", Run.prototype.editorGoesAndComesBack],
    ["on an X display: a patch, Undo in the window, a removal; the stale patch is refused",
        function () { return anUndoInTheWindowGivesANewRevision(this); }],
    ["closing the client's input ends zentrel-mcp with status 0", Run.prototype.closeInput],
];

async function main() {
    const options = parseArguments(process.argv.slice(2));
    const sdk = await import(pathToFileURL(join(options.sdkFolder, "sdk.mjs")).href);
    for (const program of [options.editor, options.hubsim, join(dirname(options.editor), "zentrel-mcp")]) {
        if (!existsSync(program))
            throw new Error(`${program} is not built`);
    }
    const session = new Session();
    const run = new Run(options, sdk, session);
    const started = Date.now();
    const guard = setTimeout(() => {
        console.error(`e2e_mcp: no end within ${seconds("run")} s`);
        console.error(run.report());
        process.exit(1);
    }, seconds("run") * 1000);
    let keep = options.keep;
    let status = 0;
    try {
        for (const [number, [name, step]] of STEPS.entries()) {
            const begun = Date.now();
            try {
                await step.call(run);
            } catch (failure) {
                console.log(`FAILED step ${number + 1}, ${name}: ${failure instanceof Failure ? failure.message : failure?.stack ?? failure}`);
                console.log(run.report());
                keep = true;
                status = 1;
                break;
            }
            console.log(`ok ${number + 1} - ${name} (${((Date.now() - begun) / 1000).toFixed(1)} s)`);
        }
    } finally {
        await run.stop();
        session.close(keep);
        clearTimeout(guard);
    }
    if (status === 0)
        console.log(`e2e_mcp: ${STEPS.length} steps passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    return status;
}

process.exit(await main());
