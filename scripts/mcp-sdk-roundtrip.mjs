// The MCP SDK's own client making sequential tools/call round trips to the example server, which it
// starts directly. Run from the test-peers folder: node mcp-sdk-roundtrip.mjs <count>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const count = Number(process.argv[2] || 1000);
const server = "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
const transport = new StdioClientTransport({ command: process.execPath, args: [server, "stdio"], stderr: "ignore" });
const client = new Client({ name: "bench", version: "1" });
await client.connect(transport);
const begin = performance.now();
for (let i = 0; i < count; i++) {
  await client.callTool({ name: "echo", arguments: { message: "hello" } });
}
const ms = performance.now() - begin;
await client.close();
console.log(`ms=${ms.toFixed(1)} calls=${count}`);
