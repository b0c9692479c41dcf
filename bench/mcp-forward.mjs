// The stdio bridge's cost on a real MCP exchange: the official SDK client calls "echo" 500 times
// over standard input and output through mcp-stdio-http to server-everything's own server behind the
// SDK's stateless Streamable HTTP transport (tests/e2e/mcp/stateless-everything.mjs), side by side
// with the same client speaking Streamable HTTP straight to that server. Goal: p50 at most 1.3 times
// and p99 at most 2 times the direct run. Prints the figures; a report, not a test.
//
//     make bench && node bench/mcp-forward.mjs [build folder, default build-bench]
//
// The build folder holds the driver (tests/support/stdiobridge/mcp-stdio-http) and the SDK folder
// (tests/e2e/mcp), which is installed there first when it is missing.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const buildFolder = resolve(process.argv[2] ?? join(sourceRoot, "build-bench"));
const driver = join(buildFolder, "tests/support/stdiobridge/mcp-stdio-http");
const sdkFolder = join(buildFolder, "tests/e2e/mcp");
const calls = 500;
const rounds = 10;

if (!existsSync(driver)) {
    console.error(`mcp-forward: ${driver} is not built (make bench builds it)`);
    process.exit(1);
}
execFileSync(join(sourceRoot, "tests/e2e/mcp/install-sdk"), [join(sourceRoot, "tests/e2e/mcp"), sdkFolder], {
    stdio: ["ignore", "ignore", "inherit"],
});
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

async function connect(transport) {
    const client = new sdk.Client({ name: "mcp-forward-bench", version: "1.0.0" });
    await client.connect(transport);
    return client;
}

async function echoTimes(client, count, into) {
    for (let i = 0; i < count; ++i) {
        const start = performance.now();
        const result = await client.callTool({ name: "echo", arguments: { message: `m${i}` } });
        into?.push(performance.now() - start);
        if (result.content?.[0]?.text !== `Echo: m${i}`)
            throw new Error(`unexpected answer ${JSON.stringify(result)}`);
    }
}

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const upstream = await sdk.startStatelessEverything();
const bridged = await connect(new sdk.StdioClientTransport({ command: driver, args: [upstream.url], stderr: "inherit" }));
const direct = await connect(new sdk.StreamableHTTPClientTransport(new URL(upstream.url)));

// Warm both up, then alternate in rounds so that both see the same machine.
await echoTimes(bridged, 50);
await echoTimes(direct, 50);
const bridgedTimes = [];
const directTimes = [];
for (let round = 0; round < rounds; ++round) {
    await echoTimes(bridged, calls / rounds, bridgedTimes);
    await echoTimes(direct, calls / rounds, directTimes);
}
await bridged.close();
await direct.close();
await upstream.close();

const figures = {
    p50: [percentile(bridgedTimes, 50), percentile(directTimes, 50), 1.3],
    p99: [percentile(bridgedTimes, 99), percentile(directTimes, 99), 2.0],
};
console.log(`echo x ${calls}: through mcp-stdio-http (stdio) vs Streamable HTTP straight to the server`);
for (const [name, [through, straight, goal]] of Object.entries(figures)) {
    const ratio = through / straight;
    console.log(
        `${name}: ${through.toFixed(2)} ms vs ${straight.toFixed(2)} ms, ratio ${ratio.toFixed(2)} ` +
            `(goal <= ${goal}: ${ratio <= goal ? "met" : "missed"})`,
    );
}
