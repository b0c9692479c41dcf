// The pinned MCP SDK and reference server for scripts outside this folder: installed next to this
// module (install-sdk), they are imported from here, so that every script uses this folder's
// node_modules. Load it with `await import(pathToFileURL(join(sdkFolder, "sdk.mjs")))`.
export { Client } from "@modelcontextprotocol/sdk/client/index.js";
export { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
export { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
export { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
export { ElicitRequestSchema, ResourceUpdatedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";
export { createServer as createEverythingServer } from "@modelcontextprotocol/server-everything/dist/server/index.js";
export { startStatelessEverything } from "./stateless-everything.mjs";

import { createRequire } from "node:module";
import { dirname, join } from "node:path";

// The published server-everything program (its `mcp-server-everything` entry).
export function everythingProgram() {
    const require = createRequire(import.meta.url);
    return join(dirname(require.resolve("@modelcontextprotocol/server-everything/package.json")), "dist", "index.js");
}
