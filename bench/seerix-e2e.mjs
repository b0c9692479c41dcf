// zentrel-seerix on real exchanges: the official SDK client over standard input and output through
// the bridge's test program (zentrel-seerix-test) to the fake Seerix service (TLS), side by side with
// the same client speaking Streamable HTTP straight to the fake. Public "tools/list": p50 and p99 of
// both (goal: p50 through the bridge at most 1.5 times the direct one). Signed "tools/call" through
// the bridge: p50 beside the public p50 plus three fsyncs of a 4 KiB file in the account folder
// (goal: at most that). Prints the figures; a report, not a test.
//
//     make bench && sh tests/account/keyring/run-with-keyring.sh node bench/seerix-e2e.mjs [build folder]
//
// The keyring set-up gives the account a real keyring and a private HOME. The build folder
// (default build-bench) holds tests/support/seerixservice/{zentrel-seerix-test,zt-seerix-e2e-service}
// and the SDK folder (tests/e2e/mcp), installed there first when missing. The script starts the
// service, then runs the measurements in a second Node.js process that trusts the service's CA.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, fsyncSync, openSync, rmSync, writeSync } from "node:fs";
import { homedir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath, pathToFileURL } from "node:url";

const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const calls = 300;

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

if (process.argv[2] !== "--measure") {
    const buildFolder = resolve(process.argv[2] ?? join(sourceRoot, "build-bench"));
    const programs = join(buildFolder, "tests/support/seerixservice");
    const bridge = join(programs, "zentrel-seerix-test");
    const serviceProgram = join(programs, "zt-seerix-e2e-service");
    for (const program of [bridge, serviceProgram]) {
        if (!existsSync(program)) {
            console.error(`seerix-e2e: ${program} is not built (make bench builds it)`);
            process.exit(1);
        }
    }
    const sdkFolder = join(buildFolder, "tests/e2e/mcp");
    execFileSync(join(sourceRoot, "tests/e2e/mcp/install-sdk"), [join(sourceRoot, "tests/e2e/mcp"), sdkFolder], {
        stdio: ["ignore", "ignore", "inherit"],
    });
    const service = spawn(serviceProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
    const first = await createInterface({ input: service.stdout })[Symbol.asyncIterator]().next();
    const { endpoint, ca } = JSON.parse(first.value);
    const child = spawn(
        process.execPath,
        [fileURLToPath(import.meta.url), "--measure", sdkFolder, bridge, endpoint, ca],
        { stdio: "inherit", env: { ...process.env, NODE_EXTRA_CA_CERTS: ca } },
    );
    const status = await new Promise((done) => child.on("exit", (code) => done(code ?? 1)));
    service.stdin.end();
    process.exit(status);
}

const [, , , sdkFolder, bridge, endpoint, ca] = process.argv;
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

async function connect(transport) {
    const client = new sdk.Client({ name: "seerix-e2e-bench", version: "1.0.0" });
    await client.connect(transport);
    return client;
}
async function timed(count, into, call) {
    for (let i = 0; i < count; ++i) {
        const start = performance.now();
        await call(i);
        into?.push(performance.now() - start);
    }
}
const listTools = (client) => async () => {
    const tools = (await client.listTools()).tools;
    if (!tools.some((tool) => tool.name === "zentrel_get_pipe"))
        throw new Error("tools/list without zentrel_get_pipe");
};
const signedCall = (client) => async (i) => {
    const result = await client.callTool({ name: "zentrel_get_pipe", arguments: { i } });
    if (!result.content?.[0]?.text?.endsWith(`for {"i":${i}}`))
        throw new Error(`unexpected answer ${JSON.stringify(result)}`);
};

const bridged = await connect(
    new sdk.StdioClientTransport({ command: bridge, args: [endpoint, ca], env: { ...process.env }, stderr: "inherit" }),
);
const direct = await connect(new sdk.StreamableHTTPClientTransport(new URL(endpoint)));

await timed(30, null, listTools(bridged));
await timed(30, null, listTools(direct));
await timed(10, null, signedCall(bridged));
const bridgedTimes = [];
const directTimes = [];
const signedTimes = [];
for (let round = 0; round < 10; ++round) {
    await timed(calls / 10, bridgedTimes, listTools(bridged));
    await timed(calls / 10, directTimes, listTools(direct));
    await timed(calls / 10, signedTimes, signedCall(bridged));
}
await bridged.close();
await direct.close();

// Three fsyncs of a 4 KiB file in the account folder, the disk work a signed request adds at most.
const accountDir = join(process.env.XDG_DATA_HOME ?? join(homedir(), ".local/share"), "Varnek/Zentrel Editor/account");
const probe = join(accountDir, "fsync-probe");
const fsyncTimes = [];
const block = Buffer.alloc(4096, 7);
for (let i = 0; i < 100; ++i) {
    const start = performance.now();
    const fd = openSync(probe, "w");
    writeSync(fd, block);
    fsyncSync(fd);
    closeSync(fd);
    fsyncTimes.push(performance.now() - start);
}
rmSync(probe, { force: true });

const publicRatio = percentile(bridgedTimes, 50) / percentile(directTimes, 50);
console.log(`tools/list x ${calls}: through zentrel-seerix-test (stdio) vs Streamable HTTP straight to the fake (TLS)`);
console.log(`p50: ${percentile(bridgedTimes, 50).toFixed(2)} ms vs ${percentile(directTimes, 50).toFixed(2)} ms, ` +
    `ratio ${publicRatio.toFixed(2)} (goal <= 1.5: ${publicRatio <= 1.5 ? "met" : "missed"})`);
console.log(`p99: ${percentile(bridgedTimes, 99).toFixed(2)} ms vs ${percentile(directTimes, 99).toFixed(2)} ms`);
const budget = percentile(bridgedTimes, 50) + 3 * percentile(fsyncTimes, 50);
const signed = percentile(signedTimes, 50);
console.log(`signed tools/call x ${calls} through the bridge: p50 ${signed.toFixed(2)} ms, p99 ` +
    `${percentile(signedTimes, 99).toFixed(2)} ms; public p50 + 3 fsyncs = ${budget.toFixed(2)} ms ` +
    `(${signed <= budget ? "met" : "missed"})`);
