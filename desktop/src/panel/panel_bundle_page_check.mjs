// The panel bundle the program ships, in headless Chromium: the sidecar page loads its style sheet,
// script and image, and its starter questions work.
const bundle = new URL('../../resources/pavix_web_resources/', import.meta.url);

export const checks = {
  'the sidecar page loads its style sheet, script and image': async (ctx) => {
    const page = await ctx.openUrl(new URL('sidecar/index.html', bundle).href);
    ctx.equal(await page.title(), 'Pavix Assistant', 'title');
    ctx.equal(await page.$eval('#panel-status', (s) => s.textContent), 'Ready (offline preview).', 'script ran');
    ctx.equal(await page.$eval('img.logo', (i) => [i.complete, i.naturalWidth]), [true, 64], 'logo decoded');
    ctx.equal(await page.$eval('.ask button', (b) => getComputedStyle(b).backgroundColor), 'rgb(32, 128, 141)', 'style sheet applied');
    await page.click('.starters li');
    ctx.equal(await page.$eval('#question', (q) => q.value), 'Summarize the current webpage', 'starter question');
    await page.click('.ask button');
    ctx.equal(await page.$eval('#panel-status', (s) => s.textContent), 'Asked: Summarize the current webpage', 'asked');
  },
  'the sidecar page sees the sidecar interface when the browser gives it': async (ctx) => {
    const page = await ctx.openUrl(new URL('sidecar/index.html', bundle).href, {
      init: () => { window.chrome = { pavix: { sidecar: {} } }; },
    });
    ctx.equal(await page.$eval('#panel-status', (s) => s.textContent), 'Ready.', 'status');
  },
  'the workspace, recovery and home pages open': async (ctx) => {
    for (const [file, title] of [['workspace/index.html', 'Pavix Workspace'], ['workspace/recovery.html', 'Pavix Workspace (recovery)'], ['home/index.html', 'Pavix']]) {
      const page = await ctx.openUrl(new URL(file, bundle).href);
      ctx.equal(await page.title(), title, file);
    }
  },
};
