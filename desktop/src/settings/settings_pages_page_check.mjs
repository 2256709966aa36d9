// The generated settings pages in headless Chromium, each with a small fake of the page API in place
// of the browser's: the flows the pages offer (navigation, import, profiles, session recovery) and
// outside names shown as text.

const HOME = 'https://gravlo.example/';
const XSS = '<img src=x onerror=alert(1)>';

// Installed before the page's own scripts. Every call is recorded in __calls as [method, ...args];
// its callback gets __answers[method] (a copy, later) unless __hold[method] keeps it in __held.
function installFake(cfg) {
  window.__calls = [];
  window.__answers = cfg.answers || {};
  window.__hold = {};
  window.__held = {};
  window.__alerts = [];
  window.alert = (m) => window.__alerts.push(String(m));
  const listeners = {};
  const fn = (method) => function (...args) {
    const cb = typeof args[args.length - 1] === 'function' ? args.pop() : null;
    window.__calls.push([method, ...args]);
    if (!cb) return;
    if (window.__hold[method]) {
      (window.__held[method] = window.__held[method] || []).push(cb);
      return;
    }
    const answer = window.__answers[method];
    setTimeout(() => cb(answer === undefined ? null : JSON.parse(JSON.stringify(answer))), 0);
  };
  window.__release = (method, answer) => {
    for (const cb of window.__held[method] || []) cb(answer);
    window.__held[method] = [];
  };
  window.__fire = (key, payload) => (listeners[key] || []).forEach((f) => f(payload));
  window.chrome = window.chrome || {};
  if (cfg.desktop) {
    chrome.pavixDesktop = {};
    for (const name of cfg.desktop) chrome.pavixDesktop[name] = fn('pavixDesktop.' + name);
  }
  if (cfg.pavix) {
    chrome.pavix = {};
    for (const [ns, names] of Object.entries(cfg.pavix)) {
      chrome.pavix[ns] = {};
      for (const name of names) chrome.pavix[ns][name] = fn('pavix.' + ns + '.' + name);
    }
    for (const key of cfg.events || []) {
      const [ns, event] = key.split('.');
      chrome.pavix[ns] = chrome.pavix[ns] || {};
      chrome.pavix[ns][event] = { addListener: (f) => (listeners[key] = listeners[key] || []).push(f) };
    }
  }
}

function fake(cfg) {
  return `(${installFake.toString()})(${JSON.stringify(cfg)})`;
}

// Opens a generated page with the fake; navigations away from the page are recorded and stopped.
async function openPage(ctx, name, cfg) {
  const html = ctx.helper('settings_pages_testhelper', name);
  const page = await ctx.open(html, { init: cfg ? fake(cfg) : undefined, file: `${name}.html` });
  page.navigations = [];
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.isNavigationRequest() && !request.url().startsWith('file:')) {
      page.navigations.push(request.url());
      // No content: the page stays as it is, with its state.
      request.respond({ status: 204, body: '' });
    } else {
      request.continue();
    }
  });
  return page;
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const calls = (page) => page.evaluate(() => window.__calls);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 20)));

async function waitText(ctx, page, selector, want) {
  try {
    await page.waitForFunction((s, w) => document.querySelector(s) && document.querySelector(s).textContent === w,
                               { timeout: 3000 }, selector, want);
  } catch (e) {
    ctx.equal(await text(page, selector), want, `text of ${selector}`);
  }
}

const NAV = ['about', 'importData', 'defaultBrowser', 'appearance', 'profiles', 'extensions'];
const PAGES = {
  about: 'About', importData: 'Import Data', defaultBrowser: 'Default Browser', appearance: 'Appearance',
  profiles: 'Profiles', extensions: 'Extensions', onboarding: 'Welcome', 'session-recovery': 'Session Recovery',
};

