// The dock UI script, its per-page tail script and the glance script in a real browser, with a fake
// of the four dock functions that applies the renderer's token rule.
const TOKEN = '0123456789abcdef0123456789abcdef';
const HELPER = 'dock_scripts_testhelper';
const PAGE = `<!doctype html><html><head><title>news</title></head><body style="margin:0;height:2000px">
<p id=outside style="position:absolute;left:40px;top:400px;margin:0">an article</p></body></html>`;

function dockInit(ctx, { stored = 'null', token = TOKEN } = {}) {
  // The order the renderer uses: page API objects first, then the UI script, then the tail.
  return [ctx.helper(HELPER, 'fake', TOKEN, stored), ctx.helper(HELPER, 'dock'), ctx.helper(HELPER, 'tail', token)]
    .join('\n;\n');
}

// The dock's elements inside its closed shadow root, as DevTools sees them.
async function dockNodes(page) {
  const cdp = await page.createCDPSession();
  const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
  const found = [];
  const walk = (node, inDock) => {
    const attrs = {};
    for (let i = 0; i + 1 < (node.attributes || []).length; i += 2) attrs[node.attributes[i]] = node.attributes[i + 1];
    const here = inDock || node.nodeName === 'PAVIX-DOCK-HOST';
    if (inDock && node.nodeType === 1) found.push({ name: node.nodeName, attrs, backendNodeId: node.backendNodeId });
    for (const c of node.children || []) walk(c, here);
    for (const s of node.shadowRoots || []) walk(s, here);
  };
  walk(root, false);
  return { cdp, found };
}

async function centre(cdp, node) {
  const { model } = await cdp.send('DOM.getBoxModel', { backendNodeId: node.backendNodeId });
  const q = model.border;
  return { x: (q[0] + q[4]) / 2, y: (q[1] + q[5]) / 2 };
}

const calls = (page) => page.evaluate(() => window.__fakeDockCalls);
const dataset = (page) => page.evaluate(() => Object.assign({}, document.querySelector('pavix-dock-host').dataset));
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20))));

