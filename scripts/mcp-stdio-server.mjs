// One stdio MCP example server, started ahead of its connection (its modules take seconds to load on
// a busy machine): the connection arrives from mcp-stdio-peer.cjs and becomes its input and output.
// Lives in the test-peers folder, where the packages resolve.
import { pathToFileURL } from "node:url";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";

const { createServer } = await import(pathToFileURL(process.argv[2]).href);
let connected = false;
// A server whose peer process ended before handing it a connection is not needed.
process.on("disconnect", () => { if (!connected) process.exit(0); });
process.on("message", async (message, socket) => {
  if (message !== "connection" || !socket) return;
  connected = true;
  socket.on("close", () => process.exit(0));
  socket.on("error", () => process.exit(0));
  const { server } = createServer();
  await server.connect(new StdioServerTransport(socket, socket));
  socket.resume();
});
process.send("ready");
