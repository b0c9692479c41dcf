// The official SDK client speaks MCP over standard input and output to mcp-stdio-http, which
// forwards to server-everything's own server behind a stateless Streamable HTTP transport:
// the tools are listed, "echo" answers "Echo: hi", and the three progress notifications of
// "trigger-long-running-operation" reach the client before its result. They are watched where the
// client's transport hands them on: the SDK runs a notification's handler a turn after a response's,
// so when the last progress and the result come in one read, its onprogress callback has already
// been dropped with the finished request.
//
//     node sdk_through_bridge.mjs <sdk folder> <mcp-stdio-http>
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [sdkFolder, driver] = process.argv.slice(2);
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

const failures = [];
function check(condition, what) {
    if (!condition)
        failures.push(what);
}

const guard = setTimeout(() => {
    console.error("sdk_through_bridge: no result within 120 s");
    process.exit(1);
}, 120000);

const upstream = await sdk.startStatelessEverything();
const client = new sdk.Client({ name: "bridge-test", version: "1.0.0" });
try {
    const transport = new sdk.StdioClientTransport({ command: driver, args: [upstream.url], stderr: "inherit" });
    await client.connect(transport);
    const received = [];
    const dispatch = transport.onmessage;
    transport.onmessage = (message, extra) => {
        received.push(message);
        dispatch(message, extra);
    };

    const tools = (await client.listTools()).tools.map((tool) => tool.name);
    check(tools.includes("echo") && tools.includes("trigger-long-running-operation"), `tools listed: ${tools}`);

    const echo = await client.callTool({ name: "echo", arguments: { message: "hi" } });
    check(echo.content?.[0]?.text === "Echo: hi", `echo answered ${JSON.stringify(echo)}`);

    let callbacks = 0;
    received.length = 0;
    const result = await client.callTool(
        { name: "trigger-long-running-operation", arguments: { duration: 0.3, steps: 3 } },
        undefined,
        { onprogress: () => ++callbacks },
    );
    check(result.content?.[0]?.text?.startsWith("Long running operation completed"), `result ${JSON.stringify(result)}`);
    const order = received.map((message) =>
        message.method === "notifications/progress"
            ? `progress ${message.params.progress}/${message.params.total}`
            : "result" in message ? "result" : JSON.stringify(message),
    );
    check(
        JSON.stringify(order) === JSON.stringify(["progress 1/3", "progress 2/3", "progress 3/3", "result"]),
        `progress and result in this order: ${JSON.stringify(order)}`,
    );
    check(callbacks >= 1, `onprogress called ${callbacks} times`);
} catch (error) {
    failures.push(`exception: ${error?.stack ?? error}`);
} finally {
    await client.close().catch(() => {});
    await upstream.close();
    clearTimeout(guard);
}

for (const failure of failures)
    console.error(`sdk_through_bridge: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
