// Runs the checks of one page-check module in headless Chromium (Debian's chromium, driven by the
// puppeteer-core that scripts/install-test-peers.sh installs).
//   node scripts/headless-check.mjs <module.mjs> <helper bin dir> <work dir>
// The module exports `checks`: { "name": async (ctx) => {...}, ... }. A check fails when it throws,
// or when a page it opened reports an uncaught script error it did not expect (ctx.expectPageErrors).
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modulePath, binDir, workDir] = process.argv.slice(2);
if (!modulePath || !binDir || !workDir) {
  console.error('usage: headless-check.mjs <module.mjs> <helper bin dir> <work dir>');
  process.exit(2);
}
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const peers = process.env.PAVIX_TEST_PEERS || path.join(repo, 'build', 'test-peers');
let puppeteer;
try {
  puppeteer = createRequire(path.join(peers, 'node_modules', '/'))('puppeteer-core');
} catch (e) {
  console.error(`puppeteer-core not found under ${peers}: run scripts/install-test-peers.sh (${e.message})`);
  process.exit(1);
}
const chromium = process.env.PAVIX_CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) {
  console.error(`${chromium} not found: run scripts/install-deps.sh`);
  process.exit(1);
}

fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(workDir, { recursive: true });
const { checks } = await import(pathToFileURL(path.resolve(modulePath)).href);
const only = process.env.PAVIX_CHECK_FILTER ? new RegExp(process.env.PAVIX_CHECK_FILTER) : null;

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: path.join(workDir, 'profile'),
  // Root in a container has no user namespaces for the sandbox; the pages are our own test pages.
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
});

let failed = 0;
let ran = 0;
try {
  for (const [name, fn] of Object.entries(checks)) {
    if (only && !only.test(name)) continue;
    ran++;
    const pages = [];
    const pageErrors = [];
    let expectErrors = false;
    const ctx = {
      browser,
      workDir,
      // Runs a helper executable built beside the tests and returns its standard output.
      helper(name, ...args) {
        return execFileSync(path.join(binDir, name), args, { encoding: 'utf8', maxBuffer: 64 << 20 });
      },
      // Writes `html` to a file in the work folder and opens it (file: URL); `init` runs in the page
      // before any of its own scripts (for fakes of the browser's injected API).
      async open(html, { init, file = `page${pages.length}.html` } = {}) {
        const p = path.join(workDir, file);
        fs.writeFileSync(p, html);
        return ctx.openUrl(pathToFileURL(p).href, { init });
      },
      async openUrl(url, { init } = {}) {
        const page = await browser.newPage();
        pages.push(page);
        page.on('pageerror', (err) => pageErrors.push(String(err && err.message || err)));
        if (init) await page.evaluateOnNewDocument(init);
        await page.goto(url, { waitUntil: 'load' });
        return page;
      },
      expectPageErrors() { expectErrors = true; return pageErrors; },
      check(cond, message) { if (!cond) throw new Error(message); },
      equal(actual, expected, message) {
        const a = JSON.stringify(actual), e = JSON.stringify(expected);
        if (a !== e) throw new Error(`${message}: got ${a}, want ${e}`);
      },
    };
    try {
      await Promise.race([
        fn(ctx),
        new Promise((_, reject) => setTimeout(() => reject(new Error('timed out after 60 s')), 60000).unref()),
      ]);
      if (!expectErrors && pageErrors.length) throw new Error(`page script errors: ${pageErrors.join(' | ')}`);
      console.log(`[ ok ] ${name}`);
    } catch (e) {
      failed++;
      console.log(`[FAIL] ${name}: ${e && e.stack || e}`);
    } finally {
      for (const p of pages) await p.close().catch(() => {});
    }
  }
} finally {
  await browser.close();
}
console.log(`${ran - failed} of ${ran} checks passed`);
if (ran === 0) {
  console.log('no check ran');
  process.exit(1);
}
process.exit(failed ? 1 : 0);
