// zentrel-seerix end to end with real programs: the official SDK client starts the bridge's test
// program over standard input and output; the bridge reads the account that zt-seerix-e2e-service
// wrote through the account library into the real keyring, and talks TLS to the fake service that
// program runs. Run inside a session bus with an unlocked keyring and a private HOME
// (tests/account/keyring/run-with-keyring.sh).
//
//     node seerix_end_to_end.mjs <sdk folder> <zentrel-seerix-test> <zt-seerix-e2e-service>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const [sdkFolder, bridge, serviceProgram] = process.argv.slice(2);
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

const failures = [];
function check(condition, what) {
    if (!condition)
        failures.push(what);
}

const guard = setTimeout(() => {
    console.error("seerix_end_to_end: not finished within 240 s");
    process.exit(1);
}, 240000);

// The service process: its first line names the endpoint and CA; then one answer per command.
const service = spawn(serviceProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
const lines = createInterface({ input: service.stdout })[Symbol.asyncIterator]();
async function nextLine() {
    const { value, done } = await lines.next();
    if (done)
        throw new Error("zt-seerix-e2e-service ended");
    return JSON.parse(value);
}
async function command(word) {
    service.stdin.write(`${word}\n`);
    return nextLine();
}
async function until(what, condition) {
    const deadline = Date.now() + 60000;
    for (;;) {
        const log = await command("log");
        if (condition(log))
            return log;
        if (Date.now() > deadline)
            throw new Error(`${what}: ${JSON.stringify(log)}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

const noAccount = mkdtempSync(join(tmpdir(), "seerix-e2e-"));
const clients = [];
async function connect(name, environment = {}) {
    const { endpoint, ca } = started;
    const client = new sdk.Client({ name, version: "1.0.0" });
    const transport = new sdk.StdioClientTransport({
        command: bridge,
        args: [endpoint, ca],
        env: { ...process.env, ...environment },
        stderr: "inherit",
    });
    await client.connect(transport);
    clients.push(client);
    return client;
}

let started;
try {
    started = await nextLine();
    const first = await connect("seerix-e2e-1");

    const tools = (await first.listTools()).tools.map((tool) => tool.name);
    check(tools.includes("zentrel_get_pipe"), `tools listed: ${tools}`);

    // Signed calls: each admitted at the next position, its answer relayed.
    for (const n of [1, 2]) {
        const result = await first.callTool({ name: "zentrel_get_pipe", arguments: { n } });
        check(result.content?.[0]?.text?.endsWith(`for {"n":${n}}`), `call ${n} answered ${JSON.stringify(result)}`);
        const log = await command("log");
        check(log.position === n, `position after call ${n}: ${log.position}`);
    }

    // A call aborted after its admission (its progress notice shows that the bridge took the
    // admission): the bridge sends one signed control request.
    await command("hold");
    const controller = new AbortController();
    let admitted;
    const progressed = new Promise((resolve) => (admitted = resolve));
    const aborted = first
        .callTool({ name: "zentrel_get_pipe", arguments: { n: "aborted" } }, undefined, {
            signal: controller.signal,
            onprogress: () => admitted(),
        })
        .then(
            () => "answered",
            () => "rejected",
        );
    await progressed;
    controller.abort();
    check((await aborted) === "rejected", "the aborted call was not rejected");
    await until("no control request", (log) => log.controls === 1);
    // The held reply ends once the service heard of the cancellation; then no further control
    // request may follow (checked again after the calls below).

    // Without an account (another data folder) a resource read is answered by the bridge itself.
    const signedOut = await connect("seerix-e2e-none", { XDG_DATA_HOME: noAccount });
    try {
        await signedOut.readResource({ uri: "zentrel://preset/current" });
        check(false, "readResource without an account succeeded");
    } catch (error) {
        check(error?.code === -32001, `readResource failed with ${error?.code}: ${error?.message}`);
    }

    // Two clients with a bridge each, ten signed calls each at once: twenty consecutive positions.
    const second = await connect("seerix-e2e-2");
    const before = (await command("log")).position;
    const calls = [];
    for (const [index, client] of [first, second].entries()) {
        for (let n = 0; n < 10; ++n) {
            const tag = `c${index}-${n}`;
            calls.push(
                client.callTool({ name: "zentrel_get_pipe", arguments: { tag } }).then((result) => {
                    const text = result.content?.[0]?.text ?? "";
                    check(text.endsWith(`for {"tag":"${tag}"}`), `call ${tag} got ${text}`);
                }),
            );
        }
    }
    await Promise.all(calls);
    const log = await command("log");
    const positions = log.admitted.filter((position) => position > before).sort((a, b) => a - b);
    check(
        JSON.stringify(positions) === JSON.stringify(Array.from({ length: 20 }, (_, i) => before + i + 1)),
        `positions admitted: ${JSON.stringify(positions)}`,
    );
    check(log.position === before + 20, `position ${log.position} after ${before} + 20`);
    check(log.controls === 1, `control requests in all: ${log.controls}`);
} catch (error) {
    failures.push(`exception: ${error?.stack ?? error}`);
} finally {
    for (const client of clients)
        await client.close().catch(() => {});
    service.stdin.end();
    rmSync(noAccount, { recursive: true, force: true });
    clearTimeout(guard);
}

for (const failure of failures)
    console.error(`seerix_end_to_end: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
