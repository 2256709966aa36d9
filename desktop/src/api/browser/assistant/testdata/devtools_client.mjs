// A DevTools client for the proxy tests, driven by the Windows tests over loopback: each connection
// sends one JSON line {"port", "token", "expression"}; the client reaches the browser through the
// proxy at that port the way a DevTools client does (the version endpoint, then the browser's
// WebSocket, with the token in the query and in the header), opens a page, evaluates the expression
// there and answers one JSON line {"ok": true, "browser", "value"} or {"ok": false, "error"}.
// Usage: node devtools_client.mjs <node_modules folder>; the port goes to PAVIX_PORT_FILE.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { createRequire } from 'node:module';

const puppeteer = createRequire(path.join(process.argv[2], '/'))('puppeteer-core');

async function drive({ port, token, expression }) {
  const base = `http://127.0.0.1:${port}`;
  const response = await fetch(`${base}/json/version?token=${token}`);
  if (!response.ok) throw new Error(`version endpoint answered ${response.status}`);
  const version = await response.json();
  const endpoint = version.webSocketDebuggerUrl.replace(/^ws:\/\/[^/]+/, `ws://127.0.0.1:${port}`);
  const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, headers: { 'X-Pavix-Token': token } });
  try {
    const page = await browser.newPage();
    await page.goto('data:text/html,<title>through the proxy</title>');
    const value = await page.evaluate(expression);
    await page.close();
    return { ok: true, browser: version.Browser, value };
  } finally {
    await browser.disconnect();
  }
}

const server = net.createServer({ allowHalfOpen: true }, (socket) => {
  let input = '';
  socket.on('data', async (chunk) => {
    input += chunk;
    const end = input.indexOf('\n');
    if (end < 0) return;
    let answer;
    try {
      const request = JSON.parse(input.slice(0, end));
      let timer;
      const limit = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error('no answer within 60 s')), 60000);
      });
      answer = await Promise.race([drive(request), limit]);
      clearTimeout(timer);
    } catch (e) {
      answer = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    socket.end(JSON.stringify(answer) + '\n');
  });
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => fs.writeFileSync(process.env.PAVIX_PORT_FILE, String(server.address().port)));