export const checks = {
  'every page has its title and style sheet; the six settings pages share the navigation': async (ctx) => {
    for (const [name, title] of Object.entries(PAGES)) {
      const page = await openPage(ctx, name);
      ctx.equal(await page.title(), `${title} \u2014 Pavix`, `${name} title`);
      ctx.equal(await page.evaluate(() => getComputedStyle(document.body).maxWidth), '680px', `${name} style`);
      const links = await page.$$eval('nav a', (as) => as.map((a) => [a.getAttribute('href'), a.textContent, a.className]));
      if (NAV.includes(name)) {
        ctx.equal(links.map((l) => l[0]), NAV.map((k) => `pavix://settings/${k}`), `${name} nav targets`);
        ctx.equal(links.map((l) => l[1]),
                  ['About', 'Import Data', 'Default Browser', 'Appearance', 'Profiles', 'Extensions'], `${name} nav labels`);
        ctx.equal(links.filter((l) => l[2] === 'active').map((l) => l[0]), [`pavix://settings/${name}`], `${name} active`);
      } else {
        ctx.equal(links, [], `${name} has no navigation`);
      }
    }
  },

  'without the page API every page shows its fallback and breaks nothing': async (ctx) => {
    const expect = [
      ['about', '#ver', 'unknown'],
      ['importData', '#browsers', 'No browsers detected.'],
      ['defaultBrowser', '#status', 'Pavix is not your default browser.'],
      ['profiles', '#profile-status', 'Profile 状态不可用。'],
      ['extensions', '#extensions-runtime-status', 'Extension registry is unavailable.'],
    ];
    for (const [name, selector, want] of expect) {
      const page = await openPage(ctx, name);
      await waitText(ctx, page, selector, want);
    }
    const page = await openPage(ctx, 'defaultBrowser');
    await page.click('#setBtn');
    await waitText(ctx, page, '#status', 'Preference updated (demo mode).');
    const appearance = await openPage(ctx, 'appearance');
    await appearance.click('button[data-theme=dark]');  // nothing to call, nothing thrown
  },

  'about shows the product version': async (ctx) => {
    const page = await openPage(ctx, 'about', {
      pavix: { system: ['getProductVersion'] }, answers: { 'pavix.system.getProductVersion': { productVersion: '154.0.8037.181-demo' } },
    });
    await waitText(ctx, page, '#ver', '154.0.8037.181-demo');
    const missing = await openPage(ctx, 'about', { pavix: { system: ['getProductVersion'] }, answers: {} });
    await waitText(ctx, missing, '#ver', 'unknown');
  },

  'import: a browser with bookmarks only imports bookmarks, and the end event wins over a late start': async (ctx) => {
    const cfg = {
      desktop: ['getDetectedBrowsers', 'startImport'], pavix: {}, events: ['import.onHistoryImportEnded'],
      answers: {
        'pavixDesktop.getDetectedBrowsers': { browsers: [
          { name: 'Chrome', hasBookmarks: true, hasHistory: true },
          { name: 'Edge', hasBookmarks: true, hasHistory: false },
          { name: 'Firefox', hasBookmarks: false, hasHistory: false },
        ] },
        'pavixDesktop.startImport': { started: true },
      },
    };
    const page = await openPage(ctx, 'importData', cfg);
    await page.waitForSelector('#options:not([style*="none"])');
    ctx.equal(await page.$$eval('#browsers label', (ls) => ls.map((l) => l.textContent)),
              ['Chrome (bookmarks, history)', 'Edge (bookmarks)', 'Firefox (no supported data)'], 'browser labels');
    const boxes = () => page.evaluate(() => ['bk', 'hi'].map((id) => {
      const b = document.getElementById(id);
      return [b.checked, b.disabled];
    }));
    ctx.equal(await boxes(), [[true, false], [true, false]], 'first browser preselected');
    await page.click('#browser-1');
    ctx.equal(await boxes(), [[true, false], [false, true]], 'bookmarks only');
    await page.evaluate(() => { window.__hold['pavixDesktop.startImport'] = true; });
    await page.click('#importBtn');
    ctx.equal(await text(page, '#status'), 'Importing from Edge…', 'status while starting');
    await page.evaluate(() => window.__release('pavixDesktop.startImport', { started: true }));
    ctx.equal(await text(page, '#status'), 'Import started. Check status.', 'started');
    ctx.check(await page.$eval('#status', (s) => s.classList.contains('show')), 'status shown');
    ctx.equal((await calls(page)).filter((c) => c[0] === 'pavixDesktop.startImport'),
              [['pavixDesktop.startImport', 'Edge', 1, 0]], 'startImport arguments');
    await page.evaluate(() => window.__fire('import.onHistoryImportEnded', { imported: 42 }));
    ctx.equal(await text(page, '#status'), 'Import complete: 42 entries imported.', 'completion');

    // The end event before the "started" answer: the completion text stays.
    const late = await openPage(ctx, 'importData', cfg);
    await late.waitForSelector('#options:not([style*="none"])');
    await late.evaluate(() => { window.__hold['pavixDesktop.startImport'] = true; });
    await late.click('#importBtn');
    await late.evaluate(() => window.__fire('import.onHistoryImportEnded', { error: 'history database is locked' }));
    await late.evaluate(() => window.__release('pavixDesktop.startImport', { started: true }));
    ctx.equal(await text(late, '#status'), 'Import incomplete: history database is locked', 'end event kept');
    await late.evaluate(() => window.__fire('import.onHistoryImportEnded', null));
    ctx.equal(await text(late, '#status'), 'Import complete: 0 entries imported.', 'event without payload');

    // A browser without data: nothing selected to import. A refused start shows its error.
    const none = await openPage(ctx, 'importData', cfg);
    await none.waitForSelector('#options:not([style*="none"])');
    await none.click('#browser-2');
    await none.click('#importBtn');
    ctx.equal(await text(none, '#status'), 'No supported data selected.', 'nothing selected');
    await none.click('#browser-0');
    await none.evaluate(() => { window.__answers['pavixDesktop.startImport'] = { started: false, error: 'import already running' }; });
    await none.click('#importBtn');
    await waitText(ctx, none, '#status', 'Import failed: import already running');
    await none.evaluate(() => { window.__answers['pavixDesktop.startImport'] = {}; });
    await none.click('#importBtn');
    await waitText(ctx, none, '#status', 'Import failed.');
    ctx.equal((await calls(none)).filter((c) => c[0] === 'pavixDesktop.startImport').map((c) => c.slice(1)),
              [['Chrome', 1, 1], ['Chrome', 1, 1]], 'only real imports were started');

    const empty = await openPage(ctx, 'importData', { ...cfg, answers: { 'pavixDesktop.getDetectedBrowsers': { browsers: [] } } });
    await waitText(ctx, empty, '#browsers', 'No browsers detected.');
    ctx.equal(await empty.$eval('#options', (o) => o.style.display), 'none', 'options stay hidden');
  },

  'default browser reads both answer forms and sets the preference': async (ctx) => {
    const cfg = (answer) => ({
      pavix: { system: ['isPavixDefaultBrowser', 'setPavixAsDefaultBrowser'] },
      answers: { 'pavix.system.isPavixDefaultBrowser': answer },
    });
    ctx.check(await (await openPage(ctx, 'defaultBrowser', cfg({}))).$eval('#status', (s) => s.offsetHeight > 0),
              'status line visible from the start');
    await waitText(ctx, await openPage(ctx, 'defaultBrowser', cfg({ result: true })), '#status', 'Pavix is your default browser.');
    await waitText(ctx, await openPage(ctx, 'defaultBrowser', cfg({ isDefault: true })), '#status', 'Pavix is your default browser.');
    const page = await openPage(ctx, 'defaultBrowser', cfg({ isDefault: false }));
    await waitText(ctx, page, '#status', 'Pavix is not your default browser.');
    await page.click('#setBtn');
    await waitText(ctx, page, '#status', 'Preference updated (demo mode).');
    ctx.equal((await calls(page)).map((c) => c[0]),
              ['pavix.system.isPavixDefaultBrowser', 'pavix.system.setPavixAsDefaultBrowser'], 'calls');
  },

  'appearance sets the chosen theme': async (ctx) => {
    const page = await openPage(ctx, 'appearance', { pavix: { themes: ['setCurrentTheme'] }, answers: {} });
    await page.click('button[data-theme=dark]');
    await page.click('button[data-theme=light]');
    ctx.equal(await calls(page), [['pavix.themes.setCurrentTheme', 'dark'], ['pavix.themes.setCurrentTheme', 'light']], 'themes');
  },

  'profiles: the list, renaming, creating then switching, deleting and the account page': async (ctx) => {
    const profiles = [
      { id: 'profile_default', name: 'Default', is_active: true, storage_mode: 'default-persistent', context_state: 'ready', can_delete: false },
      { id: 'profile_2', name: XSS, is_active: false, storage_mode: 'isolated-persistent', context_state: 'not-loaded', can_delete: true },
    ];
    const desktop = ['getProfiles', 'renameProfile', 'switchProfile', 'deleteProfile', 'createProfile', 'openGoogleAccount'];
    const page = await openPage(ctx, 'profiles', { desktop, answers: { 'pavixDesktop.getProfiles': { profiles } } });
    await waitText(ctx, page, '#profile-status', '当前 Profile：Default。Cookie 与授权会自动保持。');
    const cards = await page.$$eval('#list .card', (cs) => cs.map((c) => ({
      name: c.querySelector('strong').textContent,
      badge: c.querySelector('.badge').textContent,
      detail: c.querySelector('.detail').textContent,
      rename: c.querySelector('input').value,
      buttons: [...c.querySelectorAll('button')].map((b) => [b.textContent, b.disabled, b.classList.contains('primary')]),
    })));
    ctx.equal(cards, [
      { name: 'Default', badge: '当前 Profile', detail: '默认持久存储 · 会话已载入', rename: 'Default',
        buttons: [['保存名称', false, false], ['正在使用', true, false]] },
      { name: XSS, badge: '独立持久存储', detail: '独立持久存储 · 切换时载入会话', rename: XSS,
        buttons: [['保存名称', false, false], ['切换到此 Profile', false, true], ['删除', false, false]] },
    ], 'profile cards');
    // The hostile name is text: no element was made from it and no handler ran.
    ctx.equal(await page.$$eval('img', (is) => is.length), 0, 'no image element');
    await settle(page);
    ctx.equal(await page.evaluate(() => window.__alerts), [], 'no alert');

    // A name of spaces only: refused without a call.
    await page.$eval('#list .card input', (i) => { i.value = '   '; });
    await page.click('#list .card button.save');
    ctx.equal(await text(page, '#profile-status'), 'Profile 名称不能为空。', 'empty name refused');
    ctx.equal((await calls(page)).filter((c) => c[0] !== 'pavixDesktop.getProfiles'), [], 'nothing called');

    // Rename: trimmed, then the list is read again.
    await page.evaluate(() => { window.__answers['pavixDesktop.renameProfile'] = { ok: true }; });
    await page.evaluate((list) => { list[0].name = 'Home'; window.__answers['pavixDesktop.getProfiles'] = { profiles: list }; }, profiles);
    await page.$eval('#list .card input', (i) => { i.value = '  Home  '; });
    await page.click('#list .card button.save');
    await waitText(ctx, page, '#list .card strong', 'Home');
    ctx.equal((await calls(page)).filter((c) => c[0] === 'pavixDesktop.renameProfile'),
              [['pavixDesktop.renameProfile', 'profile_default', 'Home']], 'rename call');

    // Create then switch, started with Enter in the name field.
    await page.click('#addBtn');
    ctx.equal(await text(page, '#profile-status'), '请先输入 Profile 名称。', 'empty create refused');
    ctx.equal(await page.evaluate(() => document.activeElement.id), 'name', 'name field focused');
    await page.evaluate(() => {
      window.__answers['pavixDesktop.createProfile'] = { id: 'profile_3', name: 'Work' };
      window.__answers['pavixDesktop.switchProfile'] = { ok: true };
    });
    await page.type('#name', '  Work ');
    await page.keyboard.press('Enter');
    ctx.equal(await text(page, '#profile-status'), '正在创建独立 Profile…', 'creating');
    await page.waitForFunction(() => window.__calls.some((c) => c[0] === 'pavixDesktop.switchProfile'));
    const created = (await calls(page)).filter((c) => ['pavixDesktop.createProfile', 'pavixDesktop.switchProfile'].includes(c[0]));
    ctx.equal(created, [['pavixDesktop.createProfile', 'Work'], ['pavixDesktop.switchProfile', 'profile_3']], 'create then switch');
    ctx.equal(await page.$eval('#name', (i) => i.value), '', 'name field cleared');

    // Created, but the switch failed; a creation without an id failed.
    await page.evaluate(() => { window.__answers['pavixDesktop.switchProfile'] = { ok: false }; window.__hold['pavixDesktop.getProfiles'] = true; });
    await page.type('#name', 'Other');
    await page.click('#addBtn');
    await waitText(ctx, page, '#profile-status', 'Profile 已创建，但切换失败。');
    await page.evaluate(() => { window.__answers['pavixDesktop.createProfile'] = { id: '' }; });
    await page.type('#name', 'Third');
    await page.click('#addBtn');
    await waitText(ctx, page, '#profile-status', 'Profile 创建失败。');
    ctx.equal(await page.$eval('#name', (i) => i.value), 'Third', 'name kept after a failure');

    // Switch from a profile card.
    await page.evaluate(() => { window.__hold['pavixDesktop.getProfiles'] = false; });
    await page.click('#list .card:nth-child(2) button.switch');
    await waitText(ctx, page, '#profile-status', 'Profile 切换失败。');
    ctx.equal((await calls(page)).filter((c) => c[0] === 'pavixDesktop.switchProfile').pop(),
              ['pavixDesktop.switchProfile', 'profile_2'], 'switch call');

    // Delete asks first; a refusal calls nothing.
    await page.evaluate(() => { window.confirm = () => false; });
    await page.click('#list .card:nth-child(2) button.delete');
    ctx.equal((await calls(page)).filter((c) => c[0] === 'pavixDesktop.deleteProfile'), [], 'declined delete');
    await page.evaluate(() => {
      window.confirm = (m) => { window.__confirmed = m; return true; };
      window.__answers['pavixDesktop.deleteProfile'] = { ok: true };
      window.__hold['pavixDesktop.getProfiles'] = true;
    });
    await page.click('#list .card:nth-child(2) button.delete');
    await waitText(ctx, page, '#profile-status', 'Profile 已删除。');
    ctx.equal(await page.evaluate(() => window.__confirmed), '删除此 Profile 会移除它的本地 Cookie、登录状态和浏览数据。继续吗？', 'confirmation');
    ctx.equal((await calls(page)).filter((c) => c[0] === 'pavixDesktop.deleteProfile'),
              [['pavixDesktop.deleteProfile', 'profile_2']], 'delete call');

    // The Google account page.
    await page.evaluate(() => { window.__answers['pavixDesktop.openGoogleAccount'] = { opened: true }; window.__hold['pavixDesktop.openGoogleAccount'] = true; });
    await page.click('#googleBtn');
    ctx.equal(await text(page, '#profile-status'), '正在当前 Profile 中打开 Google 官方账号页…', 'opening');
    await page.evaluate(() => window.__release('pavixDesktop.openGoogleAccount', { opened: true }));
    ctx.equal(await text(page, '#profile-status'), '已打开 Google 官方账号页；该页面显示的账号状态为准。', 'opened');
    await page.evaluate(() => window.__release('pavixDesktop.openGoogleAccount', null));
    await page.click('#googleBtn');
    await page.evaluate(() => window.__release('pavixDesktop.openGoogleAccount', { message: 'Google account entry is restricted to Profiles settings' }));
    ctx.equal(await text(page, '#profile-status'), '无法打开 Google 账号页，请重试。', 'refused');
    await settle(page);
    ctx.equal(await page.evaluate(() => window.__alerts), [], 'no alert at the end');
  },

  'profiles: none active and an empty list': async (ctx) => {
    const desktop = ['getProfiles'];
    const idle = await openPage(ctx, 'profiles', { desktop, answers: { 'pavixDesktop.getProfiles': { profiles: [{ id: 'profile_4', name: '', is_active: false }] } } });
    await waitText(ctx, idle, '#profile-status', '没有活动 Profile。');
    ctx.equal(await text(idle, '#list .card strong'), 'Profile', 'unnamed profile');
    const empty = await openPage(ctx, 'profiles', { desktop, answers: { 'pavixDesktop.getProfiles': { profiles: [] } } });
    await waitText(ctx, empty, '#profile-status', 'Profile 状态不可用。');
  },

  'extensions: packages, the empty list and hostile names': async (ctx) => {
    const cfg = {
      desktop: ['getRegisteredExtensions'],
      answers: { 'pavixDesktop.getRegisteredExtensions': { chromiumRuntimeAvailable: false, extensions: [
        { id: 'abc', status: 'InvalidManifest' },
        { id: 'def', name: XSS, version: '1.2.0', status: 'Success' },
        {},
      ] } },
    };
    const page = await openPage(ctx, 'extensions', cfg);
    await page.waitForSelector('#extensions-list li');
    ctx.equal(await page.$$eval('#extensions-list li', (ls) => ls.map((l) => [l.querySelector('strong').textContent, l.querySelector('.muted').textContent])), [
      ['abc', ' — unknown version · manifest invalid · runtime unavailable'],
      [XSS, ' — 1.2.0 · manifest valid · runtime unavailable'],
      ['Unknown package', ' — unknown version · manifest invalid · runtime unavailable'],
    ], 'packages');
    ctx.equal(await page.$$eval('img', (is) => is.length), 0, 'no image element');
    ctx.equal(await text(page, '#extensions-runtime-status'),
              'Registered packages only — this stock CEF build does not run MV3 service workers, content scripts, chrome.runtime, or extension storage.', 'runtime text');
    ctx.equal(await page.$eval('#extensions-runtime-status', (s) => s.dataset.runtimeAvailable), 'false', 'runtime flag');

    await page.evaluate(() => { window.__answers['pavixDesktop.getRegisteredExtensions'] = { chromiumRuntimeAvailable: true }; });
    await page.click('#extensions-refresh');
    await waitText(ctx, page, '#extensions-empty', 'No packages registered for this profile.');
    ctx.equal(await text(page, '#extensions-runtime-status'), 'Chromium extension runtime is available.', 'runtime available');
    ctx.equal(await page.$$eval('#extensions-list li', (ls) => ls.length), 1, 'one item');
    await settle(page);
    ctx.equal(await page.evaluate(() => window.__alerts), [], 'no alert');
  },

  'import: a hostile browser name is text': async (ctx) => {
    const page = await openPage(ctx, 'importData', {
      desktop: ['getDetectedBrowsers', 'startImport'],
      answers: { 'pavixDesktop.getDetectedBrowsers': { browsers: [{ name: XSS, hasBookmarks: true, hasHistory: false }] }, 'pavixDesktop.startImport': { started: false, error: XSS } },
    });
    await page.waitForSelector('#browsers label');
    ctx.equal(await text(page, '#browsers label'), `${XSS} (bookmarks)`, 'label');
    await page.click('#importBtn');
    await waitText(ctx, page, '#status', `Import failed: ${XSS}`);
    ctx.equal(await page.$$eval('img', (is) => is.length), 0, 'no image element');
    await settle(page);
    ctx.equal(await page.evaluate(() => window.__alerts), [], 'no alert');
  },

  'onboarding walks its five steps and starts the home page': async (ctx) => {
    const visible = (page) => page.$$eval('.step', (ss) => ss.filter((s) => s.style.display !== 'none').map((s) => s.id));
    const page = await openPage(ctx, 'onboarding', { desktop: ['completeOnboarding'], answers: { 'pavixDesktop.completeOnboarding': { ok: true } } });
    ctx.equal(await visible(page), ['step1'], 'first step');
    const click = (label) => page.evaluate((l) => [...document.querySelectorAll('.step')].find((s) => s.style.display !== 'none')
      .querySelectorAll('button').forEach((b) => { if (b.textContent === l) b.click(); }), label);
    await click('Get Started');
    ctx.equal(await visible(page), ['step2'], 'step 2');
    await click('Do this later');
    ctx.equal(await visible(page), ['step3'], 'step 3');
    await click('Skip');
    ctx.equal(await visible(page), ['step4'], 'step 4');
    await click('Continue');
    ctx.equal(await visible(page), ['step5'], 'step 5');
    ctx.equal(await page.$$eval('.step h1', (hs) => hs.map((h) => h.textContent)),
              ['Welcome to Pavix', 'AI-Powered Browsing', 'Import Your Data', 'Privacy First', "You're All Set"], 'headings');
    await click('Start Pavix');
    await page.waitForFunction(() => window.__calls.length > 0);
    ctx.equal(await calls(page), [['pavixDesktop.completeOnboarding']], 'onboarding completed');
    for (let i = 0; i < 50 && page.navigations.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    ctx.equal(page.navigations, [HOME], 'home page opened after the answer');

    // The import step goes to the import page.
    const importing = await openPage(ctx, 'onboarding');
    const target = await importing.evaluate(() => {
      let went = null;
      // The page sets location.href; catch it through the navigation event where there is one.
      window.navigation && window.navigation.addEventListener('navigate', (e) => { went = e.destination.url; e.preventDefault(); });
      document.getElementById('importBtn').click();
      return went;
    });
    ctx.equal(target, 'pavix://settings/importData', 'import step target');

    // Without the page API the home page opens at once.
    const bare = await openPage(ctx, 'onboarding');
    await bare.evaluate(() => document.getElementById('startBtn').click());
    for (let i = 0; i < 50 && bare.navigations.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    ctx.equal(bare.navigations, [HOME], 'home page without the API');
  },

  'session recovery: restore, its failure, start fresh and the missing service': async (ctx) => {
    const desktop = ['restoreCrashedSession', 'discardCrashedSession'];
    const disabled = (page) => page.$$eval('button', (bs) => bs.map((b) => b.disabled));
    const page = await openPage(ctx, 'session-recovery', { desktop, answers: {} });
    await page.evaluate(() => { window.__hold['pavixDesktop.restoreCrashedSession'] = true; });
    await page.click('#restoreBtn');
    ctx.equal(await disabled(page), [true, true], 'both disabled while restoring');
    ctx.equal(await text(page, '#status'), 'Restoring saved windows and tabs…', 'restoring');
    ctx.check(await page.$eval('#status', (s) => s.classList.contains('show')), 'status shown');
    await page.evaluate(() => window.__release('pavixDesktop.restoreCrashedSession', { started: true }));
    ctx.equal(await disabled(page), [true, true], 'stays disabled once started');

    const failed = await openPage(ctx, 'session-recovery', { desktop, answers: { 'pavixDesktop.restoreCrashedSession': { message: 'session recovery is restricted to its trusted page' } } });
    await failed.click('#restoreBtn');
    await waitText(ctx, failed, '#status', 'The saved session could not be restored. The archive was not deleted.');
    ctx.equal(await disabled(failed), [false, false], 'enabled again');
    await failed.evaluate(() => { window.__answers['pavixDesktop.discardCrashedSession'] = { started: false }; });
    await failed.click('#freshBtn');
    await waitText(ctx, failed, '#status', 'Could not open a clean New Tab.');
    ctx.equal(await disabled(failed), [false, false], 'enabled after a failed fresh start');
    await failed.evaluate(() => { window.__answers['pavixDesktop.discardCrashedSession'] = { started: true }; });
    await failed.click('#freshBtn');
    await settle(failed);
    ctx.equal(await disabled(failed), [true, true], 'fresh start under way');
    ctx.equal((await calls(failed)).map((c) => c[0]), ['pavixDesktop.restoreCrashedSession', 'pavixDesktop.discardCrashedSession',
                                                       'pavixDesktop.discardCrashedSession'], 'calls');
    ctx.equal(failed.navigations, [], 'no navigation with the service');

    const bare = await openPage(ctx, 'session-recovery');
    await bare.click('#restoreBtn');
    ctx.equal(await text(bare, '#status'), 'Recovery service unavailable.', 'no service');
    ctx.equal(await disabled(bare), [false, false], 'enabled without the service');
    await bare.evaluate(() => document.getElementById('freshBtn').click());
    for (let i = 0; i < 50 && bare.navigations.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
    ctx.equal(bare.navigations, [HOME], 'start fresh without the service opens the home page');
  },
};
