// The sign-in click script in a real browser: which control it clicks, and how long it keeps trying.
const HELPER = 'sign_in_script_testhelper';

const RECORD = () => {
  window.clicked = [];
  document.addEventListener('click', (e) => {
    window.clicked.push(e.target.id);
    e.preventDefault();
  }, true);
};

export const checks = {
  'clicks the first control whose text or aria-label is a label, white space and case aside': async (ctx) => {
    const page = await ctx.open(`
      <a id=other href="#">Sign up</a>
      <span id=plain>Sign in</span>
      <div id=role role="button">  SIGN
         in </div>
      <button id=late>Log in</button>`, { init: RECORD });
    ctx.equal(await page.evaluate(ctx.helper(HELPER)), true, 'result of the first attempt');
    ctx.equal(await page.evaluate(() => window.clicked), ['role'], 'clicked');
  },
  'an aria-label counts, and the Chinese labels': async (ctx) => {
    for (const [html, id] of [
      ['<button id=icon aria-label="Log  In"><svg></svg></button>', 'icon'],
      ['<a id=zh href="#"> 登录账户 </a>', 'zh'],
      ['<button id=b2>登入</button>', 'b2'],
    ]) {
      const page = await ctx.open(html, { init: RECORD });
      ctx.equal(await page.evaluate(ctx.helper(HELPER)), true, html);
      ctx.equal(await page.evaluate(() => window.clicked), [id], html);
    }
  },
  'a control that appears later is clicked by a timed attempt': async (ctx) => {
    const page = await ctx.open('<main id=m></main>', { init: RECORD });
    ctx.equal(await page.evaluate(ctx.helper(HELPER)), false, 'nothing to click yet');
    await page.evaluate(() => setTimeout(() => {
      document.getElementById('m').innerHTML = '<button id=later>Sign in</button>';
    }, 600));
    await page.waitForFunction(() => window.clicked.length > 0, { timeout: 5000 });
    await new Promise((r) => setTimeout(r, 600));
    ctx.equal(await page.evaluate(() => window.clicked), ['later'], 'clicked once');
  },
  'without a control it stops after 60 timed attempts': async (ctx) => {
    const page = await ctx.open('<button id=x>Sign out</button>', {
      init: () => {
        window.intervals = 0;
        window.attempts = 0;
        const set = window.setInterval;
        window.setInterval = (f, ms) => set(() => { window.attempts += 1; f(); }, ms);
        const query = Document.prototype.querySelectorAll;
        Document.prototype.querySelectorAll = function (s) { window.intervals += 1; return query.call(this, s); };
      },
    });
    ctx.equal(await page.evaluate(ctx.helper(HELPER)), false, 'result');
    await new Promise((r) => setTimeout(r, 250 * 64));
    ctx.equal(await page.evaluate(() => [window.attempts, window.intervals]), [60, 61], 'timed attempts, walks');
  },
};
