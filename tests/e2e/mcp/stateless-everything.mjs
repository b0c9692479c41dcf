// server-everything's own server (createServer) behind the SDK's Streamable HTTP transport in
// stateless mode: every POST gets a fresh server and transport and no MCP session is kept, so a
// client that holds no session (the stdio bridge) can use it. GET and DELETE answer 405. Listens
// on 127.0.0.1 only.
import { createServer as createHttpServer } from "node:http";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { createServer } from "@modelcontextprotocol/server-everything/dist/server/index.js";

function readBody(request) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        request.on("data", (chunk) => chunks.push(chunk));
        request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
        request.on("error", reject);
    });
}

// Resolves to { url, close } once listening; `port` 0 picks a free one.
export async function startStatelessEverything({ port = 0, path = "/mcp" } = {}) {
    const http = createHttpServer(async (request, response) => {
        const url = new URL(request.url, "http://127.0.0.1");
        if (url.pathname !== path) {
            response.writeHead(404).end();
            return;
        }
        if (request.method !== "POST") {
            response.writeHead(405, { Allow: "POST" }).end();
            return;
        }
        let body;
        try {
            body = JSON.parse(await readBody(request));
        } catch {
            response.writeHead(400, { "Content-Type": "application/json" });
            response.end(JSON.stringify({ jsonrpc: "2.0", error: { code: -32700, message: "Parse error" }, id: null }));
            return;
        }
        const { server, cleanup } = createServer();
        const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
        response.on("close", () => {
            transport.close();
            server.close();
            cleanup();
        });
        await server.connect(transport);
        await transport.handleRequest(request, response, body);
    });
    await new Promise((resolve) => http.listen(port, "127.0.0.1", resolve));
    const address = http.address();
    return {
        url: `http://127.0.0.1:${address.port}${path}`,
        close: () =>
            new Promise((resolve) => {
                http.closeAllConnections();
                http.close(() => resolve());
            }),
    };
}
