// zentrel-mcp's cost on the AI path, with one build of the official SDK client: its tool
// "zentrel_list_probe_slots" (one discovery read, "/healthz" and one route that hops to the
// editor's GUI thread) against the editor running offscreen, side by side with the reference
// server-everything's "echo" over the same stdio transport; then "zentrel_preset_patch" of one
// parameter on a full preset (255 pipes, 511 mappings) beside the same POST sent straight to the
// editor. Goals: p50 and p90 at most 2 times the echo's (p99 printed); the patch at most 1.3 times
// the straight POST. Prints the figures; a report, not a test.
//
//     node bench/mcp-editor.mjs [build folder, default build-bench]
//
// `make bench` runs it when node is there. The SDK folder (tests/e2e/mcp) is installed into the
// build folder first when it is missing.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const buildFolder = resolve(process.argv[2] ?? join(sourceRoot, "build-bench"));
const editorProgram = join(buildFolder, "app/zentrel-editor");
const mcpProgram = join(buildFolder, "app/zentrel-mcp");
const sdkFolder = join(buildFolder, "tests/e2e/mcp");
const warmUp = 200;
const calls = 2000;
const rounds = 10;
const patchCalls = 40;

for (const program of [editorProgram, mcpProgram]) {
    if (!existsSync(program)) {
        console.error(`mcp-editor: ${program} is not built (make bench builds it)`);
        process.exit(1);
    }
}
execFileSync(join(sourceRoot, "tests/e2e/mcp/install-sdk"), [join(sourceRoot, "tests/e2e/mcp"), sdkFolder], {
    stdio: ["ignore", "ignore", "inherit"],
});
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);
const rig = await import(pathToFileURL(join(sourceRoot, "tests/e2e/mcp/e2erig.mjs")).href);

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function timed(count, call, into) {
    for (let i = 0; i < count; ++i) {
        const start = performance.now();
        await call(i);
        into?.push(performance.now() - start);
    }
}

// The editor's own answer to a POST, with the token of its discovery file.
async function postToEditor(record, path, body) {
    const response = await fetch(record.baseUrl + path, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Zentrel-Auth": record.authToken },
        body: JSON.stringify(body),
    });
    return response.json();
}

// 17 rows of an Input and 14 Transposes (255 pipes); every Transpose mapped on two controllers of
// its own, the first 35 on a third (511 mappings).
function fullPresetRows() {
    const rows = [];
    let transpose = 0;
    for (let row = 0; row < 17; ++row) {
        const pipes = [{ type: "Input", parameters: { bypass: false, source: "MIDI A" } }];
        for (let i = 0; i < 14; ++i, ++transpose) {
            const slots = [0, 1].concat(transpose < 35 ? [2] : []);
            pipes.push({
                type: "Transpose",
                parameters: { bypass: false, semitones: 1 },
                mappings: slots.map((slot) => ({
                    parameter: "bypass", slot, port: "MIDI A", channel: 1, mode: "Scale", source: "CC",
                    range: [0, 127], skipPipelineProcessing: false,
                })),
            });
        }
        rows.push({ rowType: "pipeline", pipes });
    }
    return rows;
}

function line(name, times) {
    return `${name.padEnd(34)} p50 ${percentile(times, 50).toFixed(3)} ms  p90 ${percentile(times, 90).toFixed(3)} ms  ` +
        `p99 ${percentile(times, 99).toFixed(3)} ms`;
}

