// The page-check harness itself: a fake injected before the page's scripts is what they call, and an
// uncaught script error is reported (so a broken page cannot pass by accident).
export const checks = {
  'a page calls the fake that init installs': async (ctx) => {
    const page = await ctx.open('<button id=b onclick="chrome.pavix.hit(1)">x</button>', {
      init: () => { window.chrome = window.chrome || {}; window.calls = []; chrome.pavix = { hit: (v) => calls.push(v) }; },
    });
    await page.click('#b');
    ctx.equal(await page.evaluate(() => calls), [1], 'calls the page made');
  },
  'an uncaught page error is seen': async (ctx) => {
    const errors = ctx.expectPageErrors();
    await ctx.open('<script>throw new Error("boom")</script>');
    ctx.equal(errors, ['boom'], 'page errors');
  },
};
