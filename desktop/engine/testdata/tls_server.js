// The HTTPS peer of the network tests: node tls_server.js <key.pem> <cert.pem> <port file>.
'use strict';
const fs = require('fs');
const https = require('https');

const [key, cert, portFile] = process.argv.slice(2);
const server = https.createServer({key: fs.readFileSync(key), cert: fs.readFileSync(cert)}, (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  switch (url.pathname) {
    case '/':
      res.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': 12});
      res.end('secure hello');
      break;
    case '/chunked':
      res.writeHead(200, {'Content-Type': 'text/plain'});
      res.write('secure ');
      setTimeout(() => { res.write('chunked '); res.end('body'); }, 50);
      break;
    case '/redirect':
      res.writeHead(302, {'Location': '/', 'Content-Length': 0});
      res.end();
      break;
    case '/set-cookie':
      res.writeHead(200, {'Set-Cookie': ['tls=1; Secure; Path=/', 'plain=2; Path=/'], 'Content-Length': 2});
      res.end('ok');
      break;
    case '/echo-cookie': {
      const body = 'cookie=' + (req.headers.cookie || '');
      res.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': Buffer.byteLength(body)});
      res.end(body);
      break;
    }
    case '/article': {
      // An HTML page that shows the request headers an article reader sends.
      const body = '<html><body><h1>Article</h1><p>' + [req.headers['user-agent'] || '', req.headers.accept || '',
        req.headers.cookie || ''].join('|') + '</p></body></html>';
      res.writeHead(200, {'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(body)});
      res.end(body);
      break;
    }
    case '/bytes': {
      const body = Buffer.alloc(Number(url.searchParams.get('n') || 0), 'a');
      res.writeHead(200, {'Content-Type': 'text/html', 'Content-Length': body.length});
      res.end(body);
      break;
    }
    case '/status': {
      const code = Number(url.searchParams.get('code') || 200);
      res.writeHead(code, {'Content-Type': 'text/plain', 'Content-Length': 6});
      res.end('status');
      break;
    }
    case '/redirect-to':
      res.writeHead(301, {'Location': url.searchParams.get('to') || '/', 'Content-Length': 0});
      res.end();
      break;
    case '/endless':
      // n bytes at once, then a trickle that never ends: a reader must stop the transfer itself.
      res.writeHead(200, {'Content-Type': 'text/html'});
      res.write(Buffer.alloc(Number(url.searchParams.get('n') || 0), 'a'));
      {
        const timer = setInterval(() => res.write('a'), 200);
        res.on('close', () => clearInterval(timer));
      }
      break;
    case '/late':
      // Answers only after ms of real time.
      setTimeout(() => {
        res.writeHead(200, {'Content-Type': 'text/html', 'Content-Length': 4});
        res.end('late');
      }, Number(url.searchParams.get('ms') || 0));
      break;
    default:
      if (url.pathname.startsWith('/files/')) {
        // A file the test run made, by its absolute path, for downloads of generated fixtures.
        let data = null;
        try {
          data = fs.readFileSync(decodeURIComponent(url.pathname.slice('/files'.length)));
        } catch (e) {}
        if (data) {
          res.writeHead(200, {'Content-Type': 'application/octet-stream', 'Content-Length': data.length});
          res.end(data);
          break;
        }
      }
      res.writeHead(404, {'Content-Length': 9});
      res.end('not found');
  }
});
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(server.address().port));
  fs.renameSync(portFile + '.tmp', portFile);
});