export const checks = {
  'the dock mounts once, closed to the page, and loads its state with the token': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx) });
    await settle(page);
    const seen = await page.evaluate(() => {
      const host = document.querySelectorAll('pavix-dock-host');
      const d = Object.getOwnPropertyDescriptor(window, '__PAVIX_DOCK_UI__');
      return {
        hosts: host.length,
        parent: host[0].parentNode === document.body,
        shadowRoot: host[0].shadowRoot,
        version: window.__PAVIX_DOCK_UI__.version,
        enumerable: Object.keys(window).includes('__PAVIX_DOCK_UI__'),
        writable: d.writable,
        configurable: d.configurable,
        z: getComputedStyle(host[0]).zIndex,
        position: getComputedStyle(host[0]).position,
      };
    });
    ctx.equal(seen, { hosts: 1, parent: true, shadowRoot: null, version: 'pavix.dock.v3', enumerable: false,
      writable: false, configurable: false, z: '2147483646', position: 'fixed' }, 'dock host');
    const data = await dataset(page);
    ctx.equal([data.pavixDock, data.pavixDockStyle, data.pavixDockModules, data.pavixDockPositioned,
      data.pavixDockCollapsed], ['pavix.dock.v3', 'immersive-icon-rail', '5', 'false', 'false'], 'host data');
    ctx.equal(await calls(page), [{ method: 'getDockUiState', args: [] }], 'calls at mount');
    // Unplaced, the bar sits centred 14 px from the top.
    const box = await page.evaluate(() => {
      const r = document.querySelector('pavix-dock-host').getBoundingClientRect();
      return { top: r.top, centre: Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1, width: r.width };
    });
    ctx.equal([box.top, box.centre], [14, true], 'placement');
    ctx.check(box.width > 5 * 34, `bar width ${box.width}`);
    // The token is nowhere a page can read it.
    const leaks = await page.evaluate((token) => {
      const out = [];
      if (document.documentElement.outerHTML.includes(token)) out.push('document');
      for (const k of Object.getOwnPropertyNames(window)) {
        try {
          const v = window[k];
          if (v === token || (typeof v === 'string' && v.includes(token))) out.push(k);
        } catch (e) {}
      }
      return out;
    }, TOKEN);
    ctx.equal(leaks, [], 'places holding the token');
    // A second run of the UI script in the same document changes nothing.
    const again = await page.evaluate((dock) => {
      const before = window.__PAVIX_DOCK_UI__;
      (0, eval)(dock);
      return window.__PAVIX_DOCK_UI__ === before && document.querySelectorAll('pavix-dock-host').length === 1;
    }, ctx.helper(HELPER, 'dock'));
    ctx.check(again, 'the UI object was defined again');
  },

  'its controls call the dock functions with the token; a click inside never dismisses': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx) });
    await settle(page);
    const { cdp, found } = await dockNodes(page);
    const modules = found.filter((n) => n.name === 'BUTTON' && (n.attrs.class || '') === 'module');
    ctx.equal(modules.map((n) => n.attrs['data-module']), ['today', 'social', 'email', 'chat', 'lomari'], 'modules');
    // headless Chromium speaks en-US: English labels.
    ctx.equal(modules[1].attrs.title, 'Social \u00b7 Workspace', 'title');
    ctx.equal(modules[4].attrs['aria-label'], 'Open Pavix Invite in the Workspace', 'label');
    const bar = found.find((n) => n.attrs.role === 'navigation');
    ctx.equal(bar.attrs['aria-label'], 'Pavix quick-launch bar', 'bar label');

    for (const m of [modules[0], modules[3]]) {
      const p = await centre(cdp, m);
      await page.mouse.click(p.x, p.y);
    }
    await settle(page);
    ctx.equal((await calls(page)).slice(1), [
      { method: 'openDockModule', args: ['today'] },
      { method: 'openDockModule', args: ['chat'] },
    ], 'module clicks');

    // Folding saves the state; the handle unfolds it again.
    const fold = found.find((n) => (n.attrs.class || '') === 'fold');
    let p = await centre(cdp, fold);
    await page.mouse.click(p.x, p.y);
    await settle(page);
    ctx.equal((await dataset(page)).pavixDockCollapsed, 'true', 'folded');
    let last = (await calls(page)).pop();
    ctx.equal(last, { method: 'setDockUiState', args: [{ positioned: false, x_ratio: 0.5, y_ratio: 0, collapsed: true }] },
      'saved after folding');
    const handle = found.find((n) => (n.attrs.class || '') === 'handle');
    p = await centre(cdp, handle);
    await page.mouse.click(p.x, p.y);
    await settle(page);
    ctx.equal((await dataset(page)).pavixDockCollapsed, 'false', 'unfolded');

    // A drag by the grip places the bar and saves the place; its end is not a click.
    const grip = found.find((n) => (n.attrs.class || '') === 'grip');
    p = await centre(cdp, grip);
    const before = (await calls(page)).length;
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x - 100, p.y + 200, { steps: 8 });
    await page.mouse.up();
    await settle(page);
    const d = await dataset(page);
    ctx.equal(d.pavixDockPositioned, 'true', 'placed');
    const made = (await calls(page)).slice(before);
    ctx.equal(made.map((c) => c.method), ['setDockUiState'], 'calls of the drag');
    ctx.equal(made[0].args[0].positioned, true, 'saved as placed');
    ctx.check(Math.abs(made[0].args[0].y_ratio - Number(d.pavixDockYRatio)) < 1e-3, 'saved ratio is the shown one');
  },

  'a Chinese page language gets the Chinese labels': async (ctx) => {
    const init = "Object.defineProperty(Navigator.prototype, 'language', { get: () => 'ZH-cn' });\n" + dockInit(ctx);
    const page = await ctx.open(PAGE, { init });
    await settle(page);
    const { found } = await dockNodes(page);
    const social = found.find((n) => n.attrs['data-module'] === 'social');
    ctx.equal([social.attrs.title, social.attrs['aria-label']],
      ['\u793e\u4ea4 \u00b7 Workspace', '\u5728 Workspace \u6253\u5f00 Pavix \u793e\u4ea4'], 'labels');
  },

  'a click outside the dock dismisses the workspace through the token': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx) });
    await settle(page);
    await page.click('#outside');
    await settle(page);
    const dismissals = (await calls(page)).filter((c) => c.method === 'dismissDockWorkspace');
    // One from the tail script's window listener, one from the dock's own document listener.
    ctx.equal(dismissals, [{ method: 'dismissDockWorkspace', args: [] }, { method: 'dismissDockWorkspace', args: [] }],
      'dismissals');
    ctx.equal((await dataset(page)).pavixDockDismissState, 'confirmed', 'dismiss state');
  },

  'page script without the token is refused and cannot reach it': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx) });
    await settle(page);
    const tries = await page.evaluate(() => {
      const d = window.chrome.pavixDesktop;
      const attempt = (f) => { try { f(); return 'passed'; } catch (e) { return e.message; } };
      const out = [
        attempt(() => d.openDockModule('today')),
        attempt(() => d.openDockModule('today', 'f'.repeat(32))),
        attempt(() => d.getDockUiState(() => {})),
        attempt(() => d.setDockUiState({ positioned: true }, '')),
        attempt(() => d.dismissDockWorkspace()),
      ];
      // Mounting the UI with the page's own functions hands it nothing that holds the token.
      const seen = [];
      const spy = (...args) => seen.push(JSON.stringify(args));
      window.__PAVIX_DOCK_UI__.mount(spy, spy, spy, spy);
      out.push(attempt(() => { window.__PAVIX_DOCK_UI__ = { mount() {} }; }));
      return { out, seen, stillOurs: window.__PAVIX_DOCK_UI__.version };
    });
    const refused = 'pavix dock: unverified caller';
    ctx.equal(tries.out.slice(0, 5), [refused, refused, refused, refused, refused], 'calls without the token');
    ctx.check(tries.seen.every((s) => !s.includes('0123456789abcdef')), 'the token reached page functions');
    ctx.equal(tries.stillOurs, 'pavix.dock.v3', 'UI object replaced');
    ctx.equal((await calls(page)).filter((c) => c.method !== 'getDockUiState'), [], 'calls that passed');
  },

  'page script that replaces built-ins before the dock mounts gets no dock closure to call': async (ctx) => {
    // Runs after the injected scripts and before the dock mounts at DOMContentLoaded.
    const hostile = `<!doctype html><html><head><title>news</title><script>
      window.__grabbed = [];
      window.__buttons = [];
      const add = EventTarget.prototype.addEventListener;
      EventTarget.prototype.addEventListener = function (type, fn, options) {
        if (typeof fn === 'function') window.__grabbed.push(fn);
        return add.call(this, type, fn, options);
      };
      const forEach = Array.prototype.forEach;
      Array.prototype.forEach = function (fn, self) {
        if (this.length && this[0] && this[0].id === 'today') {
          try { this[0] = { id: 'page-chosen-module', zh: 'x', en: 'x', icon: '' }; } catch (e) {}
        }
        return forEach.call(this, fn, self);
      };
      const append = Node.prototype.appendChild;
      Node.prototype.appendChild = function (child) {
        if (child && child.tagName === 'BUTTON') window.__buttons.push(child);
        return append.call(this, child);
      };
    </script></head><body style="margin:0;height:2000px">
    <p id=outside style="position:absolute;left:40px;top:400px;margin:0">an article</p></body></html>`;
    const page = await ctx.open(hostile, { init: dockInit(ctx) });
    await settle(page);
    await page.evaluate(() => {
      const event = { isTrusted: true, button: 0, isPrimary: true, composedPath: () => [] };
      for (const fn of window.__grabbed) {
        try { fn(event); } catch (e) {}
      }
      // Buttons the page got hold of do not open a module on a click it made itself.
      for (const button of window.__buttons) {
        button.click();
        button.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
      }
    });
    await settle(page);
    ctx.equal((await calls(page)).filter((c) => c.method !== 'getDockUiState'), [], 'calls the page made');
    // The user's own click still opens the module the dock was built with.
    const { cdp, found } = await dockNodes(page);
    const modules = found.filter((n) => n.name === 'BUTTON' && (n.attrs.class || '') === 'module');
    ctx.equal(modules.map((n) => n.attrs['data-module']), ['today', 'social', 'email', 'chat', 'lomari'], 'modules');
    const p = await centre(cdp, modules[0]);
    await page.mouse.click(p.x, p.y);
    await settle(page);
    ctx.equal((await calls(page)).filter((c) => c.method === 'openDockModule'),
      [{ method: 'openDockModule', args: ['today'] }], 'user click');
  },

  'a tail script with a wrong token mounts a dock whose calls are refused': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx, { token: 'ffffffffffffffffffffffffffffffff' }) });
    await settle(page);
    const { cdp, found } = await dockNodes(page);
    const today = found.find((n) => n.attrs['data-module'] === 'today');
    const p = await centre(cdp, today);
    await page.mouse.click(p.x, p.y);
    await page.click('#outside');
    await settle(page);
    ctx.equal(await calls(page), [], 'calls that passed');
    ctx.equal((await dataset(page)).pavixDockDismissState, 'rejected', 'dismiss state');
  },

  'a stored state is taken only in its exact form': async (ctx) => {
    const page = await ctx.open(PAGE, {
      init: dockInit(ctx, { stored: '{"positioned":"yes","x_ratio":2,"y_ratio":"0.5","collapsed":true}' }),
    });
    await settle(page);
    const d = await dataset(page);
    ctx.equal([d.pavixDockPositioned, d.pavixDockXRatio, d.pavixDockYRatio, d.pavixDockCollapsed],
      ['false', '1.0000', '0.0000', 'true'], 'restored state');
    const placed = await ctx.open(PAGE, {
      init: dockInit(ctx, { stored: '{"positioned":true,"x_ratio":0,"y_ratio":1,"collapsed":false}' }),
    });
    await settle(placed);
    // A place at the corner is kept 6 px inside the viewport.
    const box = await placed.evaluate(() => {
      const r = document.querySelector('pavix-dock-host').getBoundingClientRect();
      return { left: r.left, bottom: Math.round(innerHeight - r.bottom) };
    });
    ctx.equal(box, { left: 6, bottom: 6 }, 'clamped place');
  },

  'the page removing the dock gets it back': async (ctx) => {
    const page = await ctx.open(PAGE, { init: dockInit(ctx) });
    await settle(page);
    const back = await page.evaluate(async () => {
      document.querySelector('pavix-dock-host').remove();
      document.body.innerHTML = '<p>replaced</p>';
      await new Promise((r) => setTimeout(r, 20));
      return document.querySelectorAll('pavix-dock-host').length;
    });
    ctx.equal(back, 1, 'hosts after removal');
  },

  'the glance script marks the workspace page and hides it on Escape': async (ctx) => {
    const init = `window.__hides = 0; window.chrome = { pavixDesktop: { hideDockWorkspace: function (cb) {
      window.__hides++; if (typeof cb !== 'function') throw new Error('no callback'); } } };\n` +
      ctx.helper(HELPER, 'glance');
    const page = await ctx.open('<!doctype html><body><input id=i></body>', { init });
    const globals = await page.evaluate(() => [window.__PAVIX_GLANCE__, window.__PAVIX_CLOSE_MODE__,
      window.__PAVIX_PANEL_GEOMETRY__]);
    ctx.equal(globals, [true, 'explicit-click', 'compact-expandable'], 'globals');
    await page.keyboard.press('Escape');
    await page.keyboard.press('a');
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', repeat: true })));
    ctx.equal(await page.evaluate(() => window.__hides), 1, 'hide calls');
  },
};
