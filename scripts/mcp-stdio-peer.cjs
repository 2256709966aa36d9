// The stdio MCP peer on a loopback port the system picks: each connection gets its own server
// process, whose input and output are the connection itself. One server waits ready ahead of the
// next connection, so that a connection never waits for a server to load.
//   node mcp-stdio-peer.cjs <server launcher> <example server module> <port file>
const fs = require('fs');
const net = require('net');
const { fork } = require('child_process');
const [launcher, serverModule, portFile] = process.argv.slice(2);

let next = null;
function prepare() {
  const child = fork(launcher, [serverModule], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
  const ready = new Promise((resolve) => child.once('message', () => resolve(child)));
  child.on('error', (e) => console.error(`could not start a server: ${e.message}`));
  child.on('exit', (code) => { if (code) console.error(`a server exited with code ${code}`); });
  next = ready;
}

const listener = net.createServer({ pauseOnConnect: true }, async (socket) => {
  const waiting = next;
  prepare();
  const child = await waiting;
  // The handle moves to the child; this process keeps no copy of the connection.
  child.send('connection', socket, () => child.disconnect());
});
prepare();
listener.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(listener.address().port) + '\n');
  fs.renameSync(portFile + '.tmp', portFile);
});
