// The official SDK client speaks MCP over standard input and output to the built zentrel-mcp, with no
// editor advertised: the client's own checks of every answer (the result schemas of its methods)
// pass for the catalogue, the reads, the subscriptions and the tool calls, and refusals reach it as
// JSON-RPC errors with their codes and texts.
//
//     node sdk_client.mjs <sdk folder> <zentrel-mcp>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";

const [sdkFolder, program] = process.argv.slice(2);
const sdk = await import(pathToFileURL(join(sdkFolder, "sdk.mjs")).href);

const failures = [];
function check(condition, what) {
    if (!condition)
        failures.push(what);
}
async function refusal(promise) {
    try {
        await promise;
        return null;
    } catch (error) {
        return error;
    }
}

const guard = setTimeout(() => {
    console.error("sdk_client: no end within 120 s");
    process.exit(1);
}, 120000);

// A state folder of its own: no discovery file, so no editor.
const home = mkdtempSync(join(tmpdir(), "zentrel-mcp-sdk-"));
const client = new sdk.Client({ name: "zentrel-mcp-test", version: "1.0.0" });
try {
    const transport = new sdk.StdioClientTransport({
        command: program,
        env: { ...process.env, HOME: home, ZENTREL_MCP_STATE_DIR: join(home, "state") },
        stderr: "inherit",
    });
    await client.connect(transport);
    check(client.getServerVersion()?.name === "zentrel-mcp-proxy", `server ${JSON.stringify(client.getServerVersion())}`);
    check(client.getServerCapabilities()?.resources?.subscribe === true, "resources can be subscribed");

    const tools = (await client.listTools()).tools;
    check(tools.length === 13, `thirteen tools, not ${tools.length}`);
    check(tools[0].name === "zentrel_read_pipe_mappings" && tools[12].name === "zentrel_resources_unsubscribe",
        `tool order ${tools.map((tool) => tool.name)}`);
    check(tools.every((tool) => tool.annotations?.openWorldHint === false), "no tool reaches an open world");

    const resources = (await client.listResources()).resources;
    check(resources.length === 9, `nine resources, not ${resources.length}`);
    const templates = (await client.listResourceTemplates()).resourceTemplates;
    check(templates.length === 2, `two templates, not ${templates.length}`);

    const empty = await client.readResource({ uri: "zentrel-mcp://empty-preset" });
    check(empty.contents.length === 1 && empty.contents[0].mimeType === "application/json", "one JSON entry");
    check(empty.contents[0].text.includes('"rows":[]'), `empty preset ${empty.contents[0].text}`);
    const status = await client.readResource({ uri: "zentrel-mcp://status" });
    check(JSON.parse(status.contents[0].text).editorAvailable === false, `status ${status.contents[0].text}`);

    // The client accepts only MCP's empty result here.
    check((await refusal(client.subscribeResource({ uri: "zentrel-mcp://status" }))) === null, "subscribe accepted");
    check((await refusal(client.unsubscribeResource({ uri: "zentrel-mcp://status" }))) === null, "unsubscribe accepted");
    const notSubscribable = await refusal(client.subscribeResource({ uri: "zentrel-mcp://empty-preset" }));
    check(notSubscribable?.code === -32602 && notSubscribable.message.includes("Resource URI does not support subscriptions."),
        `subscribing a document: ${notSubscribable}`);
    const unknown = await refusal(client.readResource({ uri: "zentrel-mcp://status/" }));
    check(unknown?.code === -32602 && unknown.message.includes("Unknown resource URI."), `trailing slash: ${unknown}`);

    const read = await client.callTool({ name: "zentrel_resources_read", arguments: { uri: "zentrel-mcp://status" } });
    check(read.isError === false && read.structuredContent?.contents?.length === 1, `read through the tool ${JSON.stringify(read)}`);
    // Every result carries its structured content as its one text block too, an error's as well.
    const textIsStructured = (result) => result.content?.length === 1 && result.content[0].type === "text" &&
        isDeepStrictEqual(JSON.parse(result.content[0].text), result.structuredContent);
    check(textIsStructured(read), `the text block of the read ${JSON.stringify(read)}`);
    const subscribed = await client.callTool({ name: "zentrel_resources_subscribe", arguments: { uri: "zentrel-mcp://status" } });
    check(JSON.stringify(subscribed.structuredContent) === '{"subscribed":true,"uri":"zentrel-mcp://status"}',
        `subscribe tool ${JSON.stringify(subscribed)}`);
    const address = await client.callTool({ name: "zentrel_read_pipe_mappings", arguments: { address: "0,1" } });
    check(address.isError === true && address.structuredContent?.error === "Pipe address must be an array of coordinate pairs.",
        `bad address ${JSON.stringify(address)}`);
    const patch = await client.callTool({ name: "zentrel_preset_patch", arguments: { expectedRevision: 0, patch: [] } });
    check(patch.isError === true && patch.structuredContent?.editorAvailable === false, `patch ${JSON.stringify(patch)}`);
    check(textIsStructured(patch) && patch.content[0].text.includes("No running Zentrel Editor detected."),
        `the text block of the refused patch ${JSON.stringify(patch)}`);
    const unknownTool = await refusal(client.callTool({ name: "nope", arguments: {} }));
    check(unknownTool?.code === -32602 && unknownTool.message.includes("Unknown tool."), `unknown tool: ${unknownTool}`);
} catch (error) {
    failures.push(`unexpected: ${error?.stack ?? error}`);
} finally {
    await client.close();
    rmSync(home, { recursive: true, force: true });
    clearTimeout(guard);
}

if (failures.length > 0) {
    for (const failure of failures)
        console.error(`sdk_client: ${failure}`);
    process.exit(1);
}
console.log("sdk_client: passed");
