// Preloaded into a test peer (node -r): writes the port of the first server that listens to the file
// PAVIX_PORT_FILE, so that a peer can listen on a port the system picks (PORT=0) and say which.
const fs = require('fs');
const net = require('net');
const file = process.env.PAVIX_PORT_FILE;
const listen = net.Server.prototype.listen;
let written = false;
net.Server.prototype.listen = function (...args) {
  this.once('listening', () => {
    if (written || !file) return;
    written = true;
    fs.writeFileSync(file + '.tmp', String(this.address().port) + '\n');
    fs.renameSync(file + '.tmp', file);
  });
  return listen.apply(this, args);
};