const session = new rig.Session();
writeFileSync(session.portList, "");
let editor;
const clients = [];
try {
    editor = await rig.Editor.start(editorProgram, session, 1);
    const record = JSON.parse(readFileSync(session.discoveryFile(), "utf8"));

    const connect = async (command, args) => {
        const client = new sdk.Client({ name: "mcp-editor-bench", version: "1.0.0" });
        await client.connect(new sdk.StdioClientTransport({ command, args, env: session.environment(), stderr: "inherit" }));
        clients.push(client);
        return client;
    };
    const everything = await connect(process.execPath, [sdk.everythingProgram(), "stdio"]);
    const zentrel = await connect(mcpProgram, []);

    const echo = async (i) => {
        const result = await everything.callTool({ name: "echo", arguments: { message: `m${i}` } });
        if (result.content?.[0]?.text !== `Echo: m${i}`)
            throw new Error(`unexpected echo ${JSON.stringify(result)}`);
    };
    const slots = async () => {
        const result = await zentrel.callTool({ name: "zentrel_list_probe_slots", arguments: {} });
        if (result.isError)
            throw new Error(`unexpected slots answer ${JSON.stringify(result)}`);
    };
    await timed(warmUp, echo);
    await timed(warmUp, slots);
    const echoTimes = [];
    const slotTimes = [];
    for (let round = 0; round < rounds; ++round) {
        await timed(calls / rounds, echo, echoTimes);
        await timed(calls / rounds, slots, slotTimes);
    }
    console.log(`mcp-editor: ${calls} calls each after ${warmUp} warm-up calls (${buildFolder})`);
    console.log(line("server-everything echo", echoTimes));
    console.log(line("zentrel_list_probe_slots", slotTimes));
    const ratio50 = percentile(slotTimes, 50) / percentile(echoTimes, 50);
    const ratio90 = percentile(slotTimes, 90) / percentile(echoTimes, 90);
    console.log(`ratio p50 ${ratio50.toFixed(2)}, p90 ${ratio90.toFixed(2)} (goal: at most 2)`);

    // The full preset, loaded straight into the editor.
    const current = await zentrel.callTool({ name: "zentrel_resources_read", arguments: { uri: "zentrel-mcp://current-preset" } });
    let revision = JSON.parse(current.structuredContent.contents[0].text).revision;
    const loaded = await postToEditor(record, "/api/v1/apply-preset-patch",
        { expectedRevision: revision, patch: [{ op: "replace", path: "/rows", value: fullPresetRows() }] });
    if (!loaded.ok) {
        console.log(`mcp-editor: the full preset was refused (${JSON.stringify(loaded).slice(0, 300)}); no patch figures`);
    } else {
        revision = loaded.revision;
        let value = 1;
        const patchBody = () => ({
            expectedRevision: revision,
            patch: [{ op: "replace", path: "/rows/0/pipes/1/parameters/semitones", value: (value = value === 1 ? 2 : 1) }],
        });
        const throughMcp = async () => {
            const result = await zentrel.callTool({ name: "zentrel_preset_patch", arguments: patchBody() });
            if (result.isError)
                throw new Error(`unexpected patch answer ${JSON.stringify(result).slice(0, 300)}`);
            revision = result.structuredContent.revision;
        };
        const straight = async () => {
            const answer = await postToEditor(record, "/api/v1/apply-preset-patch", patchBody());
            if (!answer.ok)
                throw new Error(`unexpected patch answer ${JSON.stringify(answer).slice(0, 300)}`);
            revision = answer.revision;
        };
        await timed(5, throughMcp);
        await timed(5, straight);
        const mcpTimes = [];
        const straightTimes = [];
        for (let round = 0; round < 4; ++round) {
            await timed(patchCalls / 4, throughMcp, mcpTimes);
            await timed(patchCalls / 4, straight, straightTimes);
        }
        console.log(`mcp-editor: one parameter of the full preset (255 pipes, 511 mappings), ${patchCalls} patches each`);
        console.log(line("zentrel_preset_patch", mcpTimes));
        console.log(line("POST /api/v1/apply-preset-patch", straightTimes));
        console.log(`ratio p50 ${(percentile(mcpTimes, 50) / percentile(straightTimes, 50)).toFixed(2)} (goal: at most 1.3)`);
    }
} finally {
    for (const client of clients)
        await client.close().catch(() => {});
    if (editor)
        await editor.stop();
    session.close(false);
}
