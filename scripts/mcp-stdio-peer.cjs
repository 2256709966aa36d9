// The stdio MCP peer on a loopback port the system picks: each connection gets its own server
// process whose standard input and output are the connection itself.
//   node mcp-stdio-peer.cjs <server script> <port file>
const fs = require('fs');
const net = require('net');
const { spawn } = require('child_process');
const [server, portFile] = process.argv.slice(2);
const listener = net.createServer({ pauseOnConnect: true }, (socket) => {
  const child = spawn(process.execPath, [server, 'stdio'], { stdio: [socket, socket, 'inherit'] });
  child.on('error', (e) => console.error(`could not start the server: ${e.message}`));
  // The child holds its own copy of the connection; ours would keep it open after the child ends.
  socket.destroy();
});
listener.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(listener.address().port) + '\n');
  fs.renameSync(portFile + '.tmp', portFile);
});
