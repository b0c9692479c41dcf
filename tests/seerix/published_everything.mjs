// mcp-stdio-http piped by hand to the published server-everything in its streamableHttp mode,
// which keeps MCP sessions: "initialize" is answered (the opening event of its stream, whose data
// line is empty, is skipped), and "tools/list" without the session the bridge never keeps gets the
// server's 400 as a JSON-RPC error.
//
//     node published_everything.mjs <sdk folder> <mcp-stdio-http>
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const [sdkFolder, driver] = process.argv.slice(2);
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

const failures = [];
function check(condition, what) {
    if (!condition)
        failures.push(what);
}

function freePort() {
    return new Promise((resolve, reject) => {
        const probe = createServer();
        probe.on("error", reject);
        probe.listen(0, "127.0.0.1", () => {
            const { port } = probe.address();
            probe.close(() => resolve(port));
        });
    });
}

function waitFor(stream, pattern, what) {
    return new Promise((resolve, reject) => {
        let seen = "";
        const onData = (chunk) => {
            seen += chunk;
            if (pattern.test(seen)) {
                stream.off("data", onData);
                resolve();
            }
        };
        stream.on("data", onData);
        stream.on("end", () => reject(new Error(`${what} ended before ${pattern}: ${seen}`)));
    });
}

const guard = setTimeout(() => {
    console.error("published_everything: no result within 120 s");
    process.exit(1);
}, 120000);

const port = await freePort();
const server = spawn(process.execPath, [sdk.everythingProgram(), "streamableHttp"], {
    env: { ...process.env, PORT: String(port) },
    stdio: ["ignore", "ignore", "pipe"],
});
server.stderr.setEncoding("utf8");
let bridge;
try {
    await waitFor(server.stderr, /listening on port/, "server-everything");

    bridge = spawn(driver, [`http://127.0.0.1:${port}/mcp`], { stdio: ["pipe", "pipe", "inherit"] });
    const lines = createInterface({ input: bridge.stdout })[Symbol.asyncIterator]();
    const exited = new Promise((resolve) => bridge.on("exit", (code) => resolve(code)));

    bridge.stdin.write(
        JSON.stringify({
            jsonrpc: "2.0",
            id: 1,
            method: "initialize",
            params: { protocolVersion: "2025-11-25", capabilities: {}, clientInfo: { name: "by-hand", version: "1" } },
        }) + "\n",
    );
    const initialized = JSON.parse((await lines.next()).value);
    check(initialized.id === 1 && initialized.result?.serverInfo?.name === "mcp-servers/everything",
        `initialize answered: ${JSON.stringify(initialized)}`);

    bridge.stdin.write(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/list" }) + "\n");
    const refused = (await lines.next()).value;
    check(
        refused ===
            '{"error":{"code":-32603,"data":{"category":"http_error","httpStatus":400},' +
                '"message":"upstream server returned an HTTP error"},"id":2,"jsonrpc":"2.0"}',
        `tools/list without a session: ${refused}`,
    );

    bridge.stdin.end();
    const rest = await lines.next();
    check(rest.done, `nothing more written: ${rest.value}`);
    const code = await exited;
    check(code === 0, `exit status ${code}`);
} catch (error) {
    failures.push(`exception: ${error?.stack ?? error}`);
} finally {
    bridge?.kill();
    server.kill();
    clearTimeout(guard);
}

for (const failure of failures)
    console.error(`published_everything: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
