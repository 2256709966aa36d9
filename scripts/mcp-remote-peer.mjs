// A remote MCP test peer: the SDK's Streamable HTTP server transport in stateless mode on 127.0.0.1,
// with an "echo" and a "get-sum" tool. Run from the test-peers folder:
//   node mcp-remote-peer.mjs sse|json [port]    prints the port it listens on
import http from "node:http";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const jsonReplies = process.argv[2] === "json";
const port = Number(process.argv[3] || 0);

function makeServer() {
  const server = new Server({ name: "pavix-test-remote", version: "1.0.0" }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [
      { name: "echo", description: "Echoes back the input string",
        inputSchema: { type: "object", properties: { message: { type: "string" } }, required: ["message"] } },
      { name: "get-sum", description: "Returns the sum of two numbers",
        inputSchema: { type: "object", properties: { a: { type: "number" }, b: { type: "number" } }, required: ["a", "b"] } },
    ],
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const { name, arguments: args = {} } = request.params;
    if (name === "echo") return { content: [{ type: "text", text: `Echo: ${args.message}` }] };
    if (name === "get-sum") return { content: [{ type: "text", text: `The sum of ${args.a} and ${args.b} is ${args.a + args.b}.` }] };
    throw new Error(`Unknown tool: ${name}`);
  });
  return server;
}

http.createServer(async (req, res) => {
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: jsonReplies });
  res.on("close", () => { transport.close(); server.close(); });
  await server.connect(transport);
  await transport.handleRequest(req, res);
}).listen(port, "127.0.0.1", function () { console.log(this.address().port); });
